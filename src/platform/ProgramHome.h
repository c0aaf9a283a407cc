// The program home: the folder "beside the program" that holds the catalogue (INDEX/), the
// scratch folder (TEMP/), option presets (SAVE/), language files and the scan log.
#pragma once

#include <stdexcept>
#include <string>

namespace varnolis::platform {

// A program home that cannot serve because of what the user gave: an existing path that is
// not a folder. Commands report it as bad input.
class BadHomeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program home: explicit_home when not empty, else $VARNOLIS_HOME, else the folder
// of the running executable when it already holds a catalogue (INDEX/: a portable copy on a
// stick or a CD), else $XDG_DATA_HOME/varnolis (~/.local/share/varnolis). Absolute, without
// a trailing '/'; nothing is created. Throws BadHomeError when the path exists and is not a
// folder, std::runtime_error when no candidate applies ($HOME not set).
std::string LocateProgramHome(const std::string& explicit_home);
// LocateProgramHome, created when missing. Throws std::runtime_error when it cannot be
// created.
std::string ResolveProgramHome(const std::string& explicit_home);
// The folder of the running executable (from /proc/self/exe), without a trailing '/'; empty
// when it cannot be read.
std::string ExecutableFolder();
// INDEX and TEMP (and TEMP/<pid>) are written and emptied by the program, so they must be real
// folders of the home: both functions create them when missing and throw std::runtime_error,
// with a message for a person, when one of them is a symbolic link or no folder.
std::string CatalogueFolder(const std::string& home);  // home + "/INDEX/"
// home + "/INDEX/" without creating anything, for commands that only read the catalogue.
std::string CatalogueFolderPath(const std::string& home);
std::string TempFolder(const std::string& home);  // this process's TEMP folder (locked; a second
                                                  // process gets TEMP/<pid>/)
std::string SaveFolder(const std::string& home);  // home + "/SAVE/"
bool IsReadOnlyHome(const std::string& home);     // not writable, or on CD-ROM/network medium

namespace detail {
// The inputs of ResolveProgramHome, gathered from the environment; tests fill them by hand.
struct HomeSources {
  std::string explicit_home;   // --home DIR
  std::string varnolis_home;   // $VARNOLIS_HOME
  std::string executable_dir;  // folder of /proc/self/exe
  std::string xdg_data_home;   // $XDG_DATA_HOME
  std::string user_home;       // $HOME
};
// The first applicable candidate of `sources` in the order above, absolute and without a
// trailing '/', not yet created. `holds_catalogue` decides whether the executable's folder
// serves (it has an INDEX/ folder).
std::string ChooseProgramHome(const HomeSources& sources,
                              bool (*holds_catalogue)(const std::string&));
}  // namespace detail

}  // namespace varnolis::platform
