/*
 * Checks the postings writer and its two readers. TDoubleIndexerCreator collects postings per word
 * through AddPosting and, on each Save, writes a data file and an .IDY companion table, merging in
 * any file already on disk. TDoubleIndexer reads one word's decoded list, while
 * TDoubleIndexerStream reads the bytes as stored, which may be packed. Each posting is a 4-byte
 * value: the top byte says where the word was seen (name, directory or a content rank) and the low
 * 24 bits hold the document. The tests pin the exact bytes of small files, the rules for repeats
 * within a document, packing above 1000 bytes, and that many saves give the bytes of one save.
 * They also check that failed saves and damaged files leave the writer and readers usable.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <filesystem>
#include <memory>
#include <random>

#include "storage/u_CompressFunct.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_DoubleIndexerCreator.h"
#include "storage/u_IndexCodec.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using namespace std::string_literals;
using test::FileSizeLimit;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Source codes for the top byte: 100 marks a posting from the file name and 101 one from the
// directory; Rank builds the content ranks.
constexpr uint32_t kName = 100u << 24;
constexpr uint32_t kDir = 101u << 24;
uint32_t Rank(uint32_t rank) {
  return rank << 24;
}

// The expected stored form of a list is each value in 4 bytes through AppendBin, which the golden
// bytes below show to be low byte first.
std::string Plain(const std::vector<uint32_t>& values) {
  std::string out;
  for (uint32_t v : values) AppendBin(out, v, 4);
  return out;
}

// Byte equality of two (large) files, reporting where they part instead of their bytes.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
  // On a mismatch, i stops at the first differing byte, or at the shorter size when one file is a
  // prefix of the other.
  if (a == b) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return ::testing::AssertionFailure()
         << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i;
}

// All lists of a postings file through the single-word reader.
std::vector<std::string> ReadAll(const std::string& path, int32_t words) {
  // A fresh reader on each call, so each pass loads the files as they now stand on disk.
  TDoubleIndexer reader;
  reader.SetFile(path, 4);
  reader.Load();
  std::vector<std::string> lists;
  // Words at or past the file's word count come back empty, as several tests expect of their last
  // entry.
  for (int32_t w = 0; w < words; ++w) lists.push_back(reader.GetPostings(w));
  ReadIndexBlock("", 0, 0);
  return lists;
}

// Splitting groups byte k of every 4-byte posting together: "ABCD" and "abcd" give their first
// bytes "Aa", then "Bb", and so on; joining undoes it.
TEST(BytePlanes, SplitsAndJoinsWholePostings) {
  EXPECT_EQ(SplitBytePlanes("ABCDabcd"), "AaBbCcDd");
  EXPECT_EQ(JoinBytePlanes("AaBbCcDd"), "ABCDabcd");
  EXPECT_EQ(SplitBytePlanes("ABCDab"), "ABCD");  // a partial posting is dropped
  EXPECT_EQ(JoinBytePlanes(""), "");
}

TEST(PostingsWriter, GoldenBytesOfASmallFile) {
  TempDir dir;
  const std::string path = dir.file("IDX_PLX.IDX");
  TDoubleIndexerCreator writer;
  writer.SetFile(path, 4);
  writer.AddPosting(0, kName | 1);
  writer.AddPosting(1, Rank(0) | 2);
  writer.Save();
  // Three header bytes, then per word 0x04, the word number in 4 bytes, 0x03 0x02, the postings
  // and '0' 0x01; a last record for word 2, the word count, has no postings and no end mark.
  EXPECT_EQ(ReadFileBytes(path),
            "\x04"
            "2\x01"
            "\x04\x00\x00\x00\x00\x03\x02\x01\x00\x00\x64"
            "0\x01"
            "\x04\x01\x00\x00\x00\x03\x02\x02\x00\x00\x00"
            "0\x01"
            "\x04\x02\x00\x00\x00\x03\x02"s);
  // The companion holds 8-byte pairs of word number and byte offset: word 0 at 3, just past the
  // header, and word 2 at 36, the file's size (3 + 13 + 13 + 7).
  EXPECT_EQ(ReadFileBytes(dir.file("IDX_PLX.IDY")),
            "\x00\x00\x00\x00\x03\x00\x00\x00"
            "\x02\x00\x00\x00\x24\x00\x00\x00"s);
  // No file with the _TEMP suffix is left after a successful Save.
  EXPECT_FALSE(std::filesystem::exists(path + "_TEMP"));
  // Word 1's rank-0 posting reads back as the bare document 2, since Rank(0) sets no bits.
  EXPECT_EQ(ReadAll(path, 3), (std::vector<std::string>{Plain({kName | 1}), Plain({2}), ""}));
}

TEST(PostingsWriter, EmptyWriterWritesHeaderAndTerminatorOnly) {
  TempDir dir;
  const std::string path = dir.file("IDX_PLX.IDX");
  TDoubleIndexerCreator writer;
  writer.SetFile(path, 4);
  writer.Save();
  EXPECT_EQ(ReadFileBytes(path),
            "\x04"
            "0\x01\x04\x00\x00\x00\x00\x03\x02"s);
  // With no words, the table has a single entry: word 0 at offset 10, the file's end.
  EXPECT_EQ(ReadFileBytes(dir.file("IDX_PLX.IDY")), "\x00\x00\x00\x00\x0A\x00\x00\x00"s);
  EXPECT_EQ(ReadAll(path, 1), std::vector<std::string>{""});
}

TEST(PostingsWriter, RepeatsInOneDocument) {
  struct Step {
    int32_t word;
    uint32_t value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<uint32_t> list0;  // the stored list of word 0 afterwards
  };
  // In the first case, the second kName|7 and the last kDir|7 repeat postings already present for
  // document 7 and are dropped; Rank(40) is kept, and Rank(60) lowers it by one to 39 instead of
  // being added.
  const Case cases[] = {
      {"name and directory repeats are dropped, content repeats lower the rank",
       {{0, kName | 3},
        {1, kName | 7},
        {0, kName | 7},
        {0, kName | 7},
        {0, kDir | 7},
        {0, Rank(40) | 7},
        {0, Rank(60) | 7},
        {0, kDir | 7}},
       {kName | 3, kName | 7, kDir | 7, Rank(39) | 7}},
      {"rank 0 stays 0",
       {{0, Rank(0) | 1}, {1, kName | 2}, {0, Rank(0) | 2}, {0, Rank(5) | 2}},
       {Rank(0) | 1, Rank(0) | 2}},
      {"content after name and directory postings is still found",
       {{1, 0}, {0, kName | 4}, {0, kDir | 4}, {0, Rank(9) | 4}, {0, Rank(1) | 4}},
       {kName | 4, kDir | 4, Rank(8) | 4}},
      // A new word's first posting starts its document like any other.
      {"a new word repeated in its first document",
       {{0, kName | 5}, {0, kName | 5}, {0, Rank(30) | 5}, {0, Rank(50) | 5}},
       {kName | 5, Rank(29) | 5}},
      // Back in an earlier document: the first content posting of that document is lowered.
      {"documents out of order",
       {{0, Rank(20) | 5}, {1, kName | 6}, {0, Rank(30) | 5}, {0, Rank(50) | 5}},
       {Rank(19) | 5, Rank(30) | 5}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file("IDX_PLX.IDX");
    TDoubleIndexerCreator writer;
    writer.SetFile(path, 4);
    for (const auto& s : c.steps) writer.AddPosting(s.word, s.value);
    writer.Save();
    EXPECT_EQ(ReadAll(path, 1)[0], Plain(c.list0)) << c.name;
  }
}

TEST(PostingsWriter, CompanionHasAnEntryPerHundredWords) {
  TempDir dir;
  const std::string path = dir.file("IDX_PLX.IDX");
  TDoubleIndexerCreator writer;
  writer.SetFile(path, 4);
  for (int32_t w = 0; w < 250; ++w) writer.AddPosting(w, kName | static_cast<uint32_t>(w));
  writer.Save();
  const std::string data = ReadFileBytes(path);
  const std::string table = ReadFileBytes(dir.file("IDX_PLX.IDY"));
  // 250 words give entries for words 0, 100 and 200 plus one for the count: 4 entries of 8 bytes.
  ASSERT_EQ(table.size(), 32u);
  const int32_t words[] = {0, 100, 200, 250};
  for (int k = 0; k < 4; ++k) {
    // The string form of BinToInt counts positions from 1, so 8k+1 is an entry's word number and
    // 8k+5 its offset.
    EXPECT_EQ(BinToInt(table, 8 * k + 1, 4), words[k]);
    const int32_t offset = BinToInt(table, 8 * k + 5, 4);
    // Each offset, counted from 0, lands on the start of that word's record.
    if (k < 3) {
      EXPECT_EQ(data.substr(offset, 7), "\x04"s + IntToBin(words[k], 4) + "\x03\x02") << k;
    } else {
      // The final entry points at the end of the data file.
      EXPECT_EQ(offset, static_cast<int32_t>(data.size()));
    }
  }
  const auto lists = ReadAll(path, 251);
  for (int32_t w = 0; w < 250; ++w) EXPECT_EQ(lists[w], Plain({kName | uint32_t(w)})) << w;
  EXPECT_EQ(lists[250], "");  // at the file's count
}

TEST(PostingsWriter, LongListsAcrossBlocksOfTheArena) {
  // 49151 name postings fill the lists' blocks up to a block boundary; the next document's
  // postings straddle it, and its repeats must be found on both sides.
  TempDir dir;
  const std::string path = dir.file("IDX_PLX.IDX");
  TDoubleIndexerCreator writer;
  writer.SetFile(path, 4);
  std::vector<uint32_t> want;
  // d runs from 0 to 49151, giving 49152 postings of 4 bytes each for word 0.
  const uint32_t last = 49151;
  for (uint32_t d = 0; d <= last; ++d) {
    writer.AddPosting(0, kName | d);
    want.push_back(kName | d);
  }
  // Document 49151 already has its name posting, so the content posting is added, the second name
  // posting is dropped, and Rank(50) lowers Rank(10) to 9.
  writer.AddPosting(0, Rank(10) | last);
  writer.AddPosting(0, kName | last);
  writer.AddPosting(0, Rank(50) | last);
  want.push_back(Rank(9) | last);
  writer.Save();
  EXPECT_EQ(ReadAll(path, 1)[0], Plain(want));
}

// The stored bytes of each word's record, as the merge reads them.
std::vector<std::string> StoredLists(const std::string& path, int32_t words) {
  // Unlike ReadAll, the stream gives each record's bytes as stored, before any unpacking.
  TDoubleIndexerStream stream;
  EXPECT_TRUE(stream.Open(path, 4));
  std::vector<std::string> out;
  for (int32_t w = 0; w < words; ++w) out.emplace_back(stream.NextStored(w));
  return out;
}

TEST(PostingsWriter, CompressesOnlyListsLongerThan1000Bytes) {
  // Word 0 gets 250 postings, exactly 1000 bytes, and stays plain; word 1 gets 251 postings, 1004
  // bytes, and may be packed.
  for (bool compressed : {false, true}) {
    TempDir dir;
    const std::string path = dir.file("IDX_PLX.IDX");
    TDoubleIndexerCreator writer;
    writer.SetFile(path, 4);
    writer.SetCompressed(compressed);
    std::vector<uint32_t> short_list, long_list;
    for (uint32_t d = 0; d < 251; ++d) {
      if (d < 250) writer.AddPosting(0, kName | d);
      writer.AddPosting(1, kName | d);
      if (d < 250) short_list.push_back(kName | d);
      long_list.push_back(kName | d);
    }
    writer.Save();
    const auto stored = StoredLists(path, 2);
    EXPECT_EQ(stored[0], Plain(short_list));
    // The packed form is the byte planes of the plain list passed through CompressString.
    const std::string packed = CompressString(SplitBytePlanes(Plain(long_list)));
    // The list is stored packed only when compression is on and the coder produced an LH5
    // container; otherwise it stays plain.
    if (compressed && IsLh5Container(packed)) {
      EXPECT_EQ(stored[1], packed);
    } else {
      EXPECT_EQ(stored[1], Plain(long_list));
    }
    // Both stored forms read back as the same plain lists.
    EXPECT_EQ(ReadAll(path, 2), (std::vector<std::string>{Plain(short_list), Plain(long_list)}));
  }
}

TEST(PostingsWriter, LongCompressibleListIsStoredAsLh5Container) {
  // The coder is part of every build: a compressor that gives up would store long lists
  // plain, and this test must say so rather than pass by skipping.
  ASSERT_TRUE(IsLh5Container(CompressString(std::string(4096, 'a'))))
      << "CompressString gave no LH5 container";
  TempDir dir;
  const std::string path = dir.file("IDX_PLX.IDX");
  TDoubleIndexerCreator writer;
  writer.SetFile(path, 4);
  writer.SetCompressed(true);
  std::vector<uint32_t> list;
  for (uint32_t d = 0; d < 2000; ++d) {
    writer.AddPosting(0, kName | d);
    list.push_back(kName | d);
  }
  writer.Save();
  const auto stored = StoredLists(path, 1);
  EXPECT_TRUE(IsLh5Container(stored[0]));
  // 2000 postings take 8000 bytes plain, so the packed record must be smaller than that.
  EXPECT_LT(stored[0].size(), 8000u);
  EXPECT_EQ(ReadAll(path, 1)[0], Plain(list));
}

// A run of postings in rising documents over `words` words, cut into `saves` batches.
struct PostingRun {
  std::vector<std::pair<int32_t, uint32_t>> postings;
  std::vector<size_t> cuts;  // save after this many postings
};

// Postings are drawn first and the cuts use no further draws, so one seed with the same word and
// document counts gives the same postings for any number of saves.
PostingRun MakeRun(uint32_t seed, int32_t words, int documents, int saves) {
  std::mt19937 rng(seed);
  PostingRun run;
  int32_t known = 0;
  for (int d = 0; d < documents; ++d) {
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      // Skewed towards low word numbers, so some lists grow past 1000 bytes.
      int32_t w = static_cast<int32_t>(rng() % (rng() % 4 == 0 ? words : 8));
      // Capping at known means each new word is exactly the next unused number, so words enter in
      // rising order.
      if (w > known) w = known;
      if (w == known) ++known;
      // Each source is name, directory, a random rank below 100, or rank 3.
      const uint32_t source =
          std::array<uint32_t, 4>{100, 101, static_cast<uint32_t>(rng() % 100), 3}[rng() % 4];
      run.postings.emplace_back(w, source << 24 | static_cast<uint32_t>(d));
    }
  }
  // Saves fall between documents, as the indexing driver makes them.
  for (int s = 1; s < saves; ++s) {
    // A cut is moved forward past postings of the same document, so no document is split over two
    // saves; the final cut takes every posting.
    size_t cut = run.postings.size() * s / saves;
    while (cut < run.postings.size() && cut > 0 &&
           (run.postings[cut].second & 0xFFFFFF) == (run.postings[cut - 1].second & 0xFFFFFF))
      ++cut;
    run.cuts.push_back(cut);
  }
  run.cuts.push_back(run.postings.size());
  return run;
}

void Replay(const PostingRun& run, const std::string& path, const std::vector<bool>& compressed) {
  TDoubleIndexerCreator writer;
  writer.SetFile(path, 4);
  size_t next = 0;
  for (size_t s = 0; s < run.cuts.size(); ++s) {
    for (; next < run.cuts[s]; ++next)
      writer.AddPosting(run.postings[next].first, run.postings[next].second);
    // A flag list shorter than the saves repeats its last flag: {true, false} over three saves
    // gives true, false, false.
    writer.SetCompressed(compressed[std::min(s, compressed.size() - 1)]);
    writer.Save();
  }
}

TEST(PostingsMerge, ManySavesGiveTheFileOfOneSave) {
  PostingRun once = MakeRun(7, 700, 3000, 1);
  struct Case {
    int saves;
    std::vector<bool> compressed;  // per save; the last one holds for the rest
  };
  const Case cases[] = {
      {2, {false}}, {5, {false}}, {4, {true}}, {3, {true, false, true}}, {3, {false, true}}};
  for (const auto& c : cases) {
    TempDir dir;
    PostingRun run = once;
    // Same postings as once, with different save points.
    run.cuts = MakeRun(7, 700, 3000, c.saves).cuts;
    // The one-save reference uses the last flag, so equal files mean the last save's setting
    // decides how every merged list is stored.
    Replay(once, dir.file("ONE.IDX"), {c.compressed.back()});
    Replay(run, dir.file("IDX_PLX.IDX"), c.compressed);
    EXPECT_TRUE(
        SameBytes(ReadFileBytes(dir.file("IDX_PLX.IDX")), ReadFileBytes(dir.file("ONE.IDX"))))
        << c.saves << " saves";
    EXPECT_EQ(ReadFileBytes(dir.file("IDX_PLX.IDY")), ReadFileBytes(dir.file("ONE.IDY")));
  }
}

TEST(PostingsMerge, OldPostingsComeFirst) {
  TempDir dir;
  const std::string path = dir.file("IDX_PLX.IDX");
  TDoubleIndexerCreator writer;
  writer.SetFile(path, 4);
  writer.AddPosting(0, kName | 1);
  writer.AddPosting(1, kName | 1);
  writer.Save();
  // A successful Save leaves no pending postings.
  EXPECT_EQ(writer.PendingCount(), 0);
  writer.AddPosting(1, kDir | 2);
  writer.AddPosting(2, kDir | 2);  // a word new in the second save
  writer.Save();
  // The count includes word 2, which only the second save added.
  EXPECT_EQ(writer.WordsInFile(), 3);
  EXPECT_EQ(ReadAll(path, 3),
            (std::vector<std::string>{Plain({kName | 1}), Plain({kName | 1, kDir | 2}),
                                      Plain({kDir | 2})}));
}

TEST(PostingsMerge, FailureKeepsTheOldPairAndThePostings) {
  enum class Fault { kTempDataIsADirectory, kTempCompanionIsADirectory, kDiskFull };
  for (Fault fault :
       {Fault::kTempDataIsADirectory, Fault::kTempCompanionIsADirectory, Fault::kDiskFull}) {
    for (bool first_save : {true, false}) {
      TempDir dir;
      const std::string path = dir.file("IDX_PLX.IDX");
      // Two cuts: the first is the old file's content when first_save is false, and the second
      // ends the run.
      const PostingRun run = MakeRun(11, 300, 400, 2);
      // The reference is the same run written in two successful saves.
      Replay(run, dir.file("ONE.IDX"), {false});

      TDoubleIndexerCreator writer;
      writer.SetFile(path, 4);
      size_t next = 0;
      // When first_save is true no file exists yet, and the failing Save is the writer's first.
      if (!first_save) {
        for (; next < run.cuts[0]; ++next)
          writer.AddPosting(run.postings[next].first, run.postings[next].second);
        writer.Save();
      }
      for (; next < run.cuts[1]; ++next)
        writer.AddPosting(run.postings[next].first, run.postings[next].second);
      const std::string data_before = first_save ? "" : ReadFileBytes(path);
      const std::string table_before = first_save ? "" : ReadFileBytes(dir.file("IDX_PLX.IDY"));

      // For the directory faults, a directory takes the name of one temporary file so that it
      // cannot be written.
      const std::string blocker = fault == Fault::kTempDataIsADirectory
                                      ? path + "_TEMP"
                                      : dir.file("IDX_PLX.IDY") + "_TEMP";
      {
        // The limit object is destroyed at the end of this block, before the checks and the retry.
        std::unique_ptr<FileSizeLimit> limit;
        if (fault == Fault::kDiskFull) {
          limit = std::make_unique<FileSizeLimit>(600);
        } else {
          std::filesystem::create_directory(blocker);
        }
        // Every fault is reported by Save as FileError.
        EXPECT_THROW(writer.Save(), FileError);
      }
      // A failed first save leaves no data file; a failed merge leaves the old pair unchanged,
      // byte for byte.
      if (first_save) {
        EXPECT_FALSE(std::filesystem::exists(path));
      } else {
        EXPECT_TRUE(SameBytes(ReadFileBytes(path), data_before));
        EXPECT_EQ(ReadFileBytes(dir.file("IDX_PLX.IDY")), table_before);
      }
      // Every temporary file is removed except a directory the test itself made.
      for (const std::string& temp : {path + "_TEMP", dir.file("IDX_PLX.IDY") + "_TEMP"}) {
        if (fault != Fault::kDiskFull && temp == blocker) {
          EXPECT_TRUE(std::filesystem::is_directory(temp));  // not ours to delete
        } else {
          EXPECT_FALSE(std::filesystem::exists(temp)) << temp;
        }
      }
      if (fault != Fault::kDiskFull) std::filesystem::remove(blocker);
      // The postings of the failed save are still pending.
      EXPECT_GT(writer.PendingCount(), 0);

      // Once the fault is gone, the retry must give the reference bytes; with first_save true this
      // compares one save against the reference's two.
      writer.Save();  // the kept postings go out now
      EXPECT_TRUE(SameBytes(ReadFileBytes(path), ReadFileBytes(dir.file("ONE.IDX"))));
      EXPECT_EQ(ReadFileBytes(dir.file("IDX_PLX.IDY")), ReadFileBytes(dir.file("ONE.IDY")));
    }
  }
}

TEST(PostingsMerge, DamagedOldFileDoesNotStopTheMerge) {
  TempDir dir;
  const std::string path = dir.file("IDX_PLX.IDX");
  TDoubleIndexerCreator writer;
  writer.SetFile(path, 4);
  for (int32_t w = 0; w < 300; ++w) writer.AddPosting(w, kName | static_cast<uint32_t>(w));
  writer.Save();
  // Break the '0' marker of word 150 and the record start of word 160.
  std::string data = ReadFileBytes(path);
  // A record starts with 7 bytes (0x04, a 4-byte number, 0x03 0x02), so after one posting its '0'
  // marker sits at offset 11.
  const size_t at150 = data.find("\x04"s + IntToBin(150, 4) + "\x03\x02");
  data[at150 + 11] = 'X';
  const size_t at160 = data.find("\x04"s + IntToBin(160, 4) + "\x03\x02");
  data[at160] = 'X';
  WriteFileBytes(path, data);

  // A new posting for the last word forces a merge over the damaged file.
  writer.AddPosting(299, kDir | 400);
  writer.Save();
  const auto lists = ReadAll(path, 300);
  EXPECT_EQ(lists[0], Plain({kName | 0}));
  EXPECT_EQ(lists[149], Plain({kName | 149}));
  EXPECT_EQ(lists[150], "");
  EXPECT_EQ(lists[159], "");  // its end was broken with the start of 160
  EXPECT_EQ(lists[160], "");
  EXPECT_EQ(lists[161], Plain({kName | 161}));
  EXPECT_EQ(lists[200], Plain({kName | 200}));
  // Records after the damage are still merged, with word 299's new posting after its old one.
  EXPECT_EQ(lists[299], Plain({kName | 299, kDir | 400}));
}

TEST(PostingsReader, DamagedFilesGiveEmptyListsOrClearErrors) {
  TempDir dir;
  const std::string good = dir.file("GOOD.IDX");
  {
    TDoubleIndexerCreator writer;
    writer.SetFile(good, 4);
    writer.SetCompressed(true);
    const PostingRun run = MakeRun(3, 400, 800, 1);
    for (const auto& [w, v] : run.postings) writer.AddPosting(w, v);
    writer.Save();
  }
  const std::string data = ReadFileBytes(good);
  const std::string table = ReadFileBytes(dir.file("GOOD.IDY"));
  std::mt19937 rng(5);
  auto random_bytes = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  // The offset half of every entry, bytes 4 to 7, is overwritten with the same four bytes.
  std::string huge_offsets = table;
  for (size_t k = 4; k + 4 <= huge_offsets.size(); k += 8)
    huge_offsets.replace(k, 4, "\xF0\xFF\xFF\x7F");
  // Each variant pairs a data file with a table: truncated, zeroed, random, empty, or with the
  // rewritten offsets.
  const std::pair<std::string, std::string> variants[] = {
      {data.substr(0, data.size() / 2), table},
      {data.substr(0, 5), table},
      {std::string(data.size(), '\0'), table},
      {data, std::string(table.size(), '\0')},
      {data, table.substr(0, 13)},
      {data, huge_offsets},
      {random_bytes(data.size()), table},
      {data, random_bytes(table.size())},
      {random_bytes(3000), random_bytes(64)},
      {"", ""},
  };
  const std::string path = dir.file("IDX_PLX.IDX");
  for (const auto& [d, t] : variants) {
    WriteFileBytes(path, d);
    WriteFileBytes(dir.file("IDX_PLX.IDY"), t);
    TDoubleIndexer reader;
    reader.SetFile(path, 4);
    reader.Load();
    TDoubleIndexerStream stream;
    // The stream must open even on damaged or empty files, since both files exist.
    ASSERT_TRUE(stream.Open(path, 4));
    for (int32_t w : {0, 1, 99, 100, 150, 399, 400, 401, 100000, INT32_MAX, -1}) {
      try {
        const std::string list = reader.GetPostings(w);
        // An expanded list is bounded by 2048 times the data size; a CompressError from a damaged
        // packed record is accepted, while any other exception fails the test.
        EXPECT_LE(list.size(), d.size() * 2048) << w;  // at most the expanded data
      } catch (const CompressError&) {
      }
    }
    // A stored record can never be longer than the data file it comes from.
    for (int32_t w = 0; w < 420; ++w) EXPECT_LE(stream.NextStored(w).size(), d.size());
    ReadIndexBlock("", 0, 0);
  }
}

TEST(PostingsReader, MissingFilesGiveEmptyLists) {
  TempDir dir;
  TDoubleIndexer reader;
  reader.SetFile(dir.file("IDX_PLX.IDX"), 4);
  reader.Load();
  EXPECT_EQ(reader.GetPostings(0), "");
  TDoubleIndexerStream stream;
  // Open reports a missing file as false, and NextStored then gives an empty string.
  EXPECT_FALSE(stream.Open(dir.file("IDX_PLX.IDX"), 4));
  EXPECT_EQ(stream.NextStored(0), "");
}

}  // namespace
}  // namespace varnolis
