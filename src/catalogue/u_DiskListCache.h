// The disk-list cache: one file per catalogue folder, kept in the program home's CACHE folder
// beside the search aid, holding the header record of every disk of that folder, so that the
// disk list is read in one go instead of opening and parsing every INDEX.IDX.
//
// An entry is used only while the stamp of its disk's INDEX.IDX (inode, size, modification
// and change times in nanoseconds, from one stat) equals the stamp stored with it; any other
// header (new, rewritten, copied in by hand, written by another program) is read from the
// folder as always and the file rewritten. A header changed less than two seconds before it
// was read is not entered: file times move in clock ticks, so a header rewritten twice within
// one tick with the same size (and, through temporary file and rename, possibly the same inode
// number again) could keep its stamp. The file is written to a temporary file and renamed into
// place; a file that fails its checksum or its checks is ignored and rewritten. It never
// changes what the disk list holds: the records are those LoadIndexInfo read.
//
// Format: docs/FORMAT.md, "CACHE/ — the disk-list cache".
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/CacheFile.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

using platform::HeaderSettled;
using platform::THeaderStamp;

// One disk of the cache: its folder name in the catalogue folder, the stamp of the header the
// record was read from, and the record (IndexFilePath is not stored: it is the folder's
// INDEX.IDX).
struct TDiskListEntry {
  std::string Folder;
  THeaderStamp Stamp;
  TIndexInfo Info;
};

// The entries of a cache file, as stored.
class TDiskListCache {
 public:
  // Parses the bytes of a cache file made for `catalogue_folder`; nothing when they are not
  // such a file (wrong magic, version, folder, checksum, or an entry that fails its checks).
  static std::optional<TDiskListCache> Parse(std::string_view bytes,
                                             std::string_view catalogue_folder);
  // One entry to encode, pointing at its parts (the record's IndexFilePath is not stored).
  struct Item {
    std::string_view Folder;
    THeaderStamp Stamp;
    const TIndexInfo* Info = nullptr;
  };
  // Encodes entries (each Folder once) as a cache file for `catalogue_folder`.
  static std::string Encode(const std::vector<Item>& items, std::string_view catalogue_folder);
  static std::string Encode(const std::vector<TDiskListEntry>& entries,
                            std::string_view catalogue_folder);

  size_t Size() const { return entries_.size(); }
  const std::vector<TDiskListEntry>& Entries() const { return entries_; }
  // The entry of folder name `folder`, or nullptr.
  TDiskListEntry* Find(std::string_view folder);

 private:
  std::vector<TDiskListEntry> entries_;                   // in file order
  std::unordered_map<std::string_view, size_t> by_name_;  // folder name -> entry
};

// Where the cache of a catalogue folder lives: "<home>/CACHE/DISKS_<hash>.VDL", with home the
// parent of `main_catalogue_folder` when that folder is the home's INDEX folder; empty when
// there is no such home (then no cache is read or written).
std::string DiskListCachePath(const std::string& main_catalogue_folder,
                              const std::string& catalogue_folder);
// Reads the cache at `path` made for `catalogue_folder`; nothing when missing or damaged.
std::optional<TDiskListCache> LoadDiskListCache(const std::string& path,
                                                const std::string& catalogue_folder);
// Writes `bytes` at `path` through a temporary file renamed into place, creating the CACHE
// folder inside an existing home. Failures (a read-only home) are ignored: the cache only
// saves time.
void SaveDiskListCache(const std::string& path, const std::string& bytes);

// Whether the disk list uses and keeps the cache (default: yes, unless the environment sets
// VARNOLIS_DISK_LIST_CACHE=0). Tests and benchmarks compare the program with and without it.
bool DiskListCacheEnabled();
void SetDiskListCacheEnabled(bool enabled);

}  // namespace varnolis
