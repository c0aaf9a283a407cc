// The disk pack: one file per catalogue folder, kept in the program home's CACHE folder beside
// the search aid, holding a copy of the six files a search reads of each small disk (the word
// list, document list and postings with their companion tables), so that a search reads a
// disk with one read of the pack instead of opening six files. The eleven files of a disk are
// never touched; the pack is derived from them alone and can be deleted at any time.
//
// When an entry is used. Each entry carries the stamp of its disk's header (INDEX.IDX, which
// every save writes last) as it was while the six files were read, and is used only while the
// header has that stamp now (the same rule as the search aid's). The readers are given the
// very bytes the files held, so a search gives the same results with the pack and without it.
// Each entry's bytes carry a checksum, checked whenever the entry is read: a damaged entry is
// not used, and its disk is read from its files. The file is written to a temporary file and
// renamed into place, so a reader, or a process killed while writing, sees the old pack or the
// new one.
//
// Format: docs/FORMAT.md, "CACHE/ — the disk pack".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/u_SearchAid.h"

namespace varnolis {

// The six files of a disk the pack holds, in this order.
inline constexpr std::array<const char*, 6> kPackedFileNames = {
    "KW_PLX.IDX", "KW_PLX.IDY", "DOC_PLX.IDX", "DOC_PLX.IDY", "IDX_PLX.IDX", "IDX_PLX.IDY"};

// A disk larger than this (its six files together) is not packed: its own reads cost more
// than its opens.
inline constexpr uint64_t kMaxPackedDiskBytes = uint64_t{1} << 20;
// The most bytes of disks one pack holds (rewriting it holds it twice in memory); disks past
// it are left out.
inline constexpr uint64_t kMaxPackBytes = uint64_t{1} << 28;

// One disk's entry to be written: its folder name, the stamp of its header while the files
// were read, and the six files' bytes.
struct TPackDisk {
  std::string Folder;
  THeaderStamp Stamp;
  std::array<std::string, 6> Files;
};

// Reads the six files of disk folder `disk_folder` (ending with '/') for the pack, stamped
// with its header. Nothing when a file is missing or no regular file, the disk is larger than
// kMaxPackedDiskBytes, or the header changed while the files were read.
std::optional<TPackDisk> ReadPackDisk(const std::string& disk_folder);

// One disk's six files read from the pack: the bytes back to back and a view of each.
struct TPackedFiles {
  std::unique_ptr<char[]> Bytes;
  std::array<std::string_view, 6> Files;
};

// A pack file: its directory held, its disks' bytes read from the file on demand.
class TDiskPack {
 public:
  TDiskPack() = default;
  TDiskPack(TDiskPack&&) noexcept = default;
  TDiskPack& operator=(TDiskPack&&) noexcept = default;

  // Parses a whole pack file made for `catalogue_folder` held in memory (tests, fuzzing);
  // nothing when the bytes are not such a file.
  static std::optional<TDiskPack> Parse(std::string bytes, std::string_view catalogue_folder);
  // Opens the pack at `path` made for `catalogue_folder`: reads its directory and checks it;
  // nothing when the file is missing or damaged.
  static std::optional<TDiskPack> Open(const std::string& path,
                                       const std::string& catalogue_folder);
  // Encodes the disks of `old` (may be null) for which `keep` (given the folder name) is true,
  // their bytes read from it, then `fresh` (whose folders `keep` must refuse). Old entries that
  // cannot be read or fail their checksum, and disks past kMaxPackBytes, are left out.
  static std::string Update(const TDiskPack* old, const std::function<bool(std::string_view)>& keep,
                            const std::vector<TPackDisk>& fresh, std::string_view catalogue_folder);

  size_t DiskCount() const { return entries_.size(); }
  // The number of the entry of folder name `folder`, or -1.
  int32_t Find(std::string_view folder) const;
  std::string_view Folder(int32_t disk) const { return entries_[Index(disk)].Folder; }
  const THeaderStamp& Stamp(int32_t disk) const { return entries_[Index(disk)].Stamp; }
  // The six files of entry `disk`, read and checked; nothing when they cannot be read or fail
  // their checksum. May be called from several threads at once.
  std::optional<TPackedFiles> Read(int32_t disk) const;

 private:
  struct TEntry {
    std::string Folder;
    THeaderStamp Stamp;
    uint64_t Offset = 0;              // of its bytes in the data section
    std::array<uint32_t, 6> Sizes{};  // of each file
    uint64_t Checksum = 0;            // CacheChecksum64 of its bytes
    uint64_t Length() const;
  };
  static size_t Index(int32_t disk) { return static_cast<size_t>(disk); }
  // Parses the header and directory of a pack whose file is `file_size` bytes long.
  static std::optional<TDiskPack> ParseDirectory(std::string_view head, uint64_t file_size,
                                                 std::string_view catalogue_folder);

  std::vector<TEntry> entries_;
  std::vector<int32_t> by_folder_;            // entry numbers, sorted by folder name
  uint64_t data_start_ = 0;                   // file offset of the data
  std::shared_ptr<const std::string> bytes_;  // the whole file, when parsed from memory
  std::shared_ptr<const int> fd_;             // the open file, when opened from a path
};

// Where the pack of a catalogue folder lives ("<home>/CACHE/PACK_<hash>.VPK"); empty when
// the catalogue folder has no home (as for the search aid).
std::string DiskPackPath(const std::string& main_catalogue_folder,
                         const std::string& catalogue_folder);

// Whether searches use the pack and keep it (default: yes, unless the environment sets
// VARNOLIS_DISK_PACK=0).
bool DiskPackEnabled();
void SetDiskPackEnabled(bool enabled);

}  // namespace varnolis
