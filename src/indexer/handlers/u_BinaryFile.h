// Pieces shared by the handlers that read binary formats from files: the owned descriptor, an
// exact positioned read, random access to a whole file, and little-endian numbers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileDescriptor.h"

namespace varnolis {

using platform::TFd;

// Exactly `size` bytes from `offset` of `fd` into `out`; false when the file ends first or a
// read fails.
inline bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Random access to a file's bytes (or, in tests, to bytes in memory): reads `size` bytes at
// `offset` into `out`; false when they are not all there.
using TByteSource = std::function<bool(uint64_t offset, void* out, size_t size)>;

// Calls `read(source, file_size)` with random access to the regular file at `path` and
// returns what it returns; false when the file cannot be opened or is no regular file.
template <typename F>
bool WithFileSource(const std::string& path, F&& read) {
  TFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.get() < 0) return false;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = file.get();
  const TByteSource source = [fd](uint64_t offset, void* out, size_t size) {
    return ReadAt(fd, offset, out, size);
  };
  return read(source, static_cast<uint64_t>(st.st_size));
}

inline uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace varnolis
