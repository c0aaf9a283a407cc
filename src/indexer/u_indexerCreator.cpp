#include "indexer/u_indexerCreator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "indexer/handlers/u_ConverterPool.h"
#include "indexer/handlers/u_FileHandler.h"
#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "platform/IndexFolderLock.h"
#include "platform/MountTable.h"
#include "platform/TextCodec.h"
#include "search/u_SearchAid.h"
#include "storage/u_CodePage.h"
#include "storage/u_DateTime.h"
#include "storage/u_DocumentRecord.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

const std::string_view kStoredTextTypes =
    ".txt;.diz;.nfo;.bbs;.me;.pas;.~pa;.dpk;.dpr;.c;.cpp;.java;.jpr;.java~;.mf;.cc;.hpp;.h;"
    ".xml;.jsp;.sql;.ini;.asm;.jsp;.bas;.bak;.bat;.cmd;.prg;.for;.f;.htm;.html;.mhtml;.js;.pl;"
    ".pm;.cgi;.asp;.awk;.lst;.lisp;.lsp;.php;.php3;.w;.p;.i;.php4;.phtml;.tex;.xml;.xsl;.dtd;"
    ".css;.inf;.ma;.sh;.log;.cmd;.m3u;.reg;.ion;.rtf;.cfg;.vbs;.py;.tcl;.xsd;.xsl;.xslt;.dtd;"
    ".mp3;.mp2;.mpa;.exe;.hlp;.ifo;.wav;.mac;.ape;.ogg;.mpc;.mp+;.vqf;.wma;.pdf;"
    // the text types of Linux that follow the built-in file types
    ".md;.rst;.json;.yml;.yaml;.toml;.csv;.tsv;.po;.pot;.1;.2;.3;.4;.5;.6;.7;.8;.9;.man;.conf;"
    ".desktop;.service;.cmake;.mk;.am;.ac;.in;.rs;.go;.rb;.lua;.ts;.kt;.swift;.bash;.zsh;.pp;"
    ".el;.cs;.hh;.cxx;.hxx;.m4;.diff;.patch;.debian;";

namespace {

// Postings the run may hold in memory (4 bytes each) before the word list and postings are
// merged into their files, at the most (the least is MinWordFlush, 16 Mi). Between the two the
// merge waits until the pending postings are kFlushGrowth times the written ones, so the file grows
// geometrically from merge to merge and the total bytes rewritten stay within 4/3 of the
// final size. (A fixed interval of 5000 files made 1,000,000 files cost 200 full rewrites;
// merging from 1 Mi postings on, with growth 1, spent a seventh of a names-only run of
// 1,000,000 files, ten million postings, in merges that the final save redoes anyway.)
constexpr int64_t kMaxPendingPostings = 1 << 25;
constexpr int64_t kFlushGrowth = 3;
// A save comes at least every this many files and this many seconds, so a run that is killed
// loses at most that much (the journal keeps the words and postings of each save).
constexpr int32_t kSaveEveryFiles = 10000;
constexpr auto kSaveEvery = std::chrono::seconds(30);
// Files the reading thread may have listed ahead of the indexer: enough to keep it reading
// through a save of the word list and postings (about 15 MB of names at the most).
constexpr size_t kReadAheadFiles = 100000;
// Threads that stat the listed files. Two keep a names-only walk ahead of the indexer on two
// cores (one spent 3.5 s on the stat calls of 1,000,000 files while the indexer needed 2).
constexpr int kStatThreads = 2;

// The last component of a catalogue path (after the last '\').
std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The lower-case ".ext;" of a path, or empty when its name has no extension.
std::string ExtensionOf(std::string_view path) {
  const std::string_view name = FileNameOf(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  return LowerText1250(name.substr(dot)) + ";";
}

uint32_t DosTimeOf(time_t mtime) {
  struct tm local {};
  if (localtime_r(&mtime, &local) == nullptr) return TDateTime{1980, 1, 1, 0, 0, 0}.ToDos();
  TDateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
  return t.ToDos();
}

int32_t ClampKiB(int64_t bytes) {
  return static_cast<int32_t>(std::min<int64_t>(bytes / 1024, INT32_MAX));
}

std::string NormalFolder(const std::string& path) {
  std::string out = std::filesystem::absolute(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

// One walk of a root. A reading thread lists the folders (files before sub-folders, the same
// order as a plain recursive walk); stat threads get the size and date of the regular files
// of each listed folder, several folders at once; the walk's own thread adds the files in
// folder order. The directory reads, the one stat per file and the indexing overlap: the stat
// calls are most of a names-only walk, more than one thread's worth.
struct TIndexerCreator::WalkState {
  // One file as the stat threads found it.
  struct File {
    std::string name;      // its name in the folder (UTF-8)
    std::string cat_name;  // the same name in catalogue form
    uint32_t dos_time;     // its MS-DOS date-time
    uint64_t size;         // its size in bytes
    bool name_only;        // a link that leaves the root or its volume: its name, no contents
  };
  // The files of one folder.
  struct Folder {
    std::string real_dir;              // the folder, trailing '/'
    std::string cat_dir;               // its catalogue path, trailing '\'
    bool is_root = false;              // the walk's root (reached through a link if it is one)
    std::vector<std::string> pending;  // names listed that may be files, not yet stat'ed
    std::vector<File> files;           // the files found, in the order the folder listed them
    bool ready = false;                // `files` is complete
  };

  dev_t root_device = 0;  // the volume the walk stays on
  std::string root_real;  // the root's real path with a trailing '/' ("/" for the root)
  std::vector<std::pair<dev_t, ino_t>> ancestors;  // folders being read, to break loops
  std::mutex mutex;                                // guards the fields below
  std::condition_variable changed;                 // signals every change of them
  std::deque<Folder> ready;                        // folders listed, not yet indexed
  uint64_t front_seq = 0;                          // sequence number of ready.front()
  uint64_t claim_seq = 0;                          // next folder a stat thread takes
  size_t ready_files = 0;                          // files in `ready`
  bool done = false;                               // the reading thread has finished
  bool cancel = false;                             // the indexer wants no more folders
  std::exception_ptr error;                        // what ended the reading thread, if anything
  const Folder* adding = nullptr;                  // the folder the indexer adds (its thread only)
  size_t next_file = 0;                            // the index of its file after the current one

  // Hands a listed folder on, waiting while the indexer is far behind. False when cancelled.
  bool Push(Folder&& folder) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return cancel || ready_files < kReadAheadFiles; });
    if (cancel) return false;
    ready_files += folder.pending.size() + folder.files.size();
    ready.push_back(std::move(folder));
    changed.notify_all();
    return true;
  }
  // The next folder whose files are ready; false when the walk has ended and none is left.
  bool Pop(Folder& folder) {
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
      Folder* folder = nullptr;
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
  // True when the link at `path` resolves to a file below `root_real`.
  static bool LinkStaysBelow(const std::string& path, const std::string& root_real) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    const bool below = std::string_view(resolved).substr(0, root_real.size()) == root_real;
    std::free(resolved);
    return below;
  }
  // Ends the walk's threads early (they may be waiting).
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancel = true;
    changed.notify_all();
  }

 private:
  // Size and date of each pending name; names that vanished or are no longer files are
  // dropped. A link counts as the file it points to when that file lies inside the root and
  // on its volume; a link to a file elsewhere (a stick holding "notes -> /etc/shadow") is
  // catalogued by its own name and date only, so nothing outside the disk reaches the
  // catalogue; a link to a folder is dropped. The folder is opened again by its path, never
  // through a link below the root.
  static void StatFiles(Folder& folder, dev_t root_device, const std::string& root_real) {
    std::vector<std::string> names;
    names.swap(folder.pending);
    if (names.empty()) return;
    const int dir =
        ::open(folder.real_dir.c_str(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (folder.is_root ? 0 : O_NOFOLLOW));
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
};

TIndexerCreator::TIndexerCreator() {
  parser_.Settings.RecomputeLimits();
  parser_.OnWord = [this](std::string_view word, int32_t position) { AddWord(word, position); };
  parser_.OnText = [this](std::string_view text) { StoreDescription(text); };
}

TIndexerCreator::~TIndexerCreator() = default;

void TIndexerCreator::SetProgramHome(const std::string& home, const std::string& temp_dir) {
  home_ = NormalFolder(home);
  temp_dir_ = NormalFolder(temp_dir) + "/";
  temp_root_ = home_ + "/TEMP/";
  index_folder_upper_ = UpperText1250(platform::EncodeCatalogPath(home_ + "/INDEX")) + "\\";
  temp_folder_upper_ = UpperText1250(platform::EncodeCatalogPath(home_ + "/TEMP")) + "\\";
  log_path_ = home_ + "/Varn.log";
}

void TIndexerCreator::OpenIndex(const std::string& index_dir, int number_width) {
  std::string dir = index_dir;
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  auto lock = std::make_unique<platform::IndexFolderLock>(dir);
  if (!lock->TryLock()) throw FileError(lock->Error());
  lock_ = std::move(lock);
  index_dir_ = dir;
  number_width_ = number_width;
  total_files_at_save_ = 0;
  scanned_size_ = documents_size_ = indexed_size_ = total_size_ = 0;
  word_list_.SetFile(dir + "KW_PLX.IDX", number_width);
  document_list_.SetFile(dir + "DOC_PLX.IDX", number_width);
  postings_.SetFile(dir + "IDX_PLX.IDX", 4);
  postings_.SetCompressed(CompressPostings);
  contents_.SetFile(dir + "IDX_CON.IDX", 4);
  images_.SetFile(dir + "IDX_IMG.IDX", 4);
  CurrentDocument = 0;
  InArchive = false;
  name_words_ = false;
  directory_cached_ = false;
  parser_.SetNumberFilter(NumberFilter);
  parser_.Settings.RecomputeLimits();
  if (LogFiles && !log_path_.empty()) std::remove(log_path_.c_str());
  journal_.Create(dir, number_width);
  saved_at_ = std::chrono::steady_clock::now();
}

void TIndexerCreator::Run(const std::vector<std::string>& roots) {
  SaveIndex();
  try {
    for (const std::string& root : roots) {
      IndexTree(root, true);
      if (stop_requested_) break;
    }
  } catch (...) {
    ConverterPool.reset();
    if (!roots.empty()) SaveIndex();
    journal_.Close();
    throw;
  }
  ConverterPool.reset();  // the runners end with the walk
  if (!roots.empty()) SaveIndex();
  if (OnSaveStep) OnSaveStep("finished");
  // The last save flushed everything the journal held.
  journal_.Remove();
  NoteDiskChanged(index_dir_);  // the search aid takes the finished word list
}

void TIndexerCreator::IndexTree(const std::string& root, bool recurse) {
  const std::string real_root = NormalFolder(root);
  struct stat st {};
  if (::stat(real_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw FileError("cannot read folder " + real_root);
  progress_every_ = 200;
  pump_every_ = 100;
  slow_medium_ = false;
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  if (const platform::MountEntry* mount = platform::FindMount(mounts, real_root)) {
    if (platform::IsPseudoFileSystem(mount->fs_type)) return;  // no medium: nothing to walk
    const std::string type = platform::MediumTypeOfMount(*mount);
    if (type == platform::kNetworkDisk || type == platform::kFloppyDisk) {
      progress_every_ = 100;
      pump_every_ = 10;
      slow_medium_ = true;
    }
  }
  WalkState state;
  state.root_device = st.st_dev;
  if (char* resolved = ::realpath(real_root.c_str(), nullptr)) {
    state.root_real = resolved;
    std::free(resolved);
  }
  if (state.root_real.empty() || state.root_real.back() != '/') state.root_real.push_back('/');
  std::string real_dir = real_root == "/" ? "/" : real_root + "/";
  std::string cat_dir = platform::EncodeCatalogPath(real_dir);
  std::thread reader([&] {
    try {
      WalkFolder(state, real_dir, cat_dir, recurse);
    } catch (...) {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    state.done = true;
    state.changed.notify_all();
  });
  std::vector<std::thread> stat_threads;
  for (int i = 0; i < kStatThreads; ++i)
    stat_threads.emplace_back([&state] { state.StatFolders(); });
  struct Join {  // the walk's threads end before its state goes, also on exceptions
    WalkState& state;
    std::thread& reader;
    std::vector<std::thread>& stat_threads;
    ~Join() {
      state.Cancel();
      reader.join();
      for (std::thread& t : stat_threads) t.join();
    }
  };
  try {
    Join join{state, reader, stat_threads};
    WalkState::Folder folder;
    walk_ = &state;
    state.adding = &folder;
    while (!stop_requested_ && state.Pop(folder)) {
      if (temp_used_) EmptyTemp();
      for (size_t i = 0; i < folder.files.size(); ++i) {
        if (stop_requested_) break;
        const WalkState::File& file = folder.files[i];
        state.next_file = i + 1;
        AddFile(folder.real_dir + file.name, folder.cat_dir + file.cat_name, file.dos_time,
                file.size, file.name_only);
      }
    }
  } catch (...) {
    walk_ = nullptr;
    EmptyTemp();
    throw;
  }
  walk_ = nullptr;
  EmptyTemp();
  if (state.error && !stop_requested_) std::rethrow_exception(state.error);
}

// Runs on the reading thread: lists one folder, hands its files to the indexer, then reads its
// sub-folders. Touches nothing of the run but `state` and the stop flag.
void TIndexerCreator::WalkFolder(WalkState& state, const std::string& real_dir,
                                 const std::string& cat_dir, bool recurse) {
  const bool is_root = state.ancestors.empty();
  // The root may itself be reached through a link the user chose; below it nothing is.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (is_root ? 0 : O_NOFOLLOW);
  const int fd = ::open(real_dir.c_str(), flags);
  if (fd < 0) return;  // unreadable or vanished: the rest of the walk goes on
  struct stat self {};
  if (::fstat(fd, &self) != 0 || self.st_dev != state.root_device) {
    ::close(fd);
    return;
  }
  for (const auto& [dev, ino] : state.ancestors)
    if (dev == self.st_dev && ino == self.st_ino) {  // a bind mount looping back
      ::close(fd);
      return;
    }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  state.ancestors.emplace_back(self.st_dev, self.st_ino);
  struct Close {  // also when a list cannot grow
    DIR* dir;
    ~Close() {
      if (dir != nullptr) ::closedir(dir);
    }
  } close_dir{dir};

  WalkState::Folder folder;
  folder.real_dir = real_dir;
  folder.cat_dir = cat_dir;
  folder.is_root = is_root;
  std::vector<std::string> folders;
  while (!stop_requested_) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    switch (entry->d_type) {
      case DT_DIR:
        if (recurse) folders.emplace_back(name);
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
      if (recurse) folders.emplace_back(name);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      folder.pending.emplace_back(name);
    }
  }
  ::closedir(dir);  // before the sub-folders: a deep tree holds no descriptor per level
  close_dir.dir = nullptr;
  if (!folder.pending.empty() && !state.Push(std::move(folder))) return;

  for (const std::string& name : folders) {
    if (stop_requested_) break;
    WalkFolder(state, real_dir + name + "/", cat_dir + platform::EncodeCatalogPath(name) + "\\",
               recurse);
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.cancel) break;
  }
  state.ancestors.pop_back();
}

void TIndexerCreator::WaitWhilePaused() {
  while (paused_ && !stop_requested_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool TIndexerCreator::Restricted(std::string_view path) const {
  auto listed = [this](std::string_view item) {
    std::string framed;
    framed.reserve(item.size() + 4);
    framed.append("\r\n").append(item).append("\r\n");
    return Restrictions.find(framed) != std::string::npos;
  };
  if (listed(path)) return true;
  // Every ancestor folder with its trailing backslash, down to (not including) the root of
  // the volume: "\" for Linux paths, "X:\" for Windows ones.
  const size_t floor = path.size() >= 3 && path[1] == ':' ? 3 : 1;
  size_t end = path.find_last_of('\\');
  while (end != std::string_view::npos && end + 1 > floor) {
    if (listed(path.substr(0, end + 1))) return true;
    if (end == 0) break;
    end = path.find_last_of('\\', end - 1);
  }
  return false;
}

void TIndexerCreator::AddFile(const std::string& real_path, const std::string& path,
                              uint32_t dos_time, uint64_t size, bool name_only) {
  WaitWhilePaused();
  if (stop_requested_) return;
  if (LogFiles) Log("ADD FILE: " + platform::Cp1250ToUtf8(path));
  if (size == 0) return;
  if (!InArchive && !temp_dir_.empty() && real_path.find(temp_dir_) != std::string::npos) return;
  if (!Restrictions.empty() && Restricted(path)) return;
  const std::string upper = UpperText1250(path);
  if (!ScanCatalogueDir && upper.find(index_folder_upper_) != std::string::npos) return;
  if (!InArchive && upper.find(temp_folder_upper_) != std::string::npos) return;
  if (InArchive && UpperText1250(MemberPath).find(temp_folder_upper_) != std::string::npos) return;

  if (document_list_.Total() + document_list_.PendingCount() >= MaxDocuments) {
    std::lock_guard<std::mutex> guard(text_mutex_);
    stop_reason_ = "the disk holds more than 16,777,216 files; the index stops at that many files";
    stop_requested_ = true;
    return;
  }

  std::string ext;
  THandlerClass handler_class = ClassOf(path, ext);
  const int64_t bytes = static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX));
  // A file without extension is read as plain text when its first block is text; any other
  // keeps its name only.
  if (ext.empty() && handler_class == THandlerClass::kPlainText && !name_only) {
    if (StartsAsText(real_path))
      ext = ".txt;";
    else
      name_only = true;
  }
  if (InArchive && ext == ".txx;") handler_class = THandlerClass::kPlainText;
  if (handler_class == THandlerClass::kNone && InArchive) {
    // A member that is not read is counted among the files, without a record of its own.
    ++total_files_;
    total_size_ += bytes;
    return;
  }

  // Saves come between files, before this one is counted: each header counts exactly the
  // records saved with it.
  PeriodicSave();
  if (stop_requested_) return;  // a stop during the save keeps this file out of the index

  ++total_files_;
  total_size_ += bytes;
  if (!InArchive) MemberPath.clear();
  if (!InArchive && !name_only) scanned_size_ += bytes;

  const bool stored_text = StoreFileInfo && HasStoredText(ext);
  parser_.StoreText = stored_text;

  if (name_only || handler_class == THandlerClass::kNone) {
    AddRecord(path, dos_time, size, '0');
    AddNameWords(path);
    if (total_files_ % progress_every_ == 0) ShowProgress(path);
    return;
  }

  const std::string& cat_path = InArchive ? MemberPath : path;
  AddRecord(cat_path, dos_time, size, stored_text ? '1' : '0');
  ++files_count_;
  indexed_size_ += std::min<int64_t>(bytes, parser_.Settings.MaxReadBytes);
  documents_size_ += bytes;
  ShowProgress(cat_path);
  AddNameWords(cat_path);

  if (const TFileHandler* handler = HandlerFor(handler_class)) {
    try {
      TDriverContent content(*this);
      handler->Index(content, content, real_path, ext);
    } catch (const std::exception&) {
      // The file keeps its record and name words; the walk goes on.
    }
  }
}

THandlerClass TIndexerCreator::ClassOf(std::string_view path, std::string& ext) const {
  ext = ExtensionOf(path);
  const std::string lower_name = LowerText1250(FileNameOf(path));
  if (ext.empty() && (lower_name == "readme" || lower_name == "install")) ext = ".txt;";
  return IsIndexedType(path) ? ClassifyFile(ext, lower_name, AddImages) : THandlerClass::kNone;
}

void TIndexerCreator::ForEachUpcomingFile(
    size_t count, const std::function<bool(const std::string&, THandlerClass)>& visit) const {
  if (walk_ == nullptr || walk_->adding == nullptr || InArchive) return;
  size_t seen = 0;
  std::string ext;
  // Visits the files of `folder` from `from` on; false when the visitor has had enough.
  const auto look = [&](const WalkState::Folder& folder, size_t from) {
    for (size_t i = from; i < folder.files.size() && seen < count; ++i, ++seen) {
      const WalkState::File& file = folder.files[i];
      // AddFile skips empty files, and reads nothing through a link that leaves the disk.
      if (file.size == 0 || file.name_only) continue;
      const THandlerClass handler_class = ClassOf(folder.cat_dir + file.cat_name, ext);
      if (handler_class != THandlerClass::kNone &&
          !visit(folder.real_dir + file.name, handler_class))
        return false;
    }
    return true;
  };
  if (!look(*walk_->adding, walk_->next_file) || seen >= count) return;
  // Then the folders whose files are known, in walk order: only this thread takes them from
  // the queue, and the lock keeps the reading thread from adding to it meanwhile.
  std::lock_guard<std::mutex> lock(walk_->mutex);
  for (const WalkState::Folder& folder : walk_->ready)
    if (!folder.ready || seen >= count || !look(folder, 0)) break;
}

int32_t TIndexerCreator::AddRecord(const std::string& path, uint32_t dos_time, uint64_t size,
                                   char flag) {
  std::string record;
  DocumentRecord::EncodeTo(record, path, dos_time, size, flag == '1');
  CurrentDocument = document_list_.AddDocument(record);
  return CurrentDocument;
}

void TIndexerCreator::AddNameWords(std::string_view path) {
  struct Guard {
    TIndexerCreator* self;
    ~Guard() {
      self->name_words_ = self->directory_words_ = false;
      if (self->recording_directory_) {  // an interrupted parse leaves no partial cache
        self->recording_directory_ = false;
        self->directory_cached_ = false;
      }
    }
  } guard{this};
  name_words_ = true;
  const std::string_view name = FileNameOf(path);
  AddWord(name, 0);
  std::string text(name);
  text.push_back('\x01');
  parser_.ParseName(text);

  directory_words_ = true;
  size_t cut = path.size() - name.size();  // the directory with its trailing backslash
  // Without the trailing backslash, except for the root of a volume ("\" or "X:\").
  if (cut > 1 && !(cut == 3 && path[1] == ':')) --cut;
  const std::string_view directory = path.substr(0, cut);
  // The files of one folder come one after another and share their directory words: the
  // word numbers of the last directory are kept and only its postings are added again.
  if (directory_cached_ && directory == cached_directory_) {
    const uint32_t value =
        kDirectoryWord << 24 | (static_cast<uint32_t>(CurrentDocument) & 0xFFFFFF);
    for (const int32_t number : directory_numbers_) {
      postings_.AddPosting(number, value);
      journal_.Posting(number, value);
      const int32_t added = ++words_added_;
      if (slow_medium_ && added % pump_every_ == 0) sched_yield();
    }
    parser_.WordCount = directory_word_count_;
    return;
  }
  directory_cached_ = false;
  directory_numbers_.clear();
  recording_directory_ = true;
  text.assign(directory);
  text.push_back('\x01');
  parser_.ParseName(text);
  recording_directory_ = false;
  cached_directory_.assign(directory);
  directory_word_count_ = parser_.WordCount;
  directory_cached_ = true;
}

void TIndexerCreator::AddWord(std::string_view word, int32_t position) {
  if (word.empty()) return;
  uint32_t kind;
  if (name_words_) {
    kind = directory_words_ ? kDirectoryWord : kFileNameWord;
  } else {
    if (!parser_.AcceptWord(word, NumberFilter)) return;
    kind = static_cast<uint32_t>(std::clamp(position, 0, 99));
  }
  const int32_t words = word_list_.Count();
  const int32_t number = word_list_.AddWord(word);
  if (number == words) journal_.NewWord(word);
  const uint32_t value = kind << 24 | (static_cast<uint32_t>(CurrentDocument) & 0xFFFFFF);
  postings_.AddPosting(number, value);
  journal_.Posting(number, value);
  if (recording_directory_) directory_numbers_.push_back(number);
  const int32_t added = ++words_added_;
  if (slow_medium_ && added % pump_every_ == 0) sched_yield();
}

void TIndexerCreator::StoreDescription(std::string_view text) {
  contents_.AddContent(CurrentDocument, text);
}

void TIndexerCreator::AddMailWords() {
  if (!parser_.Settings.EXTRACT_EMAILS || parser_.MailList.empty()) return;
  try {
    std::string_view list = parser_.MailList;
    if (!list.empty() && list.front() == ';') list.remove_prefix(1);
    const int32_t divisor = std::max(1, parser_.Settings.PositionDivisor);
    for (int item = 0; item < 10000 && !list.empty(); ++item) {
      const size_t end = list.find(';');
      const std::string_view address = list.substr(0, end);
      if (address.empty()) break;
      ++parser_.WordCount;
      AddWord(address, parser_.WordCount / divisor);
      if (end == std::string_view::npos) break;
      list.remove_prefix(end + 1);
    }
  } catch (const std::exception&) {
    // The list is filed even when its words could not all be added.
  }
  images_.AddText(CurrentDocument, parser_.MailList);
}

void TIndexerCreator::AddThumbnail(std::string_view jpeg) {
  images_.AddImage(CurrentDocument, jpeg);
}

bool TIndexerCreator::IsIndexedType(std::string_view path) const {
  const std::string ext = ExtensionOf(path);
  if (ext.empty()) {
    const std::string name = LowerText1250(FileNameOf(path));
    return name == "readme" || name == "install" || ReadUntypedText;
  }
  bool indexed = IndexedExtensions.find(ext) != std::string::npos || ext == ".txx;" ||
                 ext == ".cda;" || (AddImages && kImageTypes.find(ext) != std::string_view::npos);
  if (indexed && InArchive && TarInGzPath.empty() &&
      kArchiveTypes.find(ext) != std::string_view::npos)
    indexed = false;
  return indexed;
}

bool TIndexerCreator::HasStoredText(std::string_view ext) {
  return !ext.empty() && kStoredTextTypes.find(ext) != std::string_view::npos;
}

void TIndexerCreator::PeriodicSave() {
  const int32_t files = files_count_;
  const int32_t n = files + 1;
  const int32_t since_save = total_files_ + 1 - total_files_at_save_;
  const bool content_due =
      (n % 1000 == 0 || (since_save > 10000 && n % 100 == 0)) && files != files_count_at_save_;
  if (!content_due && since_save < kSaveEveryFiles &&
      (since_save % 64 != 0 || std::chrono::steady_clock::now() - saved_at_ < kSaveEvery))
    return;
  const int64_t written = words_at_flush_;
  const int64_t pending = words_added_ - written;
  SkipWordFlush = !(pending >= std::max(kFlushGrowth * written, MinWordFlush) ||
                    pending >= kMaxPendingPostings);
  try {
    SaveIndex();
  } catch (...) {
    SkipWordFlush = false;
    throw;
  }
  SkipWordFlush = false;
  files_count_at_save_ = files;
  total_files_at_save_ = total_files_;
  saved_at_ = std::chrono::steady_clock::now();
}

void TIndexerCreator::SaveIndex() {
  if (saving_) return;
  saving_ = true;
  saving_flag_ = true;
  struct Guard {
    TIndexerCreator* self;
    ~Guard() { self->saving_ = false, self->saving_flag_ = false; }
  } guard{this};
  // The word list and the postings are separate files written from separate structures:
  // when they are flushed, the word list is sorted and written on a second thread while the
  // other writers save and the postings merge, which halves the wait of a large run's last save.
  const bool flush_words = !SkipWordFlush;
  std::exception_ptr word_list_error;
  std::thread word_list_thread;
  if (flush_words)
    word_list_thread = std::thread([this, &word_list_error] {
      try {
        word_list_.Save();
      } catch (...) {
        word_list_error = std::current_exception();
      }
    });
  try {
    document_list_.Save();
    contents_.Save();
    images_.Save();
    // The journal takes this save's words and postings before the header counts them.
    if (journal_.IsOpen()) journal_.Commit(CommitState());
    if (OnSaveStep) OnSaveStep("journal");
    if (flush_words) postings_.Save();
  } catch (...) {
    if (word_list_thread.joinable()) word_list_thread.join();
    throw;
  }
  if (word_list_thread.joinable()) word_list_thread.join();
  if (word_list_error) std::rethrow_exception(word_list_error);
  if (flush_words) words_at_flush_ = words_added_;
  if (flush_words && OnSaveStep) OnSaveStep("words");
  FillHeader();
  const std::string header_path = index_dir_ + "INDEX.IDX";
  SaveIndexInfo(header_path, Header);
  if (!Restrictions.empty()) {
    std::vector<std::string> items;
    size_t pos = 0;
    while (pos < Restrictions.size()) {
      size_t end = Restrictions.find("\r\n", pos);
      if (end == std::string::npos) end = Restrictions.size();
      if (end > pos) items.emplace_back(Restrictions.substr(pos, end - pos));
      pos = end + 2;
    }
    SaveRestrictions(header_path, items);
  }
  if (OnSaveStep) OnSaveStep("header");
}

TJournalCommit TIndexerCreator::CommitState() const {
  TJournalCommit c;
  c.FilesCount = files_count_;
  c.TotalFilesCount = total_files_;
  c.IndexedFileSize = ClampKiB(indexed_size_);
  c.TotalFileSize = ClampKiB(total_size_);
  c.Documents = document_list_.Total();
  const char* names[6] = {"DOC_PLX.IDX", "DOC_PLX.IDY", "IDX_CON.IDX",
                          "IDX_CON.IDY", "IDX_IMG.IDX", "IDX_IMG.IDY"};
  int64_t* lengths[6] = {&c.DocData,      &c.DocTable,  &c.ContentData,
                         &c.ContentTable, &c.ImageData, &c.ImageTable};
  for (int i = 0; i < 6; ++i) {
    struct stat st {};
    *lengths[i] = ::stat((index_dir_ + names[i]).c_str(), &st) == 0 ? st.st_size : -1;
  }
  return c;
}

void TIndexerCreator::FillHeader() {
  Header.Version = "1.0";
  Header.Extensions = IndexedExtensions.substr(0, std::min<size_t>(255, IndexedExtensions.size()));
  Header.Extensions2 = IndexedExtensions.size() > 255 ? IndexedExtensions.substr(255, 255) : "";
  Header.Extensions3 = IndexedExtensions.size() > 510 ? IndexedExtensions.substr(510, 255) : "";
  Header.FilesCount = files_count_;
  Header.TotalFilesCount = total_files_;
  Header.TotalFileSize = ClampKiB(total_size_);
  Header.IndexedFileSize = ClampKiB(indexed_size_);
  Header.AddImages = AddImages ? 1 : 0;
  Header.CreateDate = TDateTime::Now();
  if (Header.RootDir.empty()) return;
  const std::string root = platform::DecodeCatalogPath(Header.RootDir);
  if (medium_type_.empty()) {
    medium_type_ = platform::MediumType(root);
    if (medium_type_.empty()) medium_type_ = platform::kUnknownType;
    if (medium_type_ != platform::kNoDrive) {
      const platform::TVolumeInfo volume = platform::VolumeInfo(platform::VolumeOf(root));
      medium_label_ = platform::Utf8To1250(volume.VolumeLabel).substr(0, 64);
      medium_sn_ = platform::SerialText(volume.SerialNumber);
    }
  }
  Header.MediumType = medium_type_.substr(0, 64);
  if (medium_type_ == platform::kNoDrive) {
    Header.MediumLabel = "----";
    Header.MediumSN = "----";
    return;
  }
  Header.MediumLabel = medium_label_;
  Header.MediumSN = medium_sn_;
  // A failed size query leaves the values of the last successful one.
  struct statvfs vfs {};
  if (::statvfs(root.c_str(), &vfs) == 0) {
    Header.VolumeSize = platform::VolumeSize(root);
    Header.VolumeFree = platform::VolumeFree(root);
  }
}

void TIndexerCreator::ShowProgress(const std::string& text) {
  std::lock_guard<std::mutex> guard(text_mutex_);
  current_file_ = text;
}

void TIndexerCreator::ShowProcessing(const std::string& path) {
  ShowProgress(path + " (processing...)");
  WaitWhilePaused();
}

TIndexerProgress TIndexerCreator::Progress() const {
  TIndexerProgress p;
  p.TotalFiles = total_files_;
  p.FilesCount = files_count_;
  p.WordsAdded = words_added_;
  p.ScannedSize = scanned_size_;
  p.DocumentsSize = documents_size_;
  p.IndexedSize = indexed_size_;
  p.TotalSize = total_size_;
  p.Saving = saving_flag_;
  p.Paused = paused_;
  std::lock_guard<std::mutex> guard(text_mutex_);
  p.CurrentFile = current_file_;
  return p;
}

std::string TIndexerCreator::StopReason() const {
  std::lock_guard<std::mutex> guard(text_mutex_);
  return stop_reason_;
}

void TIndexerCreator::StopWithReason(const std::string& reason) {
  {
    std::lock_guard<std::mutex> guard(text_mutex_);
    stop_reason_ = reason;
  }
  stop_requested_ = true;
}

void TIndexerCreator::Log(std::string_view message) {
  if (log_path_.empty()) return;
  std::FILE* f = std::fopen(log_path_.c_str(), "ab");
  if (f == nullptr) return;  // the log is best effort
  const std::string line = TDateTime::Now().Format() + "    " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void TIndexerCreator::EmptyTemp() {
  if (!temp_dir_.empty() && !temp_root_.empty()) CleanTempFolder(temp_dir_, temp_root_, true);
  temp_used_ = false;
}

}  // namespace varnolis
