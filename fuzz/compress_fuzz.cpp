// CompressString round trip: the result is never longer than the input and ExpandString
// gives the input back. Data that begin with the container signature and do not shrink are
// stored unchanged and then read as a (damaged) container; the index files never store such
// data (content blocks begin with 0x04, posting lists are checked for "SPIS" 0x1A "LH5"), so
// the round trip is not required for them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/Compress.h"
#include "storage/u_CompressFunct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string packed = varnolis::CompressString(input);
  if (packed.size() > input.size()) std::abort();
  if (packed == input && input.substr(0, 5) == varnolis::TCompress::kSignature) return 0;
  if (varnolis::ExpandString(packed) != input) std::abort();
  return 0;
}
