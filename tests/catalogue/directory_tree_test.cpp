#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "catalogue/doc_list_bytes.h"
#include "catalogue/u_DirectoryTree.h"
#include "storage/u_CodePage.h"
#include "storage/u_IndexCodec.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using test::RecordText;
using test::TempDir;
using test::WriteDocList;
using namespace std::string_literals;

// A disk E:\ with files at the root, in folders, in a folder holding only a folder, and two
// archives (one with a folder inside).
const std::vector<std::string> kDisk = {
    RecordText("E:\\A.TXT"),                 // 0
    RecordText("E:\\DOCS\\B, C.TXT"),        // 1: comma and blank in the name
    RecordText("E:\\DOCS\\SUB\\C.TXT"),      // 2
    RecordText("E:\\ONLYSUB\\DEEP\\D.TXT"),  // 3
    RecordText("E:\\X.ZIP"),                 // 4
    RecordText("E:\\X.ZIP*\\R.TXT"),         // 5
    RecordText("E:\\Y.ZIP"),                 // 6
    RecordText("E:\\Y.ZIP*\\F\\M.TXT"),      // 7
    RecordText("E:\\docs\\lower.txt"),       // 8
};

class DirectoryTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteDocList(doc_list_, kDisk); }
  TempDir dir_;
  std::string doc_list_ = dir_.file("DOC_PLX.IDX");
  ListingCache cache_;
};

TEST_F(DirectoryTreeTest, ListsSubfoldersWithMarksArchivesAndNumberedFiles) {
  struct Case {
    std::string directory;
    std::vector<std::string> directories;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"E:\\",
       {"DOCS\x01", "ONLYSUB\x01", "X.ZIP*", "Y.ZIP*\x01", "docs"},
       {RecordText("E:\\A.TXT") + "@@@1", RecordText("E:\\X.ZIP") + "@@@5",
        RecordText("E:\\Y.ZIP") + "@@@7"}},
      {"E:\\DOCS\\", {"SUB"}, {RecordText("E:\\DOCS\\B, C.TXT") + "@@@2"}},
      {"E:\\ONLYSUB\\", {"DEEP"}, {}},
      {"E:\\X.ZIP*\\", {}, {RecordText("E:\\X.ZIP*\\R.TXT") + "@@@6"}},
      {"E:\\Y.ZIP*\\", {"F"}, {}},
      {"e:\\", {}, {}},  // paths compare case-sensitively
      {"E:\\NONE\\", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    // Sorting is part of the contract: compare against the collation order.
    std::vector<std::string> want_dirs = c.directories;
    std::sort(want_dirs.begin(), want_dirs.end(), CollateLess());
    const DirectoryListing fresh = ListDirectory(doc_list_, c.directory, cache_);
    EXPECT_EQ(fresh.Directories, want_dirs) << c.directory;
    EXPECT_EQ(fresh.Files, c.files) << c.directory;
    // The second answer comes from the cache and is identical, commas and blanks included.
    EXPECT_EQ(ListDirectory(doc_list_, c.directory, cache_), fresh) << c.directory;
  }
}

TEST_F(DirectoryTreeTest, CacheKeyAnswersWithoutTheFileAndEmptyDirectoryIsNotCached) {
  EXPECT_EQ(ListingCache::Key("/c/DOC_PLX.IDX", "E:\\DOCS\\"), "/c/DOC_PLX.IDX***E:\\DOCS\\");
  const DirectoryListing root = ListDirectory(doc_list_, "E:\\", cache_);
  ListDirectory(doc_list_, "", cache_);
  EXPECT_EQ(cache_.Keys(), std::vector<std::string>{doc_list_ + "***E:\\"});

  std::filesystem::remove(doc_list_);
  EXPECT_EQ(ListDirectory(doc_list_, "E:\\", cache_), root);
  EXPECT_THROW(ListDirectory(doc_list_, "E:\\DOCS\\", cache_), FileError);
  EXPECT_EQ(cache_.Size(), 1u);  // a failed listing is not cached
  cache_.Reset();
  EXPECT_THROW(ListDirectory(doc_list_, "E:\\", cache_), FileError);
}

TEST(ListingCache, KeepsTheFirstFiftyListingsWhenFull) {
  TempDir dir;
  const std::string doc_list = dir.file("DOC_PLX.IDX");
  std::vector<std::string> texts;
  auto folder = [](int i) { return "E:\\D" + std::to_string(1000 + i) + "\\"; };
  for (int i = 0; i < 102; ++i) texts.push_back(RecordText(folder(i) + "F.TXT"));
  WriteDocList(doc_list, texts);

  ListingCache cache;
  for (int i = 0; i < 101; ++i) ListDirectory(doc_list, folder(i), cache);
  EXPECT_EQ(cache.Size(), 101u);  // 101 listings fit
  ListDirectory(doc_list, folder(101), cache);
  EXPECT_EQ(cache.Size(), 101u);

  // The 51st listing was dropped; the first and the newest stay.
  std::filesystem::remove(doc_list);
  EXPECT_EQ(ListDirectory(doc_list, folder(0), cache).Files.size(), 1u);
  EXPECT_EQ(ListDirectory(doc_list, folder(101), cache).Files.size(), 1u);
  EXPECT_EQ(ListDirectory(doc_list, folder(49), cache).Files.size(), 1u);
  EXPECT_EQ(ListDirectory(doc_list, folder(51), cache).Files.size(), 1u);
  EXPECT_THROW(ListDirectory(doc_list, folder(50), cache), FileError);
}

TEST_F(DirectoryTreeTest, CollectsDirectoriesThatHoldRecords) {
  EXPECT_EQ(CollectDirectoryList(doc_list_, "E:\\"),
            (std::vector<std::string>{"DOCS", "DOCS\\SUB", "ONLYSUB\\DEEP", "X.ZIP*", "Y.ZIP*\\F",
                                      "docs"}));
  EXPECT_EQ(CollectDirectoryList(doc_list_, "E:\\DOCS\\"), std::vector<std::string>{"SUB"});
  EXPECT_TRUE(CollectDirectoryList(doc_list_, "E:\\NONE\\").empty());
}

TEST(DirectoryTree, FileListAndTotalsDecodeDatesAndSizes) {
  TempDir dir;
  const std::string doc_list = dir.file("DOC_PLX.IDX");
  WriteDocList(doc_list, {
                             RecordText("E:\\P\\A.TXT", 0x30214A3C, 1234, '1'),
                             RecordText("E:\\P\\BIG.ISO", 0x30210000, 0xFFFFFFFFu),
                             RecordText("E:\\P\\NODATE.TXT", 0, 7),
                             RecordText("E:\\P\\K.ZIP", 0x30210000, 50),
                             RecordText("E:\\P\\K.ZIP*\\IN.TXT", 0x30210000, 999),
                             "E:\\P\\SHORT*AB",  // damaged: too short for its codes
                             RecordText("E:\\Q\\OTHER.TXT"),
                         });
  // 0x3021 is 1 January 2004; 0x4A3C is 09:17:56.
  EXPECT_EQ(CollectFileList(doc_list, "E:\\P\\", ";"),
            (std::vector<std::string>{
                "E:\\P\\A.TXT;01.01.2004 09:17:56;1234",
                "E:\\P\\BIG.ISO;01.01.2004 00:00:00;4294967295",
                "E:\\P\\NODATE.TXT;-;7",
                "E:\\P\\K.ZIP;01.01.2004 00:00:00;50",
                "E:\\P\\K.ZIP*\\IN.TXT;01.01.2004 00:00:00;999",
            }));
  const DirectoryTotalsResult totals = DirectoryTotals(doc_list, "E:\\P\\");
  EXPECT_EQ(totals.FileCount, 4);
  EXPECT_EQ(totals.ArchiveMemberCount, 1);
  EXPECT_EQ(totals.TotalBytes, 1234u + 0xFFFFFFFFull + 7u + 50u);
  EXPECT_EQ(ExportSeparator("TAB"), "\t");
  EXPECT_EQ(ExportSeparator(""), "\t");
  EXPECT_EQ(ExportSeparator(";"), ";");
}

// Records written so that the boundary of the first 1,000,000-byte piece falls at every
// position in and around one target record: before its start byte, inside the directory
// pattern, inside its text, on its field mark and inside its number.
TEST(DirectoryTree, FindsEveryRecordOnceWhateverThePieceBoundary) {
  TempDir dir;
  const std::string doc_list = dir.file("DOC_PLX.IDX");
  const std::string target = RecordText("E:\\D\\T\\TARGET.TXT");
  const int64_t target_bytes = static_cast<int64_t>(target.size()) + 6;
  for (int64_t cut = 0; cut <= target_bytes + 1; ++cut) {
    // Fillers of 1000 bytes each (the last one longer) up to the target's first byte.
    const int64_t before = kDirectoryScanPiece - cut - 14;
    std::vector<std::string> texts;
    const int64_t fillers = before / 1000;
    const int64_t rest = before - fillers * 1000;
    for (int64_t i = 0; i < fillers; ++i) {
      const std::string name = "E:\\D\\F" + std::to_string(i) + "_";
      const int64_t pad =
          1000 - 6 - 14 - static_cast<int64_t>(name.size()) - (i == fillers - 1 ? -rest : 0);
      texts.push_back(RecordText(name + std::string(static_cast<size_t>(pad), 'x')));
    }
    texts.push_back(target);
    texts.push_back(RecordText("E:\\D\\LAST.TXT"));
    const std::string bytes = test::DocListBytes(texts);
    ASSERT_EQ(bytes.find(target), static_cast<size_t>(kDirectoryScanPiece - cut + 1));
    test::WriteFileBytes(doc_list, bytes);

    ListingCache cache;
    const DirectoryListing listing = ListDirectory(doc_list, "E:\\D\\T\\", cache);
    EXPECT_EQ(listing.Files, std::vector<std::string>{target + "@@@" + std::to_string(fillers + 1)})
        << "cut " << cut;
    EXPECT_EQ(CollectFileList(doc_list, "E:\\D\\", "\t").size(), texts.size()) << "cut " << cut;
    EXPECT_EQ(ListDirectory(doc_list, "E:\\D\\", cache).Files.size(), texts.size() - 1)
        << "cut " << cut;
  }
}

TEST(DirectoryTree, DamagedFilesGiveShortResultsNeverCrashes) {
  TempDir dir;
  const std::string doc_list = dir.file("DOC_PLX.IDX");
  const std::string whole = test::DocListBytes({RecordText("E:\\A.TXT"), RecordText("E:\\B.TXT")});
  std::mt19937 random(7);
  std::string noise(2500000, '\0');
  for (char& c : noise) c = static_cast<char>(random() % 6);  // mostly framing bytes
  const std::pair<std::string, size_t> cases[] = {
      {whole.substr(0, whole.size() - 12), 1},  // second record cut before its field mark
      {whole.substr(0, whole.size() - 2), 2},   // cut inside the number: zero-filled
      {std::string(2100000, '\0'), 0},
      {"\x01\x04"
       "E:\\" +
           std::string(1500000, 'x'),
       0},  // a record longer than a piece
      {std::string(), 0},
  };
  for (const auto& [bytes, files] : cases) {
    test::WriteFileBytes(doc_list, bytes);
    ListingCache cache;
    EXPECT_EQ(ListDirectory(doc_list, "E:\\", cache).Files.size(), files);
  }
  // Nested unterminated occurrences of the pattern must not make the scan quadratic.
  std::string nested;
  while (nested.size() < 3000000)
    nested +=
        "\x01\x04"
        "E:\\";
  test::WriteFileBytes(doc_list, nested);
  ListingCache cache;
  EXPECT_TRUE(ListDirectory(doc_list, "E:\\", cache).Files.empty());
  test::WriteFileBytes(doc_list, noise);
  EXPECT_NO_THROW(CollectFileList(doc_list, "\x01", "\t"));
  EXPECT_NO_THROW(DirectoryTotals(doc_list, "\x02"));
}

}  // namespace
}  // namespace varnolis
