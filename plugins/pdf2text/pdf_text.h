// The PDF converter's reader: a document's text, page by page in poppler's reading order, as
// Windows-1250 with CR LF line ends and bounded by a word count, and its document properties
// as the 0x01-separated list that the PDF handler of the indexer reads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace varnolis::pdf2text {

// What a conversion ended with; the entry point returns the number.
enum class TPdfResult : int {
  kOk = 0,            // text (if any) written, properties filled
  kUnreadable = 1,    // poppler could not open the document
  kLocked = 2,        // the document needs a password
  kOutputError = 3,   // the output file could not be written (nothing is left behind)
  kBadArguments = 4,  // a null path
};

// Turns poppler's UTF-16 text into Windows-1250: '?' for characters the code page lacks
// (a surrogate pair is one '?'), ligatures spelt out, LF as CR LF, form feeds dropped, other
// control characters but tab as spaces. Counts words (runs of letters and digits) and stops
// after the word that reaches the bound.
class TTextConverter {
 public:
  // `max_words` <= 0 means no bound.
  explicit TTextConverter(int max_words) : max_words_(max_words) {}

  // Appends the converted `units` to `out`. Returns false once the bound is reached; the
  // text then ends right after the last counted word and later calls append nothing.
  bool Append(const unsigned short* units, size_t count, std::string& out);
  // True when the bound was reached.
  bool Full() const { return full_; }
  // Words counted so far.
  int Words() const { return words_; }

 private:
  int max_words_;         // the bound, <= 0 for none
  int words_ = 0;         // words begun so far
  bool in_word_ = false;  // the last unit appended was part of a word
  bool full_ = false;     // the bound was reached
};

// The Windows-1250 byte of a Unicode character, 0 when the code page lacks it.
unsigned char To1250(char32_t code_point);

// A document's converted text and its property list.
struct TPdfText {
  // The text, each page ending with CR LF, at most about max_words words.
  std::string Text;
  // "1.4" 0x01 title 0x01 subject 0x01 keywords 0x01 author 0x01 creator 0x01 producer 0x01:
  // the PDF version and six properties in Windows-1250, control characters as spaces.
  std::string Info;
};

// Receives the text a page at a time; returns false to stop (e.g. a failed write).
using TTextSink = std::function<bool(std::string_view chunk)>;

// Opens the PDF held in `bytes` (or the file at `path`), fills `out.Info` and gives the text
// to `sink` (or collects it in `out.Text`). Never throws; hostile input gives kUnreadable or
// less text.
TPdfResult ReadPdf(std::string_view bytes, int max_words, TPdfText& out);
TPdfResult ReadPdfFile(const std::string& path, int max_words, TPdfText& out,
                       const TTextSink& sink);

// The entry point's work: writes the text of `src` to `out` (created only when there is
// text; removed again when writing fails) and copies the property list into `info`, cut to
// `info_size` - 1 bytes and zero-terminated. A locked or unreadable document writes nothing
// and leaves `info` empty.
int ConvertPdf(const char* src, const char* out, int max_words, char* info, int info_size);

}  // namespace varnolis::pdf2text
