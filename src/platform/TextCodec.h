// Conversion between UTF-8 (Linux file names, everything shown to a person) and the
// single-byte Windows-1250 code page that all index data use. These two functions are the
// only place where text changes encoding; everything inside the catalogue stays Windows-1250.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolis::platform {

// Windows-1250 bytes of a UTF-8 text. A character the code page lacks becomes '?', and so
// does every malformed UTF-8 sequence (one '?' for each maximal ill-formed subpart, as the
// Unicode standard recommends; overlong forms and surrogates count as ill-formed).
// U+0081, U+0083, U+0088, U+0090 and U+0098 map to the five bytes the code page leaves
// unassigned, so that Cp1250ToUtf8 followed by Utf8To1250 gives back any byte string.
std::string Utf8To1250(std::string_view utf8);

// UTF-8 of a Windows-1250 text. Never fails: every byte has a character (the five
// unassigned bytes become the C1 controls of the same number).
std::string Cp1250ToUtf8(std::string_view cp1250);

// The Unicode code point of one Windows-1250 byte.
char32_t Cp1250ToCodePoint(unsigned char byte);

// The Windows-1250 byte of a code point, or '?' when the code page lacks it.
unsigned char CodePointTo1250(char32_t code_point);

}  // namespace varnolis::platform
