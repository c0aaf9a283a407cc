/*
 * Turns a disk's stored index files into what the catalogue browser shows: disks grouped by
 * category, one folder's subfolders and files, a file's record found by its path, and its stored
 * text and thumbnail. It also picks the tree picture and the size text for nodes. Folder contents
 * come from ListDirectory and its program-wide cache, decoded back into records, while the lookup
 * by path walks the document list record by record. Apart from that cache, each function opens
 * what it reads and keeps nothing between calls.
 */
#include "catalogue/u_CatalogueBrowse.h"

#include "storage/u_CodePage.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"

namespace varnolis {

// Each disk's group is found by a linear search over the groups made so far, so groups keep the
// order of their first disk, and positions stay in list order.
std::vector<CategoryGroup> GroupDisksByCategory(const DiskList& disks) {
  std::vector<CategoryGroup> groups;
  for (size_t i = 0; i < disks.Size(); ++i) {
    const std::string& category = disks.At(i).Category;
    CategoryGroup* group = nullptr;
    for (CategoryGroup& g : groups)
      if (g.Name == category) {
        group = &g;
        break;
      }
    if (group == nullptr) group = &groups.emplace_back(CategoryGroup{category, {}});
    group->Disks.push_back(i);
  }
  return groups;
}

// Components {"music", "rock"} add "music\rock\" after the root and its backslash.
std::string FolderPathOf(const TIndexInfo& disk, const std::vector<std::string>& components) {
  std::string path = IncludeBackslash(disk.RootDir);
  for (const std::string& c : components) path += c + '\\';
  return path;
}

FolderContents ListFolder(const TIndexInfo& disk, const std::string& directory) {
  const DirectoryListing listing = ListDirectory(DocListPath(disk), directory);
  FolderContents out;
  out.Folders.reserve(listing.Directories.size());
  for (const std::string& name : listing.Directories) {
    FolderEntry entry;
    entry.Name = name;
    // The listing appends a mark to a folder with deeper paths; it is stripped from the name
    // shown.
    if (!entry.Name.empty() && entry.Name.back() == kHasSubdirectoriesMark) {
      entry.Name.pop_back();
      entry.HasSubfolders = true;
    }
    out.Folders.push_back(std::move(entry));
  }
  out.Files.reserve(listing.Files.size());
  // Each entry is "path@@@n" with n one more than the document number, so "...@@@1" gives document
  // 0. rfind splits at the last "@@@", and entries without one or whose record fails to parse are
  // dropped.
  for (const std::string& text : listing.Files) {
    const size_t at = text.rfind("@@@");
    if (at == std::string::npos) continue;
    DocumentRecordView fields;
    if (!fields.Parse(std::string_view(text).substr(0, at))) continue;
    FileEntry file;
    file.Path = std::string(fields.Path());
    file.Size = fields.Size();
    file.DosTime = fields.DosTime();
    file.StoredText = fields.StoredText();
    file.Document = static_cast<int32_t>(std::atol(text.c_str() + at + 3)) - 1;
    out.Files.push_back(std::move(file));
  }
  return out;
}

bool FindCataloguedFile(const TIndexInfo& disk, const std::vector<std::string>& paths,
                        CataloguedFile& out) {
  TSimpleIndexer documents;
  documents.SetFile(DocListPath(disk), 3);
  documents.Load();
  // Records are numbered without gaps; the first empty record ends the list.
  for (int32_t doc = 0; doc < (1 << 24); ++doc) {
    const std::string record = documents.GetRecord(doc);
    if (record.empty()) break;
    // The tail is read after the record's last '*'; bytes after a whole tail are ignored.
    const size_t star = record.rfind('*');
    DocumentRecordView fields;
    if (star == std::string::npos || record.size() < star + kDocumentRecordTail ||
        !fields.Parse(std::string_view(record).substr(0, star + kDocumentRecordTail)))
      continue;
    for (const std::string& wanted : paths) {
      if (fields.Path() != wanted) continue;
      out.Document = doc;
      out.Record.Path = std::string(fields.Path());
      out.Record.DosTime = fields.DosTime();
      out.Record.Size = fields.Size();
      out.Record.StoredText = fields.StoredText();
      return true;
    }
  }
  return false;
}

std::string StoredTextOf(const TIndexInfo& disk, int32_t document) {
  TContentIndexer contents;
  // The content file lives in the folder of the disk's index file and is opened anew on each call.
  contents.SetFile(FolderOf(disk.IndexFilePath) + "IDX_CON.IDX", 4);
  return contents.GetContent(document);
}

std::string StoredImageOf(const TIndexInfo& disk, int32_t document) {
  TImageFinder images;
  // Same folder as the content file; whatever is stored is returned as it is, and IsEmailList
  // tells an e-mail list from a thumbnail.
  images.SetFile(FolderOf(disk.IndexFilePath) + "IDX_IMG.IDX", 4);
  return images.GetImage(document);
}

int DiskImageIndex(const std::string& medium_type, int32_t volume_size) {
  if (medium_type == "CDROM Disk") return kImgCdrom;
  if (medium_type == "Network Disk") return kImgNetwork;
  if (medium_type == "Fixed Disk") return kImgFixed;
  if (medium_type == "Floppy Disk") {
    // Medium types are compared exactly. A floppy of 1,440 KiB is small and one of 650,000 KiB is
    // medium; sizes of 100 or less, exactly 3,000,000, or 300,000,000 and more get the other
    // picture.
    if (volume_size > 100 && volume_size < 3000000) return kImgRemovableSmall;
    if (volume_size > 3000000 && volume_size < 300000000) return kImgRemovableMedium;
    return kImgRemovableOther;
  }
  return kImgDisk;
}

int FolderImageIndex(const std::string& name, bool expanded) {
  const std::string upper = UpperText1250(name);
  auto has = [&upper](const char* mark) { return upper.find(mark) != std::string::npos; };
  // Marks are searched anywhere in the upper-cased name and the first hit wins, so
  // "backup.tar.gz*" gives kImgGz rather than kImgTar, and "x.7z*" gives kImgArchive.
  if (has(".ZIP*")) return kImgZip;
  if (has(".RAR*")) return kImgRar;
  if (has(".ACE*")) return kImgAce;
  if (has(".JAR*")) return kImgJar;
  if (has(".GZ*") || has(".TGZ*") || has(".Z*")) return kImgGz;
  if (has(".TAR*")) return kImgTar;
  if (has("*")) return kImgArchive;
  return expanded ? kImgFolderOpen : kImgFolder;
}

// Groups the digits of the absolute value and puts the separator before each digit whose remaining
// count is a multiple of three: 1234567 gives "1,234,567", and -1000 gives "-1,000".
std::string GroupDigits(int64_t value, char thousands) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += thousands;
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

// One is added after the whole-number division, so 0 bytes show as "1 KB" and 1024 as "2 KB";
// 10,000,000 bytes pass the limit and give 9 + 1, "10 MB".
std::string SizeText(uint64_t bytes, char thousands) {
  if (bytes > 9999998)
    return GroupDigits(static_cast<int64_t>(bytes / 1048576 + 1), thousands) + " MB";
  return GroupDigits(static_cast<int64_t>(bytes / 1024 + 1), thousands) + " KB";
}

}  // namespace varnolis
