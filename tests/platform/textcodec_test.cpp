#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "platform/CatalogPath.h"
#include "platform/TextCodec.h"

namespace varnolis::platform {
namespace {

using namespace std::string_literals;

std::string EncodeUtf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// The system's own CP1250 converter as an independent reference; empty when it refuses.
std::string IconvFrom1250(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "CP1250");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no iconv)";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_ptr = in;
  char* out_ptr = out;
  size_t in_left = 1, out_left = sizeof out;
  size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return {};
  return std::string(out, sizeof out - out_left);
}

TEST(TextCodec, EveryAssignedByteDecodesAsTheSystemConverterDoes) {
  for (int b = 0; b < 256; ++b) {
    const std::string expected = IconvFrom1250(static_cast<unsigned char>(b));
    const std::string got = Cp1250ToUtf8(std::string(1, static_cast<char>(b)));
    if (expected.empty()) {
      // The five unassigned bytes become the C1 control of the same number.
      EXPECT_EQ(got, EncodeUtf8(static_cast<char32_t>(b))) << "byte " << b;
    } else {
      EXPECT_EQ(got, expected) << "byte " << b;
    }
  }
}

TEST(TextCodec, EveryByteStringSurvivesTheRoundTrip) {
  std::string all;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  }
  EXPECT_EQ(Utf8To1250(Cp1250ToUtf8(all)), all);
}

TEST(TextCodec, EveryCodePointMapsToItsByteOrToQuestionMark) {
  int mapped = 0;
  for (char32_t cp = 1; cp < 0x110000; cp += (cp < 0x3000 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string out = Utf8To1250(EncodeUtf8(cp));
    ASSERT_EQ(out.size(), 1u) << static_cast<uint32_t>(cp);
    const auto byte = static_cast<unsigned char>(out[0]);
    if (cp != '?' && byte == '?') continue;
    EXPECT_EQ(static_cast<uint32_t>(Cp1250ToCodePoint(byte)), static_cast<uint32_t>(cp));
    ++mapped;
  }
  EXPECT_EQ(mapped, 255);  // every byte but 0 has exactly one code point
}

TEST(TextCodec, MissingCharactersAndMalformedInputBecomeQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string cp1250;
  };
  const Case cases[] = {
      {"P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBEluou\xC4\x8Dk\xC3\xBD",
       "P\xF8\xEDli\x9A \x9Eluou\xE8k\xFD"},
      {"\xE2\x82\xAC 5", "\x80 5"},        // euro sign
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},  // two CJK characters
      {"\xF0\x9F\x98\x80!", "?!"},         // four-byte emoji
      {"a\xFF"
       "b",
       "a?b"},             // byte that never starts a sequence
      {"\x80\x80", "??"},  // stray continuation bytes
      {"\xE2\x82"
       "A",
       "?A"},                        // truncated sequence: one '?'
      {"x\xC5", "x?"},               // truncated at the end
      {"\xC0\xAF", "??"},            // overlong '/'
      {"\xE0\x80\xAF", "???"},       // overlong three-byte form
      {"\xED\xA0\x80", "???"},       // surrogate
      {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
      {"\xC2\x81", "\x81"},          // C1 control back to its unassigned byte
      {""s, ""s},
      {"nul\0byte"s, "nul\0byte"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8To1250(c.utf8), c.cp1250) << c.utf8;
  }
}

TEST(TextCodec, AsciiRunsOfEveryLengthAroundOtherCharacters) {
  // The ASCII fast path works in blocks of eight; misalign the other characters against it.
  for (size_t prefix = 0; prefix < 20; ++prefix) {
    const std::string ascii(prefix, 'k');
    const std::string utf8 = ascii + "\xC4\x8D" + ascii + "\xE2\x80\x93" + ascii;
    const std::string cp = ascii + "\xE8" + ascii + "\x96" + ascii;
    EXPECT_EQ(Utf8To1250(utf8), cp) << prefix;
    EXPECT_EQ(Cp1250ToUtf8(cp), utf8) << prefix;
  }
}

// The UTF-8 check passes ASCII sixteen bytes at a time; a high byte, a character or a cut
// sequence at every offset against those blocks must be seen.
TEST(TextCodec, Utf8CheckSeesEveryOffsetOfTheAsciiBlocks) {
  for (size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'a');
    const std::string after(40 - at, 'b');
    TUtf8Check check = CheckUtf8(before + "\xC3\xA1" + after);
    EXPECT_TRUE(check.well_formed && check.non_ascii);
    EXPECT_EQ(check.complete, at + 2 + after.size());
    check = CheckUtf8(before + "\xE1" + after);  // Windows-1250 "á"
    EXPECT_FALSE(check.well_formed);
    check = CheckUtf8(before + "\xC3\xA1" + before + "\xE2\x82");  // cut at the end
    EXPECT_TRUE(check.well_formed && check.non_ascii);
    EXPECT_EQ(check.complete, 2 * at + 2);
    check = CheckUtf8(before + after);
    EXPECT_TRUE(check.well_formed);
    EXPECT_FALSE(check.non_ascii);
  }
}

// UTF-16: characters outside the code page, pairs and lone surrogates each give one '?'.
TEST(TextCodec, Utf16CharactersOutsideTheCodePage) {
  struct Case {
    std::string bytes;
    std::string cp1250;
  };
  const Case cases[] = {
      {"\xFF\xFE\x16\x04!\0"s, "?!"},                        // Cyrillic Zhe
      {"\xFF\xFE\x3D\xD8\x00\xDE!\0"s, "?!"},                // an emoji as a surrogate pair
      {"\xFF\xFE\x00\xDEx\0"s, "?x"},                        // low surrogate alone
      {"\xFF\xFE\x3D\xD8x\0"s, "?x"},                        // high surrogate alone
      {"\xFE\xFF\x20\xAC\x00\x00\x01\x61"s, "\x80\0\x9A"s},  // euro, NUL, "š"
      {"\xFF\xFE"s, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeContents(c.bytes), c.cp1250) << c.bytes;
}

TEST(TextCodec, NamedCharacterSets) {
  EXPECT_EQ(EncodingOfCharset(" UTF-8 "), TTextEncoding::kUtf8);
  EXPECT_EQ(EncodingOfCharset("\"Windows-1250\""), TTextEncoding::kCodePage);
  EXPECT_EQ(EncodingOfCharset("iso-8859-2"), std::nullopt);
  struct Case {
    const char* charset;
    std::string bytes;
    std::optional<std::string> cp1250;
  };
  const Case cases[] = {
      {"ISO-8859-2", "\xB9koda \xBElut\xE1", "\x9Akoda \x9Elut\xE1"},
      {"windows-1252", "caf\xE9 na\xEFve \x80", "caf\xE9 na?ve \x80"},
      {"iso-8859-1", "\x93quoted\x94", "\x93quoted\x94"},  // read as windows-1252
      {"koi8-r", "\xC1 b", "? b"},
      {"iso-8859-2", "", ""},
      {"no-such-charset", "x", std::nullopt},
      {"utf-8//IGNORE", "x", std::nullopt},
      {"../../etc", "x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetTo1250(c.bytes, c.charset), c.cp1250) << c.charset;
}

// Letters the code page lacks survive when a set is read into Unicode (previews).
TEST(TextCodec, NamedCharacterSetsToUnicode) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::optional<std::string> utf8;
  };
  const Case cases[] = {
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"KOI8-R", "\xC1 b", "а b"},
      {"windows-1253", "\xE1", "α"},
      {"iso-8859-1", "\x93x\x94", "“x”"},  // read as windows-1252
      {"iso-8859-8", "\xFF", "?"},         // undefined in the set
      {"no-such-charset", "x", std::nullopt},
      {"utf-8//IGNORE", "x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetToUtf8(c.bytes, c.charset), c.utf8) << c.charset;
}

TEST(CatalogPath, SwapIsItsOwnInverseAndTouchesOnlySeparators) {
  struct Case {
    std::string linux_path;
    std::string catalog_path;
  };
  const Case cases[] = {
      {"/media/ann/CD/x.txt", "\\media\\ann\\CD\\x.txt"},
      {"//server/share/dir/", "\\\\server\\share\\dir\\"},
      {"/odd\\name/f", "\\odd/name\\f"},  // a '\' inside a Linux name survives as '/'
      {"relative/a", "relative\\a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinuxToCatalogPath(c.linux_path), c.catalog_path);
    EXPECT_EQ(CatalogToLinuxPath(c.catalog_path), c.linux_path);
  }
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  EXPECT_EQ(CatalogToLinuxPath(LinuxToCatalogPath(every_byte)), every_byte);
}

TEST(CatalogPath, EncodeConvertsTheCodePageAndDecodeRestoresIt) {
  const std::string linux_path = "/media/CD/P\xC5\x99\xC3\xADloha/\xC5\xA0kola.txt";
  const std::string stored = "\\media\\CD\\P\xF8\xEDloha\\\x8Akola.txt";
  EXPECT_EQ(EncodeCatalogPath(linux_path), stored);
  EXPECT_EQ(DecodeCatalogPath(stored), linux_path);
  // Outside the code page the name keeps its shape with '?' and cannot come back.
  EXPECT_EQ(EncodeCatalogPath("/m/\xE6\x97\xA5.txt"), "\\m\\?.txt");
}

}  // namespace
}  // namespace varnolis::platform
