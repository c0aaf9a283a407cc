// The office converter: text of Word, Excel and PowerPoint 97-2003 files made by LibreOffice,
// the code page of the output, the exported entry, and damaged files that must give an
// error or less text, never a crash or a hang.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "dorothy/u_OfficeText.h"
#include "dorothy/u_Ole2File.h"
#include "support/test_support.h"

namespace varnolis::dorothy {
namespace {

using test::Fixture;
using test::ReadFileBytes;

// "Žluťoučký kůň" in Windows-1250.
constexpr std::string_view kHorse1250 = "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2";

// Reads a fixture under converters/ and extracts its text, where 0 words means no limit, as
// MaxWordsBoundsTheText compares a 0-word result with a 2-word one. The text is encoded in cp1250
// so the tests can compare it with the raw bytes of kHorse1250.
std::string Fixture1250(std::string_view name, int max_words = 0) {
  const std::string bytes = ReadFileBytes(Fixture(std::string("converters/") + name.data()));
  return EncodeText(ExtractOfficeText(bytes, max_words).text, "cp1250");
}

// Widens ASCII to UTF-16LE by adding a zero byte after each character, so "ab" becomes
// 'a',0,'b',0. It only holds for ASCII input. It is used to find directory-entry names and Word
// text stored in 16-bit characters.
std::string Utf16Le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Writes `value` little-endian into four bytes starting at `at`, so 0x7FFFFFF0 becomes F0 FF FF
// 7F. `at + 4` must not exceed the string's size.
void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Offset of the directory entry named `name` (entries begin with their UTF-16 name).
size_t EntryOffset(const std::string& file, std::string_view name) {
  // The two extra zero bytes are the UTF-16 terminator. With them, a longer name that starts the
  // same (such as "WordDocumentX", where 'X',0 follows) does not match, and the first exact entry
  // wins.
  const size_t at = file.find(Utf16Le(name) + std::string("\0\0", 2));
  EXPECT_NE(at, std::string::npos) << name;
  return at;
}

// Each fixture must give its kind and contain the expected pieces in order. The text is checked in
// its cp1250 encoding, so Czech letters compare byte for byte.
TEST(DorothyText, EachKindGivesItsTextInOrder) {
  struct TCase {
    const char* file;
    TOfficeKind kind;
    std::vector<std::string> in_order;  // pieces expected in this order
  };
  const TCase cases[] = {
      {"word.doc",
       TOfficeKind::kWord,
       {"Wordmarker first paragraph: " + std::string(kHorse1250) +
            " \xFA"
            "p\xECl",
        "\r\nSecond paragraph with ASCII text only.\r\n", "CellOne\tCellTwo", "CellThree\tCellFour",
        "Last line after the table."}},
      {"sheet.xls",
       TOfficeKind::kExcel,
       {"Prvni\r\n", "Excelmarker\t" + std::string(kHorse1250) + "\r\n", "42\t3.25\t", "Druhy\r\n",
        std::string(kHorse1250) + "\t-1234567\r\n"}},
      // Written record by record (office-src/make_biff8.py): a shared string going on in
      // 16-bit characters after a CONTINUE record, rich-text runs split over CONTINUE
      // records, a formula's string result, RK, MULRK and a NUMBER cell stored out of order.
      {"biff8-split.xls",
       TOfficeKind::kExcel,
       {"Sheet1\r\nAlpha\tSplitstring\x8Elu\x9D\t0.25\r\n7\t1.5\r\n10\t20\t30\r\n"
        "FormulaText\tPlain label\r\nRich\r\n"}},
      {"slides.ppt",
       TOfficeKind::kPowerPoint,
       {"Pptmarker title", std::string(kHorse1250) + " on the first slide", "Second slide text"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadFileBytes(Fixture(std::string("converters/") + c.file));
    const TOfficeText document = ExtractOfficeText(bytes, 0);
    EXPECT_EQ(document.kind, c.kind);
    const std::string text = EncodeText(document.text, "cp1250");
    // Each search starts where the previous piece ended, so a piece found only before its
    // predecessor counts as out of order.
    size_t at = 0;
    for (const std::string& piece : c.in_order) {
      const size_t found = text.find(piece, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\nin:\n"
                                          << text;
      // Advances only on success, so one missing piece does not make every later piece fail too.
      if (found != std::string::npos) at = found + piece.size();
    }
    // Lines end in CR LF only, and no control characters other than tab remain.
    for (size_t i = 0; i < text.size(); ++i) {
      // Unsigned, so cp1250 letters at 0x80 and above pass the `>= 0x20` check instead of reading
      // as negative.
      const auto b = static_cast<unsigned char>(text[i]);
      if (b == '\n') {
        // A lone LF, and below a lone CR, fails the test; only CR LF pairs are allowed.
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r');
      }
      if (b == '\r') {
        EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n');
      }
      EXPECT_TRUE(b >= 0x20 || b == '\t' || b == '\r' || b == '\n') << int{b};
    }
  }
}

// Prompt text of master-slide placeholders and "___PPT" markers must not appear in the extracted
// slide text.
TEST(DorothyText, PresentationLeavesOutMasterPrompts) {
  const std::string text = Fixture1250("slides.ppt");
  EXPECT_EQ(text.find("Click to"), std::string::npos) << text;
  EXPECT_EQ(text.find("___PPT"), std::string::npos) << text;
}

TEST(DorothyText, CodePageOfTheOutput) {
  // Czech letters, a euro sign and a bare LF. The expectations show LF turned into CR LF and
  // characters the code page lacks turned into '?'.
  const std::u16string horse = u"\u017Dlu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u20AC\n";
  struct TCase {
    const char* codepage;
    std::string expected;
  };
  // The euro sign lands at 0x80 in most code pages but at 0x88 in cp1251. Code page names compare
  // without case, and unknown or empty names fall back to cp1252, which keeps Ž and ý.
  const TCase cases[] = {
      {"cp1250", std::string(kHorse1250) + " \x80\r\n"},
      {"CP1250", std::string(kHorse1250) + " \x80\r\n"},
      {"cp1252", "\x8Elu?ou?k\xFD k?? \x80\r\n"},
      {"cp1251", "?lu?ou?k? k?? \x88\r\n"},
      {"cp1253", "?lu?ou?k? k?? \x80\r\n"},
      {"cp1254", "?lu?ou?k? k?? \x80\r\n"},
      {"klingon", "\x8Elu?ou?k\xFD k?? \x80\r\n"},  // unknown names mean cp1252
      {"", "\x8Elu?ou?k\xFD k?? \x80\r\n"},
  };
  // Each case encodes the same UTF-16 text, so only the code page changes the bytes.
  for (const TCase& c : cases) {
    EXPECT_EQ(EncodeText(horse, c.codepage), c.expected) << c.codepage;
  }
  // A character beyond the BMP is one '?', not two.
  EXPECT_EQ(EncodeText(u"a\U0001F600b", "cp1250"), "a?b");
}

// A limit of two words must give a strict prefix of the full text that holds exactly two words.
TEST(DorothyText, MaxWordsBoundsTheText) {
  for (const char* file : {"word.doc", "sheet.xls", "slides.ppt"}) {
    const std::string whole = Fixture1250(file);
    const std::string two = Fixture1250(file, 2);
    SCOPED_TRACE(file);
    EXPECT_LT(two.size(), whole.size());
    // The limited text must be the start of the whole text, not a different selection.
    EXPECT_EQ(whole.compare(0, two.size(), two), 0) << two;
    int words = 0;
    bool in_word = false;
    for (char c : two) {
      // Where char is signed, bytes at or above 0x80 are negative, so cp1250 letters like Ž count
      // as word letters rather than separators.
      const bool letter = std::isalnum(static_cast<unsigned char>(c)) || c < 0;
      // A word is counted at each switch from a non-letter to a letter.
      if (letter && !in_word) ++words;
      in_word = letter;
    }
    EXPECT_EQ(words, 2) << two;
  }
}

// Word field codes (between the begin and separator marks) are dropped, results kept; made
// by writing field marks over a paragraph of the fixture.
TEST(DorothyText, WordFieldCodesDroppedResultsKept) {
  // Field marks are written over a paragraph of the real fixture instead of using a separate file.
  std::string bytes = ReadFileBytes(Fixture("converters/word.doc"));
  const std::string original = "Second paragraph";
  // 0x13 opens a field code, 0x14 separates it from the result and 0x15 ends the field. Both
  // strings have 16 characters (1+6+1+5+1+2), so replacing in place shifts no offsets in the file.
  const std::string patched = "\x13HIDDEN\x14Shown\x15ph";
  ASSERT_EQ(original.size(), patched.size());
  size_t at = bytes.find(original);
  // If the paragraph is not stored as 8-bit text, it is looked for as UTF-16 and patched in the
  // same width.
  const bool wide = at == std::string::npos;
  if (wide) at = bytes.find(Utf16Le(original));
  ASSERT_NE(at, std::string::npos);
  const std::string replacement = wide ? Utf16Le(patched) : patched;
  bytes.replace(at, replacement.size(), replacement);
  const std::string text = EncodeText(ExtractOfficeText(bytes, 0).text, "cp1250");
  // "ph", left after the end mark, joins the result "Shown", and the rest of the paragraph follows
  // unchanged.
  EXPECT_NE(text.find("\r\nShownph with ASCII text only."), std::string::npos) << text;
  EXPECT_EQ(text.find("HIDDEN"), std::string::npos);
}

// Damaged files: each gives no document, or a text no longer than the file, quickly.
TEST(DorothyText, DamagedFilesGiveLessTextNeverACrash) {
  // Each damage takes the intact file by value along with the name of its main stream, and returns
  // the damaged copy.
  struct TDamage {
    const char* name;
    std::string (*apply)(std::string, std::string_view stream);
  };
  const TDamage damages[] = {
      {"truncated to the header", [](std::string b, std::string_view) { return b.substr(0, 512); }},
      {"truncated after 700 bytes",
       [](std::string b, std::string_view) { return b.substr(0, 700); }},
      {"truncated to half",
       [](std::string b, std::string_view) { return b.substr(0, b.size() / 2); }},
      {"last byte missing",
       [](std::string b, std::string_view) { return b.substr(0, b.size() - 1); }},
      {"zero-filled", [](std::string b, std::string_view) { return std::string(b.size(), '\0'); }},
      {"signature then zeros",
       [](std::string b, std::string_view) {
         // Keeps the 8-byte compound-file signature so the reader gets past the signature check
         // before meeting the zeros.
         return b.substr(0, 8) + std::string(b.size() - 8, '\0');
       }},
      {"random bytes after the header",
       [](std::string b, std::string_view) {
         // A fixed seed makes the random bytes the same on every run.
         std::mt19937 random(7);
         for (size_t i = 512; i < b.size(); ++i) b[i] = static_cast<char>(random());
         return b;
       }},
      {"every FAT entry points to itself",
       [](std::string b, std::string_view) {
         // The first header DIFAT slot at 0x4C names the first FAT sector; only its low 16 bits
         // are read. With 512-byte sectors, sector n starts at (n + 1) * 512.
         const uint32_t fat = static_cast<uint8_t>(b[0x4C]) | static_cast<uint8_t>(b[0x4D]) << 8;
         // 128 four-byte entries fill that FAT sector, and entry i = i makes each sector its own
         // successor, an endless chain.
         for (uint32_t i = 0; i < 128; ++i) Put32(b, (fat + 1) * 512 + 4 * i, i);
         return b;
       }},
      {"FAT count huge, DIFAT chain loops",
       [](std::string b, std::string_view) {
         // Header fields: the FAT sector count at 0x2C, the first DIFAT sector at 0x44 and the
         // DIFAT sector count at 0x48.
         Put32(b, 0x2C, 0xFFFFFFF0);
         Put32(b, 0x44, 1);
         Put32(b, 0x48, 0xFFFFFFF0);
         return b;
       }},
      {"stream size huge",
       [](std::string b, std::string_view stream) {
         // 0x78 in a 128-byte directory entry is the stream size.
         Put32(b, EntryOffset(b, stream) + 0x78, 0xFFFFFFF0);
         return b;
       }},
      {"stream starts outside the file",
       [](std::string b, std::string_view stream) {
         // 0x74 in a directory entry is the stream's starting sector.
         Put32(b, EntryOffset(b, stream) + 0x74, 0x7FFFFFF0);
         return b;
       }},
      {"directory outside the file",
       [](std::string b, std::string_view) {
         // 0x30 in the header is the first directory sector.
         Put32(b, 0x30, 0x7FFFFFF0);
         return b;
       }},
      {"sibling tree points back to the root",
       [](std::string b, std::string_view stream) {
         // 0x44 and 0x48 are the entry's left and right siblings. Setting both to entry 0, the
         // root, makes the directory tree a cycle.
         Put32(b, EntryOffset(b, stream) + 0x44, 0);
         Put32(b, EntryOffset(b, stream) + 0x48, 0);
         return b;
       }},
      {"mini stream cutoff zero",
       [](std::string b, std::string_view) {
         // 0x38 is the mini-stream cutoff. At zero no stream is small enough for the mini stream.
         Put32(b, 0x38, 0);
         return b;
       }},
  };
  // Each fixture is paired with its main stream, the one the entry-level damages aim at.
  const std::pair<const char*, const char*> files[] = {{"word.doc", "WordDocument"},
                                                       {"sheet.xls", "Workbook"},
                                                       {"slides.ppt", "PowerPoint Document"}};
  for (const auto& [file, stream] : files) {
    const std::string intact = ReadFileBytes(Fixture(std::string("converters/") + file));
    for (const TDamage& damage : damages) {
      SCOPED_TRACE(std::string(file) + ": " + damage.name);
      // Every damage starts from a fresh copy of the intact bytes, since apply takes them by
      // value.
      const std::string bytes = damage.apply(intact, stream);
      const TOfficeText document = ExtractOfficeText(bytes, 0);
      // A crash or hang fails the test run itself. The only check here is that the text never
      // outgrows the damaged input.
      EXPECT_LE(document.text.size(), bytes.size());
    }
  }
}

// Empty input, plain text, and a bare 8-byte signature with no 512-byte header.
TEST(DorothyText, NoCompoundFileIsNoDocument) {
  for (std::string bytes : {std::string(), std::string("plain text, not a document"),
                            std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)}) {
    // Confirms that none of the three has both the signature and a full header, so each is
    // rejected before any parsing.
    EXPECT_FALSE(TOle2File::HasSignature(bytes) && bytes.size() >= 512);
    const TOfficeText document = ExtractOfficeText(bytes, 0);
    EXPECT_EQ(document.kind, TOfficeKind::kNone);
    EXPECT_TRUE(document.text.empty());
  }
}

// The exported entry, loaded from the module as the indexer loads it.
class DorothyEntry : public ::testing::Test {
 protected:
  using TDoc2Txt = int (*)(const char*, const char*, const char*, const char*, int, int);

  // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than on
  // the first call.
  void SetUp() override {
    module_ = dlopen(VARNOLIS_BINARY_DIR "/bin/DLL/dorothy.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    doc2txt_ = reinterpret_cast<TDoc2Txt>(dlsym(module_, "doc2txt"));
    ASSERT_NE(doc2txt_, nullptr);
  }
  void TearDown() override {
    // Checked because an ASSERT in SetUp may have failed before the module was loaded.
    if (module_ != nullptr) dlclose(module_);
  }

  int Convert(const std::filesystem::path& src, const std::string& out, const char* codepage,
              int max_words = 1000) {
    // The one code page is passed for both code page arguments; the last argument is always 0
    // here.
    return doc2txt_(src.c_str(), out.c_str(), codepage, codepage, max_words, 0);
  }

  test::TempDir temp_;
  void* module_ = nullptr;
  TDoc2Txt doc2txt_ = nullptr;
};

TEST_F(DorothyEntry, WritesTheTextInTheCodePageNamed) {
  const std::string out = temp_.file("word.txx");
  ASSERT_EQ(Convert(Fixture("converters/word.doc"), out, "cp1250"), 0);
  const std::string text = ReadFileBytes(out);
  EXPECT_NE(text.find(std::string(kHorse1250)), std::string::npos);
  EXPECT_NE(text.find("CellOne\tCellTwo"), std::string::npos);

  // Reuses the same output path; cp1252 turns the letters it lacks into '?'.
  ASSERT_EQ(Convert(Fixture("converters/sheet.xls"), out, "cp1252"), 0);
  EXPECT_NE(ReadFileBytes(out).find("Excelmarker\t\x8Elu?ou?k\xFD k??\r\n"), std::string::npos);
}

TEST_F(DorothyEntry, NothingWrittenForOtherFiles) {
  const std::string plain = temp_.file("plain.doc");
  test::WriteFileBytes(plain, "Just text named like a document, long enough to be read.");
  const std::string empty = temp_.file("empty.doc");
  test::WriteFileBytes(empty, "");
  const std::string out = temp_.file("out.txx");
  EXPECT_NE(Convert(plain, out, "cp1250"), 0);
  EXPECT_NE(Convert(empty, out, "cp1250"), 0);
  EXPECT_NE(Convert(temp_.file("missing.doc"), out, "cp1250"), 0);
  // A folder passed as the source must fail like a missing file.
  EXPECT_NE(Convert(temp_.path(), out, "cp1250"), 0);  // a folder
  // None of the failures may leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
  // A compound file without a known document stream is no document either.
  std::string other = ReadFileBytes(Fixture("converters/slides.ppt"));
  const size_t name = other.find(Utf16Le("PowerPoint Document"));
  ASSERT_NE(name, std::string::npos);
  // Overwrites the low byte of the UTF-16 'P', so the directory no longer holds a "PowerPoint
  // Document" stream.
  other[name] = 'Q';
  const std::string renamed = temp_.file("other.ppt");
  test::WriteFileBytes(renamed, other);
  EXPECT_NE(Convert(renamed, out, "cp1250"), 0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The output's parent folders do not exist, so writing fails and the entry must report it.
TEST_F(DorothyEntry, UnwritableOutputIsAFailure) {
  EXPECT_NE(Convert(Fixture("converters/word.doc"), temp_.file("no/such/folder/x.txx"), "cp1250"),
            0);
}

}  // namespace
}  // namespace varnolis::dorothy
