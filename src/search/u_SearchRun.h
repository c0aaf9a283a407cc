// One search as the search window runs it, without a window: the window's options become a
// request (MakeSearchRequest), RunSearch runs it and hands progress and rows to a sink, and
// TSearchGridSink turns the rows into the result grid. The command line fills the same
// options and calls the same functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/u_ResultGrid.h"
#include "search/u_SearchRequest.h"

namespace varnolis {

// The search window's options.
struct TSearchOptions {
  std::string Query;              // Windows-1250
  bool CaseSensitive = false;     // "Case Sensitive"
  bool WholeWords = false;        // "whole words" (else prefix matching)
  bool TotalSearch = false;       // "total search"
  bool SearchNames = true;        // "File name"
  bool SearchContent = true;      // "File content"
  bool SearchDirectories = true;  // "Directory "
  std::string TypeFilter;         // extension list of the file-type group ("*.txt;*.diz;"), "" all
  int32_t Limit = 100;            // MAX_SEARCH_COUNT
  bool ContentFirst = true;       // result order "Content, File Name, Directory"
};

// A sink that keeps the counters and fills the result grid with the rows.
class TSearchGridSink : public TSearchSink {
 public:
  // `content_first`: the result order "Content, File Name, Directory" (TSearchGrid::Fill).
  explicit TSearchGridSink(bool content_first) : content_first_(content_first) {}
  void OnResults(std::vector<TResultLine> rows, const TSearchReport& report) override;

  TSearchGrid Grid;      // the filled result grid
  TSearchReport Report;  // the engine's counters

 private:
  bool content_first_;
};

// True when the query looks like an internet address: lower-cased it holds "http://",
// "ftp://" or "www." and at least two points. Such queries are matched as whole words.
bool LooksLikeUrl(std::string_view query);
// The file-type group's list as the engine's type filter: ";" -> "|", "*" deleted, upper-cased.
std::string TypeFilterOf(std::string_view extensions);
// MAX_SEARCH_COUNT clamped to 10..500000; 100 when not set or not a number.
int32_t StoredResultLimit();
// The enabled and disabled additional catalogue folders of the settings (DIRS_0, DIRS_1, ...
// up to the first empty value), each ending in '/' or in '-' when switched off.
std::vector<std::string> StoredExtraCatalogueFolders();

// The request the search window makes of its options: whole words or prefixes, total
// search (both off for an internet address), the sources, the file-type group as the type
// filter, the limit across all disks, the user's date format; the query parsed once. A
// catalogue folder named again among the extra folders is visited once.
TSearchRequest MakeSearchRequest(const TSearchOptions& options, TSearchDisks disks);

// Runs the request: the sink hears of each disk, may stop the search, and receives the
// sorted rows, cut to the limit, and the counters, which are also returned.
TSearchReport RunSearch(const TSearchRequest& request, TSearchSink& sink);

// When the search stopped at its limit (it found one result more than it keeps): the
// smallest number of results the whole list is known to hold: the engine's hits before the
// filters, or only the results it accepted when the query has extension, size or date
// conditions. 0 when the list was not cut.
int64_t ResultsAtLeast(const TSearchRequest& request, const TSearchReport& report);
// "showing 100 of at least 1,197 results; raise it with -LL" for a cut list of `shown`
// rows, else "".
std::string CutListNote(const TSearchRequest& request, const TSearchReport& report, int64_t shown);

}  // namespace varnolis
