// Reader of the image file IDX_IMG.IDX (format in u_ImageCreator.h).
#pragma once

#include <cstdint>
#include <string>

namespace varnolis {

class TImageFinder {
 public:
  // Names the data file and reads the whole companion (empty when it is missing).
  void SetFile(const std::string& path, int width);
  // The payload of document `doc` (the last one when several entries carry it), "" when it
  // has none or its entry points outside the data file. Never throws for file errors.
  std::string GetImage(int32_t doc);

 private:
  std::string path_;       // IDX_IMG.IDX
  int width_ = 4;          // given by the caller (clamped to 2..4), not used
  std::string companion_;  // the whole companion: 12-byte entries, sorted by document
};

}  // namespace varnolis
