/*
 * Turns the search window's options into one engine request, runs it, and describes a cut result
 * list. MakeSearchRequest comes first: it parses the query with the system date format and drops
 * the catalogue folder where it is named again among the extra folders. RunSearch then searches
 * with TIndexerFinder, hands the kept rows to the sink once, and returns the same counters.
 * ResultsAtLeast and CutListNote read those counters afterwards to say how many results a cut list
 * leaves out.
 */
#include "search/u_SearchRun.h"

#include <algorithm>
#include <cctype>

#include "platform/Settings.h"
#include "search/u_IndexerFinder.h"
#include "storage/u_CodePage.h"

namespace varnolis {

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool LooksLikeUrl(std::string_view query) {
  std::string lower(query);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool address = lower.find("http://") != std::string::npos ||
                       lower.find("ftp://") != std::string::npos ||
                       lower.find("www.") != std::string::npos;
  return address && std::count(lower.begin(), lower.end(), '.') >= 2;
}

// Example: "*.txt;*.diz;" becomes ".TXT|.DIZ|", the '*' dropped and each ';' turned into a
// separator.
std::string TypeFilterOf(std::string_view extensions) {
  std::string out;
  for (char c : extensions) {
    if (c == '*') continue;
    out.push_back(c == ';' ? '|' : static_cast<char>(ToUpper1250(static_cast<unsigned char>(c))));
  }
  return out;
}

int32_t StoredResultLimit() {
  const int value = platform::ReadSettingInt("MAX_SEARCH_COUNT", 100);
  // A stored 5 becomes 10, and 900000 becomes 500000.
  return std::clamp(value, 10, 500000);
}

std::vector<std::string> StoredExtraCatalogueFolders() {
  std::vector<std::string> folders;
  // DIRS_0 to DIRS_20 at most; the first empty value ends the list, so entries after a gap are
  // never read.
  for (int n = 0; n <= 20; ++n) {
    std::string value = platform::ReadSetting("DIRS_" + std::to_string(n), "");
    if (value.empty()) break;
    // A value ending in '-' is kept as it is, so its switched-off mark survives.
    if (value.back() != '/' && value.back() != '-') value.push_back('/');
    folders.push_back(value);
  }
  return folders;
}

void TSearchGridSink::OnResults(std::vector<TResultLine> rows, const TSearchReport& report) {
  Report = report;
  Grid.Fill(rows, content_first_);
}

TSearchRequest MakeSearchRequest(const TSearchOptions& options, TSearchDisks disks) {
  TSearchRequest request;
  TSearchSettings& settings = request.Options;
  settings.CaseSensitive = options.CaseSensitive;
  settings.PrefixMatch = !options.WholeWords;
  settings.TotalSearch = options.TotalSearch;
  if (LooksLikeUrl(options.Query)) {
    settings.PrefixMatch = false;
    settings.TotalSearch = false;
  }
  settings.SearchNames = options.SearchNames;
  settings.SearchContent = options.SearchContent;
  settings.SearchDirectories = options.SearchDirectories;
  // The window's limit always counts all disks together.
  settings.LimitAcrossDisks = true;
  settings.TypeFilter = TypeFilterOf(options.TypeFilter);
  settings.ResultLimit = options.Limit;
  settings.DateFormat = TDateFormat::FromSystem();
  request.Query = ParseQuery(options.Query, settings.DateFormat);
  // Folders already scanned (the catalogue folder named again) are visited once.
  std::vector<std::string> extra;
  for (std::string& f : disks.ExtraCatalogueFolders) {
    // The check matches the folder written either with or without its trailing '/'; entries are
    // moved out, then the vector is replaced.
    if (f != disks.CatalogueFolder && f + "/" != disks.CatalogueFolder)
      extra.push_back(std::move(f));
  }
  disks.ExtraCatalogueFolders = std::move(extra);
  request.Disks = std::move(disks);
  return request;
}

TSearchReport RunSearch(const TSearchRequest& request, TSearchSink& sink) {
  TIndexerFinder finder;
  TResultList list;
  const TSearchReport report = finder.Search(request, list, &sink);
  // OnResults runs only after Search has returned, so the sink receives the final rows exactly
  // once.
  sink.OnResults(list.TakeResults(), report);
  return report;
}

int64_t ResultsAtLeast(const TSearchRequest& request, const TSearchReport& report) {
  // The engine keeps one result past the limit, so only a count above the limit marks a cut list.
  if (report.ResultCount <= request.Options.ResultLimit) return 0;
  const std::string upper = UpperAscii(request.Query.Text);
  // The raw text is searched for these words; raw hits include files these conditions may reject,
  // so only accepted results count then.
  for (const char* key : {"EXTENSION ", "FILE SIZE", "FILE DATE"})
    if (upper.find(key) != std::string::npos) return report.ResultCount;
  // Example: a limit of 100 with 101 accepted results and 1197 raw hits gives 1197.
  return std::max<int64_t>(report.ResultCount, report.RawHitCount);
}

std::string CutListNote(const TSearchRequest& request, const TSearchReport& report, int64_t shown) {
  const int64_t at_least = ResultsAtLeast(request, report);
  if (at_least == 0) return {};
  auto thousands = [](int64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
      // A comma goes before every group of three digits counted from the right, so 1197 becomes
      // "1,197".
      if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
      out.push_back(digits[i]);
    }
    return out;
  };
  return "showing " + thousands(shown) + " of at least " + thousands(at_least) +
         " results; raise it with -LL";
}

}  // namespace varnolis
