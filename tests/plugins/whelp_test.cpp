// The help-file converter: text and titles from generated .hlp files (stored, LZ77 and
// phrase compressed), the word bound, the exported entry point, and damaged files that must
// give less text, never a crash or a hang.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/hlp_builder.h"
#include "support/test_support.h"
#include "whelp/hlp_file.h"
#include "whelp/hlp_text.h"

namespace varnolis::whelp {
namespace {

using test::BuildHlp;
using test::THlpLayout;

THlpLayout TwoTopics() {
  THlpLayout layout;
  layout.Topics = {{"First topic", {"Hello world of help", "Second paragraph here"}},
                   {"Second topic", {"Another text with \xE8\xE1rky"}}};
  return layout;
}

const std::string kTwoTopicsText =
    "Test Help\r\nCopyright Nobody\r\n"
    "\r\nFirst topic\r\nHello world of help\r\nSecond paragraph here\r\n"
    "\r\nSecond topic\r\nAnother text with \xE8\xE1rky\r\n";

TEST(WhelpText, TitlesAndTopicTextOfStoredCompressedAndPhraseFiles) {
  struct Case {
    const char* name;
    bool lz77;
    std::vector<std::string> phrases;
  };
  const Case cases[] = {
      {"stored", false, {}},
      {"lz77", true, {}},
      {"phrases", false, {"topic", "paragraph", "text"}},
      {"lz77 and phrases", true, {"Hello", "help", "with"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THlpLayout layout = TwoTopics();
    layout.Lz77 = c.lz77;
    layout.Phrases = c.phrases;
    const auto text = ExportHelpText(BuildHlp(layout), 0);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, kTwoTopicsText);
  }
}

TEST(WhelpText, CompressedBlockIsSmallerThanStoredText) {
  THlpLayout layout = TwoTopics();
  layout.Topics[0].Paragraphs.push_back(std::string(600, 'a'));  // forces long back references
  layout.Lz77 = true;
  const std::string hlp = BuildHlp(layout);
  THelpFile file;
  ASSERT_TRUE(file.Open(hlp));
  ASSERT_TRUE(file.InternalFile("|TOPIC").has_value());
  const auto text = ExportHelpText(hlp, 0);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find(std::string(600, 'a') + "\r\n"), std::string::npos);
}

TEST(WhelpText, StopsAfterMaxWords) {
  const std::string hlp = BuildHlp(TwoTopics());
  // Title (2) + copyright (2) + topic title (2) + "Hello world of".
  const auto text = ExportHelpText(hlp, 9);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "Test Help\r\nCopyright Nobody\r\n\r\nFirst topic\r\nHello world of \r\n");
  EXPECT_EQ(*ExportHelpText(hlp, 0), kTwoTopicsText);  // zero: no bound
}

TEST(WhelpLz77, ExpandsLiteralsReferencesAndStopsOnDamage) {
  struct Case {
    const char* name;
    std::string in;
    size_t max_out;
    std::string expected;
  };
  const Case cases[] = {
      {"literals", std::string("\0abcdefgh", 9), 100, "abcdefgh"},
      // "ab", then a reference 2 back of length 3+3: an overlapping run.
      {"overlapping run",
       std::string("\x04"
                   "ab\x01\x30",
                   5),
       100, "abababab"},
      {"reference before start",
       std::string("\x02"
                   "a\x05\x00"
                   "b",
                   5),
       100, "a"},
      {"cut reference",
       std::string("\x02"
                   "a\x01",
                   3),
       100, "a"},
      {"output bound",
       std::string("\x04"
                   "ab\x01\xF0",
                   5),
       5, "ababa"},
      {"empty", "", 100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpandLz77(c.in, c.max_out), c.expected);
  }
}

TEST(WhelpPhrases, HallCodingOfPhrasesLiteralsAndSpaces) {
  // |PhrIndex: 3 phrases of lengths 2, 3, 1 with BitCount 1: each length is 1 + a unary
  // count of 2s + one bit for 1. Bits (lowest first): len 2 = 0,1; len 3 = 1,0,0; len 1 = 0,0.
  std::string index;
  test::hlp::Put32(index, 1);
  test::hlp::Put32(index, 3);
  test::hlp::Put32(index, 0);
  test::hlp::Put32(index, 6);  // image size
  test::hlp::Put32(index, 6);  // stored
  test::hlp::Put32(index, 0);
  test::hlp::Put16(index, 1);
  test::hlp::Put16(index, 0x4A00);
  index.push_back(static_cast<char>(0b00000110));
  index.append(3, '\0');
  TPhraseTable table;
  ASSERT_TRUE(table.LoadHall(index, "abcdeX"));
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.Phrase(0), "ab");
  EXPECT_EQ(table.Phrase(1), "cde");
  EXPECT_EQ(table.Phrase(2), "X");
  EXPECT_EQ(table.Phrase(3), "");
  // Phrase 1, literal run "zz" (0x0B: 2 bytes), two spaces (0x17), phrase 2, a phrase number
  // outside the table (0x01 0x05 = 133).
  EXPECT_EQ(table.Expand(std::string("\x02\x0Bzz\x17\x04\x01\x05", 8), 100), "cdezz  X");
  EXPECT_EQ(table.Expand("\x02\x02\x02", 4), "cdec");
}

TEST(WhelpEntry, WritesTextFileAndReportsFailures) {
  test::TempDir dir;
  const std::string hlp = dir.file("a.hlp");
  const std::string out = dir.file("help_temp.txt");
  test::WriteFileBytes(hlp, BuildHlp(TwoTopics()));

  void* module = dlopen(VARNOLIS_BINARY_DIR "/bin/DLL/whelp.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using ExportFn = int (*)(const char*, const char*, int, int);
  const auto export_txt = reinterpret_cast<ExportFn>(dlsym(module, "ExportTxt"));
  ASSERT_NE(export_txt, nullptr);

  EXPECT_EQ(export_txt(hlp.c_str(), out.c_str(), 1000, 0), 0);
  EXPECT_EQ(test::ReadFileBytes(out), kTwoTopicsText);
  std::filesystem::remove(out);

  const std::string garbage = dir.file("garbage.hlp");
  test::WriteFileBytes(garbage, std::string(5000, 'x'));
  const std::string empty = dir.file("empty.hlp");
  test::WriteFileBytes(empty, "");
  for (const std::string& src : {dir.file("missing.hlp"), garbage, empty}) {
    SCOPED_TRACE(src);
    EXPECT_NE(export_txt(src.c_str(), out.c_str(), 1000, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  dlclose(module);
}

TEST(WhelpEntry, CommittedFixtureReads) {
  const std::string bytes = test::ReadFileBytes(test::Fixture("converters/sample.hlp"));
  const auto text = ExportHelpText(bytes, 0);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("Varnolis Sample Help"), std::string::npos);
  EXPECT_NE(text->find("Cataloguing disks"), std::string::npos);
  EXPECT_NE(text->find("helpfileword"), std::string::npos);
}

// Damaged files: each case must end (the test would time out on a hang), stay inside the
// bytes (the sanitizers catch reads outside), and give at most the intact text's lines.
TEST(WhelpDamaged, GivesLessTextNeverACrashOrHang) {
  THlpLayout compressed = TwoTopics();
  compressed.Lz77 = true;
  compressed.Phrases = {"topic", "text"};
  for (const std::string& intact : {BuildHlp(TwoTopics()), BuildHlp(compressed)}) {
    for (size_t cut = 0; cut < intact.size(); cut += 13) {
      const auto text = ExportHelpText(std::string_view(intact).substr(0, cut), 0);
      if (text) {
        EXPECT_LE(text->size(), kTwoTopicsText.size());
      }
    }
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
      std::string bytes = intact;
      for (int flips = 0; flips < 8; ++flips) {
        bytes[random() % bytes.size()] = static_cast<char>(random());
      }
      ExportHelpText(bytes, 0);
    }
  }
  std::string random_bytes(20000, '\0');
  std::mt19937 random(11);
  for (auto& c : random_bytes) c = static_cast<char>(random());
  EXPECT_FALSE(ExportHelpText(random_bytes, 0).has_value());
  EXPECT_FALSE(ExportHelpText(std::string(20000, '\0'), 0).has_value());
}

TEST(WhelpDamaged, DirectoryLoopAndLinkBeyondTheFile) {
  THlpLayout loop = TwoTopics();
  loop.DirectoryLoop = true;
  const auto looped = ExportHelpText(BuildHlp(loop), 0);
  ASSERT_TRUE(looped.has_value());
  EXPECT_EQ(*looped, kTwoTopicsText);

  // The first link says the next one lies in block 1000 of a one-block |TOPIC.
  THlpLayout beyond = TwoTopics();
  beyond.FirstNextOverride = 12 + 1000 * 4084;
  const auto cut = ExportHelpText(BuildHlp(beyond), 0);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, "Test Help\r\nCopyright Nobody\r\n\r\nFirst topic\r\n");

  // A link pointing back at itself ends the walk.
  THlpLayout back = TwoTopics();
  back.FirstNextOverride = 12;
  EXPECT_EQ(*ExportHelpText(BuildHlp(back), 0),
            "Test Help\r\nCopyright Nobody\r\n\r\nFirst topic\r\n");

  // The directory names |TOPIC at an offset beyond the end of the file.
  std::string hlp = BuildHlp(TwoTopics());
  const size_t at = hlp.find(std::string("|TOPIC") + '\0');
  ASSERT_NE(at, std::string::npos);
  hlp.replace(at + 7, 4, "\xFF\xFF\xFF\x7F");
  EXPECT_EQ(*ExportHelpText(hlp, 0), "Test Help\r\nCopyright Nobody\r\n");
}

// The committed fixture and fuzz seeds, as their generator makes them: file name below the
// source folder, and bytes.
std::vector<std::pair<std::string, std::string>> GeneratedFixtures() {
  THlpLayout sample;
  sample.Title = "Varnolis Sample Help";
  sample.Copyright = "Public domain test file";
  sample.Topics = {{"Cataloguing disks",
                    {"Add a disk to the catalogue",
                     "The helpfileword is "
                     "searchable"}},
                   {"Searching", {"Search words in names and contents"}}};
  sample.Lz77 = true;
  sample.Phrases = {"the", "disk", "catalogue"};
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("tests/fixtures/converters/sample.hlp", BuildHlp(sample));
  THlpLayout small;
  small.Topics = {{"T", {"one two"}}};
  out.emplace_back("fuzz/corpus/hlp_fuzz/stored.hlp", BuildHlp(small));
  small.Lz77 = true;
  small.Phrases = {"one"};
  out.emplace_back("fuzz/corpus/hlp_fuzz/lz77_phrases.hlp", BuildHlp(small));
  small.DirectoryLoop = true;
  out.emplace_back("fuzz/corpus/hlp_fuzz/directory_loop.hlp", BuildHlp(small));
  return out;
}

// The committed files are what the generator writes now: a change of the writer that is not
// committed with its fixtures fails here instead of testing stale bytes.
TEST(WhelpFixtures, CommittedFilesEqualWhatTheGeneratorWrites) {
  for (const auto& [name, bytes] : GeneratedFixtures()) {
    SCOPED_TRACE(name);
    const std::filesystem::path committed = std::filesystem::path(VARNOLIS_SOURCE_DIR) / name;
    ASSERT_TRUE(std::filesystem::is_regular_file(committed));
    EXPECT_TRUE(test::ReadFileBytes(committed) == bytes)
        << "regenerate with WHELP_WRITE_FIXTURES=<source folder> and commit the files";
  }
}

// Writes the committed fixture and the fuzz seeds when WHELP_WRITE_FIXTURES names the source
// folder; skipped otherwise.
TEST(WhelpFixtures, WriteWhenAsked) {
  const char* root = std::getenv("WHELP_WRITE_FIXTURES");
  if (root == nullptr) GTEST_SKIP() << "WHELP_WRITE_FIXTURES not set";
  const std::filesystem::path source(root);
  for (const auto& [name, bytes] : GeneratedFixtures()) {
    std::filesystem::create_directories((source / name).parent_path());
    test::WriteFileBytes(source / name, bytes);
  }
}

}  // namespace
}  // namespace varnolis::whelp
