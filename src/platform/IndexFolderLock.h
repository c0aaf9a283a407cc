// An exclusive lock on one index folder, so that two processes never write the same disk
// index at once. The lock is flock() on the folder's own directory descriptor: no lock file
// joins the eleven index files, and the kernel drops the lock when the holder ends, however
// it ends. Locks are advisory: only writers that take this lock are kept out.
#pragma once

#include <string>

namespace varnolis::platform {

class IndexFolderLock {
 public:
  // Remembers the folder; takes no lock yet.
  explicit IndexFolderLock(std::string folder);
  // Releases the lock when held.
  ~IndexFolderLock();
  IndexFolderLock(const IndexFolderLock&) = delete;
  IndexFolderLock& operator=(const IndexFolderLock&) = delete;
  IndexFolderLock(IndexFolderLock&& other) noexcept;
  IndexFolderLock& operator=(IndexFolderLock&& other) noexcept;

  // Takes the lock without waiting. True when this object holds it (also when it already
  // did); false when another holder has it or the folder cannot be opened or locked, with
  // the reason in Error(). Another object in the same process counts as another holder.
  bool TryLock();
  // Releases the lock; nothing happens when it is not held.
  void Unlock();
  // Whether this object holds the lock.
  bool Locked() const { return fd_ >= 0; }
  // Why the last TryLock failed; empty after a success.
  const std::string& Error() const { return error_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;  // the index folder guarded
  int fd_ = -1;         // directory descriptor that carries the lock; -1 when not held
  std::string error_;   // reason of the last failed TryLock
};

}  // namespace varnolis::platform
