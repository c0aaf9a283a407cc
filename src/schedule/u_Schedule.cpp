/*
 * Stores, decodes and runs the scheduled re-index entries. Each entry lives as UTF-8 text in a
 * settings value SCHEDULE_n; LoadSchedule decodes the values into Windows-1250 fields, and
 * SaveSchedule writes the whole list back in one settings batch. IndexFileName packs the header
 * path and the timing fields, separated by '*', and IndexPath and Timing take them apart.
 * CheckSchedule takes the catalogue folder lock and drops vanished entries. For each due entry it
 * then calls the caller's Update, sets Last and Next, makes that disk's entries follow its new
 * folder, and saves. Due times come from a days-since-1970 civil calendar, so they move by whole
 * calendar days.
 */
#include "schedule/u_Schedule.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/CatalogPath.h"
#include "platform/IndexFolderLock.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

// Indexed by weekday minus one (1 = Sunday), so index 0 is Sunday; MakeScheduleEntries passes
// these English captions through the translator.
constexpr const char* kWeekdayCaptions[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts January and February as months of the previous year, so a leap day falls at the end of
  // the shifted year. Trace of 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
  // and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Rounds the era down for negative years too, which integer division alone would round toward
  // zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the shifted year counted from March 1: March gives 0, January (m + 9 = 10) gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: day count since 1970-01-01 back to year, month and day.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Corrects for the leap days at the 4-, 100- and 400-year points inside the era before dividing
  // by 365.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Shifted month 0..11 (March first) back to 1..12; January and February then belong to the
  // following civil year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// An empty translator leaves the English text unchanged.
std::string Translated(const TScheduleTranslator& tr, const std::string& text) {
  return tr ? tr(text) : text;
}

// Both sides go through LowerText1250, so case differences of Windows-1250 letters, not only
// ASCII, are ignored.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return LowerText1250(a) == LowerText1250(b);
}

// True whenever stat succeeds, whatever kind of file the path names.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Without a '*', find gives npos and the whole string is the path.
std::string TScheduleEntry::IndexPath() const {
  return IndexFileName.substr(0, IndexFileName.find('*'));
}

// Expects "path*period*day*time*". Example: "/x/INDEX.IDX*7*2*22:00*" gives period 7, day 2 and
// time "22:00". Each of the three fields must end with '*', text after the fourth '*' is ignored,
// and the time text is not checked here.
bool TScheduleEntry::Timing(int& period, int& day, std::string& time_text) const {
  std::vector<std::string> fields;
  size_t start = IndexFileName.find('*');
  if (start == std::string::npos) return false;
  ++start;
  while (fields.size() < 3) {
    const size_t end = IndexFileName.find('*', start);
    if (end == std::string::npos) return false;
    fields.push_back(IndexFileName.substr(start, end - start));
    start = end + 1;
  }
  // At most three digits, so the value cannot overflow; signs and blanks are rejected.
  auto number = [](const std::string& text, int& out) {
    if (text.empty() || text.size() > 3) return false;
    out = 0;
    for (char c : text) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  if (!number(fields[0], period) || !number(fields[1], day)) return false;
  time_text = fields[2];
  // A daily entry's day is not checked.
  if (period == kScheduleDaily) return true;
  if (period == kScheduleWeekly) return day >= 1 && day <= 7;
  if (period == kScheduleMonthly) return day >= 1 && day <= 31;
  return false;
}

std::string EncodeScheduleEntry(const TScheduleEntry& entry) {
  // The store holds UTF-8; the path of IndexFileName is a Linux path already.
  return platform::Cp1250ToUtf8(entry.Index) + "|" + platform::Cp1250ToUtf8(entry.Schedule) + "|" +
         entry.Next + "|" + entry.Last + "|" + entry.IndexFileName + "|";
}

// Example: "D|S|N|L|/a|b/INDEX.IDX*1*1*22:00*|" gives the fifth field "/a|b/INDEX.IDX*1*1*22:00*",
// keeping its inner '|'.
bool DecodeScheduleEntry(std::string_view text, TScheduleEntry& entry) {
  std::vector<std::string> fields;
  size_t start = 0;
  // The last field (the header path and timing) may itself hold a '|' in a folder name: the
  // first four fields end at the first four '|', the fifth at the last one.
  for (int i = 0; i < 4; ++i) {
    const size_t end = text.find('|', start);
    if (end == std::string_view::npos) return false;
    fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The text must end with '|'. If it ends right after the fourth '|' it is rejected, but
  // "a|b|c|d||" yields an empty fifth field.
  if (text.size() <= start || text.back() != '|') return false;
  fields.emplace_back(text.substr(start, text.size() - 1 - start));
  // Index and Schedule go back to Windows-1250; the other fields are kept as stored.
  entry.Index = platform::Utf8To1250(fields[0]);
  entry.Schedule = platform::Utf8To1250(fields[1]);
  entry.Next = fields[2];
  entry.Last = fields[3];
  entry.IndexFileName = fields[4];
  return true;
}

std::vector<TScheduleEntry> LoadSchedule() {
  std::vector<TScheduleEntry> entries;
  for (int n = 0; n < kMaxScheduleEntries; ++n) {
    const std::string text = platform::ReadSetting("SCHEDULE_" + std::to_string(n), "");
    // The first empty value ends the list, so a gap hides every later value; SaveSchedule relies
    // on this.
    if (text.empty()) break;
    // A value that is no entry (edited by hand, say) is left out; the entries after it stay.
    TScheduleEntry entry;
    if (DecodeScheduleEntry(text, entry)) entries.push_back(std::move(entry));
  }
  return entries;
}

bool SaveSchedule(const std::vector<TScheduleEntry>& entries, bool read_only) {
  if (read_only) return false;
  platform::SettingsBatch batch;
  const size_t count = std::min<size_t>(entries.size(), kMaxScheduleEntries);
  bool ok = true;
  // Empties SCHEDULE_0 through SCHEDULE_count, so the value right after the last entry is empty
  // and ends loading.
  for (size_t n = 0; n <= count && n < kMaxScheduleEntries; ++n)
    ok = platform::WriteSetting("SCHEDULE_" + std::to_string(n), "") && ok;
  // Entries of a longer list stored before are emptied as well, so that a damaged value at
  // the end of the list (which loading skips) never brings them back.
  for (size_t n = count + 1; n < kMaxScheduleEntries; ++n) {
    const std::string key = "SCHEDULE_" + std::to_string(n);
    // Reads first so that values already empty are not written again.
    if (!platform::ReadSetting(key, "").empty()) ok = platform::WriteSetting(key, "") && ok;
  }
  // The entries are written after the clearing, inside the same batch, so they replace the empty
  // texts.
  for (size_t n = 0; n < count; ++n)
    ok = platform::WriteSetting("SCHEDULE_" + std::to_string(n), EncodeScheduleEntry(entries[n])) &&
         ok;
  // `ok` is placed second in each conjunction so that every write is tried even after one fails.
  return batch.Commit() && ok;
}

// Blanks around the text are trimmed. "7:5" gives 7, 5, 0; "22:00:00:00" fails at the fourth
// number, and "22:" fails on its trailing separator. Seconds default to 0.
bool ParseTimeText(std::string_view text, int& hour, int& minute, int& second) {
  int values[3] = {0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  while (i < end) {
    if (count == 3) return false;
    int digits = 0;
    int value = 0;
    while (i < end && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 3) {
      value = value * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0 || digits > 2) return false;
    values[count++] = value;
    if (i == end) break;
    if (text[i] != ':' && text[i] != '.') return false;
    ++i;
    if (i == end) return false;
  }
  if (count < 2) return false;
  hour = values[0];
  minute = values[1];
  second = values[2];
  return TDateTime::IsValidTime(hour, minute, second);
}

// Only the date moves; the hour, minute and second are copied from `value`.
TDateTime AddDays(const TDateTime& value, int days) {
  TDateTime out = value;
  CivilFromDays(DaysFromCivil(value.Year, value.Month, value.Day) + days, out.Year, out.Month,
                out.Day);
  return out;
}

int DayOfWeek(const TDateTime& value) {
  // 1970-01-01 was a Thursday (5 when Sunday is 1).
  const int64_t days = DaysFromCivil(value.Year, value.Month, value.Day);
  // The extra +7 keeps the remainder non-negative for dates before 1970. Example: days 0 gives (0
  // + 7 + 4) % 7 + 1 = 5, Thursday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

TDateTime NextDueTime(const TDateTime& now, std::string_view time_text, int period, int day) {
  int hour = 0, minute = 0, second = 0;
  TDateTime next;
  if (ParseTimeText(time_text, hour, minute, second)) {
    next = TDateTime{now.Year, now.Month, now.Day, hour, minute, second};
    // A time equal to now counts as passed and moves to tomorrow.
    if (!(now < next)) next = AddDays(next, 1);
  } else {
    // An unreadable time keeps now's time of day, one day later.
    next = AddDays(now, 1);
  }
  if (period == kScheduleWeekly && day >= 1 && day <= 7) {
    while (DayOfWeek(next) != day) next = AddDays(next, 1);
  } else if (period == kScheduleMonthly && day >= 1 && day <= 31) {
    // Every day of the month 1..31 comes within 62 days (July and August both have a 31st).
    for (int i = 0; i < 62 && next.Day != day; ++i) next = AddDays(next, 1);
  }
  return next;
}

// The text is kept only if parsing it gives the same value, so a later CheckSchedule can read Next
// back.
std::string ScheduleTimeText(const TDateTime& value, const TDateFormat& format) {
  const std::string text = format.FormatDateTime(value);
  TDateTime back;
  if (!text.empty() && format.ParseDateTime(text, back) && back == value) return text;
  return value.Format();
}

bool IsSchedulable(const TIndexInfo& disk) {
  return disk.MediumType == "Fixed Disk" || disk.MediumType == "Network Disk";
}

std::vector<TScheduleEntry> MakeScheduleEntries(const TIndexInfo& disk, int period,
                                                const std::vector<int>& days,
                                                const std::string& time_text, const TDateTime& now,
                                                const TDateFormat& format,
                                                const TScheduleTranslator& tr) {
  // A daily period always makes exactly one entry with day 1 and ignores `days`. An unknown period
  // gets last 0, so it makes no entries.
  std::vector<int> chosen;
  if (period == kScheduleDaily) {
    chosen = {1};
  } else {
    const int last = period == kScheduleWeekly ? 7 : period == kScheduleMonthly ? 31 : 0;
    for (int d : days)
      if (d >= 1 && d <= last) chosen.push_back(d);
    std::sort(chosen.begin(), chosen.end());
    // Duplicate days are removed after sorting, so each day makes one entry.
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  }
  const std::string caption = Translated(tr, period == kScheduleDaily    ? "Daily"
                                             : period == kScheduleWeekly ? "Weekly"
                                                                         : "Monthly");
  std::vector<TScheduleEntry> entries;
  for (int d : chosen) {
    TScheduleEntry entry;
    entry.Index = disk.IndexName;
    std::string day_text;
    if (period == kScheduleWeekly) day_text = Translated(tr, kWeekdayCaptions[d - 1]);
    if (period == kScheduleMonthly) day_text = Translated(tr, "day") + " " + std::to_string(d);
    entry.Schedule = caption + "; " + time_text + "; " + day_text;
    entry.Next = ScheduleTimeText(NextDueTime(now, time_text, period, d), format);
    entry.Last = "-";
    // The time text is stored as given; NextDueTime parses it again at every check.
    entry.IndexFileName = disk.IndexFilePath + "*" + std::to_string(period) + "*" +
                          std::to_string(d) + "*" + time_text + "*";
    entries.push_back(std::move(entry));
  }
  return entries;
}

int DropVanishedEntries(std::vector<TScheduleEntry>& entries, const DiskList& disks) {
  const size_t before = entries.size();
  std::erase_if(entries, [&disks](const TScheduleEntry& entry) {
    const std::string path = entry.IndexPath();
    for (size_t i = 0; i < disks.Size(); ++i) {
      const TIndexInfo& disk = disks.At(i);
      if (SameIgnoringCase(disk.IndexName, entry.Index) &&
          SameIgnoringCase(disk.IndexFilePath, path))
        return false;
    }
    // Only an entry of one of the loaded catalogue folders can be known to have vanished.
    std::string parent = FolderOf(path);  // the index folder, then its catalogue folder
    // For a folder ending in '/', such as ".../INDEX/DISK1/", removing that '/' and everything
    // after the previous '/' leaves ".../INDEX/". When no '/' remains, npos + 1 wraps to 0 and the
    // text is erased.
    if (!parent.empty()) parent.pop_back();
    parent.erase(parent.rfind('/') + 1);
    // An exact comparison, so a folder of `disks` must be spelled with the same case and trailing
    // '/'.
    for (const std::string& folder : disks.Folders())
      if (folder == parent) return true;
    return false;
  });
  return static_cast<int>(before - entries.size());
}

int DropVanishedFromSchedule(const std::string& catalogue_folder, const DiskList& disks,
                             bool read_only) {
  if (read_only) return 0;
  // The same lock CheckSchedule takes; when another holder has it, the store is left untouched.
  platform::IndexFolderLock lock(catalogue_folder);
  if (!lock.TryLock()) return 0;
  std::vector<TScheduleEntry> entries = LoadSchedule();
  const int dropped = DropVanishedEntries(entries, disks);
  // The result of the save is not checked.
  if (dropped > 0) SaveSchedule(entries, read_only);
  return dropped;
}

int MoveScheduleEntries(std::vector<TScheduleEntry>& entries, const std::string& index_name,
                        const std::string& old_path, const std::string& new_path) {
  int changed = 0;
  for (TScheduleEntry& entry : entries) {
    // Name and path are compared exactly, with case.
    if (entry.Index != index_name || entry.IndexPath() != old_path) continue;
    // Keeps the timing part, which starts at the '*' after the old path.
    entry.IndexFileName = new_path + entry.IndexFileName.substr(old_path.size());
    ++changed;
  }
  return changed;
}

void FollowDiskInSchedule(const std::string& index_name, const std::string& old_path,
                          const std::string& new_path, bool read_only) {
  if (read_only) return;
  // No lock is taken here, unlike DropVanishedFromSchedule.
  std::vector<TScheduleEntry> entries = LoadSchedule();
  if (MoveScheduleEntries(entries, index_name, old_path, new_path) > 0)
    SaveSchedule(entries, read_only);
}

TScheduleReport CheckSchedule(const TScheduleCheck& check) {
  TScheduleReport report;
  if (check.ReadOnly) {
    report.ReadOnly = true;
    return report;
  }
  // The schedule's own lock: a lock on the catalogue folder, which no index run takes.
  platform::IndexFolderLock lock(check.CatalogueFolder);
  if (!lock.TryLock()) {
    report.Busy = true;
    return report;
  }
  DiskList disks;
  disks.Load(check.CatalogueFolder, check.ExtraFolders);
  std::vector<TScheduleEntry> entries = LoadSchedule();
  report.Dropped = DropVanishedEntries(entries, disks);
  // Saved at once, before any run.
  if (report.Dropped > 0) SaveSchedule(entries, false);

  for (size_t i = 0; i < entries.size(); ++i) {
    int period = 0, day = 0;
    std::string time_text;
    // An entry with damaged timing is neither run nor repaired.
    if (!entries[i].Timing(period, day, time_text)) continue;  // nothing to compute it from
    TDateTime next;
    // A repaired entry is saved right away and is not run in this check.
    if (!check.Format.ParseDateTime(entries[i].Next, next)) {
      entries[i].Next =
          ScheduleTimeText(NextDueTime(check.Now, time_text, period, day), check.Format);
      ++report.Repaired;
      SaveSchedule(entries, false);
      continue;
    }
    // Due only when Next is strictly earlier than now.
    if (!(next < check.Now)) continue;
    const std::string old_path = entries[i].IndexPath();
    int found = -1;
    // Unlike DropVanishedEntries, this match is exact, so an entry differing only in case waits
    // unrun.
    for (size_t k = 0; k < disks.Size() && found < 0; ++k)
      if (disks.At(k).IndexName == entries[i].Index && disks.At(k).IndexFilePath == old_path)
        found = static_cast<int>(k);
    if (found < 0) continue;
    const TIndexInfo disk = disks.At(static_cast<size_t>(found));
    const bool present = check.MediumPresent
                             ? check.MediumPresent(disk)
                             : PathExists(platform::DecodeCatalogPath(disk.RootDir));
    if (!present) {
      report.Waiting.push_back(disk.IndexName);
      continue;
    }
    // The header paths that exist before the run, so that a folder made by the run can be
    // recognised afterwards.
    std::set<std::string> known;
    for (size_t k = 0; k < disks.Size(); ++k) known.insert(disks.At(k).IndexFilePath);
    bool stopped = false;
    std::string new_path;
    try {
      const std::string folder = check.Update(disk, stopped);
      // "/x/D2/" and "/x/D2" both give "/x/D2/INDEX.IDX".
      new_path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "INDEX.IDX";
      report.Updated.push_back(disk.IndexName);
    } catch (const std::exception& e) {
      report.Failed.push_back(disk.IndexName + ": " + e.what());
    }
    // Reloaded so that a folder the run made is visible.
    disks.Load(check.CatalogueFolder, check.ExtraFolders);
    if (new_path.empty() && disks.FindDiskByFolder(old_path) < 0) {
      // The run failed after its new folder was made: the old index made way for it.
      for (size_t k = 0; k < disks.Size(); ++k) {
        const TIndexInfo& candidate = disks.At(k);
        if (candidate.IndexName == disk.IndexName && candidate.RootDir == disk.RootDir &&
            !known.count(candidate.IndexFilePath))
          new_path = candidate.IndexFilePath;
      }
    }
    // Set whether the run succeeded or failed, so a failing disk is not retried until its next due
    // time.
    entries[i].Last = ScheduleTimeText(check.Now, check.Format);
    entries[i].Next =
        ScheduleTimeText(NextDueTime(check.Now, time_text, period, day), check.Format);
    if (!new_path.empty()) MoveScheduleEntries(entries, disk.IndexName, old_path, new_path);
    // Saved after each run, so stopping a later run leaves the earlier results stored.
    SaveSchedule(entries, false);
    // A stopped run ends the check after its entry is saved; the later entries stay unchecked.
    if (stopped) {
      report.Stopped = true;
      break;
    }
  }
  return report;
}

}  // namespace varnolis
