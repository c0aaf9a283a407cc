#include "platform/ProgramHome.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/Drives.h"
#include "platform/MountTable.h"

namespace varnolis::platform {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool IsWritableFolder(const std::string& folder) {
  return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

bool HoldsCatalogue(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder + "/INDEX", ec);
}

// Absolute, lexically normalised, without a trailing '/' (except for "/" itself).
std::string Normalise(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::absolute(folder, ec);
  if (ec) p = folder;
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string CreatedFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) {
    throw std::runtime_error("Sorry, can't create folder " + folder +
                             (ec ? ": " + ec.message() : std::string()));
  }
  return folder;
}

// Creates `folder` (a folder of the program home the program writes and empties) when it is
// missing, and makes sure it is a real folder: a symbolic link in its place would lead the
// writing and the cleaning out of the home, so it is refused. Throws std::runtime_error.
std::string RealHomeFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
    throw std::runtime_error("Sorry, can't create folder " + folder + ": " + std::strerror(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    throw std::runtime_error("Sorry, can't use folder " + folder + ": " + std::strerror(errno));
  if (S_ISLNK(st.st_mode))
    throw std::runtime_error("Sorry, can't use " + folder +
                             ": it is a symbolic link, and the program home's folders must be "
                             "real folders (remove the link)");
  if (!S_ISDIR(st.st_mode))
    throw std::runtime_error("Sorry, can't use " + folder + ": it is not a folder");
  return folder;
}

// The TEMP folders handed out in this process, by home. The lock on home/TEMP is held
// through the open descriptor until the process ends.
struct TempFolders {
  std::mutex mutex;                            // guards `by_home`
  std::map<std::string, std::string> by_home;  // normalised home -> TEMP folder of this process
};

TempFolders& Temps() {
  static TempFolders* temps = new TempFolders;  // never destroyed: the locks live to the end
  return *temps;
}

}  // namespace

namespace detail {

std::string ChooseProgramHome(const HomeSources& sources,
                              bool (*holds_catalogue)(const std::string&)) {
  if (!sources.explicit_home.empty()) return Normalise(sources.explicit_home);
  if (!sources.varnolis_home.empty()) return Normalise(sources.varnolis_home);
  // A build folder or an installed program is no home of its own: only a copy that brought
  // its catalogue along (a stick, a CD) keeps it beside the program.
  if (!sources.executable_dir.empty() && holds_catalogue(sources.executable_dir)) {
    return Normalise(sources.executable_dir);
  }
  // XDG: a relative $XDG_DATA_HOME is invalid and is ignored.
  if (!sources.xdg_data_home.empty() && sources.xdg_data_home.front() == '/') {
    return Normalise(sources.xdg_data_home + "/varnolis");
  }
  if (sources.user_home.empty()) {
    throw std::runtime_error("Sorry, can't find a folder for the program data: $HOME is not set");
  }
  return Normalise(sources.user_home + "/.local/share/varnolis");
}

}  // namespace detail

std::string ExecutableFolder() {
  static const std::string folder = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
  }();
  return folder;
}

std::string LocateProgramHome(const std::string& explicit_home) {
  detail::HomeSources sources;
  sources.explicit_home = explicit_home;
  sources.varnolis_home = Env("VARNOLIS_HOME");
  sources.executable_dir = ExecutableFolder();
  sources.xdg_data_home = Env("XDG_DATA_HOME");
  sources.user_home = Env("HOME");
  const std::string home = detail::ChooseProgramHome(sources, HoldsCatalogue);
  std::error_code ec;
  if (fs::exists(home, ec) && !fs::is_directory(home, ec))
    throw BadHomeError("the program home " + home + " is not a folder");
  return home;
}

std::string ResolveProgramHome(const std::string& explicit_home) {
  return CreatedFolder(LocateProgramHome(explicit_home));
}

std::string CatalogueFolder(const std::string& home) {
  RealHomeFolder(home + "/INDEX");
  return home + "/INDEX/";
}

std::string CatalogueFolderPath(const std::string& home) {
  return home + "/INDEX/";
}

std::string TempFolder(const std::string& home) {
  const std::string key = Normalise(home);
  TempFolders& temps = Temps();
  std::lock_guard<std::mutex> guard(temps.mutex);
  auto found = temps.by_home.find(key);
  if (found != temps.by_home.end()) {
    // Someone may have removed it meanwhile, or put a link in its place.
    const std::string own = found->second.substr(0, found->second.size() - 1);
    RealHomeFolder(key + "/TEMP");
    if (own != key + "/TEMP") RealHomeFolder(own);
    return found->second;
  }
  const std::string shared = RealHomeFolder(key + "/TEMP");
  std::string mine = shared + "/";
  // The first process takes TEMP itself; the lock goes when the process ends, so a crashed
  // owner leaves no stale claim. The descriptor is deliberately kept open.
  int fd = open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) close(fd);
    mine = RealHomeFolder(shared + "/" + std::to_string(getpid())) + "/";
  }
  temps.by_home.emplace(key, mine);
  return mine;
}

std::string SaveFolder(const std::string& home) {
  return home + "/SAVE/";
}

bool IsReadOnlyHome(const std::string& home) {
  if (!IsWritableFolder(home)) return true;
  const std::string type = MediumType(home);
  return type == kCdromDisk || type == kNetworkDisk;
}

}  // namespace varnolis::platform
