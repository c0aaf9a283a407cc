// ExpandString on arbitrary bytes: any input gives data or a CompressError, never a crash,
// a hang or an unbounded allocation. A non-container must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/Compress.h"
#include "storage/u_CompressFunct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const std::string out = varnolis::ExpandString(input);
    const bool container = size > varnolis::TCompress::kHeaderSize &&
                           input.substr(0, 5) == varnolis::TCompress::kSignature;
    if (!container && out != input) std::abort();
  } catch (const varnolis::CompressError&) {
  }
  return 0;
}
