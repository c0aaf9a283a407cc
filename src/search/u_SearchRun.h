// One search as the search window runs it, without a window: options in, result grid out;
// and the windowless search of the program's command line, which exports that grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/u_DiskSelection.h"
#include "search/u_ResultGrid.h"

namespace varnolis {

class DiskList;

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

struct TSearchOutcome {
  TSearchGrid Grid;         // the filled result grid
  int32_t RawHitCount = 0;  // the engine's counters
  int32_t ResultCount = 0;
  bool Stopped = false;
  int32_t DiskErrors = 0;  // disks skipped as damaged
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

// When the search stopped at its limit (it found one result more than it keeps): the
// smallest number of results the whole list is known to hold: the engine's hits before the
// filters, or only the results it accepted when the query has extension, size or date
// conditions. 0 when the list was not cut.
int64_t ResultsAtLeast(const TSearchOptions& options, const TSearchOutcome& outcome);
// "showing 100 of at least 1,197 results; raise it with -LL" for a cut list, else "".
std::string CutListNote(const TSearchOptions& options, const TSearchOutcome& outcome);

// Runs the search over the catalogue folder and `extra_folders`, visiting the disks that
// `selection` accepts; `disks` gives the disk numbers. Fills `out`.
void RunSearch(const TSearchOptions& options, const std::string& catalogue_folder,
               const std::vector<std::string>& extra_folders, const DiskList& disks,
               const TDiskSelection& selection, TSearchOutcome& out);

// ---- The windowless search of the command line ----------------------------------------------

struct TCommandLineSearch {
  std::string Output = "out";     // -O
  std::string Format = "HTML";    // -F: HTML, HTM, TXT or XLS
  int32_t Limit = 10000;          // -LL, clamped to 10..500000
  bool HasSeparator = false;      // -S given
  std::string Separator;          // -S
  bool SearchNames = true;        // -SS F
  bool SearchContent = true;      // -SS C
  bool SearchDirectories = true;  // -SS D
  bool TotalSearch = false;       // -T
  bool CaseSensitive = false;     // -CS
  bool WholeWords = false;        // -W
  bool Run = false;               // -R
  std::string Query;              // the other parameters, each preceded by a blank (UTF-8)
  std::string Error;              // the first bad parameter, one line; empty when all are good
};

// True when the parameters ask for the windowless search: there are some, and none is one of
// the window switches -M, -MIN, -MINIMIZED, -SW, -SEARCHWINDOW.
bool IsCommandLineSearch(const std::vector<std::string>& args);
// Reads the switches (names compared upper-cased). A switch that takes a value needs one; an
// unknown switch, a missing or malformed value (-LL not a number, -F not HTM/HTML/TXT/XLS,
// -SS not made of D, F, C) sets `Error`. After "--" every parameter is a search word, so a
// word that begins with '-' goes there.
TCommandLineSearch ParseCommandLineSearch(const std::vector<std::string>& args);
// The output file: ".<FORMAT>" appended when the name has no extension; a relative name is
// taken from the current folder. Absolute.
std::string CommandLineOutputPath(const TCommandLineSearch& search);

// Runs the windowless search over the catalogue of `home` and writes the export. When
// nothing is found and total search was off, searches once more with total search. Returns
// 0; 2 with a one-line `error` for bad input (a bad switch, the output folder does not
// exist); 1 when the
// export could not be written. `output_path` receives the file written.
// `note`, when given, receives what a person should also be told (the home holds no disks,
// the list was cut at its limit), one line or "".
int RunCommandLineSearch(const TCommandLineSearch& search, const std::string& home,
                         std::string& error, std::string& output_path, std::string* note = nullptr);

}  // namespace varnolis
