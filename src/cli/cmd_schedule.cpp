// schedule list|run|add|delete: the scheduled updates of the settings store, shared with the
// schedule window. `schedule run` runs the due entries once and exits, for a systemd timer
// or cron.
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "cli/run_progress.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/TextCodec.h"
#include "schedule/u_Schedule.h"
#include "storage/u_CodePage.h"

namespace varnolis::cli {

namespace {

// Thrown as the whole message when the action or its operands do not fit any form.
constexpr const char* kUsage =
    "usage: varnolis-cli schedule list | run | add DISK... --period daily|weekly|monthly "
    "[--day D]... [--time HH:MM] | delete N|all";

// Entries are numbered from 0 in the order LoadSchedule returns them, and that number is the N
// that delete takes.
int List(Context& context) {
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  const std::vector<TScheduleEntry> entries = LoadSchedule();
  for (size_t n = 0; n < entries.size(); ++n) {
    const TScheduleEntry& e = entries[n];
    // Each field goes through ForPerson. The index folder is first converted from UTF-8 with
    // Utf8To1250, while the other fields are passed as stored.
    const std::string line = std::to_string(n) + '\t' + ForPerson(e.Index) + '\t' +
                             ForPerson(e.Schedule) + '\t' + ForPerson(e.Next) + '\t' +
                             ForPerson(e.Last) + '\t' +
                             ForPerson(platform::Utf8To1250(FolderOf(e.IndexPath()))) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

// Builds a TScheduleCheck from the writable home and the opened catalogue, and gives CheckSchedule
// an Update callback that re-indexes one disk and returns the new index folder. It then reports
// the Updated, Waiting and Failed lists.
int Run(Context& context) {
  const Home home = OpenWritableHome(context.home);
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  TScheduleCheck check;
  check.CatalogueFolder = home.catalogue;
  check.ExtraFolders = catalogue.extra;
  check.ReadOnly = catalogue.read_only;
  check.Now = TDateTime::Now();
  check.Format = TDateFormat::FromSystem();
  // Captures home by reference, which holds because the callback is only used inside CheckSchedule
  // below. Each call creates its own TIndexerCreator, so no indexer state passes from one disk to
  // the next.
  check.Update = [&home](const TIndexInfo& disk, bool& stopped) {
    TIndexerCreator driver;
    const std::string folder = UpdateDisk(driver, disk, home.home, home.temp);
    // Set only for a stop request with an empty reason; a stop that carries a reason leaves
    // stopped false.
    stopped = driver.StopRequested() && driver.StopReason().empty();
    return folder;
  };
  const TScheduleReport report = CheckSchedule(check);
  // A busy check is noted on stderr but exits with status 0, so a timer firing while another check
  // is at work does not record a failure.
  if (report.Busy) {
    std::fprintf(stderr, "varnolis-cli: another schedule check is at work in %s; nothing done\n",
                 home.home.c_str());
    return kExitOk;
  }
  // Results go to stdout as tab-separated lines, while failures go to stderr.
  for (const std::string& name : report.Updated)
    std::printf("updated\t%s\n", ForPerson(name).c_str());
  for (const std::string& name : report.Waiting)
    std::printf("waiting\t%s\t(its medium is absent; the entry stays due)\n",
                ForPerson(name).c_str());
  for (const std::string& failure : report.Failed)
    std::fprintf(stderr, "varnolis-cli: %s\n", ForPerson(failure).c_str());
  // One failed disk makes the exit status a failure, even when other disks were updated.
  return report.Failed.empty() ? kExitOk : kExitFailure;
}

// A day of --day: a number, or for weekly entries a weekday's name (its first three letters
// are enough).
int DayOption(const std::string& text, int period) {
  // Index 0 is Sunday, so d + 1 gives 1 = Sunday through 7 = Saturday, the same numbers the
  // numeric form accepts.
  static const char* const kDays[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                       "thursday", "friday", "saturday"};
  // Names are tried only for weekly entries of at least three characters, as a lowercase prefix of
  // a full name. For example, "Thu" becomes "thu", matches "thursday" at index 4 and returns 5.
  // Three-letter prefixes are distinct across the seven names. A text that is not a prefix, such
  // as "mondays", falls through to the numeric parse and is refused there.
  if (period == kScheduleWeekly && text.size() >= 3) {
    const std::string lower = LowerText1250(text);
    for (int d = 0; d < 7; ++d)
      if (std::string(kDays[d]).rfind(lower, 0) == 0) return d + 1;
  }
  // Daily periods also get 31 here, and Add then rejects any --day given with daily.
  const int last = period == kScheduleWeekly ? 7 : 31;
  int value = 0;
  for (char c : text) {
    // Refusing once value passes 100 stops the accumulation long before int overflow. For example,
    // "1234" reaches 123 after three digits and throws on the fourth. Leading zeros pass, so
    // "0005" gives 5.
    if (c < '0' || c > '9' || value > 100)
      throw UsageError{"--day takes 1 to " + std::to_string(last) + ", not " + text};
    value = value * 10 + (c - '0');
  }
  // Empty text leaves value at 0 and is caught here, as are "0" and, for monthly, "32".
  if (text.empty() || value < 1 || value > last)
    throw UsageError{"--day takes 1 to " + std::to_string(last) + ", not " + text};
  return value;
}

// Parses and validates every option, resolves and checks every disk, appends the new entries to
// the loaded schedule, saves it, then prints the whole list.
int Add(Context& context, const std::vector<std::string>& args) {
  const ParsedArguments parsed =
      ParseArguments("schedule add", args, {{"--period", true}, {"--day", true}, {"--time", true}});
  if (parsed.operands.empty() || !parsed.Has("--period")) throw UsageError{kUsage};
  int period = 0;
  // Used when --time is absent.
  std::string time_text = "22:00";
  std::vector<std::string> day_texts;
  // Options come in command-line order. A repeated --period or --time keeps its last value. --day
  // texts are only collected here, because DayOption needs the period, which may appear after
  // them.
  for (const auto& [name, value] : parsed.options) {
    if (name == "--period") {
      if (value == "daily")
        period = kScheduleDaily;
      else if (value == "weekly")
        period = kScheduleWeekly;
      else if (value == "monthly")
        period = kScheduleMonthly;
      else
        throw UsageError{"--period takes daily, weekly or monthly, not " + value};
    }
    if (name == "--day") day_texts.push_back(value);
    if (name == "--time") time_text = value;
  }
  // Parsing only validates the text. The entries are built from time_text itself.
  int h = 0, m = 0, s = 0;
  if (!ParseTimeText(time_text, h, m, s))
    throw UsageError{"--time takes a time of day such as 22:00, not " + time_text};
  std::vector<int> days;
  for (const std::string& text : day_texts) days.push_back(DayOption(text, period));
  if (period == kScheduleDaily && !days.empty())
    throw UsageError{"--day goes with --period weekly or monthly"};
  if (period != kScheduleDaily && days.empty())
    throw UsageError{"--period weekly and monthly need at least one --day"};

  // The writable home is opened and every DISK is resolved and checked before anything is saved,
  // so one bad disk leaves the schedule unchanged.
  const Home home = OpenWritableHome(context.home);
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  std::vector<TIndexInfo> disks;
  for (const std::string& operand : parsed.operands) {
    const TIndexInfo& disk = catalogue.disks.At(ResolveDisk(catalogue, operand));
    if (!IsSchedulable(disk))
      throw UsageError{"disk " + operand + " is a " + ForPerson(disk.MediumType) +
                       "; only fixed and network disks can be scheduled"};
    disks.push_back(disk);
  }
  std::vector<TScheduleEntry> entries = LoadSchedule();
  const TDateFormat format = TDateFormat::FromSystem();
  // MakeScheduleEntries can yield several entries for a disk, one per --day according to the help.
  // Every disk is given the same period, days, time and format.
  for (const TIndexInfo& disk : disks)
    for (TScheduleEntry& entry :
         MakeScheduleEntries(disk, period, days, time_text, TDateTime::Now(), format))
      entries.push_back(std::move(entry));
  // The limit applies to the total, existing entries included. When it is exceeded, nothing is
  // saved.
  if (entries.size() > static_cast<size_t>(kMaxScheduleEntries))
    throw UsageError{"the schedule holds at most " + std::to_string(kMaxScheduleEntries) +
                     " entries"};
  if (!SaveSchedule(entries, false)) {
    std::fprintf(stderr, "varnolis-cli: cannot write the settings store\n");
    return kExitFailure;
  }
  // Listing after the save shows the numbers the new entries received.
  return List(context);
}

int Delete(Context& context, const std::string& which) {
  // The result is not kept. The call is made for what it checks on the home before the schedule is
  // changed.
  OpenWritableHome(context.home);
  std::vector<TScheduleEntry> entries = LoadSchedule();
  if (which == "all") {
    entries.clear();
  } else {
    size_t n = 0;
    for (char c : which) {
      // As in DayOption, the guard stops accumulation before overflow. For example, "12345"
      // reaches 1234 after four digits and throws on the fifth.
      if (c < '0' || c > '9' || n > 1000)
        throw UsageError{"no schedule entry " + which + " (see schedule list)"};
      n = n * 10 + static_cast<size_t>(c - '0');
    }
    // Catches the empty text (n stays 0) and any number at or past the entry count, since list
    // numbers from 0.
    if (which.empty() || n >= entries.size())
      throw UsageError{"no schedule entry " + which + " (see schedule list)"};
    // Later entries move down by one, so their list numbers change after a delete.
    entries.erase(entries.begin() + static_cast<long>(n));
  }
  if (!SaveSchedule(entries, false)) {
    std::fprintf(stderr, "varnolis-cli: cannot write the settings store\n");
    return kExitFailure;
  }
  return List(context);
}

// The first argument picks the action, and the remaining arguments go to it.
int RunSchedule(Context& context, const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{kUsage};
  const std::string& action = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (action == "list") {
    // Asking for zero to zero operands only rejects extra arguments.
    Operands("schedule list", rest, 0, 0, "list");
    return List(context);
  }
  if (action == "run") {
    Operands("schedule run", rest, 0, 0, "run");
    return Run(context);
  }
  if (action == "add") return Add(context, rest);
  // Delete takes exactly one operand, either a number or "all".
  if (action == "delete")
    return Delete(context, Operands("schedule delete", rest, 1, 1, "delete N|all")[0]);
  throw UsageError{kUsage};
}

}  // namespace

// The help text here describes list columns and run behaviour that List and Run produce above.
VARNOLIS_CLI_COMMAND(
    {"schedule", "list | run | add DISK... --period P [--day D]... [--time HH:MM] | delete N|all",
     "the scheduled updates of disks: list them, run the due ones, add or delete entries",
     "  list       one line per entry, tab-separated: number, disk, schedule, next due\n"
     "             time, last run (- before the first), index folder\n"
     "  run        update every disk whose entry is due, once, and exit (for a systemd\n"
     "             timer or cron); an entry whose disk's medium is absent stays due;\n"
     "             a second run while one is at work does nothing\n"
     "  add        add entries for the disks named (fixed and network disks only):\n"
     "    --period daily|weekly|monthly\n"
     "    --day D    weekly: a weekday (monday or mon, or 1 = Sunday ... 7 = Saturday);\n"
     "               monthly: a day of the month 1 to 31; one entry per --day\n"
     "    --time HH:MM  the time of day (default 22:00)\n"
     "  delete N   delete entry N of list; delete all: every entry\n"
     "The schedule window shows and changes the same entries.\n"
     "\n"
     "examples:\n"
     "  varnolis-cli schedule add Music --period weekly --day mon --day thu --time 21:30\n"
     "  varnolis-cli schedule list\n"
     "  varnolis-cli schedule run\n",
     &RunSchedule});

}  // namespace varnolis::cli
