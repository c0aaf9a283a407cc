// Conversion between UTF-8 (Linux file names, everything shown to a person) and the
// single-byte Windows-1250 code page that all index data use, and the decoding of file
// contents (UTF-8, UTF-16 or a declared character set) into that code page. This module is the
// only place where text changes encoding; everything inside the catalogue stays Windows-1250.
#pragma once

#include <cstdint>
#include <optional>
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

// ---- File contents ----------------------------------------------------------------------
// Contents are read up to a limit, so their last character may be cut: an incomplete but
// otherwise well-formed sequence at the very end of the bytes is no fault and is dropped.

// What UTF-8 well-formedness says about a run of bytes.
struct TUtf8Check {
  bool well_formed = true;  // no ill-formed sequence (a sequence cut by the end is allowed)
  bool non_ascii = false;   // at least one complete character above U+007F
  size_t complete = 0;      // the length without a cut-off sequence at the very end
};
// Checks the bytes for UTF-8. Runs of ASCII are passed sixteen bytes at a time, so plain
// ASCII text costs a few nanoseconds per kilobyte.
TUtf8Check CheckUtf8(std::string_view bytes);

// How the contents of a text file are written.
enum class TTextEncoding {
  kCodePage,  // Windows-1250 bytes (also ASCII, and anything not recognised below)
  kUtf8,      // UTF-8, with or without its byte-order mark
  kUtf16LE,   // UTF-16 little-endian, recognised by its byte-order mark
  kUtf16BE,   // UTF-16 big-endian, recognised by its byte-order mark
};

// Windows-1250 of contents in the given encoding, without its byte-order mark. Characters the
// code page lacks and ill-formed sequences become '?'; a sequence (or, in UTF-16, a byte or a
// surrogate pair) cut by the end is dropped. kCodePage gives the bytes back as they are.
std::string ContentsTo1250(std::string bytes, TTextEncoding encoding);

// The Windows-1250 text of a file's leading bytes. A UTF-8 or UTF-16 byte-order mark decides
// the encoding; without one, bytes that are well-formed UTF-8 and hold a character above
// U+007F are UTF-8 (checked and converted in one pass); anything else is taken as the code
// page itself and moved through without a copy. `found`, when given, receives the encoding.
std::string DecodeContents(std::string bytes, TTextEncoding* found = nullptr);

// The encoding a character set name stands for when it is UTF-8 or Windows-1250 (names as
// in HTML and MIME: "utf-8", "UTF8", "windows-1250", "cp1250", any case, blanks around
// ignored); nullopt for any other name.
std::optional<TTextEncoding> EncodingOfCharset(std::string_view charset);

// Windows-1250 of bytes in the named character set, through the C library's converters
// (ISO-8859-2, windows-1252, KOI8-R, ...); characters the code page lacks and bytes the set
// does not define become '?'. nullopt when the C library does not know the name.
std::optional<std::string> CharsetTo1250(std::string_view bytes, std::string_view charset);

// UTF-8 of bytes in the named character set (the same names and rules as CharsetTo1250; bytes
// the set does not define become '?'). nullopt when the C library does not know the name.
std::optional<std::string> CharsetToUtf8(std::string_view bytes, std::string_view charset);

}  // namespace varnolis::platform
