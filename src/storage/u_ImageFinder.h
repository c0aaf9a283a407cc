// Reader of the image file IDX_IMG.IDX (format in u_ImageCreator.h).
#pragma once

#include <cstdint>
#include <string>

namespace varnolis {

class TImageFinder {
 public:
  // Names the data file and reads the whole companion (empty when it is missing). Throws
  // FileError when the companion is damaged (not a regular file) or cannot be read.
  void SetFile(const std::string& path, int width);
  // The payload of document `doc` (the last one when several entries carry it), "" when it
  // has none, its entry points outside the data file or a read fails. Throws FileError only
  // when the data file is damaged (not a regular file) or cannot be opened.
  std::string GetImage(int32_t doc);

 private:
  std::string path_;       // IDX_IMG.IDX
  int width_ = 4;          // given by the caller (clamped to 2..4), not used
  std::string companion_;  // the whole companion: 12-byte entries, sorted by document
};

}  // namespace varnolis
