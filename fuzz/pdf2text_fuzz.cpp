// The PDF converter's reader over arbitrary bytes. Input: one byte choosing the word bound,
// then the document. Besides memory safety it checks what the PDF handler relies on: the
// property list has its seven fields, a bounded text is the start of the unbounded one, and
// every LF of the text comes after a CR.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdf2text/pdf_text.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using varnolis::pdf2text::ReadPdf;
  using varnolis::pdf2text::TPdfResult;
  using varnolis::pdf2text::TPdfText;
  if (size == 0) return 0;
  const int max_words = data[0];
  const std::string_view pdf(reinterpret_cast<const char*>(data) + 1, size - 1);
  TPdfText whole, bounded;
  const TPdfResult result = ReadPdf(pdf, 0, whole);
  Check(ReadPdf(pdf, max_words, bounded) == result);
  if (result != TPdfResult::kOk) {
    Check(whole.Text.empty() && whole.Info.empty());
    return 0;
  }
  size_t separators = 0;
  for (char c : whole.Info) separators += c == '\x01';
  Check(separators == 7 && whole.Info.find('\0') == std::string::npos);
  Check(whole.Text.compare(0, bounded.Text.size() - std::min<size_t>(2, bounded.Text.size()),
                           bounded.Text, 0,
                           bounded.Text.size() - std::min<size_t>(2, bounded.Text.size())) == 0);
  for (size_t i = 0; i < whole.Text.size(); ++i)
    if (whole.Text[i] == '\n') Check(i > 0 && whole.Text[i - 1] == '\r');
  return 0;
}
