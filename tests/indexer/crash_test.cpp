// Indexing runs killed with SIGKILL at chosen and at random moments: the next open of the
// catalogue shows a disk whose header counts exactly the records there, every counted file is
// found through its words, at most one save interval is lost, and the disk can be deleted and
// indexed again.
//
// The run is a child process: this test program started again with a disabled test that runs
// the driver and kills itself at the n-th occurrence of a save step (or is killed from outside
// after a random delay).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "catalogue/u_DiskList.h"
#include "catalogue/u_DiskManagement.h"
#include "indexer/indexer_fixture.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_IndexJournal.h"
#include "storage/u_SimpleIndexerKeyWords.h"
#include "support/test_support.h"

extern char** environ;

namespace varnolis {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2500;         // files of the tree, 100 per folder
constexpr int kSaveInterval = 1000;  // content files between two saves
constexpr const char* kChildVariable = "VARNOLIS_CRASH_CHILD";

// Writes the tree: f<n>.txt holds the word wrd<n> and words shared by all files.
void WriteTree(const std::string& tree) {
  for (int n = 0; n < kFiles; ++n) {
    const fs::path file =
        fs::path(tree) / ("d" + std::to_string(n / 100)) / ("f" + std::to_string(n) + ".txt");
    fs::create_directories(file.parent_path());
    test::WriteFileBytes(file, "common text wrd" + std::to_string(n) + " lorem ipsum\n");
  }
}

// Indexes `tree` into home/INDEX with a small first merge, so that short runs merge too.
std::string IndexTree(TIndexerCreator& driver, const std::string& home, const std::string& tree) {
  TIndexOptions options;
  ApplyDepth(options, TIndexDepth::kSmall);
  options.Root = tree;
  options.IndexName = "crash";
  options.Category = "Tests";
  driver.MinWordFlush = 3000;
  return test::IndexerFixture::RunIndexing(driver, options, home);
}

// The child: runs the indexing and kills itself at the n-th save step named in the variable
// ("home|tree|step|n"), after writing the files counted so far to home/killed-at.
TEST(CrashChild, DISABLED_Run) {
  const char* request = std::getenv(kChildVariable);
  ASSERT_NE(request, nullptr);
  std::string text = request;
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  ASSERT_EQ(parts.size(), 4u);
  const std::string home = parts[0], tree = parts[1], step = parts[2];
  const int nth = std::stoi(parts[3]);
  TIndexerCreator driver;
  int seen = 0;
  driver.OnSaveStep = [&](std::string_view at) {
    if (at != step || ++seen != nth) return;
    std::ofstream(home + "/killed-at") << driver.Progress().TotalFiles;
    std::raise(SIGKILL);
  };
  IndexTree(driver, home, tree);
  std::_Exit(0);
}

class CrashTest : public test::IndexerTest {
 protected:
  void SetUp() override { WriteTree(tree_); }

  // Starts the child run; returns its process id.
  pid_t StartChild(const std::string& step, int nth) {
    const std::string variable = std::string(kChildVariable) + "=" + home_ + "|" + tree_ + "|" +
                                 step + "|" + std::to_string(nth);
    std::vector<std::string> env_strings{variable};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).rfind(kChildVariable, 0) != 0) env_strings.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=CrashChild.DISABLED_Run";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Waits for the child; true when SIGKILL ended it.
  static bool Killed(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // Opens the catalogue as every command does and checks the disk it shows; returns the files
  // its header counts (0 when the run was killed before its first header).
  int CheckCatalogue() {
    DiskList disks;
    disks.Load(home_ + "/INDEX", {}, nullptr);
    for (const auto& entry : fs::directory_iterator(home_ + "/INDEX")) {
      for (const auto& file : fs::directory_iterator(entry.path())) {
        const std::string name = file.path().filename().string();
        const bool header_written = fs::exists(entry.path() / "INDEX.IDX");
        // A folder that never got a header is no disk; everything else is recovered.
        if (!header_written) continue;
        EXPECT_NE(name, std::string(kJournalName));
        EXPECT_EQ(name.find("_TEMP"), std::string::npos) << name;
      }
    }
    if (disks.Size() == 0) return 0;
    EXPECT_EQ(disks.Size(), 1u);
    const TIndexInfo& header = disks.At(0);
    const std::string folder = FolderOf(header.IndexFilePath);
    const std::vector<std::string> records = test::DocumentRecords(folder);
    EXPECT_EQ(static_cast<int>(records.size()), header.TotalFilesCount);
    EXPECT_EQ(header.FilesCount, header.TotalFilesCount);  // every file is a text file
    const std::string doc_list = test::ReadFileBytes(folder + "DOC_PLX.IDX");
    EXPECT_EQ(std::stoi(doc_list.substr(1, 12)), header.TotalFilesCount);

    TSimpleIndexerKeyWords words;
    words.SetFile(folder + "KW_PLX.IDX", 3);
    words.Load();
    TDoubleIndexer postings;
    postings.SetFile(folder + "IDX_PLX.IDX", 4);
    postings.Load();
    int missing = 0;
    for (size_t doc = 0; doc < records.size(); ++doc) {
      const std::string& record = records[doc];
      const size_t name_at = record.rfind("\\f") + 2;
      const std::string n = record.substr(name_at, record.find(".txt") - name_at);
      int64_t position = 1;
      const int32_t number = words.FindWord(position, "wrd" + n, true, false);
      bool found = false;
      if (number >= 0) {
        const std::string list = postings.GetPostings(number);
        for (size_t i = 0; i + 4 <= list.size(); i += 4)
          found |= (BinToInt(list.data() + i, 4) & 0xFFFFFF) == static_cast<int32_t>(doc);
      }
      if (!found) ++missing;
    }
    EXPECT_EQ(missing, 0) << "of " << records.size() << " counted files";
    return header.TotalFilesCount;
  }

  // Deletes the disk and indexes the tree again in this process: the whole tree is there.
  void DeleteAndIndexAgain() {
    DiskList disks;
    disks.Load(home_ + "/INDEX", {}, nullptr);
    for (size_t i = 0; i < disks.Size(); ++i) {
      const std::string folder = FolderOf(disks.At(i).IndexFilePath);
      EXPECT_TRUE(DeleteDiskIndex(disks.At(i), {home_ + "/INDEX"}, false));
      EXPECT_FALSE(fs::exists(folder));
    }
    TIndexerCreator driver;
    const std::string folder = IndexTree(driver, home_, tree_);
    EXPECT_FALSE(fs::exists(folder + std::string(kJournalName)));
    EXPECT_EQ(test::DocumentRecords(folder).size(), static_cast<size_t>(kFiles));
  }

  int KilledAt() const {
    std::ifstream in(home_ + "/killed-at");
    int files = -1;
    in >> files;
    return files;
  }
};

// Each save step of a run: (step, occurrence). The first save comes before any file, then one
// every 1000 files; "words" happens at the first save, at the first periodic one (past the
// small first-merge size) and at the last.
TEST_F(CrashTest, KilledAtEachStepOfASaveLosesAtMostOneInterval) {
  const struct {
    const char* step;
    int nth;
  } cases[] = {{"journal", 1}, {"header", 1}, {"journal", 2}, {"words", 2}, {"header", 2},
               {"journal", 3}, {"header", 3}, {"journal", 4}, {"words", 3}, {"finished", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " #" + std::to_string(c.nth));
    fs::remove(home_ + "/killed-at");
    ASSERT_TRUE(Killed(StartChild(c.step, c.nth)));
    const int killed_at = KilledAt();
    const int counted = CheckCatalogue();
    EXPECT_LE(counted, killed_at);
    EXPECT_GE(counted, killed_at - kSaveInterval);
    if (std::string_view(c.step) == "finished") {
      EXPECT_EQ(counted, kFiles);
    }
    DeleteAndIndexAgain();
    fs::remove_all(home_ + "/INDEX");
    fs::create_directories(home_ + "/INDEX");
  }
}

// Killed from outside at random moments (any point of the walk, a save or a merge).
TEST_F(CrashTest, KilledAtRandomMomentsLeavesAConsistentDisk) {
  std::mt19937 random(12345);
  for (int round = 0; round < 6; ++round) {
    const pid_t pid = StartChild("none", 1);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 1500)(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    SCOPED_TRACE("round " + std::to_string(round));
    CheckCatalogue();
    fs::remove_all(home_ + "/INDEX");
    fs::create_directories(home_ + "/INDEX");
  }
}

}  // namespace
}  // namespace varnolis
