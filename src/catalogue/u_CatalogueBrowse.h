// Browsing the catalogue: the categories with their disks, one folder of a disk as folders
// and files, and one catalogued file's record, stored text and thumbnail. The catalogue
// window and the command line (list, ls, show) both read the catalogue through these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/u_DirectoryTree.h"
#include "catalogue/u_DiskList.h"
#include "storage/u_DocumentRecord.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

// One category of the catalogue tree and its disks.
struct CategoryGroup {
  std::string Name;           // the Category of its disks, compared exactly
  std::vector<size_t> Disks;  // positions in the disk list, in list order
};
// The categories in the order their first disk appears in the list (categories that differ
// only in letter case are two categories).
std::vector<CategoryGroup> GroupDisksByCategory(const DiskList& disks);

// A subfolder of a listed folder.
struct FolderEntry {
  std::string Name;            // one path component; an archive ends in '*'
  bool HasSubfolders = false;  // the listing marked it as holding folders of its own
  bool IsArchive() const { return !Name.empty() && Name.back() == '*'; }
};
// A file of a listed folder.
struct FileEntry {
  std::string Path;         // full catalogue path
  uint32_t Size = 0;        // bytes
  uint32_t DosTime = 0;     // DOS date-time stamp
  bool StoredText = false;  // the record's content flag
  int32_t Document = -1;    // document number in the disk's document list
};
struct FolderContents {
  std::vector<FolderEntry> Folders;  // in collation order
  std::vector<FileEntry> Files;      // in collation order
};

// The folder path of a node: the disk's RootDir (with a trailing '\') and each component
// followed by '\'.
std::string FolderPathOf(const TIndexInfo& disk, const std::vector<std::string>& components);
// The subfolders and files of `directory` (a catalogue path with a trailing '\') on `disk`,
// through the program's listing cache. Damaged records are left out. Throws FileError when
// the document list cannot be read.
FolderContents ListFolder(const TIndexInfo& disk, const std::string& directory);

// A catalogued file found by its catalogue path.
struct CataloguedFile {
  int32_t Document = -1;  // document number
  DocumentRecord Record;  // its record
};
// Finds the first record whose path equals one of `paths` (catalogue form). False when none
// does. Throws FileError when the document list cannot be read.
bool FindCataloguedFile(const TIndexInfo& disk, const std::vector<std::string>& paths,
                        CataloguedFile& out);
// The stored text of a document (empty when none); throws FileError for an unreadable file.
std::string StoredTextOf(const TIndexInfo& disk, int32_t document);
// What the thumbnail file holds for a document: a JPEG thumbnail, a ';'-framed e-mail list,
// or nothing.
std::string StoredImageOf(const TIndexInfo& disk, int32_t document);
inline bool IsEmailList(const std::string& image) {
  return !image.empty() && image.front() == ';';
}

// The pictures of the catalogue tree, by their number in the window's image list: folder 0
// (1 open), generic disk 2, ZIP 3, ".." 5, CD 6, fixed disk 7, network 8, RAR 9, category 11,
// ACE 12, content marks 13 and 14, other archive 15, removable media by size 16, 17, 18,
// JAR 19, GZ 20, TAR 21, previewable 22.
enum TTreeImage {
  kImgFolder = 0,
  kImgFolderOpen = 1,
  kImgDisk = 2,
  kImgZip = 3,
  kImgUp = 5,
  kImgCdrom = 6,
  kImgFixed = 7,
  kImgNetwork = 8,
  kImgRar = 9,
  kImgCategory = 11,
  kImgAce = 12,
  kImgContent = 13,
  kImgContentSelected = 14,
  kImgArchive = 15,
  kImgRemovableSmall = 16,
  kImgRemovableMedium = 17,
  kImgRemovableOther = 18,
  kImgJar = 19,
  kImgGz = 20,
  kImgTar = 21,
  kImgPreviewable = 22,
  kTreeImageCount = 23
};
// The picture of a disk node by its medium type and capacity (KiB).
int DiskImageIndex(const std::string& medium_type, int32_t volume_size);
// The picture of a folder node: an archive ("*" in the name) by its type, else the folder,
// open while expanded.
int FolderImageIndex(const std::string& name, bool expanded);

// The grid's size text: above 9,999,998 bytes Trunc(size / 1048576 + 1) " MB", else
// Trunc(size / 1024 + 1) " KB", with `thousands` between groups of three digits.
std::string SizeText(uint64_t bytes, char thousands = ',');
// A whole number with `thousands` between groups of three digits.
std::string GroupDigits(int64_t value, char thousands = ',');

}  // namespace varnolis
