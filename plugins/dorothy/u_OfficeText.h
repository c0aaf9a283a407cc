// The text of Word, Excel and PowerPoint 97-2003 documents: the kind is told by the streams of
// the compound file, each kind's reader puts its text into one bounded sink, and the result
// leaves as single-byte text in the code page the caller names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnolis::dorothy {

class TOle2File;

// Collects the extracted text as UTF-16 code units with '\n' line ends, and stops taking
// text after `max_words` words (runs of letters and digits) or `max_chars` code units.
class TTextSink {
 public:
  // max_words <= 0 means no word bound.
  TTextSink(int max_words, size_t max_chars);

  // Appends one code unit unless the sink is full; a word beyond the bound makes it full.
  // Control characters other than tab and line end are dropped.
  void Put(char16_t c);
  // Appends a line end unless the text is empty or already ends in one.
  void EndLine();
  // Appends a tab unless the sink is full.
  void Tab() { Put(u'\t'); }
  // True once the bound was reached: readers stop reading.
  bool Full() const { return full_; }
  const std::u16string& Text() const { return text_; }

 private:
  std::u16string text_;   // the text so far
  int max_words_;         // word bound, <= 0 for none
  size_t max_chars_;      // code unit bound
  int words_ = 0;         // words begun so far
  bool in_word_ = false;  // the last code unit belongs to a word
  bool full_ = false;     // a bound was reached
};

// What kind of document a compound file holds, told by its root streams.
enum class TOfficeKind { kNone, kWord, kExcel, kPowerPoint };
TOfficeKind DetectKind(const TOle2File& file);

// Windows-1252 byte to Unicode (the 8-bit text of Word pieces and PowerPoint byte atoms).
char16_t Cp1252ToUnicode(uint8_t byte);

// The document's text: the kind of `bytes` (a compound file) and its text, bounded as the
// sink says. Never reads outside `bytes`; any input gives a result, kNone for no document.
struct TOfficeText {
  TOfficeKind kind = TOfficeKind::kNone;  // what the file turned out to be
  std::u16string text;                    // its text, '\n' line ends
};
TOfficeText ExtractOfficeText(std::string_view bytes, int max_words);

// `text` as single-byte text in the code page named ("cp1250", "cp1251", "cp1252",
// "cp1253", "cp1254", any case; other names mean cp1252) with CR LF line ends; characters
// the code page lacks become '?'.
std::string EncodeText(std::u16string_view text, std::string_view codepage);

}  // namespace varnolis::dorothy
