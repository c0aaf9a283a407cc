// Files of the program home's CACHE folder (the search aid, the disk-list cache): derived from
// the catalogue, never needed for a result, so every failure to write one is ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace varnolis::platform {

// What identifies one version of a disk's header (INDEX.IDX), the key of every cache entry:
// every save writes the header last, by rename, so a header that keeps its stamp has had no
// save finish.
struct THeaderStamp {
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;  // st_mtim in nanoseconds
  int64_t ChangedNs = 0;   // st_ctim in nanoseconds: no copy tool can set it back

  bool operator==(const THeaderStamp&) const = default;
  static THeaderStamp Of(const struct stat& st);
};

// True when a header of this stamp was last changed long enough ago (two seconds) that a later
// change will show in its stamp: file times move in clock ticks, so a file changed twice within
// one tick, keeping its size, keeps its stamp.
bool HeaderSettled(const THeaderStamp& stamp);

// "<home>/CACHE/<prefix><hash><extension>" for the catalogue folder `catalogue_folder`, with
// home the parent of `main_catalogue_folder` when that folder is a home's INDEX folder, and
// <hash> the 16 lower-case hex digits of the 64-bit FNV-1a hash of the folder's path with a
// trailing '/'. Empty when there is no such home.
std::string CacheFilePath(const std::string& main_catalogue_folder,
                          const std::string& catalogue_folder, std::string_view prefix,
                          std::string_view extension);

// Writes `bytes` at `path` through "<path>.<pid>.<n>.tmp" renamed into place, so a reader, or a
// process killed while writing, sees the old file or the new one. Creates the CACHE folder in
// an existing, writable home; removes the temporary files of processes no longer running.
// Failures (a read-only home) leave the old file.
void WriteCacheFile(const std::string& path, const std::string& bytes);

// The CRC-32 (zlib) of `bytes`, for the cache files' checksums.
uint32_t CacheChecksum(std::string_view bytes);
// A 64-bit checksum of `bytes` several times faster than CRC-32, for what every search checks
// (the search aid, the disk pack's entries): four lanes of 64-bit little-endian words over
// 32-byte steps, the last step padded with zeros, each step a bijection of its lane (xor, odd
// multiply, rotate), so that a change within one lane's words always changes the lane; then
// the length and the lanes mixed. Written down in docs/FORMAT.md.
uint64_t CacheChecksum64(std::string_view bytes);

// `folder` with one trailing '/' (an empty folder stays empty), the form cache files key
// folders by; and without trailing '/' ("/" stays "/").
std::string FolderWithSlash(std::string folder);
std::string FolderWithoutSlash(std::string folder);

// A cache's on/off switch: on unless environment variable `variable` is "0" (read once, at the
// first question), or as set by Set (tests and benchmarks).
class TCacheSwitch {
 public:
  explicit TCacheSwitch(const char* variable) : variable_(variable) {}
  bool Enabled();
  void Set(bool enabled) { value_.store(enabled ? 1 : 0); }

 private:
  const char* variable_;
  std::atomic<int> value_{-1};  // -1: not yet read from the environment
};

}  // namespace varnolis::platform
