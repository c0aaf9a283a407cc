#include "indexer/u_DiskWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string_view>

#include "platform/CatalogPath.h"
#include "storage/u_DateTime.h"

namespace varnolis {

namespace {

// Files the reading thread may have listed ahead of the indexer: enough to keep it reading
// through a save of the word list and postings (about 15 MB of names at the most).
constexpr size_t kReadAheadFiles = 100000;
// Threads that stat the listed files. Two keep a names-only walk ahead of the indexer on two
// cores (one spent 3.5 s on the stat calls of 1,000,000 files while the indexer needed 2).
constexpr int kStatThreads = 2;

uint32_t DosTimeOf(time_t mtime) {
  struct tm local {};
  if (localtime_r(&mtime, &local) == nullptr) return TDateTime{1980, 1, 1, 0, 0, 0}.ToDos();
  TDateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
  return t.ToDos();
}

// True when the link at `path` resolves to a file below `root_real`.
bool LinkStaysBelow(const std::string& path, const std::string& root_real) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const bool below = std::string_view(resolved).substr(0, root_real.size()) == root_real;
  std::free(resolved);
  return below;
}

// Size and date of each pending name; names that vanished or are no longer files are
// dropped. A link counts as the file it points to when that file lies inside the root and
// on its volume; a link to a file elsewhere (a stick holding "notes -> /etc/shadow") is
// catalogued by its own name and date only, so nothing outside the disk reaches the
// catalogue; a link to a folder is dropped. The folder is opened again by its path, never
// through a link below the root.
void StatFiles(TWalkFolder& folder, dev_t root_device, const std::string& root_real) {
  std::vector<std::string> names;
  names.swap(folder.pending);
  if (names.empty()) return;
  const int dir = ::open(folder.real_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK |
                                                      (folder.is_root ? 0 : O_NOFOLLOW));
  if (dir < 0) return;  // the folder vanished with its files
  folder.files.reserve(names.size());
  for (std::string& name : names) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
    bool name_only = false;
    if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      if (::fstatat(dir, name.c_str(), &target, 0) != 0 || !S_ISREG(target.st_mode)) continue;
      if (target.st_dev == root_device && LinkStaysBelow(folder.real_dir + name, root_real))
        st = target;
      else
        name_only = true;
    } else if (!S_ISREG(st.st_mode)) {
      continue;  // FIFOs, sockets and devices are no files to read
    }
    std::string cat_name = platform::EncodeCatalogPath(name);
    folder.files.push_back({std::move(name), std::move(cat_name), DosTimeOf(st.st_mtime),
                            static_cast<uint64_t>(st.st_size), name_only});
  }
  ::close(dir);
}

}  // namespace

// What the reading thread, the stat threads and the caller share: the folders listed and not
// yet taken, in walk order.
struct TDiskWalk::TShared {
  dev_t root_device = 0;            // the volume the walk stays on
  std::string root_real;            // the root's real path with a trailing '/' ("/" for the root)
  std::mutex mutex;                 // guards the fields below
  std::condition_variable changed;  // signals every change of them
  std::deque<TWalkFolder> ready;    // folders listed, not yet taken by the caller
  uint64_t front_seq = 0;           // sequence number of ready.front()
  uint64_t claim_seq = 0;           // next folder a stat thread takes
  size_t ready_files = 0;           // files in `ready`
  bool done = false;                // the reading thread has finished
  bool cancel = false;              // the caller wants no more folders
  std::exception_ptr error;         // what ended the reading thread, if anything

  // Hands a listed folder on, waiting while the caller is far behind. False when cancelled.
  bool Push(TWalkFolder&& folder) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return cancel || ready_files < kReadAheadFiles; });
    if (cancel) return false;
    ready_files += folder.pending.size() + folder.files.size();
    ready.push_back(std::move(folder));
    changed.notify_all();
    return true;
  }
  // The next folder whose files are ready; false when the walk has ended and none is left.
  bool Pop(TWalkFolder& folder) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] {
      return (done && ready.empty()) || (!ready.empty() && ready.front().ready);
    });
    if (ready.empty()) return false;
    folder = std::move(ready.front());
    ready.pop_front();
    ++front_seq;
    ready_files -= folder.files.size();
    changed.notify_all();
    return true;
  }
  // A stat thread's loop: takes the next listed folder nobody took, stats its files outside
  // the lock, marks it ready. Folders stay in place in the deque until they are ready, so the
  // pointer to a taken one stays valid.
  void StatFolders() {
    for (;;) {
      TWalkFolder* folder = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock,
                     [this] { return cancel || claim_seq < front_seq + ready.size() || done; });
        if (cancel) return;
        if (claim_seq >= front_seq + ready.size()) return;  // done, nothing left to take
        folder = &ready[static_cast<size_t>(claim_seq - front_seq)];
        ++claim_seq;
      }
      const size_t listed = folder->pending.size();
      StatFiles(*folder, root_device, root_real);
      {
        std::lock_guard<std::mutex> lock(mutex);
        folder->ready = true;
        ready_files -= listed - folder->files.size();
      }
      changed.notify_all();
    }
  }
  // Ends the walk's threads early (they may be waiting).
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancel = true;
    changed.notify_all();
  }
};

TDiskWalk::TDiskWalk(const std::string& real_root, dev_t device, bool recurse,
                     const std::atomic<bool>& stop)
    : shared_(std::make_unique<TShared>()), stop_(stop), recurse_(recurse) {
  shared_->root_device = device;
  if (char* resolved = ::realpath(real_root.c_str(), nullptr)) {
    shared_->root_real = resolved;
    std::free(resolved);
  }
  if (shared_->root_real.empty() || shared_->root_real.back() != '/')
    shared_->root_real.push_back('/');
  const std::string real_dir = real_root == "/" ? "/" : real_root + "/";
  const std::string cat_dir = platform::EncodeCatalogPath(real_dir);
  try {
    reader_ = std::thread([this, real_dir, cat_dir] {
      TShared& shared = *shared_;
      try {
        ReadFolder(real_dir, cat_dir);
      } catch (...) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.done = true;
      shared.changed.notify_all();
    });
    for (int i = 0; i < kStatThreads; ++i)
      stat_threads_.emplace_back([this] { shared_->StatFolders(); });
  } catch (...) {
    EndThreads();
    throw;
  }
}

TDiskWalk::~TDiskWalk() {
  EndThreads();
}

void TDiskWalk::EndThreads() {
  shared_->Cancel();
  if (reader_.joinable()) reader_.join();
  for (std::thread& t : stat_threads_)
    if (t.joinable()) t.join();
}

bool TDiskWalk::NextFolder() {
  next_file_ = 0;
  return shared_->Pop(folder_);
}

void TDiskWalk::ForEachUpcomingFile(
    size_t count, const std::function<bool(const TWalkFolder&, const TWalkFile&)>& visit) const {
  size_t seen = 0;
  // Visits the files of `folder` from `from` on; false when the visitor has had enough.
  const auto look = [&](const TWalkFolder& folder, size_t from) {
    for (size_t i = from; i < folder.files.size() && seen < count; ++i, ++seen)
      if (!visit(folder, folder.files[i])) return false;
    return true;
  };
  if (!look(folder_, next_file_) || seen >= count) return;
  // Then the folders whose files are known, in walk order: only the caller's thread takes them
  // from the queue, and the lock keeps the reading thread from adding to it meanwhile.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  for (const TWalkFolder& folder : shared_->ready)
    if (!folder.ready || seen >= count || !look(folder, 0)) break;
}

std::exception_ptr TDiskWalk::Error() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->error;
}

// Runs on the reading thread: lists one folder, hands its files on, then reads its
// sub-folders. Touches nothing of the run but the shared queue and the stop flag.
void TDiskWalk::ReadFolder(const std::string& real_dir, const std::string& cat_dir) {
  TShared& shared = *shared_;
  const bool is_root = ancestors_.empty();
  // The root may itself be reached through a link the user chose; below it nothing is.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (is_root ? 0 : O_NOFOLLOW);
  const int fd = ::open(real_dir.c_str(), flags);
  if (fd < 0) return;  // unreadable or vanished: the rest of the walk goes on
  struct stat self {};
  if (::fstat(fd, &self) != 0 || self.st_dev != shared.root_device) {
    ::close(fd);
    return;
  }
  for (const auto& [dev, ino] : ancestors_)
    if (dev == self.st_dev && ino == self.st_ino) {  // a bind mount looping back
      ::close(fd);
      return;
    }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  ancestors_.emplace_back(self.st_dev, self.st_ino);
  struct Close {  // also when a list cannot grow
    DIR* dir;
    ~Close() {
      if (dir != nullptr) ::closedir(dir);
    }
  } close_dir{dir};

  TWalkFolder folder;
  folder.real_dir = real_dir;
  folder.cat_dir = cat_dir;
  folder.is_root = is_root;
  std::vector<std::string> folders;
  while (!stop_) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    switch (entry->d_type) {
      case DT_DIR:
        if (recurse_) folders.emplace_back(name);
        continue;
      case DT_REG:
      case DT_LNK:  // a link to a file is catalogued as that file; one to a folder never
        folder.pending.emplace_back(name);
        continue;
      case DT_UNKNOWN:
        break;  // the file system does not say: ask
      default:
        continue;  // FIFOs, sockets and devices are no files to read
    }
    struct stat st {};
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
    if (S_ISDIR(st.st_mode)) {
      if (recurse_) folders.emplace_back(name);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      folder.pending.emplace_back(name);
    }
  }
  ::closedir(dir);  // before the sub-folders: a deep tree holds no descriptor per level
  close_dir.dir = nullptr;
  if (!folder.pending.empty() && !shared.Push(std::move(folder))) return;

  for (const std::string& name : folders) {
    if (stop_) break;
    ReadFolder(real_dir + name + "/", cat_dir + platform::EncodeCatalogPath(name) + "\\");
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.cancel) break;
  }
  ancestors_.pop_back();
}

}  // namespace varnolis
