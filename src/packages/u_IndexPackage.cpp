/*
 * Moves disk indexes between catalogues as zip packages through libarchive. ExportDiskIndexes
 * stores each disk's index files under its index folder's path, in a ".partial" file that is
 * renamed into place when complete. ReadPackageDisks checks every member's name and type and takes
 * each folder holding an INDEX.IDX as one disk. ImportPackage lists the disks that way, makes and
 * locks a fresh catalogue folder for each, then reads the package a second time to unpack the
 * index files. Until the import finishes, any exception makes its Undo guard delete the new
 * folders.
 */
#include "packages/u_IndexPackage.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "catalogue/u_DiskList.h"
#include "platform/IndexFolderLock.h"

namespace varnolis {

namespace fs = std::filesystem;

namespace {

// Bytes copied per read and write (measured against 64 KiB with bench/package_bench.sh: no
// difference on a warm cache, fewer system calls).
constexpr size_t kCopyBuffer = 1 << 20;
// The deflate level of packages.
constexpr const char* kZipOptions = "zip:compression=deflate,zip:compression-level=8";
// The name of the header while its disk is unpacked.
constexpr const char* kHeaderInProgress = "INDEX.IDX.import";

// Lets ArchivePtr free a reader or writer on every exit path, including the exceptions thrown
// below.
struct ArchiveDeleter {
  void operator()(archive* a) const {
    if (a != nullptr) archive_free(a);  // closes as well
  }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// libarchive may have no message for a failure; a fixed text is returned then instead of a null
// pointer.
std::string ErrorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

// Owns one descriptor and closes it on leaving scope; copying is deleted so it is never closed
// twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// A member name split at '/' and '\' (packages made on Windows may use either).
std::vector<std::string_view> Components(std::string_view name) {
  // Empty components are dropped: "a//b\\c" gives "a", "b", "c".
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (i > start) parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Throws PackageError for a member name that could reach outside the folder it is unpacked
// into: absolute, with a drive, or with a ".." component.
void RefuseUnsafeName(std::string_view name) {
  if (name.empty()) throw PackageError("the package holds a member without a name");
  // A ':' as second character counts as a drive, as in "C:x" or "C:\x".
  const bool absolute =
      name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':');
  if (absolute)
    throw PackageError("the package holds a member with an absolute path: " + std::string(name));
  for (std::string_view part : Components(name))
    if (part == "..")
      throw PackageError("the package holds a member with a .. path: " + std::string(name));
}

// The member folder ("a/b/Disk", separators as '/') and file name of a member name.
void SplitMember(std::string_view name, std::string& folder, std::string& file) {
  // The folder is rebuilt with '/', so "a\\Disk1/INDEX.IDX" and "a/Disk1/INDEX.IDX" give the same
  // folder "a/Disk1", which keeps the target_of lookup in ImportPackage matching ReadPackageDisks.
  const std::vector<std::string_view> parts = Components(name);
  folder.clear();
  file.clear();
  if (parts.empty()) return;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!folder.empty()) folder.push_back('/');
    folder.append(parts[i]);
  }
  file.assign(parts.back());
}

bool IsIndexFileName(std::string_view name) {
  for (const char* known : kIndexFileNames)
    if (name == known) return true;
  return false;
}

ArchivePtr OpenPackage(const std::string& package_path) {
  ArchivePtr a(archive_read_new());
  if (!a) throw PackageError("out of memory");
  // Only the zip format is enabled, so any other archive fails at open with libarchive's message.
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), package_path.c_str(), kCopyBuffer) != ARCHIVE_OK)
    throw PackageError(package_path + ": " + ErrorOf(a.get()));
  return a;
}

// Writes the data of the current member of `a` to `fd`.
void CopyMember(archive* a, int fd, const std::string& target) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  for (;;) {
    const int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) throw PackageError("cannot unpack " + target + ": " + ErrorOf(a));
    // A block may start past the data written so far (a hole in a sparse member); the gap is
    // skipped with lseek instead of being filled.
    if (offset != written && ::lseek(fd, offset, SEEK_SET) < 0)
      throw PackageError("cannot write " + target + ": " + std::strerror(errno));
    const char* p = static_cast<const char*>(block);
    size_t left = size;
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw PackageError("cannot write " + target + ": " + std::strerror(errno));
      p += n;
      left -= static_cast<size_t>(n);
    }
    written = offset + static_cast<la_int64_t>(size);
  }
  // Truncating to the end of the last block gives the file its full size when the member ends in a
  // hole; a failure with EINVAL is not reported.
  if (::ftruncate(fd, written) != 0 && errno != EINVAL)
    throw PackageError("cannot write " + target + ": " + std::strerror(errno));
}

}  // namespace

std::vector<std::string> PackageFileNames(TPackageSize size) {
  // Each size at or above Medium adds the IDX_CON pair, and each at or above Large the IDX_IMG
  // pair: 7, 9 or 11 names.
  std::vector<std::string> names = {"INDEX.IDX",   "KW_PLX.IDX",  "KW_PLX.IDY", "DOC_PLX.IDX",
                                    "DOC_PLX.IDY", "IDX_PLX.IDX", "IDX_PLX.IDY"};
  if (size >= TPackageSize::Medium) names.insert(names.end(), {"IDX_CON.IDX", "IDX_CON.IDY"});
  if (size >= TPackageSize::Large) names.insert(names.end(), {"IDX_IMG.IDX", "IDX_IMG.IDY"});
  return names;
}

void ExportDiskIndexes(const std::vector<TIndexInfo>& disks, TPackageSize size,
                       const std::string& package_path) {
  // The package is written beside its place and renamed into it when complete.
  const std::string partial = package_path + ".partial";
  ArchivePtr a(archive_write_new());
  if (!a) throw PackageError("out of memory");
  // Removes the partial package on any exit unless the final rename succeeded; it holds a
  // reference to `partial`, which is declared before it.
  struct RemovePartial {
    const std::string& path;
    bool keep = false;
    ~RemovePartial() {
      if (!keep) std::remove(path.c_str());
    }
  } remove_partial{partial};
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_set_options(a.get(), kZipOptions) != ARCHIVE_OK ||
      archive_write_open_filename(a.get(), partial.c_str()) != ARCHIVE_OK)
    throw PackageError(package_path + ": " + ErrorOf(a.get()));
  std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
  std::string buffer(kCopyBuffer, '\0');
  for (const TIndexInfo& disk : disks) {
    // Example: an index folder "/data/Disk1/" gives members such as "data/Disk1/INDEX.IDX", the
    // leading slashes removed so that member names are relative.
    const std::string folder = FolderOf(disk.IndexFilePath);
    // The member folder: the index folder's path below the file system root.
    std::string member_folder = folder;
    while (!member_folder.empty() && member_folder.front() == '/') member_folder.erase(0, 1);
    for (const std::string& name : PackageFileNames(size)) {
      const std::string path = folder + name;
      // With O_NOFOLLOW a symbolic link fails to open, and the fstat check below refuses anything
      // that is not a regular file.
      Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (in.fd < 0) {
        if (errno == ENOENT) continue;  // a disk without thumbnails, say
        throw PackageError("cannot read " + path + ": " + std::strerror(errno));
      }
      struct stat st {};
      if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw PackageError(path + " is no index file");
      archive_entry_clear(entry.get());
      archive_entry_set_pathname(entry.get(), (member_folder + name).c_str());
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0644);
      archive_entry_set_size(entry.get(), st.st_size);
      archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
        throw PackageError(package_path + ": " + ErrorOf(a.get()));
      int64_t left = st.st_size;
      while (left > 0) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw PackageError("cannot read " + path + ": " + std::strerror(errno));
        if (n == 0) break;  // the file shrank meanwhile: the entry is padded by libarchive
        if (archive_write_data(a.get(), buffer.data(), static_cast<size_t>(n)) != n)
          throw PackageError(package_path + ": " + ErrorOf(a.get()));
        left -= n;
      }
    }
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK)
    throw PackageError(package_path + ": " + ErrorOf(a.get()));
  // Only a fully closed archive is renamed over package_path, so an existing package is replaced
  // only by a complete one.
  if (std::rename(partial.c_str(), package_path.c_str()) != 0)
    throw PackageError("cannot write " + package_path + ": " + std::strerror(errno));
  remove_partial.keep = true;
}

std::vector<TPackageDisk> ReadPackageDisks(const std::string& package_path) {
  ArchivePtr a = OpenPackage(package_path);
  std::vector<TPackageDisk> disks;
  archive_entry* entry = nullptr;
  std::string folder, file;
  for (;;) {
    // ARCHIVE_WARN still gives a usable header; any other status ends the listing with an error.
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      throw PackageError(package_path + ": " + ErrorOf(a.get()));
    const char* raw = archive_entry_pathname(entry);
    const std::string_view name = raw != nullptr ? raw : "";
    RefuseUnsafeName(name);
    const mode_t type = archive_entry_filetype(entry);
    // A link or special file anywhere in the package rejects the whole package, not only one
    // inside a disk folder.
    if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr)
      throw PackageError("the package holds a link or special file: " + std::string(name));
    SplitMember(name, folder, file);
    // A disk is a folder holding a regular INDEX.IDX, named by its last component:
    // "data/Disk1/INDEX.IDX" gives folder "data/Disk1" and name "Disk1", while a top-level
    // INDEX.IDX, whose folder is empty, is ignored.
    if (type == AE_IFREG && file == "INDEX.IDX" && !folder.empty()) {
      const std::string last = folder.substr(folder.rfind('/') + 1);
      if (last == ".") continue;
      bool known = false;
      for (const TPackageDisk& d : disks) known = known || d.Folder == folder;
      if (!known) disks.push_back({folder, last});
    }
  }
  if (disks.empty())
    throw PackageError(package_path + " holds no disk index (no folder with INDEX.IDX)");
  return disks;
}

std::vector<std::string> ImportPackage(const std::string& package_path,
                                       const std::string& catalogue_folder) {
  const std::vector<TPackageDisk> disks = ReadPackageDisks(package_path);
  std::string catalogue = catalogue_folder;
  // A trailing '/' lets folder names be appended directly.
  if (catalogue.empty() || catalogue.back() != '/') catalogue.push_back('/');

  // The new folders, made (and locked) before anything is unpacked.
  std::vector<std::string> made;
  std::vector<std::unique_ptr<platform::IndexFolderLock>> locks;
  std::map<std::string, std::string> target_of;  // member folder -> new index folder
  bool done = false;
  // Undo is declared after `locks`, so on failure it runs while the new folders are still locked;
  // it removes their index files and any unfinished header, then each folder.
  struct Undo {
    std::vector<std::string>& made;
    bool& done;
    ~Undo() {
      if (done) return;
      for (const std::string& folder : made) {
        for (const char* name : kIndexFileNames) ::unlink((folder + name).c_str());
        ::unlink((folder + kHeaderInProgress).c_str());
        ::rmdir(folder.c_str());
      }
    }
  } undo{made, done};
  for (const TPackageDisk& disk : disks) {
    std::string name = disk.Name;
    // A taken name gets '_' appended until mkdir succeeds: with "Disk1" present the disk goes to
    // "Disk1_", then "Disk1__"; this also separates two package folders with the same last
    // component.
    for (;;) {
      const std::string folder = catalogue + name;
      if (::mkdir(folder.c_str(), 0755) == 0) {
        made.push_back(folder + "/");
        break;
      }
      if (errno != EEXIST)
        throw PackageError("cannot make folder " + folder + ": " + std::strerror(errno));
      name += '_';
    }
    // Each lock object stays in `locks` until the function returns.
    locks.push_back(std::make_unique<platform::IndexFolderLock>(made.back()));
    locks.back()->TryLock();
    target_of[disk.Folder] = made.back();
  }

  ArchivePtr a = OpenPackage(package_path);
  archive_entry* entry = nullptr;
  std::string folder, file;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      throw PackageError(package_path + ": " + ErrorOf(a.get()));
    const char* raw = archive_entry_pathname(entry);
    const std::string_view name = raw != nullptr ? raw : "";
    RefuseUnsafeName(name);  // the package may have changed since it was listed
    // Directories and other members are passed over here; ReadPackageDisks has already refused
    // links and special files.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr)
      continue;
    SplitMember(name, folder, file);
    const auto target = target_of.find(folder);
    // Only members of a listed disk folder with a known index file name are unpacked.
    if (target == target_of.end() || !IsIndexFileName(file)) continue;
    // INDEX.IDX is written under the in-progress name, so no new folder holds an INDEX.IDX before
    // all its files are unpacked.
    const std::string path = target->second + (file == "INDEX.IDX" ? kHeaderInProgress : file);
    // A member that appears twice is unpacked again over the first copy, because of O_TRUNC.
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (out.fd < 0) throw PackageError("cannot write " + path + ": " + std::strerror(errno));
    CopyMember(a.get(), out.fd, path);
    // Access and modification times are both set to the member's time while `out` is still open.
    if (archive_entry_mtime_is_set(entry)) {
      const timespec times[2] = {{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)},
                                 {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
      ::futimens(out.fd, times);
    }
  }
  // Headers are renamed only after every member is unpacked; if one rename fails, Undo also
  // removes the folders already renamed, since INDEX.IDX is among kIndexFileNames.
  for (const std::string& target : made)
    if (std::rename((target + kHeaderInProgress).c_str(), (target + "INDEX.IDX").c_str()) != 0)
      throw PackageError("cannot write " + target + "INDEX.IDX: " + std::strerror(errno));
  // Setting done keeps Undo from deleting the folders; each returned path ends with '/'.
  done = true;
  return made;
}

}  // namespace varnolis
