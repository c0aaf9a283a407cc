/*
 * Turns command-line parameters into one search and runs it without a window. IsCommandLineSearch
 * decides whether the parameters belong to this mode. ParseCommandLineSearch fills a
 * TCommandLineSearch and keeps only the first bad parameter. RunCommandLineSearch refuses a parsed
 * search that holds an error, builds the output name with CommandLineOutputPath, loads the
 * catalogued disks and searches every one of them. When that finds nothing it retries once with
 * total search, then exports the result grid under a header and optionally opens the file.
 */
#include "jobs/u_CommandLineSearch.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "catalogue/u_DirectoryTree.h"
#include "catalogue/u_DiskList.h"
#include "export/u_exp.h"
#include "platform/ProgramHome.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"
#include "search/u_DiskSelection.h"
#include "search/u_SearchRun.h"

namespace varnolis {

namespace {

// Upper-cases byte by byte; the cast through unsigned char keeps bytes above 127 from reaching
// toupper as negative values.
std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Succeeds only when, after trimming blanks and one leading '+', from_chars consumes every
// remaining character. For example " +42 " gives 42, while "", "  ", "12x" and a value beyond
// int64 range all fail.
bool ParseInt(const std::string& text, int64_t& value) {
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  if (b < e && *b == '+') ++b;
  auto [ptr, ec] = std::from_chars(b, e, value);
  return ec == std::errc() && ptr == e && b != e;
}

}  // namespace

// Window switches match in any case, so "-min" also keeps the window; the scan stops at "--", so
// "-- -M" still asks for the command-line search.
bool IsCommandLineSearch(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  for (const std::string& a : args) {
    if (a == "--") break;
    const std::string u = UpperAscii(a);
    if (u == "-M" || u == "-MIN" || u == "-MINIMIZED" || u == "-SW" || u == "-SEARCHWINDOW")
      return false;
  }
  return true;
}

TCommandLineSearch ParseCommandLineSearch(const std::vector<std::string>& args) {
  TCommandLineSearch s;
  // Only the first failure is kept, so the message the user sees names the earliest bad parameter;
  // parsing continues after it.
  auto fail = [&s](std::string message) {
    if (s.Error.empty()) s.Error = std::move(message);
  };
  bool words_only = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and every word after "--" join the query with a leading blank, so "a", "b"
    // becomes " a b".
    if (words_only || a.size() < 2 || a[0] != '-') {
      s.Query += " " + a;
      continue;
    }
    if (a == "--") {
      words_only = true;
      continue;
    }
    const std::string name = UpperAscii(a);
    const bool takes_value = name == "-O" || name == "-OUTPUT" || name == "-LL" ||
                             name == "-LINELIMIT" || name == "-F" || name == "-FORMAT" ||
                             name == "-S" || name == "-SEPARATOR" || name == "-SS" ||
                             name == "-SOURCE";
    // A value switch in last place records the error and consumes nothing, and the loop then ends.
    if (takes_value && i + 1 >= args.size()) {
      fail(a + " needs a value");
      continue;
    }
    if (name == "-O" || name == "-OUTPUT") {
      s.Output = args[++i];
      if (s.Output.empty()) fail(a + " needs a file name");
    } else if (name == "-LL" || name == "-LINELIMIT") {
      // The digit-only test rejects "-5" and "+5" before ParseInt sees them. A valid number is
      // clamped, so 3 becomes 10 and 999999 becomes 500000, while a value too large for int64
      // fails ParseInt and is reported.
      const std::string& value = args[++i];
      int64_t v = 0;
      if (value.find_first_not_of("0123456789") == std::string::npos && ParseInt(value, v))
        s.Limit = static_cast<int32_t>(std::clamp<int64_t>(v, 10, 500000));
      else
        fail(a + " takes a whole number, not \"" + value + "\"");
    } else if (name == "-F" || name == "-FORMAT") {
      // Stored upper-cased, so "htm" becomes "HTM", which later picks the HTML exporter but still
      // serves as the file extension.
      const std::string f = UpperAscii(args[++i]);
      if (f == "TXT" || f == "XLS" || f == "HTM" || f == "HTML")
        s.Format = f;
      else
        fail(a + " takes HTML, HTM, TXT or XLS, not \"" + args[i] + "\"");
    } else if (name == "-S" || name == "-SEPARATOR") {
      s.HasSeparator = true;
      s.Separator = args[++i];
    } else if (name == "-SS" || name == "-SOURCE") {
      // The three flags are all replaced, so "-SS F" switches off directories and contents;
      // repeated letters such as "FF" are accepted.
      const std::string letters = UpperAscii(args[++i]);
      if (letters.empty() || letters.find_first_not_of("DFC") != std::string::npos)
        fail(a + " takes the letters D, F and C, not \"" + args[i] + "\"");
      s.SearchDirectories = letters.find('D') != std::string::npos;
      s.SearchNames = letters.find('F') != std::string::npos;
      s.SearchContent = letters.find('C') != std::string::npos;
    } else if (name == "-T" || name == "-TOTAL") {
      s.TotalSearch = true;
    } else if (name == "-CS" || name == "-CASESENSITIVE") {
      s.CaseSensitive = true;
    } else if (name == "-W" || name == "-WORD") {
      s.WholeWords = true;
    } else if (name == "-R" || name == "-RUN") {
      s.Run = true;
    } else {
      fail("unknown switch " + a +
           " (see varnolis --help; a word that begins with - goes after --)");
    }
  }
  // An empty query, or one made only of blanks, is an error unless an earlier error is already
  // kept.
  if (s.Error.empty() && s.Query.find_first_not_of(' ') == std::string::npos)
    s.Error = "no search words (see varnolis --help)";
  return s;
}

// With Output "out" and Format "HTML" the name becomes "out.HTML", made absolute from the current
// folder; "res.txt" keeps its own extension whatever -F says. When absolute() fails, the relative
// path is normalized instead.
std::string CommandLineOutputPath(const TCommandLineSearch& search) {
  std::filesystem::path path(search.Output);
  if (!path.has_extension()) path += "." + search.Format;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal().string();
}

int RunCommandLineSearch(const TCommandLineSearch& search, const std::string& home,
                         std::string& error, std::string& output_path, std::string* note) {
  // A parse error ends the run with code 2 before any file or catalogue is touched.
  if (!search.Error.empty()) {
    error = search.Error;
    return 2;
  }
  output_path = CommandLineOutputPath(search);
  const std::filesystem::path parent = std::filesystem::path(output_path).parent_path();
  std::error_code ec;
  // When is_directory cannot check the folder it returns false, so a folder that cannot be checked
  // is also reported as missing.
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
    error = "the folder of the output file does not exist: " + parent.string();
    return 2;
  }
  const std::string catalogue = platform::CatalogueFolderPath(home);
  const std::vector<std::string> extra = StoredExtraCatalogueFolders();
  DiskList disks;
  // The mounted volumes let exported lists name where a removable disk can be found now.
  const VolumeSource volumes = PlatformVolumeSource();
  disks.Load(catalogue, extra, &volumes);
  // The note starts either empty or with the no-disks message; the cut-list note below only fills
  // it when it is still empty, so the no-disks message wins.
  if (note) *note = disks.Size() == 0 ? "no disks catalogued in " + home : std::string();
  TDiskSelection selection;  // every disk

  TSearchOptions options;
  options.Query = platform::Utf8To1250(search.Query);
  options.CaseSensitive = search.CaseSensitive;
  options.WholeWords = search.WholeWords;
  options.TotalSearch = search.TotalSearch;
  options.SearchNames = search.SearchNames;
  options.SearchContent = search.SearchContent;
  options.SearchDirectories = search.SearchDirectories;
  options.Limit = search.Limit;
  // Content-first is on unless the stored setting is exactly "0".
  options.ContentFirst = platform::ReadSetting("FILE_CONTENT_FIRST", "1") != "0";
  // With nothing ticked the window ticks file names and contents again.
  if (!options.SearchNames && !options.SearchContent && !options.SearchDirectories)
    options.SearchNames = options.SearchContent = true;

  TSearchDisks searched;
  searched.CatalogueFolder = catalogue;
  searched.ExtraCatalogueFolders = extra;
  searched.Disks = &disks;
  searched.Selection = &selection;
  TSearchRequest request = MakeSearchRequest(options, searched);
  // The sink gathers the result grid and the search report; the grid's first row is not a result,
  // as the item counts below use RowCount() - 1.
  TSearchGridSink sink(options.ContentFirst);
  RunSearch(request, sink);
  // A row count of 1 or less means no hits. Grid and report are reset before the retry so its
  // results do not mix with the first run's.
  if (sink.Grid.Data.RowCount() <= 1 && !options.TotalSearch) {
    options.TotalSearch = true;  // the silent retry of the windowless mode
    request = MakeSearchRequest(options, searched);
    sink.Grid = TSearchGrid();
    sink.Report = TSearchReport();
    RunSearch(request, sink);
  }
  const TSearchGrid& result_grid = sink.Grid;

  const TDateFormat dates = TDateFormat::FromSystem();
  std::string now = dates.FormatDateTime(TDateTime::Now());
  // When the system format yields a date without a time, a zero time is appended so the header
  // always carries both.
  if (now.find(' ') == std::string::npos) now += " 00:00:00";
  const std::string header = BuildExportHeader(
      options.Query, result_grid.Data.RowCount() - 1, selection.SelectedDiskCount(disks),
      options.SearchNames, options.SearchContent, options.SearchDirectories, now);
  TExportOptions export_options;
  export_options.FileName = output_path;
  // A separator given with -S overrides the stored setting even when it is empty.
  export_options.Separator = ExportSeparator(
      search.HasSeparator ? search.Separator : platform::ReadSetting("EXPORT_SEPARATOR"));
  // The exporter hands each path to the disk list, which can name where a removable disk is
  // mounted now.
  export_options.MapDrive = [&disks](const std::string& path) { return disks.MapVolume(path); };
  const std::string email_separator = platform::ReadSetting("EXPORT_SEPARATOR_EMAIL");
  const TExportGrid grid = SearchExportGrid(
      result_grid, [&](int row) { return RowEmails(result_grid, row, disks, email_separator); });
  try {
    // HTM and HTML share the HTML exporter; only the file name keeps the HTM extension.
    ExportGrid(search.Format == "HTM" ? "HTML" : search.Format, grid, header, export_options);
  } catch (const std::exception& e) {
    error = e.what();
    return 1;
  }
  if (note && note->empty())
    *note = CutListNote(request, sink.Report, result_grid.Data.RowCount() - 1);
  if (search.Run) {
    // The file is opened only after the export succeeded.
    platform::OpenWithDesktop(output_path);
  }
  return 0;
}

}  // namespace varnolis
