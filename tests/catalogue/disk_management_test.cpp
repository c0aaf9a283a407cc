/*
 * Tests the disk management operations: deleting a disk's index folder, renaming a disk, moving it
 * to a category, renaming a category, and the plan for updating a disk in place. MakeIndex fills a
 * folder with every file in kIndexFileNames and a header holding a name, the category Music and
 * one excluded path, then reads the header back, so each test starts from the record a loaded list
 * would hold. folders_ lists the catalogue folders that a deletion must lie below. Deletion
 * removes only known index files and is refused for any path that leaves a catalogue folder or is
 * not a header.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/u_DiskManagement.h"
#include "storage/u_IndexCodec.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

class DiskManagementTest : public ::testing::Test {
 protected:
  // An index folder with all eleven files; returns its header record.
  TIndexInfo MakeIndex(const fs::path& folder, const std::string& name = "Disk") {
    fs::create_directories(folder);
    for (const char* file : kIndexFileNames) WriteFileBytes(folder / file, "data");
    WriteFileBytes(folder / "INDEX.IDX",
                   "IndexName=" + name + "\r\nCategory=Music\r\nRestriction0=E:\\TMP\\\r\n");
    TIndexInfo record;
    // Reading the header back sets IndexFilePath, which the deletion and rename calls use to find
    // the folder.
    LoadIndexInfo((folder / "INDEX.IDX").string(), record);
    return record;
  }

  TempDir home_;
  fs::path catalogue_ = home_.path() / "INDEX";
  // With a trailing slash, as DiskList passes its folders.
  std::vector<std::string> folders_{catalogue_.string() + "/"};
};

TEST_F(DiskManagementTest, DeletesTheElevenFilesAndTheFolder) {
  const TIndexInfo record = MakeIndex(catalogue_ / "disk");
  // The block reader holding one of the files open must not keep the folder alive.
  ReadIndexBlock((catalogue_ / "disk" / "DOC_PLX.IDX").string(), 0, 4);
  EXPECT_TRUE(DeleteDiskIndex(record, folders_, false));
  EXPECT_FALSE(fs::exists(catalogue_ / "disk"));
  // Only the disk folder goes, never the catalogue around it.
  EXPECT_TRUE(fs::exists(catalogue_));
}

// The disk is deleted once its header is gone; a foreign file keeps itself and the folder.
TEST_F(DiskManagementTest, DeleteKeepsForeignFilesAndTheirFolder) {
  const TIndexInfo record = MakeIndex(catalogue_ / "disk");
  WriteFileBytes(catalogue_ / "disk" / "notes.txt", "mine");
  // Success only needs the header gone; notes.txt is kept, and so is its folder.
  EXPECT_TRUE(DeleteDiskIndex(record, folders_, false));
  EXPECT_TRUE(fs::exists(catalogue_ / "disk" / "notes.txt"));
  EXPECT_FALSE(fs::exists(catalogue_ / "disk" / "INDEX.IDX"));
}

// What a killed run leaves beside the index files (its journal, the copies of an interrupted
// rewrite) goes with them, so the folder goes too.
TEST_F(DiskManagementTest, DeleteTakesTheLeftoversOfAnInterruptedRun) {
  const TIndexInfo record = MakeIndex(catalogue_ / "disk");
  for (const char* name : {"INDEX.JNL", "IDX_PLX.IDY_TEMP", "KW_PLX.IDX_TEMP", "INDEX.IDX.tmp"})
    WriteFileBytes(catalogue_ / "disk" / name, "left");
  EXPECT_TRUE(DeleteDiskIndex(record, folders_, false));
  EXPECT_FALSE(fs::exists(catalogue_ / "disk"));
}

TEST_F(DiskManagementTest, DeleteRefusesWhatIsNotAnIndexFolderBelowACatalogue) {
  const TIndexInfo outside = MakeIndex(home_.path() / "elsewhere" / "disk");
  const TIndexInfo inside = MakeIndex(catalogue_ / "disk");
  // The link lies inside the catalogue but points outside it, so a check on the path text alone
  // would let it through.
  fs::create_directory_symlink(home_.path() / "elsewhere" / "disk", catalogue_ / "link");

  struct Case {
    const char* what;
    std::string index_file_path;
    bool read_only;
  };
  const std::string victim = (home_.path() / "elsewhere" / "disk").string();
  const Case cases[] = {
      {"outside every catalogue folder", outside.IndexFilePath, false},
      {"the catalogue folder itself", catalogue_.string() + "/INDEX.IDX", false},
      {"dots leading out", catalogue_.string() + "/disk/../../elsewhere/disk/INDEX.IDX", false},
      {"a link to a folder", catalogue_.string() + "/link/INDEX.IDX", false},
      {"not a header path", catalogue_.string() + "/disk/DOC_PLX.IDX", false},
      {"no folder", "INDEX.IDX", false},
      {"read-only catalogue", inside.IndexFilePath, true},
  };
  for (const Case& c : cases) {
    TIndexInfo record = inside;
    record.IndexFilePath = c.index_file_path;
    // Each case keeps the valid record and swaps only the path, so the path alone causes the
    // refusal.
    EXPECT_FALSE(DeleteDiskIndex(record, folders_, c.read_only)) << c.what;
  }
  // No refusal removed a single file, either outside or inside.
  for (const char* file : kIndexFileNames) {
    EXPECT_TRUE(fs::exists(fs::path(victim) / file)) << file;
    EXPECT_TRUE(fs::exists(catalogue_ / "disk" / file)) << file;
  }
  // Confirmation: a refusal keeps the index, and the question names the disk.
  std::string asked;
  // The callback sees the record before anything is removed; returning false stops the deletion.
  EXPECT_FALSE(DeleteDiskIndex(inside, folders_, false, [&](const TIndexInfo& r) {
    asked = DeleteQuestion(r);
    return false;
  }));
  EXPECT_EQ(asked, "Delete Index Disk ?");
  EXPECT_TRUE(fs::exists(catalogue_ / "disk" / "INDEX.IDX"));
  // An additional catalogue folder counts as a catalogue folder.
  EXPECT_TRUE(DeleteDiskIndex(outside, {home_.path().string() + "/elsewhere/"}, false));
}

TEST_F(DiskManagementTest, RenameAndMoveAreSavedAndKeepExcludedPaths) {
  TIndexInfo record = MakeIndex(catalogue_ / "disk");
  // Longer than a header keeps; the stored name is cut to 32 characters.
  const std::string long_name(40, 'n');
  EXPECT_TRUE(RenameDisk(record, long_name, false));
  EXPECT_TRUE(MoveDiskToCategory(record, std::string(40, 'c'), false));
  // The 40-character category was stored as 32 characters, so this move changes nothing and
  // returns false.
  EXPECT_FALSE(MoveDiskToCategory(record, std::string(32, 'c'), false));  // already there
  EXPECT_FALSE(RenameDisk(record, "", false));
  EXPECT_FALSE(MoveDiskToCategory(record, "", false));
  // A true read-only flag refuses the change even for a valid name.
  EXPECT_FALSE(RenameDisk(record, "Other", true));
  EXPECT_FALSE(MoveDiskToCategory(record, "Other", true));

  TIndexInfo stored;
  LoadIndexInfo(record.IndexFilePath, stored);
  EXPECT_EQ(stored.IndexName, std::string(32, 'n'));
  EXPECT_EQ(stored.Category, std::string(32, 'c'));
  // The in-memory record is updated to the stored, shortened value.
  EXPECT_EQ(record.IndexName, stored.IndexName);
  // Rewriting the header keeps the excluded path of MakeIndex.
  EXPECT_EQ(LoadRestrictions(record.IndexFilePath), std::vector<std::string>{"E:\\TMP\\"});

  // A header that cannot be written raises and leaves the record as it was.
  TIndexInfo lost = record;
  lost.IndexFilePath = (home_.path() / "gone" / "INDEX.IDX").string();
  // The folder does not exist, so writing the header fails with FileError.
  EXPECT_THROW(RenameDisk(lost, "New", false), FileError);
  EXPECT_EQ(lost.IndexName, std::string(32, 'n'));
}

TEST_F(DiskManagementTest, RenameCategoryChangesOnlyItsDisks) {
  MakeIndex(catalogue_ / "a", "A");
  MakeIndex(catalogue_ / "b", "B");
  TIndexInfo c = MakeIndex(catalogue_ / "c", "C");
  MoveDiskToCategory(c, "Films", false);
  DiskList list;
  list.Load(catalogue_.string(), {});
  // An empty new name changes no disk and returns 0.
  EXPECT_EQ(RenameCategory(list, "Music", "", false), 0);
  // The return value counts the changed disks: a and b, with c in Films left alone.
  EXPECT_EQ(RenameCategory(list, "Music", "Sound", false), 2);
  // Reloading reads the headers again, which shows that the new category was saved.
  list.Load(catalogue_.string(), {});
  EXPECT_EQ(list.At(0).Category, "Sound");
  EXPECT_EQ(list.At(1).Category, "Sound");
  EXPECT_EQ(list.At(2).Category, "Films");
}

TEST_F(DiskManagementTest, UpdatePlanPointsBesideTheOldIndex) {
  TIndexInfo record = MakeIndex(catalogue_ / "disk");
  record.RootDir = "\\media\\cd\\";
  // The new index goes into the folder that holds the old one; root and excluded paths come from
  // the record.
  const DiskUpdatePlan plan = PrepareDiskUpdate(record);
  EXPECT_EQ(plan.CatalogueFolder, catalogue_.string() + "/");
  EXPECT_EQ(plan.Root, "\\media\\cd\\");
  EXPECT_EQ(plan.Restrictions, std::vector<std::string>{"E:\\TMP\\"});
  EXPECT_FALSE(plan.ServerRoot);
  // Finishing the update deletes the old index folder, under the same rules as DeleteDiskIndex.
  EXPECT_TRUE(FinishDiskUpdate(plan, folders_, false));
  EXPECT_FALSE(fs::exists(catalogue_ / "disk"));

  // A server name with no share is a bare server root, with or without the trailing backslash.
  EXPECT_TRUE(IsBareServerRoot("\\\\server\\"));
  EXPECT_TRUE(IsBareServerRoot("\\\\server"));
  EXPECT_FALSE(IsBareServerRoot("\\\\server\\share\\"));
  // Two backslashes with no server name do not count.
  EXPECT_FALSE(IsBareServerRoot("\\\\"));
  EXPECT_FALSE(IsBareServerRoot("E:\\"));
}

}  // namespace
}  // namespace varnolis
