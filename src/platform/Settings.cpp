#include "platform/Settings.h"

#include "platform/FileDescriptor.h"
#include "platform/IniCodec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The store is the INI file QSettings (Qt 6, NativeFormat, user scope) keeps for the
// organisation "Zarv" and the application "Varnolis", read and written here without Qt so that
// the command-line program does not load QtCore. Both directions follow QSettings byte for byte
// for text values: a file written by QSettings reads the same here, and a file written here
// reads the same through QSettings, including the groups and keys this program never uses.

namespace varnolis::platform {

namespace {

using ini::FromUtf8;
using ini::KeyMap;
using ini::NormalizedKey;
using ini::ParseIni;
using ini::Value;
using ini::ValueText;
using ini::WriteIni;

// ---------------------------------------------------------------------------------------------
// Files.

// Identity and version of the store file: when none of these changed, neither did the file
// (writers replace it by renaming a new file over it, which changes the inode).
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileStamp Of(const struct stat& st) {
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
  }
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// A settings file larger than this is not one this program wrote; it is not read (and so not
// overwritten either).
constexpr off_t kMaxStoreBytes = 16 << 20;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads the regular file `path` whole; its stamp goes to `stamp`. False when it cannot be
// read, is not a regular file or is implausibly large.
bool ReadStoreFile(const std::string& path, std::string& bytes, FileStamp& stamp) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kMaxStoreBytes) {
    return false;
  }
  bytes.clear();
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > static_cast<size_t>(kMaxStoreBytes)) return false;
  }
  stamp = FileStamp::Of(st);
  return true;
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a write of `path` replaces: a symbolic link is followed to its target (as
// QSaveFile does), so that a linked settings file stays linked.
std::string WriteTarget(const std::string& path) {
  std::string target = path;
  for (int depth = 0; depth < 128; ++depth) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char link[4096];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return path;
    std::string next(link, static_cast<size_t>(n));
    if (next[0] != '/') next = ParentFolder(target) + "/" + next;
    target = std::move(next);
  }
  return path;
}

// Replaces `target` with `bytes` atomically: a new file in the same folder, written, synced and
// renamed over the old one, keeping the old file's permissions. The old file is untouched when
// this fails.
bool ReplaceFile(const std::string& target, std::string_view bytes) {
  struct stat old_st;
  const bool existed = ::stat(target.c_str(), &old_st) == 0;
  static std::atomic<unsigned> counter{0};
  std::string temp;
  TFd fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    temp = target + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(now % 1000000);
    // 0666 lets the umask decide, as for any new file of the user.
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) return false;
  }
  if (fd.get() < 0) return false;
  bool ok = WriteAll(fd.get(), bytes);
  if (ok) {
    struct stat st;
    if (existed) {
      ok = ::fchmod(fd.get(), old_st.st_mode & 07777) == 0;
    } else if (::fstat(fd.get(), &st) == 0 && (st.st_mode & 0600) != 0600) {
      ok = ::fchmod(fd.get(), (st.st_mode & 07777) | 0600) == 0;  // the owner keeps access
    }
  }
  ok = ok && ::fsync(fd.get()) == 0;
  ok = ::close(fd.release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  TFd folder(::open(ParentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return true;
}

// ---------------------------------------------------------------------------------------------
// The lock QSettings takes around a write (QLockFile "<store>.lock"), taken the same way so that
// this program and a Qt build of it never write the store at the same time: the lock file is
// created exclusively, holds its owner's pid, program name, host name, machine id and boot id,
// one a line, and is flock'ed while held. A lock left by a process that is gone (or older than
// 30 s) is removed, but only when no one holds its flock.

std::string FirstLineOfFile(const char* path) {
  TFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  char buffer[256];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return {};
  std::string_view text(buffer, static_cast<size_t>(n));
  text = text.substr(0, text.find('\n'));
  const size_t begin = text.find_first_not_of(" \t\v\f\r");
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(" \t\v\f\r") + 1 - begin));
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string MachineId() {
  std::string id = FirstLineOfFile("/etc/machine-id");
  if (id.empty()) id = FirstLineOfFile("/var/lib/dbus/machine-id");
  return id;
}

std::string BootId() {
  return FirstLineOfFile("/proc/sys/kernel/random/boot_id");
}

// The program file name of a running process, "/ERROR/" when it cannot be found out.
std::string ProcessName(long long pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return "/ERROR/";
  std::string_view name(target, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.size() > kDeleted.size() && name.substr(name.size() - kDeleted.size()) == kDeleted) {
    name.remove_suffix(kDeleted.size());
  }
  return std::string(name.substr(name.rfind('/') + 1));
}

const std::string& LockFileContents() {
  static const std::string contents = [] {
    const long long pid = ::getpid();
    return std::to_string(pid) + "\n" + ProcessName(pid) + "\n" + HostName() + "\n" + MachineId() +
           "\n" + BootId() + "\n";
  }();
  return contents;
}

bool LockLooksStale(const std::string& path) {
  const std::chrono::seconds kStaleAge(30);
  std::string text;
  {
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) {
      char buffer[4096];
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) text.assign(buffer, static_cast<size_t>(n));
    }
  }
  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty() && lines.size() < 5;) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line counts when it is complete
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  long long pid = 0;
  if (!lines.empty()) std::from_chars(lines[0].data(), lines[0].data() + lines[0].size(), pid);
  if (pid > 0) {
    const std::string_view app = lines.size() > 1 ? lines[1] : std::string_view();
    const std::string_view host = lines.size() > 2 ? lines[2] : std::string_view();
    const std::string_view machine = lines.size() > 3 ? lines[3] : std::string_view();
    const std::string_view boot = lines.size() > 4 ? lines[4] : std::string_view();
    const bool same_host =
        !machine.empty() ? machine == MachineId() : host.empty() || host == HostName();
    if (same_host) {
      if (!boot.empty() && boot != BootId()) return true;  // rebooted since
      if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) return true;
      if (ProcessName(pid) != app.substr(app.rfind('/') + 1)) return true;  // pid reused
    }
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  const auto age = std::chrono::system_clock::now() - modified;
  return age > kStaleAge || age < -kStaleAge;
}

class StoreLock {
 public:
  StoreLock() = default;
  ~StoreLock() {
    if (fd_ >= 0) {
      ::unlink(path_.c_str());  // while still flock'ed, so no one takes it for stale
      ::close(fd_);
    }
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Takes the lock `path`, waiting up to `timeout` for its holder. False when that fails.
  bool Acquire(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::chrono::milliseconds pause(1);
    for (;;) {
      switch (TryOnce(path, fd_, 0)) {
        case Attempt::kLocked:
          path_ = path;
          return true;
        case Attempt::kFailed:
          return false;
        case Attempt::kBusy:
          break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
  }

 private:
  enum class Attempt { kLocked, kBusy, kFailed };

  static Attempt TryOnce(const std::string& path, int& fd, int depth) {
    for (int removed = 0; removed < 3; ++removed) {
      const int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (f >= 0) {
        ::flock(f, LOCK_EX | LOCK_NB);
        if (!WriteAll(f, LockFileContents())) {
          ::unlink(path.c_str());
          ::close(f);
          return Attempt::kFailed;
        }
        ::fdatasync(f);
        fd = f;
        return Attempt::kLocked;
      }
      if (errno != EEXIST) return Attempt::kFailed;
      if (depth >= 2 || !LockLooksStale(path)) return Attempt::kBusy;
      // Only one process may judge and remove a stale lock at a time.
      const std::string guard_path = path + ".rmlock";
      int guard = -1;
      if (TryOnce(guard_path, guard, depth + 1) != Attempt::kLocked) return Attempt::kBusy;
      bool gone = false;
      if (LockLooksStale(path)) {
        TFd stale(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        gone = stale.get() >= 0 && ::flock(stale.get(), LOCK_EX | LOCK_NB) == 0 &&
               ::unlink(path.c_str()) == 0;
      }
      ::unlink(guard_path.c_str());
      ::close(guard);
      if (!gone) return Attempt::kBusy;
    }
    return Attempt::kBusy;
  }

  std::string path_;  // the lock file held
  int fd_ = -1;       // its descriptor, flock'ed; -1 when not held
};

// ---------------------------------------------------------------------------------------------
// The process-wide store.

// Where QSettings("Zarv", "Varnolis") keeps its file: $XDG_CONFIG_HOME when that is an
// absolute path, else ~/.config ($HOME, "/" when unset, as Qt falls back to the root).
std::string LocateStoreFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config != nullptr && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = home != nullptr && home[0] != '\0' ? home : "/";
    if (folder.back() != '/') folder.push_back('/');
    folder += ".config";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder == "/") folder.clear();
  return folder + "/Zarv/Varnolis.conf";
}

// How long a write waits for another process's write before it gives up.
constexpr std::chrono::milliseconds kLockTimeout(10000);

// One mutex serialises every access, from any thread.
struct Store {
  std::mutex mutex;                         // guards everything below
  std::string path;                         // the store file; empty until first use
  bool loaded = false;                      // `keys` hold the file of `stamp`
  FileStamp stamp;                          // the file `keys` were read from (or written to)
  KeyMap keys;                              // the file's contents
  std::map<std::u16string, Value> pending;  // values set in the open batch, not yet written
  int depth = 0;                            // nesting depth of open batches
  bool batch_failed = false;                // a write of the open batch was refused

  const std::string& Path() {
    if (path.empty()) path = LocateStoreFile();
    return path;
  }

  // Brings `keys` up to date with the file, reading it again only when it changed. False when
  // the file exists but cannot be read; `keys` are then empty.
  bool Refresh() {
    struct stat st;
    if (::stat(Path().c_str(), &st) != 0) {
      const bool absent = errno == ENOENT || errno == ENOTDIR;
      keys.clear();
      stamp = FileStamp();
      loaded = absent;
      return absent;
    }
    if (loaded && stamp == FileStamp::Of(st)) return true;
    std::string bytes;
    FileStamp read_stamp;
    if (!ReadStoreFile(Path(), bytes, read_stamp)) {
      keys.clear();
      loaded = false;
      return false;
    }
    keys = ParseIni(bytes);
    stamp = read_stamp;
    loaded = true;
    return true;
  }

  // Whether a write could succeed: the folder exists (it is created) and can take a new file,
  // and the store, when present, is a regular file that may be written.
  bool LooksWritable() {
    const std::string target = WriteTarget(Path());
    const std::string folder = ParentFolder(target);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
      return false;
    }
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
  }

  // Writes the pending values: under the store lock, the file as it is now with them applied.
  bool WritePending() {
    if (!LooksWritable()) return false;
    StoreLock lock;
    if (!lock.Acquire(Path() + ".lock", kLockTimeout)) return false;
    // What cannot be read is not replaced: it would lose the values in it.
    if (!Refresh()) return false;
    KeyMap merged = keys;
    for (const auto& [key, value] : pending) merged.insert_or_assign(key, value);
    if (!ReplaceFile(WriteTarget(Path()), WriteIni(merged))) return false;
    keys = std::move(merged);
    struct stat st;
    loaded = ::stat(Path().c_str(), &st) == 0;
    if (loaded) stamp = FileStamp::Of(st);
    return true;
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

std::string ReadSetting(const std::string& key) {
  return ReadSetting(key, SettingDefault(key));
}

std::string ReadSetting(const std::string& key, const std::string& fallback) {
  try {
    const std::u16string name = FromUtf8(NormalizedKey(key));
    if (name.empty()) return fallback;
    std::optional<std::string> text;
    {
      Store& store = TheStore();
      std::lock_guard<std::mutex> guard(store.mutex);
      auto pending = store.pending.find(name);
      if (pending != store.pending.end()) {
        text = ValueText(pending->second);
      } else {
        store.Refresh();
        auto found = store.keys.find(name);
        if (found != store.keys.end()) text = ValueText(found->second);
      }
    }
    return text && !text->empty() ? *text : fallback;
  } catch (...) {
    return fallback;
  }
}

bool WriteSetting(const std::string& key, const std::string& value) {
  try {
    const std::u16string name = FromUtf8(NormalizedKey(key));
    if (name.empty()) return false;
    Value v;
    v.text = FromUtf8(value);
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    if (!store.LooksWritable()) {
      if (store.depth > 0) store.batch_failed = true;
      return false;
    }
    store.pending.insert_or_assign(name, std::move(v));
    if (store.depth > 0) return true;
    bool ok = false;
    try {
      ok = store.WritePending();
    } catch (...) {
    }
    // A value that could not be written is not kept: the caller was told.
    store.pending.clear();
    return ok;
  } catch (...) {
    return false;
  }
}

SettingsBatch::SettingsBatch() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  ++store.depth;
}

SettingsBatch::~SettingsBatch() {
  Commit();
}

bool SettingsBatch::Commit() {
  if (committed_) return result_;
  committed_ = true;
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  if (--store.depth > 0) return result_;
  try {
    result_ = store.pending.empty() || store.WritePending();
  } catch (...) {
    result_ = false;
  }
  if (store.batch_failed) result_ = false;
  store.batch_failed = false;
  store.pending.clear();
  return result_;
}

int ReadSettingInt(const std::string& key, int fallback) {
  std::string text = ReadSetting(key, std::string());
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return fallback;
  const char* first = text.data() + begin;
  const char* last = text.data() + end + 1;
  if (*first == '+') ++first;
  int value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last ? value : fallback;
}

bool WriteSettingInt(const std::string& key, int value) {
  return WriteSetting(key, std::to_string(value));
}

}  // namespace varnolis::platform
