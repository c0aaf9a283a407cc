// The RTF reader (text of small documents, code pages, Unicode fallbacks, skipped
// destinations, limits, damaged input) and the RTF handler in a real indexing run.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "indexer/handler_run.h"
#include "indexer/handlers/u_RtfHandler.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using test::Fixture;
using test::ReadFileBytes;

std::string Text(std::string_view rtf, size_t limit = 100000) {
  return TRtfHandler::RtfToText(rtf, limit);
}

TEST(RtfToText, RendersSmallDocuments) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  const Case cases[] = {
      {"{\\rtf1 Hello\\par World}", "Hello\nWorld"},
      {"  \r\n{\\rtf1\\ansi {\\b bold}\\b0  two\\line three\\tab four}", "bold two\nthree\tfour"},
      // Control words end at a non-letter; the one space after them is theirs.
      {"{\\rtf1 a\\b1b\\b0  c\\i-1 d}", "ab cd"},
      // Literal characters and the control symbols that show something.
      {"{\\rtf1 \\\\ \\{ \\} a\\~b c\\_d e\\-f}",
       "\\ { } a\xA0"
       "b c-d ef"},
      {"{\\rtf1 x\\emdash y\\endash z\\lquote q\\rquote \\ldblquote w\\rdblquote \\bullet}",
       "x\x97y\x96z\x91q\x92\x93w\x94\x95"},
      // Code page bytes: Windows-1250 passes, Windows-1252 is translated, others give '?'.
      {"{\\rtf1\\ansi\\ansicpg1250 \\'8a\\'e8\\'a5}", "\x8A\xE8\xA5"},
      {"{\\rtf1\\ansi \\'8a\\'e9\\'a5\\'80}", "\x8A\xE9?\x80"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'c0 ok}", "? ok"},
      {"{\\rtf1\\ansi x\\'zz y\\'4}", "xzz y4"},
      // The font's character set wins over the document's code page.
      {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset238 Arial CE;}}"
       "\\'e8{\\f1 \\'e8}\\f1\\'e8\\plain\\'e8}",
       "?\xE8\xE8?"},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 A;}{\\f2\\fcharset238 B;}}\\f2\\'e6\\f0\\'e6}",
       "\xE6?"},
      // \uN: the code point, then \ucN fallback characters dropped (bytes, escapes or words).
      {"{\\rtf1 \\u269?\\u382\\'9e!}", "\xE8\x9E!"},
      {"{\\rtf1\\uc2 \\u269 xyz\\uc0\\u353 a}",
       "\xE8z\x9A"
       "a"},
      {"{\\rtf1 \\u-3913?x\\u8364?}", "?x\x80"},
      {"{\\rtf1 \\u55357?\\u56832?end}", "?end"},  // a surrogate pair is one '?'
      {"{\\rtf1 {\\u269}abc}",
       "\xE8"
       "abc"},  // the fallback ends with the group
      // Destinations that are no text.
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1;}{\\stylesheet{\\s1 Normal;}}"
       "{\\info{\\title T}{\\author A}}{\\*\\generator G;}{\\*\\unknown{x}y}text}",
       "text"},
      {"{\\rtf1 a{\\pict\\wmetafile8 0102ff}b{\\object{\\objdata 01}{\\result shown}}c}", "abc"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt link}}}", "link"},
      // \binN data is skipped whatever bytes it holds.
      {"{\\rtf1 a{\\pict\\bin6 }{\\x\\}}b}", "ab"},
      // Tables: cells end with a tab, rows with a line break.
      {"{\\rtf1\\trowd\\cellx100 A\\cell B\\cell\\row C\\cell\\row}", "A\tB\t\nC\t\n"},
      // A backslash before a line break is \par; bare line breaks are nothing.
      {"{\\rtf1 a\\\nb\r\nc}", "a\nbc"},
      // Nothing after the outer group; nothing at all without the signature.
      {"{\\rtf1 in}out", "in"},
      {"{\\rtf1 a}}b", "a"},
      {"plain text", ""},
      {"", ""},
      {"{\\rt", ""},
      {"{\\rtf1 unterminated \\", "unterminated "},
      {"{\\rtf1 x\\bin99999999999 abc", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.rtf), c.text) << c.rtf;
}

TEST(RtfToText, HandWrittenDocumentWithAccentsAndATable) {
  const std::string text = Text(ReadFileBytes(Fixture("handlers/sample.rtf")));
  EXPECT_EQ(text,
            "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1"
            "belsk\xE9 \xF3"
            "dy.\n"
            "Unicode: \x8Elu\x9Dou\xE8k\xFD and caf\xE9 na?ve\n"
            "Contact: jan.novak@example.cz\n"
            "visible link\n"
            "Cislo\tMesto\t\n"
            "42\tOstrava\t\n"
            "Last line with bold text\n");
}

TEST(RtfToText, StopsAtTheLimit) {
  EXPECT_EQ(Text("{\\rtf1 abcdef\\par ghi}", 3), "abc");
  EXPECT_EQ(Text("{\\rtf1\\ansicpg1250 ab\\'e8\\u269?cd}", 3), "ab\xE8");
  EXPECT_EQ(Text("{\\rtf1 abc}", 0), "");
}

TEST(RtfToText, DeepNestingAndHugeInputStayBounded) {
  // A million nested groups: bounded memory, text outside the cap still counts.
  std::string deep = "{\\rtf1 a";
  deep.append(1000000, '{');
  deep += "deep";
  deep.append(1000000, '}');
  deep += "b}";
  EXPECT_EQ(Text(deep), "ab");
  // Text inside a moderately nested group is kept.
  std::string nested = "{\\rtf1 ";
  nested.append(100, '{');
  nested += "inner";
  nested.append(100, '}');
  nested += "}";
  EXPECT_EQ(Text(nested), "inner");
}

// The file reader cuts its input into pieces; any cut must give the text of the whole.
TEST(RtfFileToText, PiecesGiveTheSameTextAsTheWholeDocument) {
  std::mt19937 rng(7);
  const char* tokens[] = {"word ",
                          "\\par ",
                          "\\'e8",
                          "\\u269?",
                          "{\\b x}",
                          "\\tab",
                          "{\\*\\junk \\'41{z}}",
                          "\\emdash ",
                          "{\\pict\\bin3 }}}}",
                          "\\\\",
                          "\\uc2\\u382 ab",
                          "\\abcdefghijklmnopqrstuvwxyzabcdef1234567890 ",
                          "\r\n",
                          "\\fs-24 "};
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1250 ";
  while (rtf.size() < 3000000) rtf += tokens[rng() % std::size(tokens)];
  rtf += "}";
  test::TempDir dir;
  const std::string path = dir.file("big.rtf");
  test::WriteFileBytes(path, rtf);
  const std::string whole = Text(rtf, 100000000);
  ASSERT_GT(whole.size(), 200000u);
  EXPECT_EQ(TRtfHandler::RtfFileToText(path, 100000000), whole);
  EXPECT_EQ(TRtfHandler::RtfFileToText(path, 1000), whole.substr(0, 1000));
  EXPECT_EQ(TRtfHandler::RtfFileToText(dir.file("missing.rtf"), 1000), "");
  test::WriteFileBytes(path, "not rtf at all");
  EXPECT_EQ(TRtfHandler::RtfFileToText(path, 1000), "");
}

TEST(RtfToText, DamagedInputNeverBreaksTheReader) {
  const std::string sample = ReadFileBytes(Fixture("handlers/sample.rtf"));
  for (size_t cut = 0; cut <= sample.size(); ++cut) Text(sample.substr(0, cut));
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string damaged = sample;
    for (int k = 0; k < 8; ++k) damaged[rng() % damaged.size()] = "{}\\'0\x00 u-9"[rng() % 10];
    const std::string text = Text(damaged, 500);
    EXPECT_LE(text.size(), 500u);
  }
  EXPECT_EQ(Text(std::string(4096, '\0')), "");
}

TEST(RtfHandler, WordsAndDescriptionInAnIndexingRun) {
  test::HandlerRun run;
  run.Copy("handlers/sample.rtf", "sample.rtf");
  const std::string sample = ReadFileBytes(Fixture("handlers/sample.rtf"));
  run.Write("half.rtf", sample.substr(0, sample.find("Contact")));
  run.Write("zero.rtf", std::string(1000, '\0'));
  run.Write("empty.rtf", "");
  run.Index();

  for (const char* word : {"P\xF8\xEDli\x9A", "\x9Elu\x9Dou\xE8k\xFD", "caf\xE9", "Ostrava",
                           "Mesto", "visible", "bold"})
    EXPECT_TRUE(run.HasWord("sample.rtf", word)) << word;
  for (const char* word : {"Hidden", "Arial", "Nobody", "hidden", "HYPERLINK", "written"})
    EXPECT_FALSE(run.HasWord("sample.rtf", word)) << word;
  // The address is collected from the text.
  EXPECT_TRUE(run.HasWord("sample.rtf", "jan.novak@example.cz"));

  const std::string description = run.Description("sample.rtf");
  EXPECT_EQ(description.substr(0, 13), "P\xF8\xEDli\x9A \x9Elu\x9Dou");
  EXPECT_NE(description.find("42 Ostrava"), std::string::npos) << description;

  EXPECT_TRUE(run.HasWord("half.rtf", "\x9Elu\x9Dou\xE8k\xFD"));
  EXPECT_FALSE(run.HasWord("half.rtf", "Ostrava"));
  EXPECT_GE(run.Document("zero.rtf"), 0);
  EXPECT_EQ(run.Description("zero.rtf"), "");
}

TEST(RtfHandler, DescriptionIsCutToTheLimitAndLeftOutWithoutStoreFileInfo) {
  test::HandlerRun run;
  std::string long_text = "{\\rtf1 ";
  for (int i = 0; i < 500; ++i) long_text += "lorem ipsum ";
  run.Write("long.rtf", long_text + "}");
  run.Index();
  EXPECT_EQ(run.Description("long.rtf").size(), 1000u);

  test::HandlerRun plain;
  plain.Copy("handlers/sample.rtf", "sample.rtf");
  plain.Index(false);
  EXPECT_TRUE(plain.HasWord("sample.rtf", "Ostrava"));
  EXPECT_EQ(plain.Description("sample.rtf"), "");
}

}  // namespace
}  // namespace varnolis
