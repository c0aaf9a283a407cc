// The index writer on its own: when its periodic saves come, when they merge the word list
// and postings, and the header and journal a run leaves.
#include "indexer/u_IndexWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/u_DocumentRecord.h"
#include "storage/u_IndexJournal.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

// A writer on a fresh index folder that notes the steps of its saves.
class IndexWriterTest : public ::testing::Test {
 protected:
  void Open(int64_t min_word_flush = int64_t{1} << 24) {
    folder_ = tmp_.file("index") + "/";
    fs::create_directories(folder_);
    TIndexWriter::TSettings settings;
    settings.IndexedExtensions = ".txt;";
    settings.MinWordFlush = min_word_flush;
    settings.OnSaveStep = [this](std::string_view step) { steps_.emplace_back(step); };
    writer_.Open(folder_, 3, std::move(settings));
  }
  // Saves that completed ("header" steps), and the word flushes ("words" steps), so far.
  int Count(std::string_view step) const {
    return static_cast<int>(std::count(steps_.begin(), steps_.end(), step));
  }
  void AddPostings(int n) {
    const int32_t number = writer_.AddWord("word");
    for (int i = 0; i < n; ++i) writer_.AddPosting(number, 0);
  }

  test::TempDir tmp_;
  std::string folder_;
  std::vector<std::string> steps_;
  TIndexInfo header_;
  TIndexWriter writer_;
};

TEST_F(IndexWriterTest, SavesEveryThousandContentFilesAndEveryTenThousandFiles) {
  const struct {
    const char* what;
    bool content;  // every file is content-handled
    int files;     // files added
    int saves;     // periodic saves expected
  } cases[] = {
      {"content files", true, 2999, 2},  // before the 1000th and the 2000th
      {"content files", true, 3000, 3},  // and the 3000th
      {"names only", false, 9999, 0},    // fewer than 10,000 since the start
      {"names only", false, 25000, 2},   // before the 10,000th and 20,000th file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.files));
    TIndexWriter writer;
    int saves = 0;
    TIndexWriter::TSettings settings;
    settings.OnSaveStep = [&saves](std::string_view step) { saves += step == "header"; };
    test::TempDir tmp;
    writer.Open(tmp.path().string(), 3, std::move(settings));
    TIndexCounts counts;
    for (int i = 0; i < c.files; ++i) {
      writer.SaveIfDue(header_, counts);  // as the loop calls it: before the file is counted
      ++counts.TotalFiles;
      if (c.content) ++counts.FilesCount;
    }
    EXPECT_EQ(saves, c.saves);
  }
}

TEST_F(IndexWriterTest, WordListMergesOnlyWhenPendingPostingsGrowGeometrically) {
  Open(100);
  TIndexCounts counts;
  // Saves are due at every 1000th content file; the postings between them decide the merge.
  const auto due_save = [&] {
    counts.FilesCount += 1000;
    counts.TotalFiles += 1000;
    writer_.SaveIfDue(header_, {counts.FilesCount - 1, counts.TotalFiles - 1, 0, 0});
  };
  const struct {
    int postings;  // added before the save
    bool merged;   // the save wrote the word list and postings
  } steps[] = {
      {50, false},   // 50 pending, below the first merge's 100
      {100, true},   // 150 pending: merged, 150 written
      {200, false},  // 200 pending, below 3 x 150
      {300, true},   // 500 pending: merged
  };
  int merges = 0;
  for (const auto& step : steps) {
    AddPostings(step.postings);
    const int saves = Count("header");
    due_save();
    ASSERT_EQ(Count("header"), saves + 1) << step.postings;
    merges += step.merged;
    EXPECT_EQ(Count("words"), merges) << step.postings;
  }
}

TEST_F(IndexWriterTest, SaveWritesTheCountedHeaderAndFinishRemovesTheJournal) {
  Open();
  AddPostings(3);
  std::string record;
  DocumentRecord::EncodeTo(record, "\\a.txt", 0, 3, false);
  EXPECT_EQ(writer_.AddDocument(record), 0);
  header_.IndexName = "Disk";
  writer_.Save(header_, {1, 2, 5 * 1024, 3 * 1024});
  EXPECT_EQ(Count("words"), 1);  // a full save merges whatever is pending

  TIndexInfo loaded;
  LoadIndexInfo(folder_ + "INDEX.IDX", loaded);
  EXPECT_EQ(loaded.IndexName, "Disk");
  EXPECT_EQ(loaded.Version, "1.0");
  EXPECT_EQ(loaded.Extensions, ".txt;");
  EXPECT_EQ(loaded.FilesCount, 1);
  EXPECT_EQ(loaded.TotalFilesCount, 2);
  EXPECT_EQ(loaded.TotalFileSize, 5);
  EXPECT_EQ(loaded.IndexedFileSize, 3);
  EXPECT_TRUE(fs::exists(folder_ + std::string(kJournalName)));
  writer_.Finish();
  EXPECT_FALSE(fs::exists(folder_ + std::string(kJournalName)));
  EXPECT_EQ(steps_.back(), "finished");
}

}  // namespace
}  // namespace varnolis
