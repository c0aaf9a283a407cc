// The windowless search of the program's command line: its switches, and the job that runs
// one search and writes the result grid as an export file. It sits above both the search and
// the export, which know nothing of each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnolis {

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
