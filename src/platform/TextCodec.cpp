#include "platform/TextCodec.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace varnolis::platform {

namespace {

// Code points of the bytes 0x80..0xFF. The five bytes Windows-1250 leaves unassigned
// (81, 83, 88, 90, 98) map to the C1 control of the same number, as Windows itself does.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// The UTF-8 form of every byte, so that encoding is one table copy per byte.
struct Utf8Form {
  unsigned char length;  // 1..3
  char bytes[3];         // the encoded character
};

constexpr Utf8Form EncodeUtf8(char32_t cp) {
  Utf8Form f{};
  if (cp < 0x80) {
    f.length = 1;
    f.bytes[0] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    f.length = 2;
    f.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    f.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    f.length = 3;
    f.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    f.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    f.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return f;
}

constexpr std::array<Utf8Form, 256> MakeEncodeTable() {
  std::array<Utf8Form, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[static_cast<size_t>(b)] =
        EncodeUtf8(b < 0x80 ? static_cast<char32_t>(b) : kHighHalf[b - 0x80]);
  }
  return t;
}
constexpr std::array<Utf8Form, 256> kEncode = MakeEncodeTable();

// Reverse maps for the two code point ranges the high half uses: U+0080..U+02FF and
// U+2000..U+212F. 0 means "not in the code page" (the byte 0 is only reached from U+0000,
// which is handled by the ASCII path).
constexpr char32_t kLatinEnd = 0x300;
constexpr char32_t kPunctBase = 0x2000;
constexpr char32_t kPunctEnd = 0x2130;

constexpr std::array<unsigned char, kLatinEnd> MakeLatinTable() {
  std::array<unsigned char, kLatinEnd> t{};
  for (int i = 0; i < 128; ++i) {
    if (kHighHalf[static_cast<size_t>(i)] < kLatinEnd)
      t[kHighHalf[static_cast<size_t>(i)]] = static_cast<unsigned char>(0x80 + i);
  }
  return t;
}
constexpr std::array<unsigned char, kPunctEnd - kPunctBase> MakePunctTable() {
  std::array<unsigned char, kPunctEnd - kPunctBase> t{};
  for (int i = 0; i < 128; ++i) {
    char32_t cp = kHighHalf[static_cast<size_t>(i)];
    if (cp >= kPunctBase && cp < kPunctEnd)
      t[cp - kPunctBase] = static_cast<unsigned char>(0x80 + i);
  }
  return t;
}
constexpr std::array<unsigned char, kLatinEnd> kFromLatin = MakeLatinTable();
constexpr std::array<unsigned char, kPunctEnd - kPunctBase> kFromPunct = MakePunctTable();

inline unsigned char FromCodePoint(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  unsigned char b = 0;
  if (cp < kLatinEnd) {
    b = kFromLatin[cp];
  } else if (cp >= kPunctBase && cp < kPunctEnd) {
    b = kFromPunct[cp - kPunctBase];
  }
  return b != 0 ? b : static_cast<unsigned char>('?');
}

inline bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Length of the leading run of ASCII bytes, eight at a time.
inline size_t AsciiRun(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// The continuation bytes a UTF-8 lead byte needs and the bounds of the first of them, as in
// the table of well-formed sequences of Unicode 3.9 (later ones are always 80..BF).
struct Utf8Lead {
  uint8_t need;  // continuation bytes after the lead; 0 for bytes that never lead
  uint8_t lo;    // smallest second byte
  uint8_t hi;    // largest second byte
};

constexpr std::array<Utf8Lead, 256> MakeLeadTable() {
  std::array<Utf8Lead, 256> t{};
  for (int c = 0xC2; c <= 0xDF; ++c) t[static_cast<size_t>(c)] = {1, 0x80, 0xBF};
  for (int c = 0xE0; c <= 0xEF; ++c) t[static_cast<size_t>(c)] = {2, 0x80, 0xBF};
  for (int c = 0xF0; c <= 0xF4; ++c) t[static_cast<size_t>(c)] = {3, 0x80, 0xBF};
  t[0xE0].lo = 0xA0;  // no overlong three-byte forms
  t[0xED].hi = 0x9F;  // no surrogates
  t[0xF0].lo = 0x90;  // no overlong four-byte forms
  t[0xF4].hi = 0x8F;  // nothing above U+10FFFF
  return t;
}
constexpr std::array<Utf8Lead, 256> kLead = MakeLeadTable();

// True when byte k (1-based) after a lead fits the sequence.
inline bool FitsAfterLead(const Utf8Lead& lead, size_t k, unsigned char d) {
  return k == 1 ? d >= lead.lo && d <= lead.hi : IsContinuation(d);
}

// The length of UTF-8 bytes without a sequence cut by their end: a lead byte among the last
// three whose sequence is well-formed so far but needs bytes beyond the end.
size_t Utf8CompleteLength(const unsigned char* p, size_t n) {
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = p[n - back];
    if (IsContinuation(c)) continue;
    const Utf8Lead& lead = kLead[c];
    if (lead.need < back) return n;  // ASCII, a complete sequence, or a byte that never leads
    for (size_t k = 1; k < back; ++k)
      if (!FitsAfterLead(lead, k, p[n - back + k])) return n;  // ill-formed, not cut
    return n - back;
  }
  return n;
}

// Windows-1250 of UTF-16 code units; a byte or a surrogate pair cut by the end is dropped.
std::string Utf16To1250(const unsigned char* p, size_t n, bool little_endian) {
  auto unit = [p, little_endian](size_t i) -> char32_t {
    return little_endian ? static_cast<char32_t>(p[i] | (p[i + 1] << 8))
                         : static_cast<char32_t>((p[i] << 8) | p[i + 1]);
  };
  std::string out;
  out.reserve(n / 2 + 1);
  size_t i = 0;
  while (i + 2 <= n) {
    const char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 > n) break;  // the second half of the pair lies beyond the end
      const char32_t v = unit(i);
      if (v >= 0xDC00 && v <= 0xDFFF) i += 2;  // a character beyond U+FFFF: never in the code page
      out.push_back('?');                      // so is a high surrogate alone
      continue;
    }
    out.push_back(static_cast<char>(u >= 0xDC00 && u <= 0xDFFF ? '?' : FromCodePoint(u)));
  }
  return out;
}

bool StartsWith(std::string_view bytes, std::string_view mark) {
  return bytes.substr(0, mark.size()) == mark;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

// The encoding a UTF-8 or UTF-16 byte-order mark at the start of the bytes announces.
std::optional<TTextEncoding> ByteOrderMarkOf(std::string_view bytes) {
  if (StartsWith(bytes, kUtf8Mark)) return TTextEncoding::kUtf8;
  if (StartsWith(bytes, kUtf16LEMark)) return TTextEncoding::kUtf16LE;
  if (StartsWith(bytes, kUtf16BEMark)) return TTextEncoding::kUtf16BE;
  return std::nullopt;
}

// A character set name in lower case without the blanks and quotes around it.
std::string NormalCharsetName(std::string_view charset) {
  size_t first = 0;
  size_t last = charset.size();
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\r' || c == '\n';
  };
  while (first < last && blank(charset[first])) ++first;
  while (last > first && blank(charset[last - 1])) --last;
  std::string name(charset.substr(first, last - first));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// How a conversion from UTF-8 treats ill-formed input.
enum class Utf8Mode {
  kLenient,  // every maximal ill-formed subpart becomes one '?', as the Unicode standard
             // recommends; so does a sequence cut by the end
  kStrict,   // the first ill-formed sequence stops the conversion; a sequence cut by the end
             // is left out
};

struct Utf8Result {
  size_t written = 0;       // bytes written
  bool ill_formed = false;  // (strict) an ill-formed sequence stopped the conversion
  bool non_ascii = false;   // a character above U+007F was converted
};

// Windows-1250 of n bytes of UTF-8, written at `o`, which has room for n bytes (the output is
// never longer). Overlong forms and surrogates are ill-formed.
template <Utf8Mode kMode>
Utf8Result ConvertUtf8(const unsigned char* p, size_t n, char* o) {
  Utf8Result result;
  char* const start = o;
  size_t i = 0;
  while (i < n) {
    const size_t run = AsciiRun(p + i, n - i);
    if (run > 0) {
      std::memcpy(o, p + i, run);
      o += run;
      i += run;
      if (i >= n) break;
    }
    const unsigned char c = p[i];
    const Utf8Lead& lead = kLead[c];
    if (lead.need == 0) {  // a stray continuation byte or a byte that never starts a sequence
      if constexpr (kMode == Utf8Mode::kStrict) {
        result.ill_formed = true;
        break;
      }
      *o++ = '?';
      ++i;
      continue;
    }
    char32_t cp = c & (0x7Fu >> (lead.need + 1));  // the lead's payload bits
    size_t k = 1;
    for (; k <= lead.need && i + k < n; ++k) {
      const unsigned char d = p[i + k];
      if (!FitsAfterLead(lead, k, d)) break;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if (k <= lead.need) {
      if constexpr (kMode == Utf8Mode::kStrict) {
        result.ill_formed = i + k < n;  // else the sequence is cut by the end
        break;
      }
      *o++ = '?';  // the maximal ill-formed subpart: the lead byte and the valid bytes after it
      i += k;
      continue;
    }
    *o++ = static_cast<char>(FromCodePoint(cp));
    result.non_ascii = true;
    i += lead.need + 1u;
  }
  result.written = static_cast<size_t>(o - start);
  return result;
}

}  // namespace

TUtf8Check CheckUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  TUtf8Check check;
  check.complete = n;
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII: sixteen bytes per test, then byte by byte up to the next high byte.
    while (i + 16 <= n) {
      uint64_t a, b;
      std::memcpy(&a, p + i, 8);
      std::memcpy(&b, p + i + 8, 8);
      if ((a | b) & 0x8080808080808080ULL) break;
      i += 16;
    }
    while (i < n && p[i] < 0x80) ++i;
    if (i >= n) break;
    const Utf8Lead& lead = kLead[p[i]];
    if (lead.need == 0) {
      check.well_formed = false;
      return check;
    }
    for (size_t k = 1; k <= lead.need; ++k) {
      if (i + k >= n) {  // cut by the end of the bytes: well-formed so far
        check.complete = i;
        return check;
      }
      if (!FitsAfterLead(lead, k, p[i + k])) {
        check.well_formed = false;
        return check;
      }
    }
    check.non_ascii = true;
    i += lead.need + 1u;
  }
  return check;
}

std::string ContentsTo1250(std::string bytes, TTextEncoding encoding) {
  std::string_view view(bytes);
  const auto* p = reinterpret_cast<const unsigned char*>(view.data());
  switch (encoding) {
    case TTextEncoding::kCodePage:
      return bytes;
    case TTextEncoding::kUtf8: {
      if (StartsWith(view, kUtf8Mark)) view.remove_prefix(kUtf8Mark.size());
      p = reinterpret_cast<const unsigned char*>(view.data());
      return Utf8To1250(view.substr(0, Utf8CompleteLength(p, view.size())));
    }
    case TTextEncoding::kUtf16LE:
    case TTextEncoding::kUtf16BE: {
      const bool little = encoding == TTextEncoding::kUtf16LE;
      const std::string_view mark = little ? kUtf16LEMark : kUtf16BEMark;
      const size_t skip = StartsWith(view, mark) ? mark.size() : 0;
      return Utf16To1250(p + skip, view.size() - skip, little);
    }
  }
  return bytes;
}

std::string DecodeContents(std::string bytes, TTextEncoding* found) {
  if (const auto mark = ByteOrderMarkOf(bytes)) {
    if (found != nullptr) *found = *mark;
    return ContentsTo1250(std::move(bytes), *mark);
  }
  if (found != nullptr) *found = TTextEncoding::kCodePage;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const size_t ascii = AsciiRun(p, n);
  if (ascii == n) return bytes;
  // Code page text fails at its first accented letter, almost always followed by a byte that
  // cannot continue a sequence: look at that one before making room for a conversion.
  const Utf8Lead& lead = kLead[p[ascii]];
  if (lead.need == 0 || (ascii + 1 < n && !FitsAfterLead(lead, 1, p[ascii + 1]))) return bytes;
  // One pass checks and converts; the first ill-formed sequence gives the bytes back.
  std::string out(n, '\0');
  std::memcpy(out.data(), p, ascii);
  const Utf8Result r = ConvertUtf8<Utf8Mode::kStrict>(p + ascii, n - ascii, out.data() + ascii);
  if (r.ill_formed || !r.non_ascii) return bytes;
  out.resize(ascii + r.written);
  if (found != nullptr) *found = TTextEncoding::kUtf8;
  return out;
}

std::optional<TTextEncoding> EncodingOfCharset(std::string_view charset) {
  const std::string name = NormalCharsetName(charset);
  if (name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8") return TTextEncoding::kUtf8;
  if (name == "windows-1250" || name == "cp1250" || name == "x-cp1250")
    return TTextEncoding::kCodePage;
  return std::nullopt;
}

std::optional<std::string> CharsetToUtf8(std::string_view bytes, std::string_view charset) {
  std::string name = NormalCharsetName(charset);
  // Plain names only: no converter options ("//IGNORE") and nothing the C library could take
  // for a path.
  if (name.empty() || name.size() > 40) return std::nullopt;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                       c == '.' || c == ':';
    if (!plain) return std::nullopt;
  }
  // Pages labelled Latin-1 or ASCII are windows-1252 in practice (as browsers read them).
  if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "l1" ||
      name == "us-ascii" || name == "ascii")
    name = "windows-1252";
  const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string utf8(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  size_t used = 0;
  while (in_left > 0) {
    char* out = utf8.data() + used;
    size_t out_left = utf8.size() - used;
    const size_t rc = ::iconv(cd, &in, &in_left, &out, &out_left);
    used = utf8.size() - out_left;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      utf8.resize(utf8.size() * 2);
    } else if (errno == EILSEQ) {  // a byte the set does not define
      if (used == utf8.size()) utf8.resize(utf8.size() * 2);
      utf8[used++] = '?';
      ++in;
      --in_left;
    } else {  // EINVAL: a character cut by the end
      break;
    }
  }
  ::iconv_close(cd);
  utf8.resize(used);
  return utf8;
}

std::optional<std::string> CharsetTo1250(std::string_view bytes, std::string_view charset) {
  std::optional<std::string> utf8 = CharsetToUtf8(bytes, charset);
  if (!utf8) return std::nullopt;
  return Utf8To1250(*utf8);
}

char32_t Cp1250ToCodePoint(unsigned char byte) {
  return byte < 0x80 ? static_cast<char32_t>(byte) : kHighHalf[byte - 0x80];
}

unsigned char CodePointTo1250(char32_t code_point) {
  return FromCodePoint(code_point);
}

std::string Utf8To1250(std::string_view utf8) {
  std::string out(utf8.size(), '\0');  // never longer than the input
  const Utf8Result r = ConvertUtf8<Utf8Mode::kLenient>(
      reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), out.data());
  out.resize(r.written);
  return out;
}

std::string Cp1250ToUtf8(std::string_view cp1250) {
  const auto* p = reinterpret_cast<const unsigned char*>(cp1250.data());
  const size_t n = cp1250.size();
  std::string out(n * 3, '\0');
  char* o = out.data();
  size_t i = 0;
  while (i < n) {
    size_t run = AsciiRun(p + i, n - i);
    if (run > 0) {
      std::memcpy(o, p + i, run);
      o += run;
      i += run;
      if (i >= n) break;
    }
    const Utf8Form& f = kEncode[p[i]];
    o[0] = f.bytes[0];
    o[1] = f.bytes[1];
    o[2] = f.bytes[2];
    o += f.length;
    ++i;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace varnolis::platform
