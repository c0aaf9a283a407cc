// One search as every caller states it, and what comes back: the request (the query parsed
// once into words, operators and typed conditions; the engine's options; the disks to visit)
// and the sink that receives the progress after each disk and the result rows at the end, and
// whose stop flag ends the search from any thread.
//
// The search window and the command line fill the same request and run it through RunSearch
// (u_SearchRun); the engine TIndexerFinder reads nothing else.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grid/u_ResultLine.h"

namespace varnolis {

class DiskList;
class TDiskSelection;

enum class TQueryOperator { And, Or, Not };

// ---- The query, parsed once ----------------------------------------------------------------

// One word of the query and the operator joining it to the words before it.
struct TQueryTerm {
  TQueryOperator Operator = TQueryOperator::And;
  std::string Word;  // may be empty or one character: such a term looks nothing up
};

// "[FILE SIZE<op><number><unit>]": the file size (bytes, or whole KB rounded up, or whole MB
// rounded down) compared with the number.
struct TSizeCondition {
  enum TUnit { Bytes, KB, MB };
  char Compare = '=';  // '<', '=' or '>'; any other character lets every file pass
  int64_t Number = 0;
  TUnit Unit = Bytes;
};

// "[FILE DATE<op><date>]": the file's day compared with the day of the date. A file without
// a date never passes.
struct TDateCondition {
  char Compare = '=';  // as TSizeCondition::Compare
  int64_t Day = 0;     // the condition's date as a day number (whole days compare)
};

struct TParsedQuery {
  std::string Text;                         // the query as given (Windows-1250)
  bool EmailQuery = false;                  // it holds an e-mail address: '.' and '@' stay
  std::vector<TQueryTerm> Terms;            // combined strictly left to right; the first
                                            // term's operator is not used
  std::string Extensions;                   // ".EXT|" of every [EXTENSION ...]; "" none
  std::vector<std::string> ExtensionMasks;  // the same entries as masks ("MP?|"-style)
  std::vector<TSizeCondition> Sizes;        // every condition must hold
  std::vector<TDateCondition> Dates;        // every condition must hold
};

// Parses a query: the conditions are taken out (a date that `dates` cannot read, or a size
// without digits, is dropped), the remaining text is split into terms; with no word but an
// extension condition, the extensions are the words.
TParsedQuery ParseQuery(std::string_view text, const TDateFormat& dates);

// ---- Options and disks ---------------------------------------------------------------------

struct TSearchSettings {
  bool CaseSensitive = true;      // letter case must match (ASCII letters only are folded)
  bool PrefixMatch = false;       // a query word matches index words beginning with it
  bool TotalSearch = false;       // ... index words containing it anywhere
  bool SearchNames = true;        // keep hits of source 100
  bool SearchContent = true;      // keep hits of sources 0-99
  bool SearchDirectories = true;  // keep hits of source 101
  bool LimitAcrossDisks = false;  // the limit counts all disks together (else per disk)
  std::string TypeFilter;         // ".EXT|" entries of the file-type filter; empty = none
  int32_t ResultLimit = 100;      // the largest number of results
  TDateFormat DateFormat;         // how result lines show dates (conditions are parsed with
                                  // the same format by ParseQuery)
};

struct TSearchDisks {
  std::string CatalogueFolder;  // the main catalogue folder (INDEX in the program home)
  // Additional catalogue folders, one per entry; an entry ending in "-" is switched off.
  std::vector<std::string> ExtraCatalogueFolders;
  // The disk list: its positions number the result lines' disks, and its headers spare
  // reading them again. nullptr: disks are numbered -1 and their headers read from the folder.
  const DiskList* Disks = nullptr;
  // Which disks are visited; nullptr: every disk.
  const TDiskSelection* Selection = nullptr;
  // True when `Disks` was loaded for this search a moment before it (the command line): its
  // listings of the catalogue folders and the stamps of the headers then stand for the
  // folders now, and the search takes them instead of listing and stat'ing again. False (a
  // window's list, loaded long before): the search lists the folders and stats the headers.
  bool DisksLoadedJustNow = false;
};

struct TSearchRequest {
  TParsedQuery Query;
  TSearchSettings Options;
  TSearchDisks Disks;
};

// ---- What comes back -----------------------------------------------------------------------

// The counters of a search, final once it has ended.
struct TSearchReport {
  int32_t RawHitCount = 0;  // hits before the filters, summed over the searched disks
  int32_t ResultCount = 0;  // results accepted over all disks (may pass the limit by one)
  bool Stopped = false;     // the search ended on the sink's stop flag
  int32_t DiskErrors = 0;   // disks skipped because their files were damaged or unreadable
};

// Where the search stands after one disk.
struct TSearchProgress {
  std::string DiskName;     // IndexName of the disk just searched
  int32_t DiskNumber = -1;  // its position in the disk list, or -1
  int32_t TotalFiles = 0;   // its TotalFilesCount
  int32_t ResultCount = 0;  // results accepted so far
};

class TSearchSink {
 public:
  virtual ~TSearchSink() = default;
  // After each searched disk, on the searching thread.
  virtual void OnDiskSearched(const TSearchProgress& progress) { (void)progress; }
  // When WantsDiskRows(): before OnDiskSearched, the lines that disk added (to be read during
  // the call), in the disk's order, never more in all than the limit. They are interim: not
  // sorted, and a line found on two disks comes twice; OnResults replaces them. Every line
  // carries its Sequence, so the n-th line handed over in a search has Sequence n, and a line
  // of OnResults with a Sequence below the number handed over is that line.
  virtual bool WantsDiskRows() const { return false; }
  virtual void OnDiskRows(std::span<const TResultLine> rows) { (void)rows; }
  // Once, at the end: the kept results, sorted and cut to the limit, and the counters.
  virtual void OnResults(std::vector<TResultLine> rows, const TSearchReport& report) = 0;

  // Set from any thread to stop the search; it ends at its next checkpoint and still
  // delivers what it found.
  std::atomic<bool> StopRequested{false};
};

}  // namespace varnolis
