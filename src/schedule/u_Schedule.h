// Scheduled indexing: entries that re-index a disk daily, on chosen weekdays or on chosen days
// of the month at a chosen time, kept in the settings store ("SCHEDULE_0", "SCHEDULE_1", ...),
// and the check that runs the due ones. The schedule window's timer and "Check for Update",
// and `varnolis-cli schedule run` (from a systemd timer or cron), all call CheckSchedule.
//
// Times are local wall-clock times: "Next" is a date and a time of day, and days are added
// as calendar days, so a daily 22:00 entry stays at 22:00 across daylight-saving changes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "grid/u_ResultLine.h"
#include "storage/u_DateTime.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

// The periods as the entries store them.
inline constexpr int kScheduleDaily = 1;
inline constexpr int kScheduleWeekly = 7;
inline constexpr int kScheduleMonthly = 31;
// The settings hold entries SCHEDULE_0 ... SCHEDULE_100 at most.
inline constexpr int kMaxScheduleEntries = 101;
// How often the schedule window checks for due entries.
inline constexpr int kScheduleCheckIntervalMs = 300000;

// One scheduled update of one disk: the five columns of the schedule list.
struct TScheduleEntry {
  std::string Index;     // IndexName of the disk (Windows-1250)
  std::string Schedule;  // period caption + "; " + time text + "; " + day text (Windows-1250)
  std::string Next;      // the next due time in the user's date-time format
  std::string Last;      // the last run in the user's format, "-" before the first
  // The disk's IndexFilePath + "*" + period + "*" + day + "*" + time text + "*".
  std::string IndexFileName;

  // The part of IndexFileName before the first '*': the disk's header path.
  std::string IndexPath() const;
  // The period (1, 7 or 31), day and time text after the path; false when they are damaged.
  bool Timing(int& period, int& day, std::string& time_text) const;

  friend bool operator==(const TScheduleEntry&, const TScheduleEntry&) = default;
};

// The stored text of an entry: the five columns, each followed by "|", in UTF-8.
std::string EncodeScheduleEntry(const TScheduleEntry& entry);
// Reads a stored text; false for a text without its five fields.
bool DecodeScheduleEntry(std::string_view text, TScheduleEntry& entry);

// The entries of the settings store, in list order: SCHEDULE_0, 1, ... up to the first empty
// value, at most kMaxScheduleEntries; a value that is no entry is skipped.
std::vector<TScheduleEntry> LoadSchedule();
// Writes the list to the store: the empty text into SCHEDULE_0 ... SCHEDULE_<count> and into
// every later value still holding text, then each entry into its place, in one write of the
// store. Nothing in read-only mode (returns
// false), and false when the store cannot be written.
bool SaveSchedule(const std::vector<TScheduleEntry>& entries, bool read_only);

// Reads a time of day "h:n" or "h:n:s" (':' or '.' between the numbers); false when it is no
// valid time.
bool ParseTimeText(std::string_view text, int& hour, int& minute, int& second);
// The next due time after `now`: today at the time, or tomorrow when that moment is not later
// than now (a time text that is no time gives now + one day); for weekly entries then the
// first day from there whose weekday (1 = Sunday ... 7 = Saturday) is `day`, for monthly
// entries the first day whose day of the month is `day` (a day a month lacks falls in the
// next month that has it).
TDateTime NextDueTime(const TDateTime& now, std::string_view time_text, int period, int day);
// Calendar arithmetic on local date-times: `days` whole days later; day of the week with
// 1 = Sunday ... 7 = Saturday.
TDateTime AddDays(const TDateTime& value, int days);
int DayOfWeek(const TDateTime& value);

// A date-time as the entries store it: in the user's format when that reads back to the same
// value, otherwise as "dd.mm.yyyy hh:nn:ss", which always reads back.
std::string ScheduleTimeText(const TDateTime& value, const TDateFormat& format);

// Whether a disk can be scheduled: its medium is a fixed or network disk.
bool IsSchedulable(const TIndexInfo& disk);

// Translates an English caption; an empty function keeps English.
using TScheduleTranslator = std::function<std::string(const std::string&)>;

// The entries "Add" makes for one disk: one for a daily period (day 1), one per day of `days`
// in increasing order for a weekly (1 = Sunday ... 7) or monthly (1 ... 31) period; none for
// a weekly or monthly period without days. Days out of range are left out. Next is the next
// due time after `now`, Last is "-".
std::vector<TScheduleEntry> MakeScheduleEntries(const TIndexInfo& disk, int period,
                                                const std::vector<int>& days,
                                                const std::string& time_text, const TDateTime& now,
                                                const TDateFormat& format,
                                                const TScheduleTranslator& tr = {});

// Removes the entries whose disk no longer exists: an entry stays when a disk of `disks` has
// its Index as IndexName and its path as IndexFilePath (both compared ignoring case), or when
// its index folder lies in none of the catalogue folders `disks` was loaded from (a disk of
// another program home is not ours to judge). Returns the number removed.
int DropVanishedEntries(std::vector<TScheduleEntry>& entries, const DiskList& disks);

// DropVanishedEntries on the stored schedule of catalogue folder `catalogue_folder` (whose
// disks, with those of the additional folders, `disks` holds), saved when an entry was
// dropped: the catalogue window runs it after every refresh and delete. Nothing happens in
// read-only mode or while a check holds the schedule lock (the check's update may have made
// a disk's new folder that `disks` does not know yet). Returns the number removed.
int DropVanishedFromSchedule(const std::string& catalogue_folder, const DiskList& disks,
                             bool read_only);

// After an update moved a disk from `old_path` to `new_path` (header paths): every entry of
// that disk (same Index, same path) takes the new path; the timing fields stay. Returns the
// number of entries changed.
int MoveScheduleEntries(std::vector<TScheduleEntry>& entries, const std::string& index_name,
                        const std::string& old_path, const std::string& new_path);
// The same on the stored schedule, for an update made outside the scheduler (the command
// line's update, the catalogue window): the entries follow the disk to its new folder.
void FollowDiskInSchedule(const std::string& index_name, const std::string& old_path,
                          const std::string& new_path, bool read_only);

// What CheckSchedule needs from its caller.
struct TScheduleCheck {
  std::string CatalogueFolder;            // the program's INDEX/ folder
  std::vector<std::string> ExtraFolders;  // the additional index folders (DIRS_ settings)
  bool ReadOnly = false;                  // nothing is run or saved in read-only mode
  TDateTime Now;                          // the time of the check (local)
  TDateFormat Format;                     // the user's date and time format
  // Re-indexes one disk silently and returns its new index folder (with '/'); sets `stopped`
  // when the user stopped the run. Throws FileError when the run fails.
  std::function<std::string(const TIndexInfo& disk, bool& stopped)> Update;
  // Whether the disk's medium can be reached now; by default whether its root is a folder.
  std::function<bool(const TIndexInfo& disk)> MediumPresent;
};

// What a check did.
struct TScheduleReport {
  std::vector<std::string> Updated;  // IndexName of each disk updated, in order
  std::vector<std::string> Waiting;  // disks due whose medium was absent: their entries wait
  std::vector<std::string> Failed;   // "name: reason" of updates that failed
  int Dropped = 0;                   // entries removed because their disk vanished
  int Repaired = 0;                  // entries whose unreadable Next was computed afresh
  bool Stopped = false;              // the user stopped a run: later entries were not checked
  bool Busy = false;                 // another check holds the schedule: nothing was done
  bool ReadOnly = false;             // read-only mode: nothing was done
};

// Runs the due entries once, holding the schedule lock (a lock on the catalogue folder) so
// that two checks, in two processes or two windows, never run at once. Drops vanished entries
// first. For each entry, in list order, whose Next is earlier than now: finds its disk (name
// and path exactly); when its medium is absent the entry waits as it is (its disk is not
// touched, the next check tries again); otherwise updates the disk, sets the entry's Last to
// now and Next to the next due time, makes every entry of that disk follow it to its new
// index folder, and saves the schedule. A failed update is reported and its entry moves on
// as after a run. An entry whose Next cannot be read gets a fresh Next (not run now).
TScheduleReport CheckSchedule(const TScheduleCheck& check);

}  // namespace varnolis
