// Reader of the content file IDX_CON.IDX (format in u_ContentIndexerCreator.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnolis {

class TContentIndexer {
 public:
  // Names the data file and, when it exists, reads the companion's block table. Throws
  // FileError when the companion is damaged (not a regular file) or cannot be read.
  void SetFile(const std::string& path, int width);
  // The cleaned text of document `doc`; "" when it has none or the files are missing.
  // Reads and expands the document's block (closing the shared block reader afterwards).
  // Throws CompressError when the block is damaged, FileError when it cannot be read.
  std::string GetContent(int32_t doc);

 private:
  std::string path_;                                  // IDX_CON.IDX
  std::vector<std::pair<uint32_t, uint32_t>> table_;  // (first document, offset) per entry
};

}  // namespace varnolis
