// varnolis-cli schedule as cron or a systemd timer runs it: entries added, the due ones run
// once with real updates, two runs at once kept apart, an absent medium waited for.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Settings.h"
#include "schedule/u_Schedule.h"
#include "support/cli_run.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::CliOutcome;
using test::WriteFileBytes;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliScheduleTest : public ::testing::Test {
 protected:
  // The settings store is located once per process, at its first use: one private folder
  // serves every test of the suite (the programs run by a test inherit it).
  static void SetUpTestSuite() {
    config_ = new test::TempDir;
    ::setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete config_;
    config_ = nullptr;
  }
  static inline test::TempDir* config_ = nullptr;

  void SetUp() override {
    SaveSchedule({}, false);
    ::unsetenv("VARNOLIS_HOME");
    for (const fs::path& tree : {music_, docs_}) {
      fs::create_directories(tree / "sub");
      for (int i = 0; i < 20; ++i)
        WriteFileBytes(tree / "sub" / ("f" + std::to_string(i) + ".txt"), "words of a file\n");
    }
    ASSERT_EQ(Cli({"add", music_.string(), "--name", "Music"}).status, 0);
    ASSERT_EQ(Cli({"add", docs_.string(), "--name", "Docs"}).status, 0);
  }

  CliOutcome Cli(std::vector<std::string> args, const std::string& scratch = "scratch") {
    args.insert(args.begin(), {"--home", home_.string()});
    return test::RunCli(args, dir_.path(), dir_.path() / scratch);
  }

  // The index folders of the catalogue.
  std::vector<std::string> Folders() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_ / "INDEX"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Adds entries for the disks named, as the schedule window's "Add" does. (Tests set the
  // schedule up through the core: `schedule add` takes fixed and network disks only, and a
  // test's temporary folder may lie on a RAM disk.)
  void AddEntries(const std::vector<std::string>& names, int period, const std::vector<int>& days,
                  const std::string& time = "22:00") {
    DiskList disks;
    disks.Load((home_ / "INDEX").string() + "/", {});
    std::vector<TScheduleEntry> entries = LoadSchedule();
    for (const std::string& name : names)
      for (size_t i = 0; i < disks.Size(); ++i)
        if (disks.At(i).IndexName == name)
          for (TScheduleEntry& e :
               MakeScheduleEntries(disks.At(i), period, days, time, TDateTime::Now(), {}))
            entries.push_back(e);
    ASSERT_TRUE(SaveSchedule(entries, false));
  }

  // Makes entry n due: its Next in the past.
  static void MakeDue(size_t n) {
    std::vector<TScheduleEntry> entries = LoadSchedule();
    entries.at(n).Next = "01.01.2020 10:00:00";
    ASSERT_TRUE(SaveSchedule(entries, false));
  }

  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path music_ = dir_.path() / "music";
  fs::path docs_ = dir_.path() / "docs";
};

TEST_F(CliScheduleTest, RunUpdatesExactlyTheDueEntriesAndMovesThem) {
  AddEntries({"Music", "Docs"}, kScheduleWeekly, {2, 5}, "21:30");
  const std::vector<std::string> before = Folders();
  const std::vector<TScheduleEntry> entries = LoadSchedule();
  ASSERT_EQ(entries.size(), 4u);

  MakeDue(2);  // Docs on Monday
  const CliOutcome run = Cli({"schedule", "run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "updated\tDocs\n");
  const std::vector<TScheduleEntry> after = LoadSchedule();
  EXPECT_EQ(after[0], entries[0]);
  EXPECT_EQ(after[1], entries[1]);
  EXPECT_NE(after[2].Last, "-");
  EXPECT_NE(after[2].Next, "01.01.2020 10:00:00");
  // Both Docs entries follow the disk to its new folder; the old one is gone.
  EXPECT_NE(after[2].IndexPath(), entries[2].IndexPath());
  EXPECT_TRUE(fs::exists(after[2].IndexPath()));
  EXPECT_FALSE(fs::exists(entries[2].IndexPath()));
  EXPECT_EQ(after[3].IndexPath(), after[2].IndexPath());
  EXPECT_EQ(Folders().size(), before.size());

  // Nothing is due now: a second run does nothing.
  const CliOutcome idle = Cli({"schedule", "run"});
  EXPECT_EQ(idle.status, 0);
  EXPECT_EQ(idle.out, "");
  EXPECT_EQ(LoadSchedule(), after);

  // An update outside the scheduler moves the entries with the disk too.
  ASSERT_EQ(Cli({"update", "Music"}).status, 0);
  const std::vector<TScheduleEntry> followed = LoadSchedule();
  EXPECT_TRUE(fs::exists(followed[0].IndexPath()));
  EXPECT_NE(followed[0].IndexPath(), after[0].IndexPath());
  EXPECT_EQ(followed[1].IndexPath(), followed[0].IndexPath());
  const CliOutcome list = Cli({"schedule", "list"});
  EXPECT_EQ(Lines(list.out).size(), 4u);

  // Deleting a disk drops its entries at the next run.
  ASSERT_EQ(Cli({"delete", "Docs"}).status, 0);
  ASSERT_EQ(Cli({"schedule", "run"}).status, 0);
  EXPECT_EQ(LoadSchedule().size(), 2u);
}

TEST_F(CliScheduleTest, AddWritesOneEntryPerDayAndDisk) {
  const CliOutcome disks = Cli({"list"});
  if (disks.out.find("\tFixed Disk\t") == std::string::npos &&
      disks.out.find("\tNetwork Disk\t") == std::string::npos)
    GTEST_SKIP() << "the temporary folder is on no fixed disk: " << disks.out;
  const CliOutcome added = Cli({"schedule", "add", "Music", "Docs", "--period", "weekly", "--day",
                                "mon", "--day", "5", "--time", "21:30"});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::vector<std::string> lines = Lines(added.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, lines[1].find('\t', 2)), "1\tMusic");
  EXPECT_NE(lines[1].find("\tWeekly; 21:30; Thursday\t"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("\tDocs\tWeekly; 21:30; Thursday\t"), std::string::npos) << lines[3];
  const std::vector<TScheduleEntry> entries = LoadSchedule();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].IndexFileName.substr(entries[0].IndexFileName.find('*')), "*7*2*21:30*");
  EXPECT_EQ(Cli({"schedule", "delete", "0"}).status, 0);
  EXPECT_EQ(LoadSchedule().size(), 3u);
}

TEST_F(CliScheduleTest, TwoRunsAtOnceUpdateTheDiskOnce) {
  // Enough files that one update takes a while.
  for (int i = 0; i < 3000; ++i)
    WriteFileBytes(music_ / ("m" + std::to_string(i) + ".txt"), "music words " + std::to_string(i));
  AddEntries({"Music"}, kScheduleDaily, {});
  MakeDue(0);
  const std::vector<std::string> before = Folders();
  CliOutcome first, second;
  std::thread other([&] { second = Cli({"schedule", "run"}, "scratch2"); });
  first = Cli({"schedule", "run"}, "scratch1");
  other.join();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  // One of them updated the disk; the other found the schedule busy or nothing due.
  EXPECT_EQ((first.out == "updated\tMusic\n") + (second.out == "updated\tMusic\n"), 1)
      << first.out << first.err << second.out << second.err;
  EXPECT_EQ(Folders().size(), before.size());
  const CliOutcome list = Cli({"list"});
  EXPECT_EQ(Lines(list.out).size(), 2u) << list.out;
  EXPECT_TRUE(fs::exists(LoadSchedule()[0].IndexPath()));
}

TEST_F(CliScheduleTest, AbsentMediumWaitsAndGarbageNextIsRepaired) {
  AddEntries({"Music"}, kScheduleMonthly, {31});
  AddEntries({"Docs"}, kScheduleDaily, {}, "7:15");
  MakeDue(0);
  const std::vector<std::string> before = Folders();
  fs::rename(music_, dir_.path() / "unplugged");
  const std::vector<TScheduleEntry> entries = LoadSchedule();
  const CliOutcome run = Cli({"schedule", "run"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("waiting\tMusic\t", 0), 0u) << run.out;
  EXPECT_EQ(LoadSchedule(), entries);  // the entry waits as it was
  EXPECT_EQ(Folders(), before);        // nothing deleted

  // Plugged in again, the waiting entry runs at the next check.
  fs::rename(dir_.path() / "unplugged", music_);
  EXPECT_EQ(Cli({"schedule", "run"}).out, "updated\tMusic\n");

  // A Next that is garbage: the entry gets a fresh next time and nothing runs.
  std::string text = platform::ReadSetting("SCHEDULE_1", "");
  text.replace(text.find("|", text.find("|") + 1) + 1, 0, "garbage");
  ASSERT_TRUE(platform::WriteSetting("SCHEDULE_1", text));
  const CliOutcome repaired = Cli({"schedule", "run"});
  EXPECT_EQ(repaired.status, 0);
  EXPECT_EQ(repaired.out, "");
  TDateTime next;
  EXPECT_TRUE(TDateFormat{}.ParseDateTime(LoadSchedule()[1].Next, next)) << LoadSchedule()[1].Next;
  EXPECT_EQ(next.Hour, 7);
  EXPECT_EQ(next.Minute, 15);
}

TEST_F(CliScheduleTest, BadArgumentsExitWithTwoAndChangeNothing) {
  AddEntries({"Music"}, kScheduleDaily, {});
  const std::vector<TScheduleEntry> entries = LoadSchedule();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"schedule"},
           {"schedule", "frobnicate"},
           {"schedule", "list", "extra"},
           {"schedule", "run", "--now"},
           {"schedule", "add", "Music"},
           {"schedule", "add", "Music", "--period", "hourly"},
           {"schedule", "add", "Music", "--period", "weekly"},
           {"schedule", "add", "Music", "--period", "weekly", "--day", "8"},
           {"schedule", "add", "Music", "--period", "monthly", "--day", "32"},
           {"schedule", "add", "Music", "--period", "daily", "--day", "1"},
           {"schedule", "add", "Music", "--period", "daily", "--time", "25:00"},
           {"schedule", "add", "Nothing", "--period", "daily"},
           {"schedule", "delete", "7"},
           {"schedule", "delete", "x"}}) {
    const CliOutcome bad = Cli(args);
    EXPECT_EQ(bad.status, 2) << args.back() << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  }
  EXPECT_EQ(LoadSchedule(), entries);
  const CliOutcome help = Cli({"schedule", "--help"});
  for (const char* word :
       {"list", "run", "add", "delete", "--period", "--day", "--time", "examples:"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_EQ(Cli({"schedule", "delete", "all"}).status, 0);
  EXPECT_TRUE(LoadSchedule().empty());
}

}  // namespace
}  // namespace varnolis
