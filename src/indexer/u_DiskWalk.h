// The walk of one root folder for the indexing run: the folders in the order of a plain
// recursive walk, each folder's files before its sub-folders, never through a symbolic link to
// a folder, never off the root's volume.
//
// A reading thread lists the folders ahead of the caller and stat threads find the size and
// date of the listed files, several folders at once, while the caller takes the folders in
// walk order: the directory reads, the one stat per file and the indexing overlap (the stat
// calls are most of a names-only walk, more than one thread's worth).
//
// Everything but the constructor's threads belongs to the thread that takes the folders.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace varnolis {

// One file as the walk found it.
struct TWalkFile {
  std::string name;      // its name in the folder (UTF-8)
  std::string cat_name;  // the same name in catalogue form
  uint32_t dos_time;     // its MS-DOS date-time
  uint64_t size;         // its size in bytes
  bool name_only;        // a link that leaves the root or its volume: its name, no contents
};

// The files of one folder.
struct TWalkFolder {
  std::string real_dir;              // the folder, trailing '/'
  std::string cat_dir;               // its catalogue path, trailing '\'
  bool is_root = false;              // the walk's root (reached through a link if it is one)
  std::vector<std::string> pending;  // names listed that may be files, not yet stat'ed
  std::vector<TWalkFile> files;      // the files found, in the order the folder listed them
  bool ready = false;                // `files` is complete
};

class TDiskWalk {
 public:
  // Starts walking `real_root` (an absolute, normal folder path without a trailing '/',
  // "/" for the root of the tree) that lies on `device`. Without `recurse` only the root's own
  // files are listed. The reading thread ends early once `stop` is set; `stop` must outlive
  // the walk.
  TDiskWalk(const std::string& real_root, dev_t device, bool recurse,
            const std::atomic<bool>& stop);
  // Ends the walk's threads (they may be waiting for the caller).
  ~TDiskWalk();
  TDiskWalk(const TDiskWalk&) = delete;
  TDiskWalk& operator=(const TDiskWalk&) = delete;

  // Takes the next folder whose files are known, in walk order, into Folder(); false when the
  // walk has ended and no folder is left.
  bool NextFolder();
  // The folder NextFolder took last. Valid until the next call of NextFolder.
  const TWalkFolder& Folder() const { return folder_; }
  // Notes that the caller adds the file `index` of Folder() now (for the look-ahead).
  void SetCurrentFile(size_t index) { next_file_ = index + 1; }

  // The look-ahead: calls `visit` with each of the next `count` files after the current one
  // (the rest of Folder(), then the folders whose files are known, in walk order) and the
  // folder holding it, until `visit` returns false.
  void ForEachUpcomingFile(
      size_t count, const std::function<bool(const TWalkFolder&, const TWalkFile&)>& visit) const;

  // What ended the reading thread early (an exception it could not handle), else null. Read it
  // once NextFolder has returned false.
  std::exception_ptr Error() const;

 private:
  struct TShared;
  // Cancels the walk and joins its threads.
  void EndThreads();
  void ReadFolder(const std::string& real_dir, const std::string& cat_dir);

  std::unique_ptr<TShared> shared_;                 // the queue of listed folders and its lock
  const std::atomic<bool>& stop_;                   // the run's stop flag
  bool recurse_;                                    // sub-folders are walked
  std::vector<std::pair<dev_t, ino_t>> ancestors_;  // folders being read, to break loops
  TWalkFolder folder_;                              // the folder the caller adds
  size_t next_file_ = 0;                            // the index of its file after the current one
  std::thread reader_;                              // lists the folders
  std::vector<std::thread> stat_threads_;           // stat the listed files
};

}  // namespace varnolis
