#include "storage/u_CodePage.h"

#include <array>
#include <cstring>

namespace varnolis {

namespace {

// Small/capital pairs of the accented letters of Windows-1250 (beyond the regular
// E0..FE / C0..DE block, which pairs by 0x20 except F7/D7 and DF).
constexpr unsigned char kHighPairs[][2] = {
    {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F},
    {0xB9, 0xA5}, {0xB3, 0xA3}, {0xBE, 0xBC}, {0xBF, 0xAF}, {0xBA, 0xAA},
};

struct CaseTables {
  std::array<unsigned char, 256> lower{};
  std::array<unsigned char, 256> upper{};
  std::array<bool, 256> letter{};
};

constexpr CaseTables MakeCaseTables() {
  CaseTables t{};
  for (int i = 0; i < 256; ++i) {
    t.lower[i] = static_cast<unsigned char>(i);
    t.upper[i] = static_cast<unsigned char>(i);
  }
  auto pair = [&t](int small, int capital) {
    t.lower[capital] = static_cast<unsigned char>(small);
    t.upper[small] = static_cast<unsigned char>(capital);
    t.letter[small] = true;
    t.letter[capital] = true;
  };
  for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 0x20);
  for (int c = 0xE0; c <= 0xFE; ++c)
    if (c != 0xF7) pair(c, c - 0x20);
  for (const auto& p : kHighPairs) pair(p[0], p[1]);
  t.letter[0xDF] = true;  // sharp s has no capital
  return t;
}
constexpr CaseTables kCase = MakeCaseTables();

// The letter order of the word list sections: each group starts with an ASCII small letter
// and lists small/capital pairs of that base letter, plain letter first.
constexpr unsigned char kLetterOrder[] = {
    0x61, 0x41, 0xE1, 0xC1, 0xE2, 0xC2, 0xE3, 0xC3, 0xB9, 0xA5, 0xE4, 0xC4, 0x62, 0x42, 0x63,
    0x43, 0xE6, 0xC6, 0xE7, 0xC7, 0xE8, 0xC8, 0x64, 0x44, 0xEF, 0xCF, 0xF0, 0xD0, 0x65, 0x45,
    0xEB, 0xCB, 0xE9, 0xC9, 0xEC, 0xCC, 0xEA, 0xCA, 0x66, 0x46, 0x67, 0x47, 0x68, 0x48, 0x69,
    0x49, 0xED, 0xCD, 0xEE, 0xCE, 0x6A, 0x4A, 0x6B, 0x4B, 0x6C, 0x4C, 0xE5, 0xC5, 0xBE, 0xBC,
    0xB3, 0xA3, 0x6D, 0x4D, 0x6E, 0x4E, 0xF1, 0xD1, 0xF2, 0xD2, 0x6F, 0x4F, 0xF6, 0xD6, 0xF3,
    0xD3, 0xF5, 0xD5, 0xF4, 0xD4, 0x70, 0x50, 0x71, 0x51, 0x72, 0x52, 0xE0, 0xC0, 0xF8, 0xD8,
    0x73, 0x53, 0x9C, 0x8C, 0xBA, 0xAA, 0xDF, 0x9A, 0x8A, 0x74, 0x54, 0x9D, 0x8D, 0xFE, 0xDE,
    0x75, 0x55, 0xFC, 0xDC, 0xFA, 0xDA, 0xF9, 0xD9, 0xFB, 0xDB, 0x76, 0x56, 0x77, 0x57, 0x78,
    0x58, 0x79, 0x59, 0xFD, 0xDD, 0x7A, 0x5A, 0xBF, 0xAF, 0x9F, 0x8F, 0x9E, 0x8E,
};

// Collation weights of one byte, packed so that comparing the packed values level by level
// gives the order: primary (base letter, digit or symbol), secondary (accent), tertiary (case).
struct Weights {
  std::array<uint16_t, 256> primary{};
  std::array<uint8_t, 256> secondary{};
  std::array<uint8_t, 256> tertiary{};
};

constexpr Weights MakeWeights() {
  Weights w{};
  // Symbols and control bytes keep their byte order, ahead of digits and letters.
  for (int i = 0; i < 256; ++i) w.primary[i] = static_cast<uint16_t>(i);
  for (int d = 0; d < 10; ++d) w.primary['0' + d] = static_cast<uint16_t>(0x100 + d);
  int group = -1;
  int accent = 0;
  for (size_t i = 0; i < sizeof kLetterOrder; ++i) {
    const unsigned char c = kLetterOrder[i];
    const bool small = kCase.upper[c] != c || c == 0xDF;
    if (c >= 'a' && c <= 'z') {
      ++group;
      accent = 0;
    } else if (small) {
      ++accent;
    }
    w.primary[c] = static_cast<uint16_t>(0x200 + group);
    w.secondary[c] = static_cast<uint8_t>(accent);
    w.tertiary[c] = small ? 0 : 1;
  }
  return w;
}
constexpr Weights kWeights = MakeWeights();

constexpr char16_t kHighHalf[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

}  // namespace

char32_t Cp1250ToUnicode(unsigned char c) {
  return c < 0x80 ? c : kHighHalf[c - 0x80];
}

std::string Cp1250ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    const char32_t u = Cp1250ToUnicode(static_cast<unsigned char>(ch));
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

unsigned char ToLower1250(unsigned char c) {
  return kCase.lower[c];
}
unsigned char ToUpper1250(unsigned char c) {
  return kCase.upper[c];
}
bool IsLetter1250(unsigned char c) {
  return kCase.letter[c];
}

int CollateCompare(std::string_view a, std::string_view b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  int secondary = 0;
  int tertiary = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = pa[i];
    const unsigned char y = pb[i];
    if (x == y) continue;
    const int dp = kWeights.primary[x] - kWeights.primary[y];
    if (dp != 0) return dp;
    if (secondary == 0) secondary = kWeights.secondary[x] - kWeights.secondary[y];
    if (tertiary == 0) tertiary = kWeights.tertiary[x] - kWeights.tertiary[y];
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (secondary != 0) return secondary;
  return tertiary;
}

}  // namespace varnolis
