// The catalogue disk list: the index headers of all catalogued disks, found in the catalogue
// folder and the additional index folders, with their totals and the volume remap table that
// tells where a removable disk can be found now. The catalogue tree, the search, the compare
// dialog, the scheduler and the list export read it; the disk commands change it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/u_DiskListCache.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

// The present volumes, as the platform layer sees them; LoadDiskList uses them only to build
// the remap table.
struct VolumeSource {
  struct Volume {
    std::string MountPoint;  // Linux path of the mount point (or "F:\" on a drive-letter system)
    std::string MediumType;  // medium type text of the volume ("CDROM Disk", ...)
  };
  // The present volumes, in the order remap entries are made.
  std::function<std::vector<Volume>()> Volumes;
  // The medium type text of the volume that holds a Linux path now ("No Drive" when the path
  // does not exist).
  std::function<std::string(const std::string& linux_path)> MediumTypeOf;
  // Whether a Linux path exists (a folder of a disk below a candidate mount point).
  std::function<bool(const std::string& linux_path)> Exists;
  // Catalogue path (Windows form) to Linux path and back.
  std::function<std::string(const std::string& catalogue_path)> ToLinuxPath;
  std::function<std::string(const std::string& linux_path)> ToCataloguePath;
};

// The present mount points of this machine, through the platform layer (pseudo file systems
// left out; catalogue paths converted between Windows-1250 and UTF-8).
VolumeSource PlatformVolumeSource();

// The ordered list of the index headers of all catalogued disks. Each record lives at a fixed
// address until it is removed or the list is reloaded, so the tree may point at records.
class DiskList {
 public:
  // Sums over all records (64-bit, so that many large disks never overflow).
  struct Totals {
    int64_t FilesCount = 0;
    int64_t IndexedFileSize = 0;  // KiB
    int64_t TotalFilesCount = 0;
    int64_t TotalFileSize = 0;  // KiB
  };
  // One entry of the remap table: a catalogue path prefix (the volume a removable disk was
  // catalogued on) and the catalogue path of the present volume of the same medium type.
  struct Remap {
    std::string Stored;   // e.g. "E:\" or "\media\ann\CD\"
    std::string Present;  // e.g. "F:\" or "\mnt\cdrom\"
  };

  // Rebuilds the list, its totals and the remap table. For the catalogue folder and then each
  // additional index folder (an entry ending in '-' is a disabled folder and is skipped, as is
  // a repeat of a folder already scanned), every direct subfolder holding an INDEX.IDX gives
  // one record; subfolders are taken in CollateCompare order of their names, the order a
  // Windows file system lists them in. A folder that cannot be read or a header that cannot be
  // read is skipped (and named in Damaged()). Without `volumes` the remap table stays empty.
  void Load(const std::string& catalogue_folder, const std::vector<std::string>& extra_folders,
            const VolumeSource* volumes = nullptr);

  size_t Size() const { return records_.size(); }
  bool Empty() const { return records_.empty(); }
  // REQUIRES: index < Size(). Valid until the record is removed or the list reloaded.
  TIndexInfo& At(size_t index) { return *records_[index]; }
  const TIndexInfo& At(size_t index) const { return *records_[index]; }

  // Removes and frees record `index` (after its disk was deleted); totals follow.
  void Remove(size_t index);
  // Recomputes the totals (after a record was changed in place).
  void UpdateTotals();
  const Totals& GetTotals() const { return totals_; }

  // The position of the disk whose index folder is the folder of `path` (the path of any file
  // in an index folder, or the folder with a trailing '/'), compared exactly; -1 when none.
  int FindDiskByFolder(const std::string& path) const;
  // The positions of the disks whose IndexName equals `name` exactly.
  std::vector<size_t> FindDisksByName(const std::string& name) const;
  // The positions of the disks whose index folder's own name equals `folder_name`.
  std::vector<size_t> FindDisksByFolderName(const std::string& folder_name) const;

  // The present drive letter for a stored one (the letter itself when the table has none).
  char MapDriveLetter(char letter) const;
  // A catalogue path with its stored volume part replaced by the present volume of the same
  // medium (the longest stored prefix wins); the path itself when the table has no entry.
  std::string MapVolume(const std::string& catalogue_path) const;
  const std::vector<Remap>& RemapTable() const { return remap_; }

  // The catalogue folders the list was loaded from, with a trailing '/': the catalogue folder
  // first, then the additional folders that were scanned.
  const std::vector<std::string>& Folders() const { return folders_; }

  // An index folder that Load left out because its header could not be read.
  struct DamagedDisk {
    std::string Folder;  // the index folder, with a trailing '/'
    std::string Reason;  // why, as the reader said it (for a person)
  };
  // The index folders the last Load left out as damaged, in the order met.
  const std::vector<DamagedDisk>& Damaged() const { return damaged_; }

  // One catalogue folder as the last Load found it: every subfolder (disk or not), in the
  // order of the list, and for each the stamp of its INDEX.IDX when Load took one (it does
  // while the disk-list cache is on). A search that runs right after the load (the command
  // line's) takes the folder's disks and the headers' stamps from here instead of listing
  // the folder and stat'ing every header again.
  struct FolderListing {
    std::string Folder;                               // with a trailing '/'
    std::vector<std::string> Names;                   // subfolder names
    std::vector<std::optional<THeaderStamp>> Stamps;  // per name
  };
  // The listing of catalogue folder `folder` (with a trailing '/'); nullptr when Load did not
  // list it.
  const FolderListing* Listing(const std::string& folder) const;

 private:
  // Adds the records of the disk folders `names` of catalogue folder `folder`, through the
  // folder's disk-list cache when `main_folder` (the catalogue folder) lies in a program home.
  void LoadFolder(const std::string& folder, const std::vector<std::string>& names,
                  const std::string& main_folder);
  void BuildRemapTable(const VolumeSource& volumes);

  std::vector<std::unique_ptr<TIndexInfo>> records_;  // the disks, in load order
  Totals totals_;                                     // sums over records_
  std::vector<Remap> remap_;                          // volume remap entries, in build order
  std::vector<std::string> folders_;                  // catalogue folders scanned by Load
  std::vector<DamagedDisk> damaged_;                  // folders whose header Load could not read
  std::vector<FolderListing> listings_;               // per folder listed by Load
};

// The folder of a path with a trailing '/': "/a/b/INDEX.IDX" -> "/a/b/", "/a/b/" -> "/a/b/".
std::string FolderOf(const std::string& path);
// The document list of a disk: DOC_PLX.IDX in the folder of its IndexFilePath.
std::string DocListPath(const TIndexInfo& record);
// Bytes of the disk's index files: INDEX.IDX and the word list, document list, postings and
// content files with their companions (thumbnails not counted); a missing file counts 0.
int64_t PhysicalIndexSize(const TIndexInfo& record);

}  // namespace varnolis
