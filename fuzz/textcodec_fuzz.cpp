// Any byte string through both conversions and the mountinfo parser: no crash, the 1250
// output is never longer than its UTF-8 input, UTF-8 output is well formed and converts back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/MountTable.h"
#include "platform/TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string cp = varnolis::platform::Utf8To1250(input);
  if (cp.size() > input.size()) std::abort();
  const std::string utf8 = varnolis::platform::Cp1250ToUtf8(input);
  if (varnolis::platform::Utf8To1250(utf8) != input) std::abort();
  for (const auto& m : varnolis::platform::ParseMountInfo(input)) {
    if (m.mount_point.size() > input.size() || m.source.size() > input.size()) std::abort();
  }
  return 0;
}
