// An owned file descriptor: closed when the owner goes out of scope, however the work ends.
#pragma once

#include <unistd.h>

namespace varnolis::platform {

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  int get() const { return fd_; }
  void Close() { reset(-1); }
  // Closes the descriptor held and takes `fd`.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;  // the descriptor, -1 when none
};

}  // namespace varnolis::platform
