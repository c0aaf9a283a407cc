// The string operations of the index files on top of TCompress.
#include "storage/u_CompressFunct.h"

#include <exception>

#include "storage/Compress.h"

namespace varnolis {

std::string CompressString(std::string_view data) {
  try {
    // One component per thread keeps the match finder's tables between calls; the content
    // writer compresses many small blocks in a row.
    thread_local TCompress compress;
    return compress.CompressString(data);
  } catch (const std::exception&) {
    // Compression never fails for the caller: the data are then stored as they are.
    return std::string(data);
  }
}

std::string ExpandString(std::string_view data) {
  TCompress compress;
  return compress.ExpandString(data);
}

bool IsLh5Container(std::string_view data) {
  return data.size() >= 8 && data.substr(0, 8) == std::string_view("SPIS\x1aLH5", 8);
}

}  // namespace varnolis
