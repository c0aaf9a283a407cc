// Pieces shared by the handlers that read binary formats from files: the owned descriptor, an
// exact positioned read, and little-endian numbers.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>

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

inline uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace varnolis
