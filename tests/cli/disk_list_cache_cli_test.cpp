// What varnolis-cli prints is the same with the disk-list cache and without it
// (VARNOLIS_DISK_LIST_CACHE=0), through adds, renames, deletes, a disk folder copied in by hand
// and a damaged cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_run.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

// Each test gets its own home holding four catalogued disks, "Disk 0" to "Disk 3", with categories
// "even" and "odd" in turn.
class DiskListCacheCliTest : public ::testing::Test {
 protected:
  // The environment is process-wide, so the config folder is pointed at this test's temporary
  // folder. Clearing both variables makes every run start with the default cache setting.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ::unsetenv("VARNOLIS_HOME");
    ::unsetenv("VARNOLIS_DISK_LIST_CACHE");
    home_ = (dir_.path() / "home").string();
    // For d = 1 the tree holds docs/plan1.txt with "harbour lantern meadow" and is added in
    // category "odd". Every tree also holds lantern.txt with "orchard".
    for (int d = 0; d < 4; ++d) {
      const fs::path tree = dir_.path() / ("tree" + std::to_string(d));
      fs::create_directories(tree / "docs");
      test::WriteFileBytes(tree / "docs" / ("plan" + std::to_string(d) + ".txt"),
                           "harbour lantern " + std::string(d % 2 ? "meadow" : "quarry") + "\n");
      test::WriteFileBytes(tree / "lantern.txt", "orchard\n");
      ASSERT_EQ(Cli({"add", tree.string(), "--name", "Disk " + std::to_string(d), "--category",
                     d % 2 ? "odd" : "even", "--depth", "full"})
                    .status,
                0);
    }
  }
  // Clears the cache switch so that a failed expectation cannot leave it set for the next test.
  void TearDown() override { ::unsetenv("VARNOLIS_DISK_LIST_CACHE"); }

  // Prepends --home so that every run reads and writes this test's catalogue.
  test::CliOutcome Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home_});
    return test::RunCli(std::move(args), dir_.path(), dir_.path() / "run");
  }

  // What the commands print, the export's time stamp left out.
  std::string Outputs() {
    std::string all;
    const std::vector<std::vector<std::string>> commands = {
        {"list", "--heading"},
        {"search", "-W", "lantern"},
        {"search", "-T", "-SS", "FC", "ea"},
        {"search", "-W", "-SS", "C", "meadow", "or", "quarry"},
        {"ls", "Disk 1", "\\"}};
    for (const auto& command : commands) {
      const test::CliOutcome run = Cli(command);
      std::string out;
      // Splits the output into lines that keep their newline. A last line without a newline runs
      // to the end of the output.
      for (size_t at = 0; at < run.out.size();) {
        size_t end = run.out.find('\n', at);
        end = end == std::string::npos ? run.out.size() : end + 1;
        const std::string line = run.out.substr(at, end - at);
        if (!line.starts_with("Exported:")) out += line;
        at = end;
      }
      // The exit status and standard error are part of the comparison, so a difference in failures
      // shows as well as a difference in printed results.
      all += std::to_string(run.status) + " " + out + run.err + "\n";
    }
    return all;
  }

  // Runs the commands first with the variable at "0", then with it unset, and compares the two
  // results.
  void ExpectSameWithAndWithout(const char* what) {
    SCOPED_TRACE(what);
    ::setenv("VARNOLIS_DISK_LIST_CACHE", "0", 1);
    const std::string without = Outputs();
    ::unsetenv("VARNOLIS_DISK_LIST_CACHE");
    EXPECT_EQ(Outputs(), without);
  }

  test::TempDir dir_;
  std::string home_;
};

TEST_F(DiskListCacheCliTest, OutputIsTheSameWithAndWithoutTheCache) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // headers old enough to enter
  ExpectSameWithAndWithout("four disks");
  // The runs with the cache must have written at least one file whose name starts with DISKS_ into
  // the home's CACHE folder.
  const fs::path cache = fs::path(home_) / "CACHE";
  bool written = false;
  for (const auto& entry : fs::directory_iterator(cache))
    written |= entry.path().filename().string().starts_with("DISKS_");
  EXPECT_TRUE(written);

  ASSERT_EQ(Cli({"rename", "Disk 1", "Disk 9"}).status, 0);
  ExpectSameWithAndWithout("renamed");
  const std::string renamed = Outputs();  // the new name in the list and in the hits' lines
  EXPECT_EQ(renamed.find("\nDisk 1\t"), std::string::npos) << renamed;
  EXPECT_NE(renamed.find("\nDisk 9\todd\t"), std::string::npos) << renamed;
  // The 8 is the size of "orchard\n".
  EXPECT_NE(renamed.find("lantern.txt\t100\t8\t"), std::string::npos) << renamed;
  EXPECT_NE(renamed.find("\t.txt\tDisk 9\t"), std::string::npos) << renamed;
  ASSERT_EQ(Cli({"delete", "Disk 2"}).status, 0);
  ExpectSameWithAndWithout("deleted");
  const std::string index = home_ + "/INDEX/";
  std::string folder;
  // The first folder the directory listing returns is taken; the listing order is not specified.
  for (const auto& entry : fs::directory_iterator(index))
    if (folder.empty()) folder = entry.path().filename().string();
  // cp -a copies the folder with its times and modes.
  ASSERT_EQ(std::system(("cp -a '" + index + folder + "' '" + index + "copied'").c_str()), 0);
  ExpectSameWithAndWithout("copied in by hand");
  ASSERT_EQ(Cli({"add", (dir_.path() / "tree2").string(), "--name", "Disk 2"}).status, 0);
  ExpectSameWithAndWithout("added again");
  for (const auto& entry : fs::directory_iterator(cache))
    if (entry.path().filename().string().starts_with("DISKS_"))
      test::WriteFileBytes(entry.path(), "VARNDLS1 not a cache");
  ExpectSameWithAndWithout("damaged cache");
  // Waits past two seconds again before the last comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ExpectSameWithAndWithout("all entered again");
}

}  // namespace
}  // namespace varnolis
