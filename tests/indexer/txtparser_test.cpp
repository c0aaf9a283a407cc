#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "indexer/u_txtParser.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using namespace std::string_literals;
using Words = std::vector<std::pair<std::string, int32_t>>;

// A parser whose words are recorded, with small limits that keep expectations readable.
struct Recorder {
  TTxtParser parser;
  Words words;
  std::vector<std::string> texts;

  Recorder() {
    parser.Settings.PositionDivisor = 1;
    parser.OnWord = [this](std::string_view w, int32_t pos) { words.emplace_back(w, pos); };
    parser.OnText = [this](std::string_view t) { texts.emplace_back(t); };
  }
  Words Content(std::string_view text) {
    words.clear();
    parser.ParseText(text);
    return words;
  }
  Words Name(std::string_view text) {
    words.clear();
    parser.ParseName(text);
    return words;
  }
};

// Words with ordinals 1, 2, 3, ... (PositionDivisor 1).
Words Numbered(std::vector<std::string> list) {
  Words out;
  int32_t i = 0;
  for (auto& w : list) out.emplace_back(std::move(w), ++i);
  return out;
}

TEST(TxtParserClasses, TablesHaveTheDocumentedShape) {
  int separators = 0;
  for (int b = 0; b < 256; ++b) {
    separators += kContentSeparators[b];
    // A word never begins at a byte that would end it.
    EXPECT_FALSE(kWordLettersWithDigits[b] && kContentSeparators[b]) << b;
    EXPECT_EQ(kWordLettersWithDigits[b], kWordLettersNoDigits[b] || (b >= '0' && b <= '9')) << b;
    EXPECT_EQ(kFilterWithDigits[b], kFilterNoDigits[b] || (b >= '0' && b <= '9')) << b;
  }
  EXPECT_EQ(separators, 113);
  for (unsigned char c : "\x01 \"!#$%&'()+-./:;<>?@[\\]^_{|}"s)
    EXPECT_TRUE(kNameSeparators[c]) << c;
  for (unsigned char c : "*,=~`\x02\x80"s) EXPECT_FALSE(kNameSeparators[c]) << c;
}

struct ContentCase {
  const char* name;
  std::string text;
  int32_t min_len;
  bool number_filter;
  std::vector<std::string> words;
};

TEST(TxtParserContent, WordsOfTexts) {
  const ContentCase cases[] = {
      {"double space", "The  cat sat\x01", 3, true, {"The", "cat", "sat"}},
      {"too short", "The  cat sat\x01", 4, true, {}},
      {"decimal, min 2", "pi=3.14159.\x01", 2, false, {"pi", "3.14159"}},
      {"decimal, min 3", "pi=3.14159.\x01", 3, false, {"3.14159"}},
      {"digit dot letter keeps the dot", "7.x\x01", 1, false, {"7."}},
      // The letter that ends a decimal word is passed over: the next word starts after it.
      {"decimal ending in a letter", "3.14abc\x01", 1, false, {"3.14", "bc"}},
      {"dotted version", "1.2.3\x01", 1, false, {"1.2", "3"}},
      // Digits up to the end of an unterminated text: the dot stays a plain separator.
      {"decimal at the very end", "3.14", 1, false, {"3"}},
      {"number filter: no decimals", "v3.14 x\x01", 1, true, {"v3", "x"}},
      {"number filter: digits inside", "abc123 123abc\x01", 3, true, {"abc123", "abc"}},
      {"no filter: digits begin words", "abc123 123abc\x01", 3, false, {"abc123", "123abc"}},
      {"underscore joins, cannot begin", "_init_ a_b\x01", 1, true, {"init_", "a_b"}},
      {"code page letters",
       "\x9Akola d\xF9m\xA0z\xB4y\x01",
       1,
       true,
       {"\x9Akola", "d\xF9m", "z", "y"}},
      {"L with stroke inside only", "\xA3od x\xA3y\x01", 1, true, {"od", "x\xA3y"}},
      {"nothing but separators", "--- ... \x01", 1, true, {}},
      {"empty", "", 1, true, {}},
      {"last word needs a separator", "alpha beta", 1, true, {"alpha"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    r.parser.Settings.MinWordLen = c.min_len;
    r.parser.SetNumberFilter(c.number_filter);
    EXPECT_EQ(r.Content(c.text), Numbered(c.words)) << c.name;
    EXPECT_EQ(r.parser.WordCount, static_cast<int32_t>(c.words.size())) << c.name;
  }
}

TEST(TxtParserContent, LimitsAndPositions) {
  Recorder r;
  r.parser.Settings.MaxWordLen = 20;
  const std::string long_word(25, 'w');
  EXPECT_EQ(r.Content(long_word + " ab\x01"), (Words{{std::string(20, 'w'), 1}}));

  r.parser.Settings.PositionDivisor = 2;
  Words got = r.Content("one two six ten xyz\x01");
  std::vector<int32_t> positions;
  for (auto& w : got) positions.push_back(w.second);
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 1, 1, 2, 2}));

  // A broken divisor must not divide by zero.
  r.parser.Settings.PositionDivisor = 0;
  EXPECT_EQ(r.Content("one\x01").size(), 1u);

  // Only counted (long enough) words use up MaxWordsCount; addresses are still collected.
  r.parser.Settings.PositionDivisor = 1;
  r.parser.Settings.MaxWordsCount = 2;
  EXPECT_EQ(r.Content("a one b two three me@host.com\x01"), Numbered({"one", "two"}));
  EXPECT_EQ(r.parser.MailList, ";me@host.com;");
}

TEST(TxtParserContent, WordsAcrossBlockBoundaries) {
  // The scans work on 64-byte blocks: words and separators on and around their edges.
  Recorder r;
  r.parser.Settings.MaxWordLen = 200;
  for (size_t offset = 50; offset < 140; ++offset) {
    const std::string word(offset % 7 + 3, 'w');
    const std::string text =
        std::string(offset, ' ') + word + std::string(64, '-') + "beta" + std::string(61, 'z');
    EXPECT_EQ(r.Content(text + "\x01"), Numbered({word, "beta" + std::string(61, 'z')})) << offset;
    // Without the terminator the long last word has no separator after it.
    EXPECT_EQ(r.Content(text), Numbered({word})) << offset;
  }
}

TEST(TxtParserContent, AddressesOnlyWhenTheParseEndsNormally) {
  Recorder r;
  r.Content("mail me@host.com now\x01");
  EXPECT_EQ(r.parser.MailList, ";me@host.com;");
  // Without a separator after the last word the parse stops there and collects nothing; the
  // previous text's addresses are gone too.
  r.Content("mail me@host.com now");
  EXPECT_EQ(r.parser.MailList, "");
  r.parser.Settings.EXTRACT_EMAILS = false;
  r.Content("mail me@host.com now\x01");
  EXPECT_EQ(r.parser.MailList, "");
}

TEST(TxtParserName, WordsOfNames) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"report.txt\x01", {"report", "txt"}},
      {"C:\\docs\\work\x01", {"C", "\\docs", "work"}},
      {"a - b.txt\x01", {"a", "-", "b", "txt"}},
      {"-draft-\x01", {"-draft"}},
      {"..\x01", {"."}},
      {"x\x01", {"x"}},
      {"no terminator", {"no"}},
      {"", {}},
  };
  Recorder r;
  for (const auto& [text, words] : cases) EXPECT_EQ(r.Name(text), Numbered(words)) << text;
}

TEST(TxtParserName, LongNamesAreCutOnlyAbove200) {
  Recorder r;
  r.parser.Settings.MaxWordLen = 20;
  const std::string n200(200, 'n');
  const std::string n201(201, 'n');
  EXPECT_EQ(r.Name(n200 + "\x01"), (Words{{n200, 1}}));
  EXPECT_EQ(r.Name(n201 + "\x01"), (Words{{std::string(20, 'n'), 1}}));
  r.parser.Settings.MaxWordsCount = 2;
  EXPECT_EQ(r.Name("a b c d\x01").size(), 2u);
  EXPECT_EQ(r.parser.WordCount, 2);
}

TEST(TxtParserMails, CollectsValidAddressesOnce) {
  const std::string local90(90, 'l');
  const std::pair<std::string, std::string> cases[] = {
      {"write to user@example.com please\x01", ";user@example.com;"},
      {"write to user@example.com.\x01", ""},  // the full stop leaves an empty domain
      {"user@example.xyz \x01", ""},           // domain not in the list
      {"x@ab \x01", ""},                       // fewer than three characters after '@'
      {"user@example.com", ";user@example.com;"},
      {"a@b.cz A@b.cz a@b.cz\x01", ";a@b.cz;A@b.cz;"},
      {"see .x@host.com\x01", ""},  // the address may not begin with its dot
      {"x@hostcom\x01", ""},
      {"a.b@host \x01", ""},  // the last dot lies before the '@'
      {"@abc.com \x01", ""},
      {"Me@Host.Com a@@b.com\x01", ";Me@Host.Com;"},
      {"first_last-x@mail-server.co.uk\x01", ";first_last-x@mail-server.co.uk;"},
      {local90 + "@abcde.com\x01", ";" + local90 + "@abcde.com;"},  // 100 characters
      {local90 + "l@abcde.com\x01", ""},                            // 101 characters
  };
  TTxtParser parser;
  for (const auto& [text, list] : cases) {
    parser.CollectMails(text);
    EXPECT_EQ(parser.MailList, list) << text;
  }
}

TEST(TxtParserMails, OnlyAtSignsBefore100TimesMaxWordsCount) {
  TTxtParser parser;
  parser.Settings.MaxWordsCount = 1;                           // '@' must stand before position 100
  const std::string at_99 = std::string(97, ' ') + "a@b.com";  // '@' at position 99
  parser.CollectMails(at_99);
  EXPECT_EQ(parser.MailList, ";a@b.com;");
  parser.CollectMails(" " + at_99);
  EXPECT_EQ(parser.MailList, "");
}

TEST(TxtParserFilter, NormalMode) {
  struct Case {
    std::string word;
    bool number_filter, accept;
  };
  const Case cases[] = {
      {"ab1234", true, true},     // c = 4, n = 6
      {"abc12345", true, false},  // c = 5, n = 8
      {"x1234", true, false},     // c = 4 reaches h + 2 = 4
      {"x1234", false, true},     // the plain variant does not count digits
      {"123", true, true},        // shorter than 4
      {"\xE8\xED\xF8\xE1", true, false},
      {"\xE8\xE8\xE8\xE8\xE8x", false, false},  // plain: c > 4
      {"\xE8\xE8\xE8\xE8\xE8x", true, false},   // c > 4 and n > 5
      {"pr\xE1"
       "ce",
       true, true},
      {"\x9Eivotn\xED", false, true},
      {"x_____y", false, false},  // '_' counts in both variants: c = 5
  };
  TTxtParser parser;
  for (const auto& c : cases)
    EXPECT_EQ(parser.AcceptWord(c.word, c.number_filter), c.accept)
        << c.word << " filter " << c.number_filter;
  EXPECT_EQ(parser.RejectStreak(), 0);
}

TEST(TxtParserFilter, BinaryModeRules) {
  struct Case {
    std::string word;
    bool number_filter, accept;
  };
  const Case cases[] = {
      {"abc", false, true},
      {"Hello", false, true},
      {"12", true, true},     // shorter than 3
      {"1234", false, true},  // plain set: no digits counted
      {"1234", true, false},  // c = 4 reaches h + 2
      {"x123", true, false},  // three set characters in a row
      {"a1b2c", true, true},
      {"HeLLoWorld", false, false},  // 4 unchanged by upper-casing, 6 changed
      {"ABCdef", false, false},      // k > 2, n - k > 2, n > 5
      {"ABcd", false, true},
      {"\xE8"
       "a\xE8"
       "b\xE3"
       "c",
       false, false},  // c > 2 with a rare letter
      {"\xE8"
       "a\xE8"
       "b\xE8"
       "c",
       false, true},
  };
  for (const auto& c : cases) {
    TTxtParser parser;
    parser.Settings.BinaryText = true;
    EXPECT_EQ(parser.AcceptWord(c.word, c.number_filter), c.accept) << c.word;
  }
}

TEST(TxtParserFilter, BinaryRejectStreakBelongsToTheParser) {
  const std::string borderline = "AB\xE8x\xE8y";  // c = 2, k = 2: refused only after a streak
  TTxtParser parser;
  parser.Settings.BinaryText = true;
  EXPECT_TRUE(parser.AcceptWord(borderline, false));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(parser.AcceptWord("HeLLoWorld", false));
  EXPECT_EQ(parser.RejectStreak(), 3);
  EXPECT_TRUE(parser.AcceptWord(borderline, false));  // a streak of 3 is not enough
  EXPECT_EQ(parser.RejectStreak(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(parser.AcceptWord("HeLLoWorld", false));
  EXPECT_TRUE(parser.AcceptWord("xy", false));  // short words leave the streak alone
  EXPECT_EQ(parser.RejectStreak(), 4);
  EXPECT_FALSE(parser.AcceptWord(borderline, false));
  EXPECT_EQ(parser.RejectStreak(), 5);
  EXPECT_TRUE(parser.AcceptWord("hello", false));  // an accepted word ends the streak
  EXPECT_EQ(parser.RejectStreak(), 0);

  // A second parser (another run) starts with its own streak.
  for (int i = 0; i < 5; ++i) parser.AcceptWord("HeLLoWorld", false);
  TTxtParser other;
  other.Settings.BinaryText = true;
  EXPECT_TRUE(other.AcceptWord(borderline, false));
  EXPECT_FALSE(parser.AcceptWord(borderline, false));
  // Normal mode neither reads nor changes the streak.
  parser.Settings.BinaryText = false;
  EXPECT_TRUE(parser.AcceptWord(borderline, false));
  EXPECT_EQ(parser.RejectStreak(), 6);
}

TEST(TxtParserInfoText, Cleaning) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hi\x80\xE8there\t~", "Hi  there  "},
      {"a" + std::string(8, '_') + "b", "a_b"},
      {"a" + std::string(40, '_') + "b", "a__b"},  // 40 20 10 5 3 2: five passes
      {"x_ _y", "xy"},
      {"=====", "=="},
      {std::string(10, '$'), "$"},
      {std::string(14, '*'), "**"},
      {std::string(30, '*'), ""},
      {"Keep: \"quotes\" (c) [1] {2} <3> a|b ?=+-\r\n",
       "Keep: \"quotes\" (c) [1] {2} <3> a|b ?=+-\r\n"},
      {std::string(7000, 'a'), std::string(6000, 'a')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TTxtParser::CleanInfoText(in), out) << in;
}

TEST(TxtParserSettings, RecomputeLimits) {
  struct Case {
    int32_t max_len, max_words;
    int64_t read;
    int32_t divisor;
  };
  const Case cases[] = {
      {20, 50000, 1000000, 20}, {20, 150, 3000, 1},    {20, 250, 5000, 2},
      {20, 99, 1980, 1},        {20, 2500, 50000, 20}, {1000, 2000000000, 2000000000000, 20},
      {20, -5, 0, 1},
  };
  for (const auto& c : cases) {
    TTxtParserSettings s;
    s.MaxWordLen = c.max_len;
    s.MaxWordsCount = c.max_words;
    s.RecomputeLimits();
    EXPECT_EQ(s.MaxReadBytes, c.read) << c.max_words;
    EXPECT_EQ(s.PositionDivisor, c.divisor) << c.max_words;
  }
}

TEST(TxtParserFile, DescriptionAndWords) {
  test::TempDir dir;
  test::WriteFileBytes(dir.file("notes.txt"), "Hello world from tests");
  Recorder r;
  r.parser.Settings.DescriptionLimit = 5;
  r.parser.StoreText = true;
  r.parser.ParseFile(dir.file("notes.txt"));
  EXPECT_EQ(r.parser.FileName, dir.file("notes.txt"));
  EXPECT_EQ(r.texts, std::vector<std::string>{"Hello"});
  // The appended terminator closes the last word.
  EXPECT_EQ(r.words, Numbered({"Hello", "world", "from", "tests"}));

  r.texts.clear();
  r.words.clear();
  r.parser.StoreText = false;
  r.parser.Settings.MaxReadBytes = 10;
  r.parser.ParseFile(dir.file("notes.txt"));
  EXPECT_TRUE(r.texts.empty());
  EXPECT_EQ(r.words, Numbered({"Hello", "worl"}));  // only "Hello worl" was read
}

// Contents become Windows-1250 before words and the description are cut: UTF-8 (with or
// without its mark) and UTF-16 with its mark are decoded, anything else stays as read.
TEST(TxtParserFile, ContentsAreDecodedIntoTheCodePage) {
  const std::string zelena_utf8 = "zelen\xC3\xA1 m\xC5\x99\xC3\xAD\xC5\xBEka";
  const std::string zelena_1250 = "zelen\xE1 m\xF8\xED\x9Eka";
  const std::string zelena_utf16le = "z\0e\0l\0e\0n\0\xE1\0 \0m\0\x59\x01\xED\0\x7E\x01k\0a\0"s;
  std::string zelena_utf16be;
  for (size_t i = 0; i < zelena_utf16le.size(); i += 2)
    zelena_utf16be += std::string{zelena_utf16le[i + 1], zelena_utf16le[i]};
  struct Case {
    const char* what;
    std::string bytes;
    int64_t read_limit;    // MaxReadBytes; 0 keeps the default
    std::string expected;  // the description: the whole decoded text
  };
  const Case cases[] = {
      {"UTF-8", zelena_utf8, 0, zelena_1250},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + zelena_utf8, 0, zelena_1250},
      {"UTF-16 LE", "\xFF\xFE" + zelena_utf16le, 0, zelena_1250},
      {"UTF-16 BE", "\xFE\xFF" + zelena_utf16be, 0, zelena_1250},
      {"Windows-1250", zelena_1250, 0, zelena_1250},
      {"Latin-1 looking bytes", "caf\xE9 cr\xE8me br\xFBl\xE9", 0, "caf\xE9 cr\xE8me br\xFBl\xE9"},
      {"code page letters that happen to start a sequence at the end", "d\xEC", 0, "d\xEC"},
      // "mřížka zelená" read up to the lead byte of "á": still UTF-8, the cut byte dropped.
      {"UTF-8 cut by the read limit", "m\xC5\x99\xC3\xAD\xC5\xBEka zelen\xC3\xA1", 16,
       "m\xF8\xED\x9Eka zelen"},
      {"UTF-8 with a three-byte character cut", "\xC3\xA1 \xE2\x82\xAC\xE2\x82", 0, "\xE1 \x80"},
      {"invalid UTF-8 in the middle", "zelen\xC3\xA1 \xFF m\xC5\x99", 0,
       "zelen\xC3\xA1 \xFF m\xC5\x99"},
      {"overlong UTF-8", "\xC0\xAF and \xC3\xA1", 0, "\xC0\xAF and \xC3\xA1"},
      {"UTF-16 of odd length", "\xFF\xFEo\0d\0d\0!"s, 0, "odd"},
      {"UTF-16 LE with a surrogate pair cut", "\xFF\xFEo\0k\0\x3D\xD8\x00\xDE"s, 8, "ok"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(dir.file("text.txt"), c.bytes);
    Recorder r;
    r.parser.StoreText = true;
    if (c.read_limit > 0) r.parser.Settings.MaxReadBytes = c.read_limit;
    r.parser.ParseFile(dir.file("text.txt"));
    EXPECT_EQ(r.texts, std::vector<std::string>{c.expected});
  }
  // The words are those of the decoded text.
  test::WriteFileBytes(dir.file("text.txt"), zelena_utf8);
  Recorder r;
  r.parser.ParseFile(dir.file("text.txt"));
  EXPECT_EQ(r.words, Numbered({"zelen\xE1", "m\xF8\xED\x9Eka"}));
}

TEST(TxtParserFile, InfoFilesAreCleanedFromTenTimesTheLimit) {
  test::TempDir dir;
  const std::string body = "\xB0\xB0 Cool ____ release ====== " + std::string(40, 'x');
  test::WriteFileBytes(dir.file("FILE.NFO"), body);
  test::WriteFileBytes(dir.file("file.nfox"), body);
  Recorder r;
  r.parser.StoreText = true;
  r.parser.Settings.DescriptionLimit = 3;
  r.parser.ParseFile(dir.file("FILE.NFO"));
  r.parser.ParseFile(dir.file("file.nfox"));
  EXPECT_EQ(r.texts, (std::vector<std::string>{"   Cool _ release  xx", "\xB0\xB0 "}));
}

TEST(TxtParserFile, UnreadableFilesGiveNothing) {
  test::TempDir dir;
  const std::string fifo = dir.file("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Recorder r;
  r.parser.StoreText = true;
  for (const std::string& path : {dir.file("missing.txt"), dir.path().string(), fifo}) {
    r.parser.MailList = ";old@host.com;";
    r.parser.ParseFile(path);  // a FIFO must not block the run
    EXPECT_TRUE(r.texts.empty()) << path;
    EXPECT_TRUE(r.words.empty()) << path;
    EXPECT_EQ(r.parser.MailList, "") << path;
    EXPECT_EQ(r.parser.ReadLimited(path), "") << path;
  }
}

TEST(TxtParserFile, CallbackExceptionsEndTheFileQuietly) {
  test::TempDir dir;
  test::WriteFileBytes(dir.file("a.txt"), "one two three");
  TTxtParser parser;
  int calls = 0;
  parser.OnWord = [&](std::string_view, int32_t) {
    ++calls;
    throw std::runtime_error("writer failed");
  };
  EXPECT_NO_THROW(parser.ParseFile(dir.file("a.txt")));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace varnolis
