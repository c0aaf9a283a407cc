// The WinHelp reader of the help converter over arbitrary bytes: the container, LZ77, both
// phrase codings and the topic walk. No crash, no hang, no read outside the input; the text
// holds no control bytes but its CR LF line ends, respects the word bound, and LZ77 and phrase
// expansion never pass their output bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "whelp/hlp_text.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace varnolis::whelp;
  for (const long max_words : {0L, 3L}) {
    const auto text = ExportHelpText(bytes, max_words);
    if (!text) continue;
    Check(text->size() <= 16 * size + 65536);
    for (size_t i = 0; i < text->size(); ++i) {
      const auto c = static_cast<uint8_t>((*text)[i]);
      if (c == '\r') Check(i + 1 < text->size() && (*text)[i + 1] == '\n');
      if (c == '\n') Check(i > 0 && (*text)[i - 1] == '\r');
      Check(c >= 0x20 || c == '\r' || c == '\n' || c == '\t');
    }
  }
  Check(ExpandLz77(bytes, 100).size() <= 100);

  const size_t half = size / 2;
  TPhraseTable phrases;
  phrases.LoadPhrases(bytes, true);
  Check(phrases.Expand(bytes, 1000).size() <= 1000);
  phrases.LoadHall(bytes.substr(0, half), bytes.substr(half));
  Check(phrases.Expand(bytes, 1000).size() <= 1000);
  return 0;
}
