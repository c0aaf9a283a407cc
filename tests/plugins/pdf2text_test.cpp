// The PDF converter's reader: text and properties of a small document, the code page and the
// word bound, the entry point's files and buffer, and damaged or locked documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "pdf2text/pdf_text.h"
#include "support/test_support.h"

namespace varnolis::pdf2text {
namespace {

using test::Fixture;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::string kSampleInfo =
    "1.4\x01Tintagel Survey\x01"
    "Coastal marmalade\x01kestrel lighthouse\x01"
    "Anton\xEDn Dvo\xF8\xE1k\x01make_pdf.py\x01Varnolis fixture writer\x01";

std::string Sample() {
  return ReadFileBytes(Fixture("converters/sample.pdf"));
}

TEST(ReadPdf, TextOfBothPagesInWindows1250WithProperties) {
  TPdfText out;
  ASSERT_EQ(ReadPdf(Sample(), 0, out), TPdfResult::kOk);
  EXPECT_EQ(out.Info, kSampleInfo);
  const std::string expected =
      "First page: the cathedral and the harbour.\r\n"
      "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFApel.\r\n"
      "Contact: survey@example.com\r\n";
  EXPECT_EQ(out.Text.substr(0, expected.size()), expected);
  EXPECT_NE(out.Text.find("Second page: albatross above the caf\xE9."), std::string::npos);
  // The Ohm sign has no place in Windows-1250.
  EXPECT_NE(out.Text.find("Ohm sign ? stays outside."), std::string::npos);
  EXPECT_EQ(out.Text.find('\f'), std::string::npos);
  EXPECT_EQ(out.Text.find("\n\n"), std::string::npos);  // every LF comes with its CR
  EXPECT_EQ(out.Text.substr(out.Text.size() - 2), "\r\n");
}

TEST(ReadPdf, WordBoundEndsTheTextAfterTheLastWord) {
  TPdfText out;
  ASSERT_EQ(ReadPdf(Sample(), 3, out), TPdfResult::kOk);
  EXPECT_EQ(out.Text, "First page: the\r\n");
  EXPECT_EQ(out.Info, kSampleInfo);  // properties do not count
}

// Long documents are laid out on two threads (odd pages on the second); the text must be
// the one a single pass gives, whole and cut by a word bound in the middle.
TEST(ReadPdfFile, TwoThreadLayoutGivesTheSingleThreadText) {
  const std::string path = Fixture("converters/pages21.pdf").string();
  const std::string bytes = ReadFileBytes(path);
  for (const int max_words : {0, 1, 1234, 5000}) {
    TPdfText single;
    ASSERT_EQ(ReadPdf(bytes, max_words, single), TPdfResult::kOk);
    TPdfText both;
    ASSERT_EQ(ReadPdfFile(path, max_words, both, nullptr), TPdfResult::kOk);
    EXPECT_EQ(both.Text, single.Text) << max_words;
    EXPECT_EQ(both.Info, single.Info);
  }
}

TEST(TextConverter, ConvertsAndCounts) {
  struct Case {
    std::u16string in;
    int max_words;
    std::string out;
    bool full;
  };
  const Case cases[] = {
      {u"a b\nc", 0, "a b\r\nc", false},
      {u"one two three four", 2, "one two", true},
      {u"one two", 2, "one two", true},  // reached by the very last word
      {u"one two.", 3, "one two.", false},
      {u"\uFB01ne \uFB00", 0, "fine ff", false},                      // ligatures spelt out
      {u"x\U0001F600y\u03A9\u20AC\u017E", 0, "x?y?\x80\x9E", false},  // pair = one '?'
      {u"a\tb\rc\x01\fd", 0, "a\tb c d", false},
      {u"caf\u00E9 \u010Dty\u0159i", 2, "caf\xE9 \xE8ty\xF8i", true},
  };
  for (const Case& c : cases) {
    TTextConverter converter(c.max_words);
    std::string out;
    converter.Append(reinterpret_cast<const unsigned short*>(c.in.data()), c.in.size(), out);
    EXPECT_EQ(out, c.out) << c.out;
    EXPECT_EQ(converter.Full(), c.full) << c.out;
  }
  // Once full, nothing more is appended.
  TTextConverter converter(1);
  std::string out;
  const std::u16string more = u"alpha beta";
  converter.Append(reinterpret_cast<const unsigned short*>(more.data()), more.size(), out);
  converter.Append(reinterpret_cast<const unsigned short*>(more.data()), more.size(), out);
  EXPECT_EQ(out, "alpha");
}

TEST(ConvertPdf, WritesTextFileAndFillsTheBuffer) {
  TempDir dir;
  const std::string src = Fixture("converters/sample.pdf").string();
  const std::string out = dir.file("sample.txx");
  std::string info(10000, 'X');
  ASSERT_EQ(ConvertPdf(src.c_str(), out.c_str(), 2, info.data(), 10000), 0);
  EXPECT_EQ(ReadFileBytes(out), "First page\r\n");
  EXPECT_EQ(std::string(info.c_str()), kSampleInfo);

  // A small buffer gets the start of the list and its zero, nothing past its size.
  std::string small(12, 'X');
  ASSERT_EQ(ConvertPdf(src.c_str(), out.c_str(), 2, small.data(), 8), 0);
  EXPECT_EQ(small, std::string("1.4\x01Tin\0XXXX", 12));
}

TEST(ConvertPdf, LockedOrUnreadableDocumentsWriteNothing) {
  TempDir dir;
  WriteFileBytes(dir.file("text.pdf"), "not a pdf at all\n");
  WriteFileBytes(dir.file("empty.pdf"), "");
  const std::string out = dir.file("out.txx");
  for (const std::string& src : {Fixture("converters/encrypted.pdf").string(), dir.file("text.pdf"),
                                 dir.file("empty.pdf"), dir.file("missing.pdf")}) {
    std::string info(16, 'X');
    EXPECT_NE(ConvertPdf(src.c_str(), out.c_str(), 100, info.data(), 16), 0) << src;
    EXPECT_EQ(info[0], '\0') << src;
    EXPECT_FALSE(std::filesystem::exists(out)) << src;
  }
  EXPECT_EQ(ConvertPdf(Fixture("converters/encrypted.pdf").c_str(), out.c_str(), 100, nullptr, 0),
            static_cast<int>(TPdfResult::kLocked));
  EXPECT_NE(ConvertPdf(nullptr, out.c_str(), 100, nullptr, 0), 0);
}

TEST(ConvertPdf, OutputThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  const std::string out = dir.file("no/such/folder/out.txx");
  EXPECT_EQ(ConvertPdf(Fixture("converters/sample.pdf").c_str(), out.c_str(), 100, nullptr, 0),
            static_cast<int>(TPdfResult::kOutputError));
}

// Damaged copies give a failure or at most the intact text, never a crash or a hang.
TEST(ReadPdf, DamagedDocuments) {
  const std::string sample = Sample();
  TPdfText intact;
  ASSERT_EQ(ReadPdf(sample, 0, intact), TPdfResult::kOk);
  std::vector<std::string> inputs;
  for (size_t cut : {size_t{0}, size_t{9}, size_t{100}, sample.size() / 2, sample.size() - 40})
    inputs.push_back(sample.substr(0, cut));
  inputs.push_back(std::string(sample.size(), '\0'));
  std::mt19937 rng(1250);
  for (int i = 0; i < 20; ++i) {
    std::string noisy = sample;
    for (int k = 0; k < 12; ++k) noisy[rng() % noisy.size()] = static_cast<char>(rng());
    inputs.push_back(noisy);
    std::string random(2000, '\0');
    for (char& c : random) c = static_cast<char>(rng());
    inputs.push_back("%PDF-1.4\n" + random);
  }
  for (const std::string& input : inputs) {
    TPdfText out;
    if (ReadPdf(input, 0, out) == TPdfResult::kOk) {
      EXPECT_LE(out.Text.size(), intact.Text.size() + 64);
      EXPECT_EQ(std::count(out.Info.begin(), out.Info.end(), '\x01'), 7);
    } else {
      EXPECT_TRUE(out.Text.empty());
      EXPECT_TRUE(out.Info.empty());
    }
  }
}

}  // namespace
}  // namespace varnolis::pdf2text
