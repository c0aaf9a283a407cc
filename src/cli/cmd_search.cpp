// varnolis-cli search: the search window's search, printed as the text export of the result
// grid on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/u_DirectoryTree.h"
#include "cli/catalogue_cli.h"
#include "export/u_exp.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "search/u_SearchRun.h"
#include "storage/u_DateTime.h"

namespace varnolis::cli {

namespace {

const char kUsage[] = "[-T] [-CS] [-W] [-SS DFC] [-LL N] [--disk DISK]... WORDS...";

int RunSearchCommand(Context& context, const std::vector<std::string>& args) {
  TSearchOptions options;
  options.Limit = StoredResultLimit();
  std::vector<std::string> disk_names;
  std::string query;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "-T") {
      options.TotalSearch = true;
    } else if (a == "-CS") {
      options.CaseSensitive = true;
    } else if (a == "-W") {
      options.WholeWords = true;
    } else if (a == "-SS") {
      if (!has_value) throw UsageError{"-SS needs the sources (letters D, F, C)"};
      const std::string letters = args[++i];
      if (letters.empty() || letters.find_first_not_of("DFCdfc") != std::string::npos)
        throw UsageError{"-SS takes the letters D, F and C, not " + letters};
      options.SearchDirectories = letters.find_first_of("Dd") != std::string::npos;
      options.SearchNames = letters.find_first_of("Ff") != std::string::npos;
      options.SearchContent = letters.find_first_of("Cc") != std::string::npos;
    } else if (a == "-LL") {
      if (!has_value) throw UsageError{"-LL needs a number"};
      const std::string& n = args[++i];
      if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{"-LL takes a whole number, not " + n};
      options.Limit = std::clamp(std::stoi(n), 10, 500000);
    } else if (a == "--disk") {
      if (!has_value) throw UsageError{"--disk needs a disk name"};
      disk_names.push_back(args[++i]);
    } else {
      query += (query.empty() ? "" : " ") + a;
    }
  }
  if (query.find_first_not_of(' ') == std::string::npos)
    throw UsageError{std::string("no search words; usage: varnolis-cli search ") + kUsage};

  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  TDiskSelection selection;
  for (const std::string& name : disk_names)
    selection.SelectDisk(catalogue.disks.At(ResolveDisk(catalogue.disks, name)).IndexFilePath);
  options.Query = platform::Utf8To1250(query);
  options.ContentFirst = platform::ReadSetting("FILE_CONTENT_FIRST", "1") != "0";

  TSearchOutcome outcome;
  RunSearch(options, catalogue.catalogue_folder, catalogue.extra, catalogue.disks, selection,
            outcome);

  std::string now = TDateFormat::FromSystem().FormatDateTime(TDateTime::Now());
  if (now.find(' ') == std::string::npos) now += " 00:00:00";
  const std::string header = BuildExportHeader(
      options.Query, outcome.Grid.Data.RowCount() - 1, selection.SelectedDiskCount(catalogue.disks),
      options.SearchNames, options.SearchContent, options.SearchDirectories, now);
  TExportOptions export_options;
  export_options.Separator = ExportSeparator(platform::ReadSetting("EXPORT_SEPARATOR"));
  export_options.MapDrive = [&catalogue](const std::string& path) {
    return catalogue.disks.MapVolume(path);
  };
  const TExportGrid grid = SearchExportGrid(outcome.Grid);
  // Lines end in CR LF in the file format; a terminal or a pipe gets plain line feeds.
  std::string text = TextExport(grid, SplitCommaText(header), export_options);
  std::erase(text, '\r');
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

}  // namespace

VARNOLIS_CLI_COMMAND({"search", kUsage,
                      "search the catalogue; prints the result list as text (tab-separated)",
                      &RunSearchCommand});

}  // namespace varnolis::cli
