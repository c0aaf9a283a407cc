// The office converter's readers over arbitrary bytes: compound file, Word, Excel and
// PowerPoint text. Input: one byte choosing the word bound (0: none), then the file. Besides
// memory safety and bounded work it checks what the entry relies on: the text is never
// longer than the file, a bounded text is the start of the unbounded one, and the encoded
// text holds no control bytes other than tab, CR and LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dorothy/u_OfficeText.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace varnolis::dorothy;
  const int max_words = data[0];
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const TOfficeText whole = ExtractOfficeText(file, 0);
  const TOfficeText bounded = ExtractOfficeText(file, max_words);
  Check(whole.text.size() <= file.size());
  Check(bounded.kind == whole.kind);
  Check(whole.text.compare(0, bounded.text.size(), bounded.text) == 0);
  for (char c : EncodeText(whole.text, "cp1250")) {
    const auto b = static_cast<unsigned char>(c);
    Check(b >= 0x20 || b == '\t' || b == '\r' || b == '\n');
  }
  return 0;
}
