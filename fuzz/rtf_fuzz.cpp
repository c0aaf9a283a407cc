// The RTF reader over arbitrary bytes. Input: one byte choosing the text limit, then the
// document. Besides memory safety and bounded work it checks what the handler relies on: the
// text respects the limit, a limited text is the start of the unlimited one, and the text
// holds no control bytes other than tab and line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "indexer/handlers/u_RtfHandler.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t limit = data[0];
  const std::string_view rtf(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string whole = varnolis::TRtfHandler::RtfToText(rtf, rtf.size() * 2 + 16);
  const std::string limited = varnolis::TRtfHandler::RtfToText(rtf, limit);
  Check(limited.size() <= limit);
  Check(whole.compare(0, limited.size(), limited) == 0);
  Check(limited.size() == limit || limited == whole);
  for (char c : whole) {
    const auto b = static_cast<unsigned char>(c);
    Check(b >= 0x20 || b == '\t' || b == '\n');
  }
  return 0;
}
