#include "storage/u_IndexCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnolis {

namespace {

constexpr std::string_view kCode6Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeCode6Index() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (size_t i = 0; i < kCode6Alphabet.size(); ++i)
    table[static_cast<unsigned char>(kCode6Alphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kCode6Index = MakeCode6Index();

uint32_t ByteSwap(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
uint32_t RotateRight(uint32_t v, int n) {
  return (v >> n) | (v << (32 - n));
}
uint32_t RotateLeft(uint32_t v, int n) {
  return (v << n) | (v >> (32 - n));
}

// The byte matching rule of FindText.
inline bool BytesMatch(unsigned char h, unsigned char p, bool fold) {
  if (p == '?' || h == p) return true;
  return fold && h >= 0x41 && h <= 0x7A && p <= 0x7A && p == (h ^ 0x20);
}

// The block reader's open file; one per thread, so indexing and searching threads never
// share a descriptor.
struct BlockCache {
  std::string path;  // the file `file` holds open
  TIndexFile file;   // its descriptor
};
thread_local BlockCache block_cache;

}  // namespace

void IntToBin(int32_t value, int width, std::string& out) {
  if (width < 2 || width > 4) return;
  out.clear();
  AppendBin(out, static_cast<uint32_t>(value), width);
}

std::string IntToBin(int32_t value, int width) {
  std::string out;
  IntToBin(value, width, out);
  return out;
}

int32_t BinToInt(std::string_view bytes, size_t pos, int width) {
  uint32_t v = 0;
  if (pos == 0) return 0;
  for (int i = width - 1; i >= 0; --i) {
    size_t at = pos - 1 + static_cast<size_t>(i);
    unsigned char b = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
    v = (v << 8) | b;
  }
  return static_cast<int32_t>(v);
}

std::string IntToCode6(int32_t value) {
  uint32_t v = ByteSwap(static_cast<uint32_t>(value));
  std::string out(6, 'A');
  for (int i = 0; i < 6; ++i) out[i] = kCode6Alphabet[(v >> (6 * i)) & 63];
  return out;
}

int32_t Code6ToInt(std::string_view text) {
  if (text.size() < 6) return 0;
  uint32_t acc = 0;
  for (int i = 0; i < 6; ++i) {
    int idx = kCode6Index[static_cast<unsigned char>(text[i])];
    if (idx < 0) continue;
    acc |= static_cast<uint32_t>(idx);
    acc = RotateRight(acc, 6);
  }
  return static_cast<int32_t>(ByteSwap(RotateLeft(acc, 4)));
}

std::string CompanionName(std::string_view path) {
  std::string out(path);
  if (!out.empty()) out.back() = 'Y';
  return out;
}

std::string IncludeBackslash(std::string_view path) {
  std::string out(path);
  if (!out.empty() && out.back() != '\\') out.push_back('\\');
  return out;
}

size_t FindText(std::string_view haystack, std::string_view pattern, int64_t start) {
  if (haystack.empty() || pattern.empty() || start == 0) return 0;
  const bool fold = start < 0;
  const uint64_t from = static_cast<uint64_t>(fold ? -start : start);
  if (from > haystack.size()) return 0;
  if (pattern.size() > haystack.size() - (from - 1)) return 0;
  const size_t last = haystack.size() - pattern.size();  // last 0-based start position
  const auto* h = reinterpret_cast<const unsigned char*>(haystack.data());
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());

  // Plain byte patterns go through memmem.
  if (!fold && std::memchr(pattern.data(), '?', pattern.size()) == nullptr) {
    const void* hit = ::memmem(haystack.data() + (from - 1), haystack.size() - (from - 1),
                               pattern.data(), pattern.size());
    return hit ? static_cast<const char*>(hit) - haystack.data() + 1 : 0;
  }

  // Otherwise find candidates for the first byte (either case of a letter when folding),
  // then compare the rest.
  const unsigned char p0 = p[0];
  const size_t rest = pattern.size();
  auto matches_at = [&](size_t i) {
    size_t k = 1;
    while (k < rest && BytesMatch(h[i + k], p[k], fold)) ++k;
    return k == rest;
  };
  if (p0 == '?') {
    for (size_t i = from - 1; i <= last; ++i)
      if (matches_at(i)) return i + 1;
    return 0;
  }
  // The one other byte BytesMatch lets stand for p0 when folding (the other case of a
  // letter; a '`' for an '@').
  const auto other = static_cast<unsigned char>(p0 ^ 0x20);
  const bool alternative = fold && p0 <= 0x7A && other >= 0x41 && other <= 0x7A;
  // The next occurrence of each candidate byte at or after a position; each is looked up
  // again only after it was passed, so the scan stays linear.
  auto next_of = [&](unsigned char c, size_t i) -> size_t {
    const void* at = std::memchr(h + i, c, last + 1 - i);
    return at ? static_cast<size_t>(static_cast<const unsigned char*>(at) - h) : last + 1;
  };
  size_t i = from - 1;
#if defined(__SSE2__)
  // Sixteen positions at a time, kept only where both the first and the second pattern byte
  // can match: a folded search for a common letter otherwise stops at nearly every word.
  if (rest >= 2 && p[1] != '?') {
    const unsigned char p1 = p[1];
    const auto other1 = static_cast<unsigned char>(p1 ^ 0x20);
    const bool alternative1 = fold && p1 <= 0x7A && other1 >= 0x41 && other1 <= 0x7A;
    const __m128i a0 = _mm_set1_epi8(static_cast<char>(p0));
    const __m128i b0 = _mm_set1_epi8(static_cast<char>(alternative ? other : p0));
    const __m128i a1 = _mm_set1_epi8(static_cast<char>(p1));
    const __m128i b1 = _mm_set1_epi8(static_cast<char>(alternative1 ? other1 : p1));
    // Positions i .. i + 15 are all start positions, and i + 16 (the second byte of the last)
    // is within the haystack.
    for (; i + 16 <= last + 1; i += 16) {
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + 1));
      const __m128i both =
          _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(first, a0), _mm_cmpeq_epi8(first, b0)),
                        _mm_or_si128(_mm_cmpeq_epi8(second, a1), _mm_cmpeq_epi8(second, b1)));
      for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(both)); mask != 0;
           mask &= mask - 1) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        if (matches_at(at)) return at + 1;
      }
    }
    if (i > last) return 0;
  }
#endif
  size_t next_a = next_of(p0, i);
  size_t next_b = alternative ? next_of(other, i) : last + 1;
  for (;;) {
    i = std::min(next_a, next_b);
    if (i > last) return 0;
    if (matches_at(i)) return i + 1;
    if (next_a == i) next_a = i + 1 <= last ? next_of(p0, i + 1) : last + 1;
    if (next_b == i) next_b = i + 1 <= last ? next_of(other, i + 1) : last + 1;
  }
}

size_t FindBytes(std::string_view haystack, std::string_view pattern, size_t start) {
  if (haystack.empty() || pattern.empty() || start == 0 || start > haystack.size()) return 0;
  const void* hit = ::memmem(haystack.data() + (start - 1), haystack.size() - (start - 1),
                             pattern.data(), pattern.size());
  return hit ? static_cast<const char*>(hit) - haystack.data() + 1 : 0;
}

int ReplaceText(std::string& text, std::string_view search, std::string_view replacement,
                bool ignore_case) {
  if (search.empty() || text.empty()) return 0;
  std::string out;
  int count = 0;
  size_t copied = 0;  // 0-based: text before this has been moved to `out`
  while (copied < text.size()) {
    int64_t start = static_cast<int64_t>(copied) + 1;
    size_t pos = FindText(text, search, ignore_case ? -start : start);
    if (pos == 0) break;
    if (count == 0) out.reserve(text.size());
    out.append(text, copied, pos - 1 - copied);
    out.append(replacement);
    copied = pos - 1 + search.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, copied, std::string::npos);
  text.swap(out);
  return count;
}

void PadLeft(std::string& text, char pad, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), pad);
}

TIndexFile::~TIndexFile() {
  Close();
}

TIndexFile::TIndexFile(TIndexFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(other.fd_),
      size_(other.size_),
      bytes_(other.bytes_),
      in_memory_(other.in_memory_) {
  other.fd_ = -1;
  other.size_ = -1;
  other.in_memory_ = false;
}

TIndexFile& TIndexFile::operator=(TIndexFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    size_ = other.size_;
    bytes_ = other.bytes_;
    in_memory_ = other.in_memory_;
    other.fd_ = -1;
    other.size_ = -1;
    other.in_memory_ = false;
  }
  return *this;
}

int OpenIndexFileForReading(const std::string& path, int64_t& size, bool keep_nonblocking) {
  size = -1;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
  // O_NOCTTY: a terminal device in place of a file must not become ours.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return -1;
    throw FileError("Cannot open file \"" + path + "\": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw FileError("Cannot read file \"" + path + "\": " + std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError("Index file \"" + path + "\" is damaged: it is not a regular file");
  }
  // Reads of a regular file do not block anyway; the flag goes so that it means nothing later.
  // (O_NONBLOCK is the only status flag the open set, so one call clears it.) Readers that
  // clear it themselves should a read ever say EAGAIN (ReadAgainBlocking) save the call: a
  // search opens six files per disk.
  if (!keep_nonblocking) ::fcntl(fd, F_SETFL, 0);
  size = st.st_size;
  return fd;
}

bool ReadAgainBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) == 0) return false;
  return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool TIndexFile::Open(const std::string& path) {
  Close();
  int64_t size = -1;
  const int fd = OpenIndexFileForReading(path, size, true);
  if (fd < 0) return false;
  fd_ = fd;
  size_ = size;
  path_ = path;
  return true;
}

void TIndexFile::OpenBytes(std::string_view bytes, const std::string& path) {
  Close();
  bytes_ = bytes;
  in_memory_ = true;
  size_ = static_cast<int64_t>(bytes.size());
  path_ = path;
}

void TIndexFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = -1;
  bytes_ = {};
  in_memory_ = false;
}

std::string TIndexFile::ReadBlock(int64_t offset, int64_t count) {
  if (in_memory_) {
    // What the reads of a file of these bytes give: from `begin` up to `count` bytes, cut at
    // the end.
    const int64_t begin = offset > 2 ? offset - 2 : offset;
    if (count <= 0 || begin < 0 || begin >= size_) return {};
    return std::string(bytes_.substr(static_cast<size_t>(begin),
                                     static_cast<size_t>(std::min(count, size_ - begin))));
  }
  if (fd_ < 0) throw FileError("Cannot read file \"" + path_ + "\": it is not open");
  const int64_t begin = offset > 2 ? offset - 2 : offset;
  if (count <= 0 || begin < 0) return {};
  // A search reads many blocks of one file, and the readers ask for a few bytes past a block's
  // end, so the last block of a file reaches past it. A read is bounded by the size seen last
  // plus a little slack, which the read itself cuts to what the file holds; the size is asked
  // for again only when a read reaches past that (a writer may have appended since).
  constexpr int64_t kSlack = 64 * 1024;
  if (size_ < 0 || count > size_ - begin + kSlack) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
      throw FileError("Cannot read file \"" + path_ + "\": " + std::strerror(errno));
    size_ = st.st_size;
  }
  if (begin >= size_ + kSlack) return {};
  // The count comes from index files and is not trusted: never allocate far past the file's
  // end.
  const int64_t want = std::min<int64_t>(count, size_ - begin + kSlack);
  std::string out(static_cast<size_t>(want), '\0');
  int64_t done = 0;
  while (done < want) {
    ssize_t n = ::pread(fd_, out.data() + done, static_cast<size_t>(want - done),
                        static_cast<off_t>(begin + done));
    if (n < 0) {
      if (errno == EINTR || (errno == EAGAIN && ReadAgainBlocking(fd_))) continue;
      throw FileError("Cannot read file \"" + path_ + "\": " + std::strerror(errno));
    }
    if (n == 0) break;
    done += n;
    // A short read at the size seen last is the file's end: no second call to be told so.
    if (done < want && begin + done >= size_) break;
  }
  out.resize(static_cast<size_t>(done));
  return out;
}

std::string ReadIndexBlock(const std::string& path, int64_t offset, int64_t count) {
  if (path.empty()) {
    block_cache.file.Close();
    block_cache.path.clear();
    return {};
  }
  if (!block_cache.file.IsOpen() || block_cache.path != path) {
    block_cache.path.clear();
    if (!block_cache.file.Open(path))
      throw FileError("Cannot open file \"" + path + "\": no such file");
    block_cache.path = path;
  }
  return block_cache.file.ReadBlock(offset, count);
}

std::string ReadWholeFile(const std::string& path) {
  int64_t size = -1;
  const int fd = OpenIndexFileForReading(path, size, true);
  if (fd < 0) return {};
  if (size > kMaxWholeFileBytes) {
    ::close(fd);
    throw FileError("Index file \"" + path + "\" is damaged: it is larger than any such file");
  }
  // Only the size found at the opening is read: what a writer appends meanwhile, or a file
  // that claims more than it holds, never makes the read go on.
  std::string out(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR || (errno == EAGAIN && ReadAgainBlocking(fd))) continue;
      const int err = errno;
      ::close(fd);
      throw FileError("Cannot read file \"" + path + "\": " + std::strerror(err));
    }
    if (n == 0) break;  // cut short meanwhile
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return out;
}

bool OpenIndexPair(TIndexFile& file, const std::string& path, std::string_view companion_path,
                   const TIndexBytes& held, std::string& companion) {
  if (held.Held) {
    file.OpenBytes(held.Data, path);
    companion.assign(held.Companion);
    return true;
  }
  if (!file.Open(path)) return false;
  companion = ReadWholeFile(std::string(companion_path));
  return true;
}

bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace varnolis
