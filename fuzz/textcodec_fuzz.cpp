// Any byte string through both conversions, the decoding of file contents and the mountinfo
// parser: no crash, the 1250 output is never longer than its UTF-8 input, UTF-8 output is well
// formed and converts back to the same bytes, and contents taken as UTF-8 decode in one pass
// exactly as the check followed by the lenient conversion does.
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
  varnolis::platform::TTextEncoding found{};
  const std::string decoded = varnolis::platform::DecodeContents(input, &found);
  if (decoded.size() > input.size()) std::abort();
  const varnolis::platform::TUtf8Check check = varnolis::platform::CheckUtf8(input);
  const bool marked = input.starts_with("\xEF\xBB\xBF") || input.starts_with("\xFF\xFE") ||
                      input.starts_with("\xFE\xFF");
  if (!marked) {
    const bool taken_as_utf8 = check.well_formed && check.non_ascii;
    if (taken_as_utf8 != (found == varnolis::platform::TTextEncoding::kUtf8)) std::abort();
    if (taken_as_utf8 ? decoded != varnolis::platform::Utf8To1250(input.substr(0, check.complete))
                      : decoded != input)
      std::abort();
  }
  for (const auto& m : varnolis::platform::ParseMountInfo(input)) {
    if (m.mount_point.size() > input.size() || m.source.size() > input.size()) std::abort();
  }
  return 0;
}
