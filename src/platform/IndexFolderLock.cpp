#include "platform/IndexFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace varnolis::platform {

IndexFolderLock::IndexFolderLock(std::string folder) : folder_(std::move(folder)) {}

IndexFolderLock::~IndexFolderLock() {
  Unlock();
}

IndexFolderLock::IndexFolderLock(IndexFolderLock&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::exchange(other.fd_, -1)),
      error_(std::move(other.error_)) {}

IndexFolderLock& IndexFolderLock::operator=(IndexFolderLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    folder_ = std::move(other.folder_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool IndexFolderLock::TryLock() {
  if (fd_ >= 0) return true;
  error_.clear();
  // O_CLOEXEC: a program started from here (an editor, a viewer) must not inherit the lock.
  int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = "Sorry, can't open the index folder " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) {
      error_ = "The index folder " + folder_ +
               " is in use by another Varnolis process; try again when it has finished";
    } else {
      error_ = "Sorry, can't lock the index folder " + folder_ + ": " + std::strerror(err);
    }
    return false;
  }
  fd_ = fd;
  return true;
}

void IndexFolderLock::Unlock() {
  if (fd_ < 0) return;
  // Unlock explicitly: a forked child that has not yet reached exec still shares the open
  // file description, and closing our descriptor alone would leave the lock with it.
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace varnolis::platform
