/*
 * Builds and writes the files of the program home's CACHE folder and the checksums that guard
 * them. CacheFilePath names a file after a hash of a catalogue folder's path, and WriteCacheFile
 * puts bytes there through a temporary file that is renamed into place. CacheChecksum and
 * CacheChecksum64 let a reader check what it loaded. THeaderStamp and HeaderSettled decide whether
 * a disk header's stamp is stable enough to key a cache entry. The only state kept between calls
 * is the per-process serial of temporary names and each TCacheSwitch's atomic value.
 */
#include "platform/CacheFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/FileDescriptor.h"

namespace varnolis::platform {

// Appends a slash only when the last character is not one, so "a/b" becomes "a/b/" and "a/b/" is
// returned as is.
std::string FolderWithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

// For example "/a//" becomes "/a", while "//" stops at "/" because the loop keeps one character.
std::string FolderWithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool TCacheSwitch::Enabled() {
  int value = value_.load();
  // A negative value means the environment has not been read yet. A Set made before the first call
  // therefore wins. Two threads that race here both store the same value.
  if (value < 0) {
    const char* env = std::getenv(variable_);
    // Only the exact text "0" turns the cache off; an unset variable or any other text leaves it
    // on.
    value = env != nullptr && std::string_view(env) == "0" ? 0 : 1;
    value_.store(value);
  }
  return value != 0;
}

std::string CacheFilePath(const std::string& main_catalogue_folder,
                          const std::string& catalogue_folder, std::string_view prefix,
                          std::string_view extension) {
  namespace fs = std::filesystem;
  // Either input empty yields an empty path, which WriteCacheFile treats as nothing to write.
  if (main_catalogue_folder.empty() || catalogue_folder.empty()) return {};
  const fs::path main(FolderWithoutSlash(main_catalogue_folder));
  // "/opt/prog/INDEX/" is trimmed to "/opt/prog/INDEX", so the file goes to
  // "/opt/prog/CACHE/<prefix><hash><extension>". A main folder not named INDEX gives no home.
  if (main.filename() != "INDEX" || !main.has_parent_path()) return {};
  // The hash of the folder's path names the file; the file holds the path, so two folders of
  // one name cannot take each other's file.
  uint64_t hash = 14695981039346656037ull;
  // Hashing the form with one trailing slash makes "x/y" and "x/y/" name the same file.
  for (const char c : FolderWithSlash(catalogue_folder)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char digits[17];
  // Sixteen zero-padded hex digits plus the terminating NUL fill the 17 bytes exactly.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  std::string name(prefix);
  name += digits;
  name += extension;
  return (main.parent_path() / "CACHE" / name).string();
}

void WriteCacheFile(const std::string& path, const std::string& bytes) {
  namespace fs = std::filesystem;
  if (path.empty()) return;
  std::error_code ec;
  const fs::path cache = fs::path(path).parent_path();
  // The home must exist already: reading a catalogue never makes a home.
  if (!fs::is_directory(cache.parent_path(), ec)) return;
  // CACHE is created only when the home is writable; an error from create_directory is caught by
  // the W_OK check that follows.
  if (::access(cache.c_str(), F_OK) != 0) {
    if (::access(cache.parent_path().c_str(), W_OK) != 0) return;
    fs::create_directory(cache, ec);
  }
  if (::access(cache.c_str(), W_OK) != 0) return;
  const std::string name = fs::path(path).filename().string();
  // Temporary files that a killed process left (its pid no longer runs) go first.
  for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (!other.starts_with(name + ".") || !other.ends_with(".tmp")) continue;
    // strtol reads the pid between "<name>." and the next '.'. A part that is not a number gives
    // 0, and such a file is kept.
    const long pid = std::strtol(other.c_str() + name.size() + 1, nullptr, 10);
    // Signal 0 only probes for the process. Only ESRCH, meaning no such process, removes the file;
    // EPERM (a live process of another user) keeps it.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code remove_ec;
      fs::remove(it->path(), remove_ec);
    }
  }
  // The pid separates processes and the atomic serial separates threads of one process. O_EXCL
  // makes any clash fail instead of sharing a file.
  static std::atomic<unsigned> serial{0};
  const std::string temp =
      path + "." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1)) + ".tmp";
  TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return;
  size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + put, bytes.size() - put);
    // An interrupted write is retried; an error or a zero-length write ends the loop with put
    // short of the size.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  // Closed before the rename so that the renamed file is complete.
  fd.Close();
  // Renamed only when whole: a reader sees the old file or the new one.
  if (put != bytes.size() || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

uint32_t CacheChecksum(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  size_t at = 0;
  while (at < bytes.size()) {
    // zlib takes lengths as uInt, so the bytes are fed in chunks of at most 1 GiB; the CRC carries
    // over from chunk to chunk.
    const size_t n = std::min<size_t>(bytes.size() - at, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
    at += n;
  }
  return static_cast<uint32_t>(crc);
}

uint64_t CacheChecksum64(std::string_view bytes) {
  constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
  const auto rotl = [](uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
  const auto word = [](const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    // Words are read as little-endian on any host, so both byte orders give the same checksum.
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  };
  uint64_t lane[4] = {kOdd, kOdd ^ 1, kOdd ^ 2, kOdd ^ 3};
  const char* p = bytes.data();
  size_t left = bytes.size();
  for (; left >= 32; p += 32, left -= 32) {
    for (int l = 0; l < 4; ++l) lane[l] = rotl((lane[l] ^ word(p + 8 * l)) * kOdd, 29);
  }
  // The final step always runs, even for zero bytes or a length that is a multiple of 32. For
  // example, 40 bytes give one full step, then 8 bytes followed by 24 zero bytes.
  char last[32] = {};
  if (left > 0) std::memcpy(last, p, left);
  for (int l = 0; l < 4; ++l) lane[l] = rotl((lane[l] ^ word(last + 8 * l)) * kOdd, 29);
  // Starting from the length keeps padding zeros apart from real zero bytes: 3 and 4 zero bytes
  // give different results.
  uint64_t h = bytes.size();
  for (const uint64_t v : lane) h = rotl((h ^ v) * kOdd, 31);
  return h ^ (h >> 32);
}

THeaderStamp THeaderStamp::Of(const struct stat& st) {
  THeaderStamp s;
  s.Inode = static_cast<uint64_t>(st.st_ino);
  s.Size = static_cast<uint64_t>(st.st_size);
  // Seconds are scaled to nanoseconds before the nanosecond part is added.
  s.ModifiedNs = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.ChangedNs = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  return s;
}

bool HeaderSettled(const THeaderStamp& stamp) {
  constexpr int64_t kSettleNs = 2'000'000'000;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Both times must be at least two seconds old. A time in the future, after the clock is set
  // back, gives a negative difference and counts as unsettled.
  return now - stamp.ChangedNs >= kSettleNs && now - stamp.ModifiedNs >= kSettleNs;
}

}  // namespace varnolis::platform
