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

}  // namespace

unsigned char ToLower1250(unsigned char c) {
  return kCase.lower[c];
}
unsigned char ToUpper1250(unsigned char c) {
  return kCase.upper[c];
}
bool IsLetter1250(unsigned char c) {
  return kCase.letter[c];
}

std::string LowerText1250(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(kCase.lower[static_cast<unsigned char>(c)]);
  return out;
}

std::string UpperText1250(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(kCase.upper[static_cast<unsigned char>(c)]);
  return out;
}

std::string TrimBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

uint16_t CollatePrimaryWeight(unsigned char c) {
  return kWeights.primary[c];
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
