// Placeholder until the LH5 coder lands: stores everything unchanged, which is a valid output
// of the compressor ("does not shrink").
#include "storage/u_CompressFunct.h"

namespace varnolis {

std::string CompressString(std::string_view data) { return std::string(data); }

std::string ExpandString(std::string_view data) { return std::string(data); }

bool IsLh5Container(std::string_view data) {
  return data.size() >= 8 && data.substr(0, 8) == std::string_view("SPIS\x1aLH5", 8);
}

}  // namespace varnolis
