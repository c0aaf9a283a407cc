#include "catalogue/u_DiskList.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "catalogue/u_DiskListCache.h"
#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "platform/FileDescriptor.h"
#include "platform/IndexFolderLock.h"
#include "platform/MountTable.h"
#include "platform/Parallel.h"
#include "storage/u_CodePage.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_IndexJournal.h"

namespace varnolis {

namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

// The names of the direct subfolders of `folder`, in CollateCompare order. Throws
// std::filesystem::filesystem_error when the folder cannot be read.
std::vector<std::string> SubfolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code ec;
    if (entry.is_directory(ec) && !ec) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), CollateLess());
  return names;
}

bool IsMediumThatMoves(const std::string& medium_type) {
  return medium_type == "CDROM Disk" || medium_type == "Floppy Disk";
}

// The prefixes of a catalogue root that end in a backslash, shortest first:
// "\media\ann\CD\" -> "\", "\media\", "\media\ann\", "\media\ann\CD\".
std::vector<std::string> RootPrefixes(const std::string& root) {
  std::vector<std::string> prefixes;
  for (size_t i = 0; i < root.size(); ++i)
    if (root[i] == '\\') prefixes.push_back(root.substr(0, i + 1));
  if (prefixes.empty() || prefixes.back() != root) prefixes.push_back(root);
  return prefixes;
}

bool IsDriveLetterRoot(const std::string& path) {
  return path.size() == 3 && path[1] == ':' && path[2] == '\\' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A journal left in an index folder by a run that ended abnormally (killed, or stopped by a
// full disk): the disk goes back to its last complete save before it is listed. A run still
// going holds the folder's lock and is left alone. Returns false when the disk must not be
// listed: its words could not be brought up to its header (no space, a folder that cannot be
// written), so a search would miss files the header counts; the next load tries again.
bool RecoverInterruptedRun(const std::string& folder) {
  if (!NeedsRecovery(folder)) return true;
  platform::IndexFolderLock lock(folder);
  if (!lock.TryLock()) return true;
  try {
    RecoverIndexFolder(folder);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

VolumeSource PlatformVolumeSource() {
  VolumeSource source;
  source.Volumes = [] {
    std::vector<VolumeSource::Volume> volumes;
    for (const platform::MountEntry& mount : platform::ReadMountTable()) {
      if (platform::IsPseudoFileSystem(mount.fs_type)) continue;
      volumes.push_back({mount.mount_point, platform::MediumTypeOfMount(mount)});
    }
    return volumes;
  };
  source.MediumTypeOf = [](const std::string& path) { return platform::MediumType(path); };
  source.Exists = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  };
  source.ToLinuxPath = [](const std::string& path) { return platform::DecodeCatalogPath(path); };
  source.ToCataloguePath = [](const std::string& path) {
    return platform::EncodeCatalogPath(path);
  };
  return source;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

std::string DocListPath(const TIndexInfo& record) {
  return FolderOf(record.IndexFilePath) + "DOC_PLX.IDX";
}

int64_t PhysicalIndexSize(const TIndexInfo& record) {
  const std::string folder = FolderOf(record.IndexFilePath);
  int64_t total = 0;
  // The first nine names: the header and the word list, document list, postings and content
  // files with their companions; the thumbnail pair is left out.
  for (size_t i = 0; i < 9; ++i) {
    struct stat st {};
    if (::stat((folder + kIndexFileNames[i]).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      total += st.st_size;
  }
  return total;
}

void DiskList::Load(const std::string& catalogue_folder,
                    const std::vector<std::string>& extra_folders, const VolumeSource* volumes) {
  records_.clear();
  remap_.clear();
  folders_.clear();
  damaged_.clear();
  listings_.clear();
  totals_ = Totals();

  std::vector<std::string> folders{WithSlash(catalogue_folder)};
  for (const std::string& extra : extra_folders) {
    if (extra.empty() || extra.back() == '-') continue;  // disabled in the settings
    const std::string folder = WithSlash(extra);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  for (const std::string& folder : folders) {
    folders_.push_back(folder);
    std::vector<std::string> names;
    try {
      names = SubfolderNames(folder);
    } catch (const std::exception&) {
      continue;  // a missing or unreadable catalogue folder holds no disks
    }
    LoadFolder(folder, names, WithSlash(catalogue_folder));
  }
  UpdateTotals();
  if (volumes != nullptr) {
    try {
      BuildRemapTable(*volumes);
    } catch (const std::exception&) {
      // A failing volume query leaves the entries made so far.
    }
  }
}

void DiskList::LoadFolder(const std::string& folder, const std::vector<std::string>& names,
                          const std::string& main_folder) {
  // The headers of the folder's cache whose INDEX.IDX has not changed since are taken from it;
  // the others are read, and the cache rewritten when any entry was added, renewed or is gone.
  const std::string cache_path =
      DiskListCacheEnabled() ? DiskListCachePath(main_folder, folder) : std::string();
  std::optional<TDiskListCache> cache = LoadDiskListCache(cache_path, folder);
  std::vector<TDiskListCache::Item> items;  // what the cache is to hold after this load
  size_t reused = 0;                        // entries of the old cache taken as they were
  bool renewed = false;                     // an entry was read afresh
  // The disks' files are stat'ed relative to the catalogue folder: thousands of disks, two
  // stats each, and the path walk is most of a stat's cost.
  platform::TFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const int at = dir.get() >= 0 ? dir.get() : AT_FDCWD;
  const std::string base = dir.get() >= 0 ? std::string() : folder;
  auto stat_in_disk = [&](const std::string& name, const char* file, struct stat& st, int flags) {
    const std::string relative = base + name + "/" + file;
    return ::fstatat(at, relative.c_str(), &st, flags) == 0;
  };
  // First, on a few threads, which disks hold a journal and the stamps of their headers.
  struct TProbe {
    bool journal = false;  // INDEX.JNL is there: an interrupted run to recover first
    bool stamped = false;  // the header is a regular file, of stamp `stamp`
    THeaderStamp stamp;
  };
  std::vector<TProbe> probes(names.size());
  FolderListing listing{folder, names, std::vector<std::optional<THeaderStamp>>(names.size())};
  platform::ForEachInParallel(names.size(), [&](size_t i) {
    struct stat st {};
    probes[i].journal = stat_in_disk(names[i], "INDEX.JNL", st, AT_SYMLINK_NOFOLLOW);
    if (!cache_path.empty() && stat_in_disk(names[i], "INDEX.IDX", st, 0) && S_ISREG(st.st_mode)) {
      probes[i].stamped = true;
      probes[i].stamp = THeaderStamp::Of(st);
    }
  });
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string disk_folder = folder + name + "/";
    struct stat st {};
    bool stamped = probes[i].stamped;
    THeaderStamp stamp = probes[i].stamp;
    if (probes[i].journal) {
      if (!RecoverInterruptedRun(disk_folder)) continue;
      // The recovery rewrites the header.
      stamped =
          !cache_path.empty() && stat_in_disk(name, "INDEX.IDX", st, 0) && S_ISREG(st.st_mode);
      stamp = stamped ? THeaderStamp::Of(st) : THeaderStamp();
    }
    if (stamped) listing.Stamps[i] = stamp;
    const std::string header = disk_folder + "INDEX.IDX";
    if (stamped && cache) {
      if (TDiskListEntry* entry = cache->Find(name); entry != nullptr && entry->Stamp == stamp) {
        // The entry's folder name stays: the cache's lookup table points into it.
        auto record = std::make_unique<TIndexInfo>(std::move(entry->Info));
        record->IndexFilePath = header;
        items.push_back({name, stamp, record.get()});
        records_.push_back(std::move(record));
        ++reused;
        continue;
      }
    }
    auto record = std::make_unique<TIndexInfo>();
    try {
      LoadIndexInfo(header, *record);
    } catch (const std::exception& e) {
      damaged_.push_back({disk_folder, e.what()});
      continue;  // an unreadable header hides only its own disk
    }
    // A folder without a header is no disk (for example a run that has not saved yet); the
    // reader leaves the path empty then.
    if (record->IndexFilePath.empty()) continue;
    // Entered only when the header read is the one stamped, and settled (see the cache).
    if (stamped && stat_in_disk(name, "INDEX.IDX", st, 0) && THeaderStamp::Of(st) == stamp &&
        HeaderSettled(stamp)) {
      items.push_back({name, stamp, record.get()});
      renewed = true;
    }
    records_.push_back(std::move(record));
  }
  listings_.push_back(std::move(listing));
  if (cache_path.empty()) return;
  if (!renewed && cache && reused == cache->Size()) return;  // the file holds all it can
  if (!renewed && !cache && items.empty()) return;
  SaveDiskListCache(cache_path, TDiskListCache::Encode(items, folder));
}

const DiskList::FolderListing* DiskList::Listing(const std::string& folder) const {
  for (const FolderListing& listing : listings_)
    if (listing.Folder == folder) return &listing;
  return nullptr;
}

void DiskList::Remove(size_t index) {
  if (index >= records_.size()) return;
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
  UpdateTotals();
}

void DiskList::UpdateTotals() {
  totals_ = Totals();
  for (const auto& record : records_) {
    totals_.FilesCount += record->FilesCount;
    totals_.IndexedFileSize += record->IndexedFileSize;
    totals_.TotalFilesCount += record->TotalFilesCount;
    totals_.TotalFileSize += record->TotalFileSize;
  }
}

int DiskList::FindDiskByFolder(const std::string& path) const {
  const std::string folder = FolderOf(path);
  if (folder.empty()) return -1;
  // Same folder: the path starts with it and has no further '/' (no copy per record: the
  // search asks this for every disk it visits).
  for (size_t i = 0; i < records_.size(); ++i) {
    const std::string& other = records_[i]->IndexFilePath;
    if (other.starts_with(folder) && other.find('/', folder.size()) == std::string::npos)
      return static_cast<int>(i);
  }
  return -1;
}

std::vector<size_t> DiskList::FindDisksByName(const std::string& name) const {
  std::vector<size_t> found;
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i]->IndexName == name) found.push_back(i);
  return found;
}

std::vector<size_t> DiskList::FindDisksByFolderName(const std::string& folder_name) const {
  std::vector<size_t> found;
  if (folder_name.empty()) return found;
  for (size_t i = 0; i < records_.size(); ++i) {
    std::string folder = FolderOf(records_[i]->IndexFilePath);
    if (folder.empty()) continue;
    folder.pop_back();
    const size_t slash = folder.find_last_of('/');
    if (folder.substr(slash == std::string::npos ? 0 : slash + 1) == folder_name)
      found.push_back(i);
  }
  return found;
}

// For every removable or CD-ROM disk whose catalogued place no longer holds a medium of its
// type, and every present volume of that type elsewhere, one entry from the disk's stored
// volume to that volume. The stored volume is the shortest prefix of the root below which the
// present volume holds the rest of the root (a disk catalogued from a subfolder of a CD maps
// the CD's old mount point); when no prefix fits, the drive-letter root or the whole root.
void DiskList::BuildRemapTable(const VolumeSource& volumes) {
  if (!volumes.Volumes || !volumes.MediumTypeOf || !volumes.ToLinuxPath || !volumes.ToCataloguePath)
    return;
  // The volumes are asked for only when a disk of a medium that moves is not in its place
  // (most catalogues hold none: no mount table is read for them).
  std::vector<VolumeSource::Volume> present;
  bool asked = false;
  for (const auto& record : records_) {
    const std::string& root = record->RootDir;
    if (root.empty() || root.rfind("\\\\", 0) == 0) continue;  // network roots never move
    if (!IsMediumThatMoves(record->MediumType)) continue;
    if (volumes.MediumTypeOf(volumes.ToLinuxPath(root)) == record->MediumType) continue;
    if (!asked) {
      present = volumes.Volumes();
      asked = true;
    }
    const std::vector<std::string> prefixes = RootPrefixes(root);
    for (const auto& volume : present) {
      if (volume.MediumType != record->MediumType) continue;
      const std::string target = IncludeBackslash(volumes.ToCataloguePath(volume.MountPoint));
      std::string stored;
      for (const std::string& prefix : prefixes) {
        if (prefix == root || !volumes.Exists ||
            volumes.Exists(volumes.ToLinuxPath(target + root.substr(prefix.size())))) {
          stored = prefix;
          break;
        }
      }
      if (stored == root && IsDriveLetterRoot(prefixes.front())) stored = prefixes.front();
      if (stored == target) continue;  // the medium's own place
      Remap entry{stored, target};
      const bool known = std::any_of(remap_.begin(), remap_.end(), [&](const Remap& r) {
        return r.Stored == entry.Stored && r.Present == entry.Present;
      });
      if (!known) remap_.push_back(std::move(entry));
    }
  }
}

char DiskList::MapDriveLetter(char letter) const {
  for (const Remap& entry : remap_) {
    if (IsDriveLetterRoot(entry.Stored) && entry.Stored[0] == letter &&
        IsDriveLetterRoot(entry.Present))
      return entry.Present[0];
  }
  return letter;
}

std::string DiskList::MapVolume(const std::string& catalogue_path) const {
  const Remap* best = nullptr;
  for (const Remap& entry : remap_) {
    if (catalogue_path.rfind(entry.Stored, 0) != 0) continue;
    if (best == nullptr || entry.Stored.size() > best->Stored.size()) best = &entry;
  }
  if (best == nullptr) return catalogue_path;
  return best->Present + catalogue_path.substr(best->Stored.size());
}

}  // namespace varnolis
