// Letter case and collation over the single-byte Windows-1250 code page that all index data
// use. Case folding for searches is ASCII-only (FindText); these tables serve the places that
// follow the locale: the word list's case-insensitive section choice and the sort order of
// words and disk lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolis {

// Small letter of a Windows-1250 byte (code page letters included); other bytes unchanged.
unsigned char ToLower1250(unsigned char c);
// Capital letter of a Windows-1250 byte; other bytes unchanged.
unsigned char ToUpper1250(unsigned char c);
// The text with every letter turned small / capital (code page letters included).
std::string LowerText1250(std::string_view text);
std::string UpperText1250(std::string_view text);
// The text without the spaces and control bytes at either end.
std::string TrimBlanks(std::string_view text);
// True for the letters of Windows-1250 (ASCII and accented).
bool IsLetter1250(unsigned char c);

// The fixed collation of the program: letters in alphabet order with accents as a secondary
// and case as a tertiary difference (small before capital); punctuation and symbols before
// digits before letters. Returns <0, 0 or >0; 0 only for identical strings.
int CollateCompare(std::string_view a, std::string_view b);
// The primary weight of a byte in that collation (0 only for byte 0). Two words whose primary
// weights differ at the first differing position are ordered by those weights alone; sorts
// use them as a cheap key before the full comparison.
uint16_t CollatePrimaryWeight(unsigned char c);

struct CollateLess {
  bool operator()(std::string_view a, std::string_view b) const { return CollateCompare(a, b) < 0; }
};

}  // namespace varnolis
