// What the catalogue commands of varnolis-cli share: opening the catalogue of the program home,
// finding the disk a DISK argument names, and turning index text into lines for a person.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "cli/cli.h"

namespace varnolis::cli {

// The catalogue of the program home with its disk list loaded.
struct OpenedCatalogue {
  std::string home;                // the program home
  std::string catalogue_folder;    // home + "/INDEX/"
  std::vector<std::string> extra;  // the enabled additional index folders ("DIRS_" settings)
  bool read_only = false;          // the home cannot be changed
  DiskList disks;                  // every catalogued disk
};

// Resolves the program home (--home, $VARNOLIS_HOME, ...) and loads the disk list. Creates
// nothing: a home that does not exist yet holds no disks.
void OpenCatalogue(const Context& context, OpenedCatalogue& out);

// Says on standard error which home is in use when it holds no disks.
void NoteEmptyCatalogue(const OpenedCatalogue& catalogue);

// The position of the disk named by `argument` (UTF-8): its IndexName, or else the name of
// its index folder. Throws UsageError for an unknown name and for an IndexName that several
// disks share (the index folder name tells them apart).
size_t ResolveDisk(const OpenedCatalogue& catalogue, const std::string& argument);

// Windows-1250 index text as UTF-8 for a terminal; tabs, line breaks and other control
// characters become '?' so that every field stays on its line and no name can add a line.
std::string ForPerson(std::string_view cp1250);
// Windows-1250 text as one UTF-8 line: line feeds as \n, tabs as \t, a backslash as \\,
// other control characters as '?'.
std::string OnOneLine(std::string_view cp1250);

// The operands of `command`, which takes no options: throws UsageError for any option and
// unless there are between min and max operands.
std::vector<std::string> Operands(const char* command, const std::vector<std::string>& args,
                                  size_t min, size_t max, const char* usage);

}  // namespace varnolis::cli
