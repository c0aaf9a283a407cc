/*
 * Checks the storage helpers: little-endian integer packing, the six-character number code, name
 * helpers, wildcard search, text replacement, index-file reading, collation, and the two string
 * tables. The reading tests write real files in a temporary folder. They also use a FIFO, a
 * symlink to /dev/zero, a folder and a sparse file, to check that each reader rejects anything but
 * a regular file with FileError.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "storage/u_CodePage.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleStrings.h"
#include "storage/u_SimpleStrings2.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using namespace std::string_literals;

// Widths 2 to 4 are written low byte first, and -1 gives all 0xFF bytes. Widths 5 and 1 are
// rejected and leave the output string unchanged.
TEST(NumberCodecs, IntToBinWritesLowBytesFirstAndIgnoresBadWidths) {
  EXPECT_EQ(IntToBin(1, 3), "\x01\x00\x00"s);
  EXPECT_EQ(IntToBin(258, 2), "\x02\x01"s);
  EXPECT_EQ(IntToBin(-1, 4), "\xFF\xFF\xFF\xFF"s);
  std::string out = "keep";
  IntToBin(7, 5, out);
  EXPECT_EQ(out, "keep");
  IntToBin(7, 1, out);
  EXPECT_EQ(out, "keep");
}

// The position is 1-based. Three 0xFF bytes zero-extend to 16777215, while four give -1. Bytes
// past the end read as zero, and a start past the end gives 0.
TEST(NumberCodecs, BinToIntZeroExtendsAndStaysInsideTheString) {
  EXPECT_EQ(BinToInt("\xFF\xFF\xFF"s, 1, 3), 16777215);
  EXPECT_EQ(BinToInt("\xFF\xFF\xFF\xFF"s, 1, 4), -1);
  EXPECT_EQ(BinToInt("x\x02\x01"s, 2, 2), 258);
  EXPECT_EQ(BinToInt("\x05"s, 1, 4), 5);  // missing bytes read as zero
  EXPECT_EQ(BinToInt("\x05"s, 9, 4), 0);
}

TEST(NumberCodecs, Code6RoundTripsTheDocumentedExamples) {
  const std::pair<int32_t, const char*> cases[] = {{0, "AAAAAA"},    {1, "AAAABA"},
                                                   {255, "AAAA/D"},  {256, "AAQAAA"},
                                                   {1000, "AAwAoD"}, {-1, "/////D"}};
  for (const auto& [value, code] : cases) {
    EXPECT_EQ(IntToCode6(value), code) << value;
    EXPECT_EQ(Code6ToInt(code), value) << code;
  }
  // These round trips cover both 32-bit extremes and a mixed pattern.
  for (int32_t v : {123456789, 0x7FFFFFFF, int32_t(0x80000000), 0x12345678})
    EXPECT_EQ(Code6ToInt(IntToCode6(v)), v);
  // A code with fewer than six characters decodes to 0.
  EXPECT_EQ(Code6ToInt("AAAAB"), 0);  // shorter than six characters
  // Only the first six characters count; the skipped "*" costs the code its last rotation.
  EXPECT_EQ(Code6ToInt("AAAA*BA"), 64);
}

TEST(Names, CompanionAndBackslash) {
  // Gives the .IDY file that sits beside a .IDX file.
  EXPECT_EQ(CompanionName("/x/KW_PLX.IDX"), "/x/KW_PLX.IDY");
  // A backslash is added only when missing, and an empty string stays empty.
  EXPECT_EQ(IncludeBackslash("C:"), "C:\\");
  EXPECT_EQ(IncludeBackslash("C:\\"), "C:\\");
  EXPECT_EQ(IncludeBackslash(""), "");
}

// FindText returns a 1-based position, or 0 when there is no match. A positive start searches with
// case from that position. A negative start searches without case from position -start, so -4 on
// "abcabc" finds 4. '?' matches any single byte. A start of 0, a start past the end, an empty
// input or a longer pattern each give 0.
TEST(FindText, WildcardsCaseAndBounds) {
  struct Case {
    std::string hay, pat;
    int64_t start;
    size_t want;
  };
  const Case cases[] = {
      {"xxabc", "a?c", 1, 3},  {"aXc", "a?c", 1, 1},     {"xxABC", "abc", -1, 3},
      {"xxABC", "abc", 1, 0},  {"\xC8", "\xE8", -1, 0},  // code page letters never fold
      {"abcabc", "abc", 2, 4}, {"abcabc", "abc", -4, 4}, {"abc", "abc", 0, 0},
      {"abc", "abc", 4, 0},    {"", "a", 1, 0},          {"abc", "", 1, 0},
      {"ab", "abc", 1, 0},     {"x`", "@", -1, 2},  // the fold rule is byte XOR 0x20 over
                                                    // 0x41..0x7A
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindText(c.hay, c.pat, c.start), c.want) << c.hay << " / " << c.pat;
  // FindBytes treats '?' as a literal byte, so "abc" is first found at 4.
  EXPECT_EQ(FindBytes("a?cabc", "abc", 1), 4u);
  EXPECT_EQ(FindBytes("abc", "abc", 2), 0u);
}

// ReplaceText makes one left-to-right pass and does not rescan replaced text. Five spaces hold two
// separate pairs, each becomes one space, and three spaces remain. The return value counts
// replacements. The last argument makes matching ignore case.
TEST(ReplaceText, OnePassOverFiveSpacesLeavesThree) {
  std::string text = "a     b";
  EXPECT_EQ(ReplaceText(text, "  ", " ", false), 2);
  EXPECT_EQ(text, "a   b");
  text = "Hello HELLO";
  EXPECT_EQ(ReplaceText(text, "hello", "", true), 2);
  EXPECT_EQ(text, " ");
  std::string pad = "42";
  PadLeft(pad, ' ', 5);
  EXPECT_EQ(pad, "   42");
}

// Positions 5, 10 and 14 read from two bytes earlier, while position 2 reads from byte 2. The
// length is clamped at the end of the file. A start past the end or a negative length gives an
// empty result. A missing file throws here but gives an empty string from ReadWholeFile.
TEST(ReadIndexBlock, StartsTwoBytesEarlyAndClampsToTheFile) {
  test::TempDir dir;
  const std::string file = dir.file("f.IDX");
  test::WriteFileBytes(file, "0123456789ABCDEF");
  EXPECT_EQ(ReadIndexBlock(file, 10, 5), "89ABC");
  EXPECT_EQ(ReadIndexBlock(file, 2, 5), "23456");
  EXPECT_EQ(ReadIndexBlock(file, 14, 1000), "CDEF");
  EXPECT_EQ(ReadIndexBlock(file, 100, 5), "");
  EXPECT_EQ(ReadIndexBlock(file, 5, -3), "");
  EXPECT_EQ(ReadIndexBlock(file, 5, INT64_MAX), "3456789ABCDEF");
  ReadIndexBlock("", 0, 0);
  EXPECT_THROW(ReadIndexBlock(dir.file("missing"), 0, 1), FileError);
  EXPECT_EQ(ReadWholeFile(dir.file("missing")), "");
  EXPECT_EQ(ReadWholeFile(file), "0123456789ABCDEF");
}

TEST(IndexFile, KeepsItsFileOpenAndSeesWhatIsAppended) {
  test::TempDir dir;
  const std::string file = dir.file("f.IDX");
  test::WriteFileBytes(file, "0123456789");
  TIndexFile index_file;
  // Open returns false for a missing file and throws for a folder. ReadBlock throws before any
  // successful open.
  EXPECT_FALSE(index_file.Open(dir.file("missing")));
  EXPECT_THROW(index_file.Open(dir.path().string()), FileError);  // a folder is no index file
  EXPECT_THROW(index_file.ReadBlock(0, 1), FileError);
  ASSERT_TRUE(index_file.Open(file));
  // Another file read on the same thread does not disturb it.
  test::WriteFileBytes(dir.file("g.IDX"), "xyz");
  EXPECT_EQ(ReadIndexBlock(dir.file("g.IDX"), 0, 3), "xyz");
  EXPECT_EQ(index_file.ReadBlock(5, 3), "345");
  // Bytes appended after the open are read once a request reaches past the size seen.
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << "ABC";
  }
  // The request reaches past the size seen at open, so the appended bytes are picked up.
  EXPECT_EQ(index_file.ReadBlock(10, 100), "89ABC");
  TIndexFile moved = std::move(index_file);
  // Moving hands the open file over and leaves the source closed.
  EXPECT_FALSE(index_file.IsOpen());
  EXPECT_EQ(moved.ReadBlock(0, 2), "01");
  ReadIndexBlock("", 0, 0);
}

// Something else than a regular file in place of an index file is damaged for every reader,
// and never a hang (the open does not wait for a FIFO's writer) nor a read without end (a
// device never ends). A hang ends the test program through the alarm instead of the suite.
TEST(IndexFile, ReadersOpenOnlyRegularFiles) {
  test::TempDir dir;
  const std::string fifo = dir.file("fifo.IDX");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.file("zero.IDY");
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string folder = dir.file("folder.IDX");
  std::filesystem::create_directory(folder);
  const std::string sparse = dir.file("sparse.IDY");
  test::WriteFileBytes(sparse, "");
  // The file's size alone is over the limit, and ReadWholeFile is expected to reject it without
  // reading.
  std::filesystem::resize_file(sparse, kMaxWholeFileBytes + 1);  // claims more than it holds

  ::alarm(30);
  // Each kind must be rejected by all four readers. The message from TIndexFile::Open must mention
  // damage.
  for (const std::string& path : {fifo, zero, folder}) {
    SCOPED_TRACE(path);
    int64_t size = 0;
    EXPECT_THROW(OpenIndexFileForReading(path, size), FileError);
    TIndexFile file;
    try {
      file.Open(path);
      ADD_FAILURE() << "opened";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
    EXPECT_THROW(ReadWholeFile(path), FileError);
    EXPECT_THROW(ReadIndexBlock(path, 0, 100), FileError);
  }
  EXPECT_THROW(ReadWholeFile(sparse), FileError);
  ::alarm(0);
  ReadIndexBlock("", 0, 0);
}

TEST(Collation, LettersThenAccentsThenCase) {
  // alpha < Alpha (case last), a-acute sorts with a (accent second), digits before letters.
  const char* ordered[] = {"!x", "1",    "9z", "alpha", "Alpha", "\xE1lpha", "alphb", "b",
                           "c",  "\xE8", "d",  "s",     "\x9A",  "z",        "\x9E"};
  // Each entry must compare below the next one, which covers the whole chain of the order.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(CollateCompare(ordered[i], ordered[i + 1]), 0) << ordered[i];
  EXPECT_EQ(CollateCompare("abc", "abc"), 0);
  // The first argument is not treated as equal to "s".
  EXPECT_NE(CollateCompare("\xDF", "s"), 0);
  EXPECT_EQ(ToLower1250(0xC8), 0xE8);
  EXPECT_EQ(ToUpper1250(0x9A), 0x8A);
  EXPECT_EQ(ToLower1250('Q'), 'q');
}

// Ids come from the counter in arrival order. A duplicate returns its existing id without
// advancing the counter. Matching is case-sensitive, so "Alpha" is new. GetText indexes the sorted
// order (alpha, Alpha, beta), not the ids.
TEST(SimpleStrings, AddUniqueKeepsIdsAndOrder) {
  TSimpleStrings table;
  int32_t counter = 0;
  EXPECT_EQ(table.AddUnique("beta", counter), 0);
  EXPECT_EQ(table.AddUnique("alpha", counter), 1);
  EXPECT_EQ(table.AddUnique("beta", counter), 0);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(table.AddUnique("Alpha", counter), 2);
  ASSERT_EQ(table.Count(), 3);
  EXPECT_EQ(table.GetText(0), "alpha");
  EXPECT_EQ(table.GetText(1), "Alpha");
  EXPECT_EQ(table.GetText(2), "beta");
  EXPECT_EQ(table.Capacity(), 5);
}

// Add appends and returns the index. Insert places the text before the given position. Find sets
// the index on a hit and leaves it unchanged on a miss. EmptyAll blanks the strings but keeps
// their count. Clear drops both the count and the capacity.
TEST(SimpleStrings2, AddInsertFindAndGrowth) {
  TSimpleStrings2 list;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("d"), 1);
  list.Insert(1, "c");
  list.Insert(0, "a");
  EXPECT_EQ(list.Capacity(), 1000);
  int index = -1;
  EXPECT_TRUE(list.Find("c", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("bb", index));
  EXPECT_EQ(index, 2);
  list.EmptyAll();
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Get(3), "");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

}  // namespace
}  // namespace varnolis
