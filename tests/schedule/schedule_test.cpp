// Scheduled indexing: next due times (a table across month ends, leap years and
// daylight-saving days), the stored entries, and CheckSchedule over a real catalogue folder
// with an update that moves the disk to a new folder as the indexer's does.
#include "schedule/u_Schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/CatalogPath.h"
#include "platform/IndexFolderLock.h"
#include "platform/Settings.h"
#include "storage/u_IndexCodec.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return TDateTime{y, mo, d, h, mi, s};
}

TEST(NextDueTimeTest, Table) {
  struct Case {
    const char* what;
    TDateTime now;
    const char* time;
    int period;
    int day;
    TDateTime expected;
  } cases[] = {
      {"daily, time still ahead today", At(2026, 5, 4, 21), "22:00", 1, 1, At(2026, 5, 4, 22)},
      {"daily, time passed", At(2026, 5, 4, 23), "22:00", 1, 1, At(2026, 5, 5, 22)},
      {"daily, exactly now", At(2026, 5, 4, 22), "22:00", 1, 1, At(2026, 5, 5, 22)},
      {"daily, seconds", At(2026, 5, 4, 7, 5, 8), "7.05.09", 1, 1, At(2026, 5, 4, 7, 5, 9)},
      {"daily across a month end", At(2021, 1, 31, 23), "22:00", 1, 1, At(2021, 2, 1, 22)},
      {"daily across a year end", At(2025, 12, 31, 23), "0:30", 1, 1, At(2026, 1, 1, 0, 30)},
      {"daily into a leap day", At(2024, 2, 28, 23), "22:00", 1, 1, At(2024, 2, 29, 22)},
      {"daily, no leap day", At(2023, 2, 28, 23), "22:00", 1, 1, At(2023, 3, 1, 22)},
      {"daily, no leap day in 2100", At(2100, 2, 28, 23), "22:00", 1, 1, At(2100, 3, 1, 22)},
      {"daily, leap day in 2000", At(2000, 2, 28, 23), "22:00", 1, 1, At(2000, 2, 29, 22)},
      {"garbage time: a day later", At(2026, 5, 4, 10, 11, 12), "25:99", 1, 1,
       At(2026, 5, 5, 10, 11, 12)},
      {"empty time: a day later", At(2026, 5, 4, 10), "", 1, 1, At(2026, 5, 5, 10)},
      {"weekly Monday from a Sunday", At(2026, 12, 13, 23), "22:00", 7, 2, At(2026, 12, 14, 22)},
      {"weekly Sunday, later today", At(2026, 12, 13, 21), "22:00", 7, 1, At(2026, 12, 13, 22)},
      {"weekly Sunday, passed today", At(2026, 12, 13, 23), "22:00", 7, 1, At(2026, 12, 20, 22)},
      {"weekly Saturday across a year end", At(2026, 12, 31, 12), "8:00", 7, 7, At(2027, 1, 2, 8)},
      {"monthly 31 from 1 April", At(2026, 4, 1, 10), "22:00", 31, 31, At(2026, 5, 31, 22)},
      {"monthly 31 from 31 January, passed", At(2026, 1, 31, 23), "22:00", 31, 31,
       At(2026, 3, 31, 22)},
      {"monthly 29 in a common year", At(2023, 2, 1, 10), "22:00", 31, 29, At(2023, 3, 29, 22)},
      {"monthly 29 in a leap year", At(2024, 2, 1, 10), "22:00", 31, 29, At(2024, 2, 29, 22)},
      {"monthly 30 past February", At(2024, 1, 31, 23), "22:00", 31, 30, At(2024, 3, 30, 22)},
      {"monthly 1 across a year end", At(2026, 12, 1, 23), "22:00", 31, 1, At(2027, 1, 1, 22)},
      // Wall-clock times: a daylight-saving change moves no entry off its time of day. In
      // central Europe 02:30 on 29 March 2026 does not exist (the clocks jump from 02:00 to
      // 03:00): the entry is due at the first check after the jump. On 25 October 2026 the
      // hour from 02:00 repeats: an entry run at the first 02:30 is next due a day later,
      // not again in the repeated hour.
      {"before the spring change", At(2026, 3, 28, 23), "2:30", 1, 1, At(2026, 3, 29, 2, 30)},
      {"after the spring change", At(2026, 3, 29, 3, 0, 1), "2:30", 1, 1, At(2026, 3, 30, 2, 30)},
      {"in the repeated autumn hour", At(2026, 10, 25, 2, 45), "2:30", 1, 1,
       At(2026, 10, 26, 2, 30)},
      {"weekly across the autumn change", At(2026, 10, 24, 23), "22:00", 7, 1,
       At(2026, 10, 25, 22)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextDueTime(c.now, c.time, c.period, c.day).Format(), c.expected.Format()) << c.what;
}

TEST(ScheduleTimeTextTest, ParsesTimesAndKeepsTextsThatReadBack) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"22:00", true},  {"22:00:00", true}, {" 7:5 ", true},   {"23.59.59", true},
               {"24:00", false}, {"12:60", false},   {"12", false},     {"12:", false},
               {"a:b", false},   {"1:2:3:4", false}, {"123:00", false}, {"", false}};
  for (const Case& c : cases) {
    int h = 0, m = 0, s = 0;
    EXPECT_EQ(ParseTimeText(c.text, h, m, s), c.valid) << c.text;
  }
  // A date pattern with blanks does not read back through the user's format: the entry keeps
  // the form that does.
  TDateFormat blanks;
  blanks.ShortDate = "d. m. yyyy";
  EXPECT_EQ(ScheduleTimeText(At(2026, 5, 4, 22), blanks), "04.05.2026 22:00:00");
  EXPECT_EQ(ScheduleTimeText(At(2026, 5, 4, 22), TDateFormat{}), "04.05.2026 22:00:00");
  TDateFormat iso;
  iso.ShortDate = "yyyy-mm-dd";
  EXPECT_EQ(ScheduleTimeText(At(2026, 5, 4, 22, 1), iso), "2026-05-04 22:01:00");
}

TEST(ScheduleEntryTest, StoredTextRoundTripAndDamage) {
  TScheduleEntry entry;
  entry.Index = "Hudba \xE8";  // Windows-1250 c with caron
  entry.Schedule = "Weekly; 22:00; Monday";
  entry.Next = "14.12.2026 22:00:00";
  entry.Last = "-";
  entry.IndexFileName = "/home/ann/a|b/INDEX/Hudba/INDEX.IDX*7*2*22:00*";
  const std::string text = EncodeScheduleEntry(entry);
  EXPECT_EQ(text,
            "Hudba \xC4\x8D|Weekly; 22:00; Monday|14.12.2026 22:00:00|-|"
            "/home/ann/a|b/INDEX/Hudba/INDEX.IDX*7*2*22:00*|");
  TScheduleEntry back;
  ASSERT_TRUE(DecodeScheduleEntry(text, back));
  EXPECT_EQ(back, entry);
  EXPECT_EQ(back.IndexPath(), "/home/ann/a|b/INDEX/Hudba/INDEX.IDX");
  int period = 0, day = 0;
  std::string time;
  ASSERT_TRUE(back.Timing(period, day, time));
  EXPECT_EQ(period, 7);
  EXPECT_EQ(day, 2);
  EXPECT_EQ(time, "22:00");

  for (const char* damaged : {"", "a|b|c|d", "a|b|c|d|e"})
    EXPECT_FALSE(DecodeScheduleEntry(damaged, back));
  for (const char* fields :
       {"/x/INDEX.IDX", "/x/INDEX.IDX*7*9*22:00*", "/x/INDEX.IDX*5*1*22:00*",
        "/x/INDEX.IDX*31*0*1:00*", "/x/INDEX.IDX*x*1*1:00*", "/x/INDEX.IDX*1*1*22:00"}) {
    back.IndexFileName = fields;
    EXPECT_FALSE(back.Timing(period, day, time)) << fields;
  }
}

TEST(ScheduleEntryTest, AddMakesOneEntryPerDayAndDisk) {
  TIndexInfo music, docs;
  music.IndexName = "Music";
  music.IndexFilePath = "/h/INDEX/Music/INDEX.IDX";
  docs.IndexName = "Docs";
  docs.IndexFilePath = "/h/INDEX/Docs/INDEX.IDX";
  const TDateTime now = At(2026, 12, 13, 23);  // a Sunday
  std::vector<TScheduleEntry> entries;
  for (const TIndexInfo& disk : {music, docs})
    for (TScheduleEntry& e : MakeScheduleEntries(disk, kScheduleWeekly, {5, 2}, "22:00", now, {}))
      entries.push_back(e);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Schedule, "Weekly; 22:00; Monday");
  EXPECT_EQ(entries[0].Next, "14.12.2026 22:00:00");
  EXPECT_EQ(entries[1].Schedule, "Weekly; 22:00; Thursday");
  EXPECT_EQ(entries[1].IndexFileName, "/h/INDEX/Music/INDEX.IDX*7*5*22:00*");
  EXPECT_EQ(entries[3].Index, "Docs");
  EXPECT_EQ(entries[3].Last, "-");

  EXPECT_TRUE(MakeScheduleEntries(music, kScheduleWeekly, {}, "22:00", now, {}).empty());
  EXPECT_TRUE(MakeScheduleEntries(music, kScheduleMonthly, {0, 32}, "22:00", now, {}).empty());
  const auto daily = MakeScheduleEntries(music, kScheduleDaily, {5}, "22:00", now, {});
  ASSERT_EQ(daily.size(), 1u);
  EXPECT_EQ(daily[0].Schedule, "Daily; 22:00; ");
  EXPECT_EQ(daily[0].IndexFileName, "/h/INDEX/Music/INDEX.IDX*1*1*22:00*");
  const auto monthly =
      MakeScheduleEntries(music, kScheduleMonthly, {31}, "22:00", At(2026, 4, 1, 10), {},
                          [](const std::string& t) { return t == "day" ? "den" : t; });
  ASSERT_EQ(monthly.size(), 1u);
  EXPECT_EQ(monthly[0].Schedule, "Monthly; 22:00; den 31");
  EXPECT_EQ(monthly[0].Next, "31.05.2026 22:00:00");
}

// A catalogue folder with real headers, the settings store of the test, and an update that
// does what UpdateDisk does to the folders: a new folder beside the old, the old one removed.
class CheckScheduleTest : public ::testing::Test {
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
    fs::create_directories(catalogue_);
    fs::create_directories(root_);
    music_ = MakeDisk("Music");
    docs_ = MakeDisk("Docs");
    check_.CatalogueFolder = catalogue_.string() + "/";
    check_.Now = At(2026, 6, 10, 12);
    check_.Update = [this](const TIndexInfo& disk, bool& stopped) {
      updated_.push_back(disk.IndexName);
      if (fail_) throw FileError("the run failed");
      stopped = stop_;
      const std::string folder = MakeIndexFolder(check_.CatalogueFolder, disk.IndexName);
      TIndexInfo moved = disk;
      SaveIndexInfo(folder + "INDEX.IDX", moved);
      fs::remove_all(fs::path(disk.IndexFilePath).parent_path());
      return folder;
    };
  }

  std::string MakeDisk(const std::string& name) {
    const std::string folder = MakeIndexFolder(catalogue_.string() + "/", name);
    TIndexInfo info;
    info.IndexName = name;
    info.RootDir = platform::EncodeCatalogPath(root_.string()) + "\\";
    info.MediumType = "Fixed Disk";
    SaveIndexInfo(folder + "INDEX.IDX", info);
    return folder + "INDEX.IDX";
  }

  TScheduleEntry Entry(const std::string& name, const std::string& path, const std::string& next,
                       const std::string& timing = "*1*1*22:00*") {
    return TScheduleEntry{name, "Daily; 22:00; ", next, "-", path + timing};
  }

  test::TempDir dir_;
  fs::path catalogue_ = dir_.path() / "home" / "INDEX";
  fs::path root_ = dir_.path() / "disk";
  std::string music_, docs_;  // header paths
  TScheduleCheck check_;
  std::vector<std::string> updated_;  // disks the update was called for
  bool fail_ = false;                 // the update throws
  bool stop_ = false;                 // the update reports a stop
};

TEST_F(CheckScheduleTest, RunsExactlyTheDueEntriesAndFollowsTheDisk) {
  ASSERT_TRUE(SaveSchedule(
      {Entry("Music", music_, "10.06.2026 11:00:00"), Entry("Docs", docs_, "10.06.2026 22:00:00"),
       Entry("Music", music_, "11.06.2026 09:00:00", "*7*5*09:00*")},
      false));
  const TScheduleReport report = CheckSchedule(check_);
  EXPECT_EQ(report.Updated, (std::vector<std::string>{"Music"}));
  EXPECT_EQ(updated_, (std::vector<std::string>{"Music"}));
  const std::vector<TScheduleEntry> entries = LoadSchedule();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Last, "10.06.2026 12:00:00");
  EXPECT_EQ(entries[0].Next, "10.06.2026 22:00:00");
  EXPECT_FALSE(fs::exists(music_));
  // Both entries of the disk point at its new folder, their timing kept.
  EXPECT_NE(entries[0].IndexPath(), music_);
  EXPECT_TRUE(fs::exists(entries[0].IndexPath()));
  EXPECT_EQ(entries[2].IndexFileName, entries[0].IndexPath() + "*7*5*09:00*");
  EXPECT_EQ(entries[2].Next, "11.06.2026 09:00:00");
  EXPECT_EQ(entries[1], Entry("Docs", docs_, "10.06.2026 22:00:00"));

  // The entries survive the next check (their disk is found at its new folder).
  check_.Now = At(2026, 6, 10, 12, 5);
  const TScheduleReport again = CheckSchedule(check_);
  EXPECT_EQ(again.Dropped, 0);
  EXPECT_TRUE(again.Updated.empty());
  EXPECT_EQ(LoadSchedule(), entries);
}

TEST_F(CheckScheduleTest, FaultsLeaveTheDisksAndEntriesSound) {
  // A deleted disk's entries go; one of another program home's catalogue stays.
  const std::string foreign = (dir_.path() / "other" / "INDEX" / "X" / "INDEX.IDX").string();
  fs::remove_all(fs::path(docs_).parent_path());
  ASSERT_TRUE(SaveSchedule({Entry("Docs", docs_, "01.01.2026"), Entry("X", foreign, "01.01.2030"),
                            Entry("Music", music_, "garbage")},
                           false));
  TScheduleReport report = CheckSchedule(check_);
  EXPECT_EQ(report.Dropped, 1);
  // A Next that cannot be read is computed afresh, and nothing runs for it now.
  EXPECT_EQ(report.Repaired, 1);
  EXPECT_TRUE(updated_.empty());
  std::vector<TScheduleEntry> entries = LoadSchedule();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Index, "X");
  EXPECT_EQ(entries[1].Next, "10.06.2026 22:00:00");

  // The medium is absent: the entry waits as it is, the index stays.
  const std::vector<TScheduleEntry> due = {Entry("Music", music_, "10.06.2026 11:00:00")};
  SaveSchedule(due, false);
  fs::remove_all(root_);
  report = CheckSchedule(check_);
  EXPECT_EQ(report.Waiting, (std::vector<std::string>{"Music"}));
  EXPECT_TRUE(updated_.empty());
  EXPECT_EQ(LoadSchedule(), due);
  EXPECT_TRUE(fs::exists(music_));
  fs::create_directories(root_);

  // Another check holds the schedule: nothing is done.
  {
    platform::IndexFolderLock other(check_.CatalogueFolder);
    ASSERT_TRUE(other.TryLock());
    EXPECT_TRUE(CheckSchedule(check_).Busy);
    EXPECT_TRUE(updated_.empty());
  }
  // Read-only mode: nothing is done.
  check_.ReadOnly = true;
  EXPECT_TRUE(CheckSchedule(check_).ReadOnly);
  EXPECT_TRUE(updated_.empty());
  check_.ReadOnly = false;

  // A failed run is reported and its entry moves on.
  fail_ = true;
  report = CheckSchedule(check_);
  EXPECT_EQ(report.Failed, (std::vector<std::string>{"Music: the run failed"}));
  entries = LoadSchedule();
  EXPECT_EQ(entries[0].Next, "10.06.2026 22:00:00");
  EXPECT_EQ(entries[0].IndexPath(), music_);
}

TEST_F(CheckScheduleTest, StoppedRunSkipsTheRemainingEntries) {
  SaveSchedule(
      {Entry("Music", music_, "10.06.2026 11:00:00"), Entry("Docs", docs_, "10.06.2026 11:30:00")},
      false);
  stop_ = true;
  const TScheduleReport report = CheckSchedule(check_);
  EXPECT_TRUE(report.Stopped);
  EXPECT_EQ(updated_, (std::vector<std::string>{"Music"}));
  const std::vector<TScheduleEntry> entries = LoadSchedule();
  EXPECT_EQ(entries[0].Next, "10.06.2026 22:00:00");  // the stopped entry moved on
  EXPECT_EQ(entries[1].Next, "10.06.2026 11:30:00");  // the next one waits for the next check
}

TEST_F(CheckScheduleTest, StoreHoldsAtMost101EntriesAndAShorterListEndsWithAnEmptyValue) {
  std::vector<TScheduleEntry> many;
  for (int i = 0; i < 103; ++i) many.push_back(Entry("Music", music_, "01.01.2030"));
  SaveSchedule(many, false);
  EXPECT_EQ(LoadSchedule().size(), 101u);
  SaveSchedule({many[0]}, false);
  EXPECT_EQ(LoadSchedule().size(), 1u);
  EXPECT_EQ(platform::ReadSetting("SCHEDULE_1", ""), "");
  EXPECT_EQ(platform::ReadSetting("SCHEDULE_100", ""), "");  // no stale tail
  // A damaged value is left out, not the entries after it.
  ASSERT_TRUE(platform::WriteSetting("SCHEDULE_1", "no entry"));
  ASSERT_TRUE(platform::WriteSetting("SCHEDULE_2", EncodeScheduleEntry(many[0])));
  EXPECT_EQ(LoadSchedule().size(), 2u);
  EXPECT_FALSE(SaveSchedule({}, true));
  EXPECT_EQ(LoadSchedule().size(), 2u);
}

}  // namespace
}  // namespace varnolis
