// Index packages: what each size takes, the round trip of the bytes, the folders an import
// makes, and the packages an import must refuse without changing the catalogue.
#include "packages/u_IndexPackage.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// The order matters: the first 7 files form a small package, 9 a medium one and all 11 a large
// one. The last two are the thumbnail files that a medium package leaves out.
const std::vector<std::string> kAllFiles = {
    "INDEX.IDX",   "KW_PLX.IDX",  "KW_PLX.IDY",  "DOC_PLX.IDX", "DOC_PLX.IDY", "IDX_PLX.IDX",
    "IDX_PLX.IDY", "IDX_CON.IDX", "IDX_CON.IDY", "IDX_IMG.IDX", "IDX_IMG.IDY"};

// Member name -> bytes of a ZIP file, read through libarchive.
std::map<std::string, std::string> Members(const std::string& zip) {
  // When two entries share a name, the later one wins.
  std::map<std::string, std::string> members;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  // EXPECT rather than ASSERT, because gtest's ASSERT can only return from a void function.
  EXPECT_EQ(archive_read_open_filename(a, zip.c_str(), 65536), ARCHIVE_OK);
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    // The string is sized from the header's uncompressed size and filled by one read.
    std::string data(static_cast<size_t>(archive_entry_size(entry)), '\0');
    archive_read_data(a, data.data(), data.size());
    members[archive_entry_pathname(entry)] = data;
  }
  archive_read_free(a);
  return members;
}

// A ZIP file of `members` (name, bytes), with a symbolic link for names ending in "@link".
void WriteZip(const std::string& zip,
              const std::vector<std::pair<std::string, std::string>>& members) {
  // Builds archives that ExportDiskIndexes would never make: foreign paths, escapes and links.
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, zip.c_str()), ARCHIVE_OK);
  for (const auto& [name, bytes] : members) {
    archive_entry* entry = archive_entry_new();
    // For example, "Disk/DOC_PLX.IDX@link" becomes an entry "Disk/DOC_PLX.IDX" whose link target
    // is the given bytes.
    const bool link = name.size() > 5 && name.substr(name.size() - 5) == "@link";
    archive_entry_set_pathname(entry,
                               link ? name.substr(0, name.size() - 5).c_str() : name.c_str());
    if (link) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, bytes.c_str());
      // A link carries no data, so its size is 0 and the data write below is skipped.
      archive_entry_set_size(entry, 0);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    }
    archive_entry_set_perm(entry, 0644);
    archive_write_header(a, entry);
    if (!link) archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

class IndexPackageTest : public ::testing::Test {
 protected:
  // An index folder of the source catalogue holding `files`, each with bytes naming it.
  TIndexInfo MakeDisk(const std::string& name, const std::vector<std::string>& files = kAllFiles) {
    // Each file's bytes name its disk and file, so a member copied to the wrong place shows up in
    // a byte comparison.
    const fs::path folder = source_ / name;
    fs::create_directories(folder);
    for (const std::string& file : files)
      WriteFileBytes(folder / file, name + "/" + file + std::string(100, 'x'));
    TIndexInfo disk;
    disk.IndexFilePath = (folder / "INDEX.IDX").string();
    // Only INDEX.IDX is given, yet the export also takes the files beside it, as the size test
    // shows.
    return disk;
  }
  // Relative member name of a source disk's file (the folder path below '/').
  std::string MemberName(const std::string& disk, const std::string& file) const {
    // substr(1) drops the leading '/', so the absolute path of the source file becomes a relative
    // member name.
    return (source_ / disk / file).string().substr(1);
  }
  // Sorted, so the checks do not depend on directory order.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    if (!fs::exists(target_)) return names;
    for (const auto& entry : fs::directory_iterator(target_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  // dir_ is declared first, so it is built before these initializers use it.
  fs::path source_ = dir_.path() / "source" / "INDEX";
  fs::path target_ = dir_.path() / "target" / "INDEX";
  std::string package_ = dir_.file("package.zip");

  void SetUp() override { fs::create_directories(target_); }
};

TEST_F(IndexPackageTest, EachSizeTakesItsFilesWithTheirFolderPaths) {
  const TIndexInfo disk = MakeDisk("Disk_1");
  const std::vector<std::pair<TPackageSize, size_t>> sizes = {
      {TPackageSize::Small, 7}, {TPackageSize::Medium, 9}, {TPackageSize::Large, 11}};
  for (const auto& [size, count] : sizes) {
    // Each pass writes over the previous package at the same path.
    ExportDiskIndexes({disk}, size, package_);
    const std::map<std::string, std::string> members = Members(package_);
    EXPECT_EQ(members.size(), count);
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(members.at(MemberName("Disk_1", kAllFiles[i])),
                ReadFileBytes(source_ / "Disk_1" / kAllFiles[i]));
  }
  // No ".partial" file is left behind by a successful export.
  EXPECT_FALSE(fs::exists(package_ + ".partial"));
}

TEST_F(IndexPackageTest, CategoryPackageHoldsEveryDiskAndSkipsMissingFiles) {
  const std::vector<TIndexInfo> disks = {
      MakeDisk("A"), MakeDisk("B", {"INDEX.IDX", "DOC_PLX.IDX", "DOC_PLX.IDY"}), MakeDisk("C")};
  ExportDiskIndexes(disks, TPackageSize::Medium, package_);
  const std::map<std::string, std::string> members = Members(package_);
  // A and C take 9 files each for a medium package; B has only its 3 existing files.
  EXPECT_EQ(members.size(), 9u + 3u + 9u);
  EXPECT_TRUE(members.count(MemberName("B", "DOC_PLX.IDY")));

  // Returns the folders it made, each named after the last part of its source folder.
  const std::vector<std::string> folders = ImportPackage(package_, target_.string());
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"A", "B", "C"}));
  for (const char* file : {"INDEX.IDX", "DOC_PLX.IDX", "DOC_PLX.IDY"})
    EXPECT_EQ(ReadFileBytes(target_ / "B" / file), ReadFileBytes(source_ / "B" / file));
  EXPECT_FALSE(fs::exists(target_ / "B" / "KW_PLX.IDX"));
  EXPECT_FALSE(fs::exists(target_ / "A" / "IDX_IMG.IDX"));  // a medium package has no thumbnails
}

TEST_F(IndexPackageTest, ImportingAgainAppendsUnderscores) {
  // A folder name beyond ASCII (the index folder of a disk named so) keeps its bytes.
  const std::string name = "Hudba \xC4\x8D";
  ExportDiskIndexes({MakeDisk(name)}, TPackageSize::Large, package_);
  // Each import of the same package makes a new folder, adding "_" until the name is free. The
  // returned path ends in '/'.
  for (const std::string& expected : {name + "/", name + "_/", name + "__/"}) {
    const std::vector<std::string> folders = ImportPackage(package_, target_.string());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], (target_ / expected).string());
    for (const std::string& file : kAllFiles)
      EXPECT_EQ(ReadFileBytes(target_ / expected / file), ReadFileBytes(source_ / name / file));
  }
}

TEST_F(IndexPackageTest, PackagesOfOtherToolsImportByFolder) {
  // Backslashes, a deeper folder, a stray top-level INDEX.IDX and files that are no index file.
  WriteZip(package_, {{"INDEX.IDX", "top level: no disk"},
                      {"c\\cat\\INDEX\\Win\\INDEX.IDX", "header"},
                      {"c\\cat\\INDEX\\Win\\DOC_PLX.IDX", "docs"},
                      {"c\\cat\\INDEX\\Win\\README.TXT", "not an index file"},
                      {"Other/INDEX.IDX", "other header"}});
  // A disk is a folder that holds INDEX.IDX. Backslashes become slashes, the name is the last path
  // part, and a top-level INDEX.IDX makes no disk.
  const std::vector<TPackageDisk> disks = ReadPackageDisks(package_);
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].Folder, "c/cat/INDEX/Win");
  EXPECT_EQ(disks[0].Name, "Win");
  ImportPackage(package_, target_.string());
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Other", "Win"}));
  EXPECT_EQ(ReadFileBytes(target_ / "Win" / "DOC_PLX.IDX"), "docs");
  // Only known index files are copied; other members of a disk folder are left out.
  EXPECT_FALSE(fs::exists(target_ / "Win" / "README.TXT"));
  EXPECT_FALSE(fs::exists(target_ / "INDEX.IDX"));
}

TEST_F(IndexPackageTest, RefusedPackagesChangeNothing) {
  fs::create_directories(target_);
  // Every case must throw PackageError and create no folder at all, not even for the valid "Disk"
  // entry. So a refused package is detected before anything is written.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      cases = {
          {"no disk", {{"INDEX.IDX", "top level"}, {"a/DOC_PLX.IDX", "x"}}},
          {"dot dot", {{"Disk/INDEX.IDX", "h"}, {"Disk/../../evil/INDEX.IDX", "h"}}},
          {"absolute", {{"Disk/INDEX.IDX", "h"}, {"/etc/Disk/INDEX.IDX", "h"}}},
          {"drive", {{"C:\\Disk\\INDEX.IDX", "h"}}},
          {"link", {{"Disk/INDEX.IDX", "h"}, {"Disk/DOC_PLX.IDX@link", "/etc/passwd"}}},
      };
  for (const auto& [what, members] : cases) {
    WriteZip(package_, members);
    EXPECT_THROW(ImportPackage(package_, target_.string()), PackageError) << what;
    EXPECT_TRUE(FolderNames().empty()) << what;
  }
  // A file that begins with "PK" but cannot be read as an archive fails the same way as a missing
  // file.
  WriteFileBytes(package_, "PK but no archive at all");
  EXPECT_THROW(ImportPackage(package_, target_.string()), PackageError);
  EXPECT_THROW(ImportPackage(dir_.file("absent.zip"), target_.string()), PackageError);
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(IndexPackageTest, DamagedMemberUndoesTheWholeImport) {
  ExportDiskIndexes({MakeDisk("A"), MakeDisk("B")}, TPackageSize::Small, package_);
  std::string bytes = ReadFileBytes(package_);
  // Damage the compressed data of the last member (of B), just before its data descriptor:
  // its CRC no longer matches.
  const size_t descriptor = bytes.rfind(std::string("PK\x07\x08", 4));
  ASSERT_NE(descriptor, std::string::npos);
  bytes[descriptor - 2] ^= 0x55;
  WriteFileBytes(package_, bytes);
  fs::create_directories(target_ / "A");  // an existing disk folder stays untouched
  EXPECT_THROW(ImportPackage(package_, target_.string()), PackageError);
  // The earlier test showed that a second copy of A lands in "A_". The failure while extracting B
  // removed that folder too, leaving only the existing A.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(fs::is_empty(target_ / "A"));
}

TEST_F(IndexPackageTest, ExportFailureLeavesTheOldPackage) {
  WriteFileBytes(package_, "old package");
  const TIndexInfo disk = MakeDisk("A");
  fs::remove(source_ / "A" / "DOC_PLX.IDX");
  // Reading a folder as a file makes the export fail. The old package bytes stay, and no
  // ".partial" remains.
  fs::create_directories(source_ / "A" / "DOC_PLX.IDX");  // a folder where a file belongs
  EXPECT_THROW(ExportDiskIndexes({disk}, TPackageSize::Small, package_), PackageError);
  EXPECT_EQ(ReadFileBytes(package_), "old package");
  EXPECT_FALSE(fs::exists(package_ + ".partial"));
}

}  // namespace
}  // namespace varnolis
