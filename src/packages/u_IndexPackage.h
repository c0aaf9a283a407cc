// Index packages: the index folders of one or more disks as a ZIP archive (deflate, level 8),
// to hand a catalogue to another installation, and the import of such an archive into new
// folders of the local catalogue.
//
// Each member keeps the folder path of its index folder (below the file system root, '/'
// separators), so the members of one disk share the index folder's name as their last folder
// component, as packages made by other builds do. An import takes every folder of the
// package that holds an INDEX.IDX as one disk and unpacks only its index files, by their
// fixed names, into a new folder of the catalogue: nothing of a package can land anywhere
// else.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "storage/u_IndexInfo.h"

namespace varnolis {

// The three sizes of a package: what a search needs, plus the stored texts, plus thumbnails.
enum class TPackageSize { Small = 0, Medium = 1, Large = 2 };

// The index files a package of `size` takes from each index folder, in archive order.
std::vector<std::string> PackageFileNames(TPackageSize size);

// A package that cannot be read or written: not a ZIP archive, no disk in it, a member that
// would land outside the catalogue, a file that cannot be read or written.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a new package at `package_path` (a file already there is replaced once the new one
// is complete) holding the index files of `size` of every disk of `disks`, in that order; a
// file a disk lacks (no thumbnails, say) is left out. Throws PackageError when a file cannot
// be read or the package cannot be written (nothing is left at `package_path` then, unless
// the old file was there).
void ExportDiskIndexes(const std::vector<TIndexInfo>& disks, TPackageSize size,
                       const std::string& package_path);

// One disk of a package.
struct TPackageDisk {
  std::string Folder;  // the member folder path in the archive ("a/b/Disk_1")
  std::string Name;    // its last component: the index folder's name
};

// The disks of a package: each member folder that holds an INDEX.IDX, in archive order. Members
// at the archive's top level are no disk. Throws PackageError when the file is not a ZIP
// archive, when it holds no disk, or when any member's name is absolute, holds a ".."
// component or names a link (such a package is refused as a whole).
std::vector<TPackageDisk> ReadPackageDisks(const std::string& package_path);

// Unpacks every disk of the package into a new folder of `catalogue_folder`: the index
// folder's name, with "_" appended as often as needed until no such folder exists. Only the
// eleven index files of each disk are unpacked, with their modification times; INDEX.IDX is
// put in place last, so that a disk is listed only once it is complete. Returns the new
// folders (with a trailing '/'), in archive order. Throws PackageError as ReadPackageDisks and
// when unpacking fails; the folders made by this import are removed then, so a failed import
// changes nothing.
std::vector<std::string> ImportPackage(const std::string& package_path,
                                       const std::string& catalogue_folder);

}  // namespace varnolis
