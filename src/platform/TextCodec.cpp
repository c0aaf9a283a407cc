#include "platform/TextCodec.h"

#include <array>
#include <cstring>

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

}  // namespace

char32_t Cp1250ToCodePoint(unsigned char byte) {
  return byte < 0x80 ? static_cast<char32_t>(byte) : kHighHalf[byte - 0x80];
}

unsigned char CodePointTo1250(char32_t code_point) {
  return FromCodePoint(code_point);
}

std::string Utf8To1250(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  std::string out(n, '\0');  // never longer than the input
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
    const unsigned char c = p[i];
    // Bounds of the second byte per the well-formed table of Unicode 3.9; later bytes are
    // always 80..BF.
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      *o++ = '?';  // stray continuation byte or a byte that never starts a sequence
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= need && i + k < n; ++k) {
      const unsigned char d = p[i + k];
      if (k == 1 ? (d < lo || d > hi) : !IsContinuation(d)) break;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (k <= need) {
      *o++ = '?';  // the maximal ill-formed subpart: the lead byte and the valid bytes after it
      i += k;
      continue;
    }
    *o++ = static_cast<char>(FromCodePoint(cp));
    i += need + 1;
  }
  out.resize(static_cast<size_t>(o - out.data()));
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
