#include "indexer/handlers/u_AceReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace varnolis {

namespace {

constexpr std::string_view kAceSign = "**ACE**";
constexpr uint8_t kMainBlock = 0;
constexpr uint8_t kFileBlock = 1;
constexpr uint16_t kAddSize = 0x0001;  // a 32-bit data size follows the flags
// Bytes of a file header before its name: type, flags, packed and original size, time,
// attributes, CRC, technical information, reserved, name length.
constexpr size_t kFileFixed = 1 + 2 + 4 + 4 + 4 + 4 + 4 + 4 + 2 + 2;
// How far into a file the main header may start (a self-extractor's program before it).
constexpr size_t kSearchPrefix = 1 << 20;

uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Closes a descriptor when it goes out of scope.
struct TFd {
  int fd = -1;  // the open descriptor, or -1
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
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

}  // namespace

int64_t FindAceStart(std::string_view prefix) {
  size_t from = 0;
  while (true) {
    const size_t at = prefix.find(kAceSign, from);
    if (at == std::string_view::npos) return -1;
    // The sign sits after CRC, size, type and flags; the type must be the main header's.
    if (at >= 7 && static_cast<uint8_t>(prefix[at - 3]) == kMainBlock)
      return static_cast<int64_t>(at - 7);
    from = at + 1;
  }
}

bool ListAce(const TAceSource& source, uint64_t file_size, std::vector<TAceEntry>& entries,
             size_t max_entries) {
  entries.clear();
  std::string prefix(static_cast<size_t>(std::min<uint64_t>(file_size, kSearchPrefix)), '\0');
  if (prefix.empty() || !source(0, prefix.data(), prefix.size())) return false;
  const int64_t start = FindAceStart(prefix);
  if (start < 0) return false;

  uint64_t pos = static_cast<uint64_t>(start);
  bool main_seen = false;
  std::string header;
  while (pos < file_size) {
    if (file_size - pos < 4) return false;  // a cut-off block
    unsigned char head[4];
    if (!source(pos, head, 4)) return false;
    const uint16_t head_size = Le16(head + 2);
    if (head_size < 3 || file_size - pos - 4 < head_size) return false;
    header.resize(head_size);
    if (!source(pos + 4, header.data(), head_size)) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    const uint8_t type = h[0];
    const uint16_t flags = Le16(h + 1);
    uint64_t add_size = 0;
    if ((flags & kAddSize) != 0 && head_size >= 7) add_size = Le32(h + 3);
    const uint64_t data_offset = pos + 4 + head_size;
    if (add_size > file_size - data_offset) return false;  // data cut short

    if (!main_seen) {
      // The first block must be the main header with the sign.
      if (type != kMainBlock || head_size < 3 + kAceSign.size() ||
          header.compare(3, kAceSign.size(), kAceSign) != 0)
        return false;
      main_seen = true;
    } else if (type == kFileBlock) {
      if (head_size < kFileFixed) return false;
      const uint16_t name_size = Le16(h + kFileFixed - 2);
      if (name_size > head_size - kFileFixed) return false;
      if (entries.size() >= max_entries) return true;
      TAceEntry e;
      e.Flags = flags;
      e.PackedSize = add_size;
      e.UnpackedSize = Le32(h + 7);
      e.DosTime = Le32(h + 11);
      e.Attributes = Le32(h + 15);
      e.Method = h[23];
      e.Name.assign(header, kFileFixed, name_size);
      e.DataOffset = data_offset;
      entries.push_back(std::move(e));
    }
    pos = data_offset + add_size;
  }
  return main_seen;
}

bool ListAceFile(const std::string& path, std::vector<TAceEntry>& entries) {
  entries.clear();
  TFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return false;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = file.fd;
  return ListAce(
      [fd](uint64_t offset, void* out, size_t size) { return ReadAt(fd, offset, out, size); },
      static_cast<uint64_t>(st.st_size), entries);
}

bool ExtractAceStored(const std::string& archive_path, const TAceEntry& entry,
                      const std::string& dest, uint64_t limit) {
  if (!entry.IsStored() || entry.IsFolder()) return false;
  // Stored data are the member itself; the smaller of the two sizes is what may be trusted.
  const uint64_t size = std::min(entry.PackedSize, entry.UnpackedSize);
  if (size >= limit) return false;
  TFd in{::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return false;
  TFd out{::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return false;
  auto buffer = std::make_unique<char[]>(1 << 16);
  uint64_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size - done, 1 << 16));
    ok = ReadAt(in.fd, entry.DataOffset + done, buffer.get(), chunk) &&
         ::write(out.fd, buffer.get(), chunk) == static_cast<ssize_t>(chunk);
    done += chunk;
  }
  if (!ok) ::unlink(dest.c_str());
  return ok;
}

}  // namespace varnolis
