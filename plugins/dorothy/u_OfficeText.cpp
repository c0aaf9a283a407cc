#include "u_OfficeText.h"

#include <iconv.h>

#include <array>
#include <vector>

#include "u_ExcelText.h"
#include "u_Ole2File.h"
#include "u_PowerPointText.h"
#include "u_WordText.h"

namespace varnolis::dorothy {
namespace {

// Windows-1252 0x80-0x9F; the rest of the page is Latin-1. Undefined bytes keep their value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A code unit that belongs to a word: ASCII letters and digits, and every character from
// Latin-1 letters up that is no punctuation or space (the bound is approximate by design).
bool IsWordUnit(char16_t c) {
  if (c < 0x80) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  }
  if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c < 0x2070) return false;  // general punctuation and spaces
  if (c >= 0x3000 && c < 0x3040) return false;  // CJK punctuation
  return true;
}

// The iconv name of a code page argument; unknown names mean Windows-1252.
const char* IconvName(std::string_view codepage) {
  static constexpr const char* kKnown[] = {"CP1250", "CP1251", "CP1252", "CP1253", "CP1254"};
  for (const char* name : kKnown) {
    const std::string_view known(name);
    if (codepage.size() != known.size()) continue;
    bool same = true;
    for (size_t i = 0; i < known.size() && same; ++i) {
      const char c = codepage[i];
      same = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) == known[i];
    }
    if (same) return name;
  }
  return "CP1252";
}

// For every BMP character the byte of the code page that stands for it, 0 for none. Built
// from iconv one byte at a time; without iconv's tables the built-in Windows-1252 serves.
std::vector<unsigned char> EncodingTable(const char* iconv_name) {
  std::vector<unsigned char> table(0x10000, 0);
  iconv_t cd = iconv_open("UTF-16LE", iconv_name);
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-16LE", "CP1252");
  for (unsigned byte = 0x80; byte < 0x100; ++byte) {
    char16_t unicode = 0;
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      char in = static_cast<char>(byte);
      char out[4];
      char* in_ptr = &in;
      char* out_ptr = out;
      size_t in_left = 1;
      size_t out_left = sizeof out;
      if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) ||
          out_left != 2) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        continue;  // a byte the code page leaves undefined
      }
      unicode =
          static_cast<char16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
    } else {
      unicode = Cp1252ToUnicode(static_cast<uint8_t>(byte));
    }
    if (table[unicode] == 0) table[unicode] = static_cast<unsigned char>(byte);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  for (unsigned c = 1; c < 0x80; ++c) table[c] = static_cast<unsigned char>(c);
  return table;
}

}  // namespace

TTextSink::TTextSink(int max_words, size_t max_chars)
    : max_words_(max_words), max_chars_(max_chars) {}

void TTextSink::Put(char16_t c) {
  if (full_ || (c < 0x20 && c != u'\t' && c != u'\n')) return;
  const bool word = IsWordUnit(c);
  if (word && !in_word_ && max_words_ > 0 && words_ >= max_words_) {
    full_ = true;
    return;
  }
  if (text_.size() >= max_chars_) {
    full_ = true;
    return;
  }
  if (word && !in_word_) ++words_;
  in_word_ = word;
  text_.push_back(c);
}

void TTextSink::EndLine() {
  if (!text_.empty() && text_.back() != u'\n') Put(u'\n');
}

char16_t Cp1252ToUnicode(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

TOfficeKind DetectKind(const TOle2File& file) {
  if (file.HasStream("WordDocument")) return TOfficeKind::kWord;
  if (file.HasStream("Workbook") || file.HasStream("Book")) return TOfficeKind::kExcel;
  if (file.HasStream("PowerPoint Document")) return TOfficeKind::kPowerPoint;
  return TOfficeKind::kNone;
}

TOfficeText ExtractOfficeText(std::string_view bytes, int max_words) {
  TOfficeText result;
  TOle2File file;
  if (!file.Open(bytes)) return result;
  result.kind = DetectKind(file);
  // The text of a document is stored in its bytes, so it never has more characters than
  // the file has bytes.
  TTextSink sink(max_words, bytes.size());
  bool read = false;
  switch (result.kind) {
    case TOfficeKind::kWord:
      read = ExtractWordText(file, sink);
      break;
    case TOfficeKind::kExcel:
      read = ExtractExcelText(file, sink);
      break;
    case TOfficeKind::kPowerPoint:
      read = ExtractPowerPointText(file, sink);
      break;
    case TOfficeKind::kNone:
      break;
  }
  if (read) result.text = sink.Text();
  return result;
}

std::string EncodeText(std::u16string_view text, std::string_view codepage) {
  const std::vector<unsigned char> table = EncodingTable(IconvName(codepage));
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\n') {
      out += "\r\n";
    } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] < 0xE000) {
      out.push_back('?');  // a character beyond the BMP: no single-byte page has it
      ++i;
    } else {
      const unsigned char byte = table[c];
      out.push_back(byte != 0 ? static_cast<char>(byte) : '?');
    }
  }
  return out;
}

}  // namespace varnolis::dorothy
