// varnolis-cli search: the search window's search, printed as the text export of the result
// grid on standard output.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/u_DirectoryTree.h"
#include "cli/catalogue_cli.h"
#include "export/u_exp.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "search/u_DiskSelection.h"
#include "search/u_SearchRun.h"
#include "storage/u_DateTime.h"

namespace varnolis::cli {

namespace {

const char kUsage[] = "[-T] [-CS] [-W] [-SS DFC] [-LL N] [--disk DISK]... [--] WORDS...";

// Builds TSearchOptions from the flags, joins the operands into one query, limits the search to
// any named disks, runs it into a grid sink and writes the grid's text export to stdout. A note
// about a cut list goes to stderr.
int RunSearchCommand(Context& context, const std::vector<std::string>& args) {
  const ParsedArguments parsed = ParseArguments("search", args,
                                                {{"-T", false},
                                                 {"-CS", false},
                                                 {"-W", false},
                                                 {"-SS", true},
                                                 {"-LL", true},
                                                 {"--disk", true}});
  TSearchOptions options;
  // Starts from the stored limit, so -LL only overrides it.
  options.Limit = StoredResultLimit();
  std::vector<std::string> disk_names;
  for (const auto& [option, value] : parsed.options) {
    if (option == "-T") {
      options.TotalSearch = true;
    } else if (option == "-CS") {
      options.CaseSensitive = true;
    } else if (option == "-W") {
      options.WholeWords = true;
    } else if (option == "-SS") {
      // All three area flags are set on every -SS, so a repeated -SS keeps only the last. For
      // example, "fc" searches file names and contents but not directory names.
      if (value.empty() || value.find_first_not_of("DFCdfc") != std::string::npos)
        throw UsageError{"-SS takes the letters D, F and C, not \"" + value + "\""};
      options.SearchDirectories = value.find_first_of("Dd") != std::string::npos;
      options.SearchNames = value.find_first_of("Ff") != std::string::npos;
      options.SearchContent = value.find_first_of("Cc") != std::string::npos;
    } else if (option == "-LL") {
      // At most nine digits keeps std::stoi within int, since 999,999,999 is below 2^31. The clamp
      // then turns "5" into 10 and "9999999" into 500000.
      if (value.empty() || value.size() > 9 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{"-LL takes a whole number, not \"" + value + "\""};
      options.Limit = std::clamp(std::stoi(value), 10, 500000);
    } else if (option == "--disk") {
      disk_names.push_back(value);
    }
  }
  std::string query;
  // Joins the operands with single spaces, so {"invoice", "and", "2023"} becomes "invoice and
  // 2023".
  for (const std::string& word : parsed.operands) query += (query.empty() ? "" : " ") + word;
  // Refuses a query that is empty or made only of spaces, for example a single operand "  ".
  if (query.find_first_not_of(' ') == std::string::npos)
    throw UsageError{std::string("no search words; usage: varnolis-cli search ") + kUsage};

  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  TDiskSelection selection;
  // Each --disk is resolved, and an unknown name throws a usage error. With no --disk the
  // selection stays empty, which the help gives as every disk.
  for (const std::string& name : disk_names)
    selection.SelectDisk(catalogue.disks.At(ResolveDisk(catalogue, name)).IndexFilePath);
  NoteEmptyCatalogue(catalogue);
  // The query is matched in the catalogue's code page, so it is converted from UTF-8 first.
  options.Query = platform::Utf8To1250(query);
  // A missing setting counts as "1", and any value other than "0" turns content-first on.
  options.ContentFirst = platform::ReadSetting("FILE_CONTENT_FIRST", "1") != "0";

  TSearchDisks searched;
  searched.CatalogueFolder = catalogue.catalogue_folder;
  searched.ExtraCatalogueFolders = catalogue.extra;
  searched.Disks = &catalogue.disks;
  // The disk list was loaded by OpenCatalogue above.
  searched.DisksLoadedJustNow = true;
  searched.Selection = &selection;
  const TSearchRequest request = MakeSearchRequest(options, std::move(searched));
  // Built with the same ContentFirst value that went into the request.
  TSearchGridSink sink(options.ContentFirst);
  const TSearchReport report = RunSearch(request, sink);
  // The grid's row count less one, passed both to the export header and to CutListNote.
  const int shown = sink.Grid.Data.RowCount() - 1;

  // A formatted value without a space, meaning a date alone, gets a midnight time, so the header
  // always carries a time.
  std::string now = TDateFormat::FromSystem().FormatDateTime(TDateTime::Now());
  if (now.find(' ') == std::string::npos) now += " 00:00:00";
  const std::string header =
      BuildExportHeader(options.Query, shown, selection.SelectedDiskCount(catalogue.disks),
                        options.SearchNames, options.SearchContent, options.SearchDirectories, now);
  TExportOptions export_options;
  export_options.Separator = ExportSeparator(platform::ReadSetting("EXPORT_SEPARATOR"));
  // Captures catalogue by reference and is only used during TextExport below.
  export_options.MapDrive = [&catalogue](const std::string& path) {
    return catalogue.disks.MapVolume(path);
  };
  const TExportGrid grid = SearchExportGrid(sink.Grid);
  // Lines end in CR LF in the file format; a terminal or a pipe gets plain line feeds.
  std::string text = TextExport(grid, SplitCommaText(header), export_options);
  // Every CR is removed, including any inside a field.
  std::erase(text, '\r');
  std::fwrite(text.data(), 1, text.size(), stdout);
  const std::string note = CutListNote(request, report, shown);
  if (!note.empty()) {
    // stdout is flushed first, so on a shared terminal the note follows the whole list.
    std::fflush(stdout);
    std::fprintf(stderr, "varnolis-cli: %s\n", note.c_str());
  }
  return kExitOk;
}

}  // namespace

VARNOLIS_CLI_COMMAND(
    {"search", kUsage, "search the catalogue; prints the result list as text (tab-separated)",
     "options:\n"
     "  -T         total search: a word matches anywhere inside an index word\n"
     "  -CS        case-sensitive\n"
     "  -W         whole words only (default: a word matches index words beginning with it)\n"
     "  -SS DFC    where to search: D directory names, F file names, C contents (default DFC)\n"
     "  -LL N      show at most N results, 10 to 500,000 (default: the stored limit, 100);\n"
     "             when the list is cut, standard error says so\n"
     "  --disk D   search only disk D (may be repeated; default: every disk)\n"
     "  --         the words follow; needed before a word that begins with -\n"
     "\n"
     "WORDS are joined with and, or, not; \"file size\", \"file date\" and \"extension\"\n"
     "conditions work as in the search window. Control characters in names print as ?.\n"
     "\n"
     "examples:\n"
     "  varnolis-cli search invoice\n"
     "  varnolis-cli search -W -SS C -LL 500 invoice and 2023\n"
     "  varnolis-cli search --disk Documents -SS F report or summary\n"
     "  varnolis-cli search -- -fPIC\n",
     &RunSearchCommand});

}  // namespace varnolis::cli
