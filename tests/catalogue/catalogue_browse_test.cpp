// What the catalogue window shows, as plain data: size texts, the pictures chosen for disks
// and folders, categories in the order of their first disk, and the extension lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/u_CatalogueBrowse.h"
#include "catalogue/u_FilePreview.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

TEST(CatalogueBrowse, SizeTextsRoundUpToKilobytesOrMegabytes) {
  // Sizes round up in whole kilobytes, so 0 shows as "1 KB" and 1024 shows as "2 KB". Megabytes
  // start between 9,999,998 and 9,999,999 bytes.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "1 KB"},           {1023, "1 KB"},     {1024, "2 KB"},
      {9999998, "9,766 KB"}, {9999999, "10 MB"}, {4294967295u, "4,096 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
  // The separator can be chosen.
  EXPECT_EQ(GroupDigits(1234567, '.'), "1.234.567");
  // The default separator is a comma, and the minus sign stays in front of the groups.
  EXPECT_EQ(GroupDigits(-1000), "-1,000");
}

TEST(CatalogueBrowse, DiskAndFolderPictures) {
  // Floppy disks pick their picture by size: 1440 is small, 3000001 is medium, and 100 and 3000000
  // both fall under other. Every other type ignores the size.
  const std::tuple<const char*, int32_t, int> disks[] = {
      {"CDROM Disk", 650000, kImgCdrom},
      {"Network Disk", 0, kImgNetwork},
      {"Fixed Disk", 1, kImgFixed},
      {"Floppy Disk", 1440, kImgRemovableSmall},
      {"Floppy Disk", 100, kImgRemovableOther},
      {"Floppy Disk", 3000000, kImgRemovableOther},
      {"Floppy Disk", 3000001, kImgRemovableMedium},
      {"RAM Disk", 5, kImgDisk},
  };
  for (const auto& [type, size, image] : disks)
    EXPECT_EQ(DiskImageIndex(type, size), image) << type << " " << size;
  // A trailing '*' marks an archive shown as a folder. The extension is matched without regard to
  // case, ".tar.gz" counts as gz, and an unknown archive type gets the generic archive picture.
  const std::pair<const char*, int> folders[] = {
      {"a.zip*", kImgZip},    {"B.RAR*", kImgRar},   {"c.ace*", kImgAce},
      {"d.jar*", kImgJar},    {"e.tgz*", kImgGz},    {"f.tar*", kImgTar},
      {"g.7z*", kImgArchive}, {"plain", kImgFolder}, {"x.tar.gz*", kImgGz},
  };
  for (const auto& [name, image] : folders) EXPECT_EQ(FolderImageIndex(name, false), image) << name;
  // The second argument selects the open-folder picture.
  EXPECT_EQ(FolderImageIndex("plain", true), kImgFolderOpen);
}

TEST(CatalogueBrowse, CategoriesKeepTheOrderOfTheirFirstDiskAndTheirCase) {
  test::TempDir dir;
  // "Family" and "family" are separate categories, and the third disk joins the first group.
  const char* const disks[][2] = {{"a", "Family"}, {"b", "family"}, {"c", "Family"}, {"d", "Work"}};
  for (const auto& [folder, category] : disks) {
    std::filesystem::create_directories(dir.path() / folder);
    // A minimal header per disk, with CRLF line ends as the real files use.
    test::WriteFileBytes(dir.path() / folder / "INDEX.IDX", std::string("IndexName=") + folder +
                                                                "\r\nMediumType=Fixed Disk\r\n" +
                                                                "Category=" + category + "\r\n");
  }
  DiskList list;
  list.Load(dir.path().string() + "/", {});
  const std::vector<CategoryGroup> groups = GroupDisksByCategory(list);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].Name, "Family");
  // Disks holds indices into the loaded list, in list order.
  EXPECT_EQ(groups[0].Disks, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(groups[1].Name, "family");
  EXPECT_EQ(groups[2].Name, "Work");
}

TEST(FilePreview, ExtensionListsMatchWholeEntries) {
  EXPECT_TRUE(ExtensionInList(".txt", kTextExtensions));
  EXPECT_TRUE(ExtensionInList(".tar.gz", kArchiveExtensions));
  EXPECT_TRUE(ExtensionInList(".jpg", kImageExtensions));
  // Only whole entries match, so a prefix of ".txt" is not enough.
  EXPECT_FALSE(ExtensionInList(".tx", kTextExtensions));  // no partial entries
  // An empty extension never matches.
  EXPECT_FALSE(ExtensionInList("", kTextExtensions));
  EXPECT_FALSE(ExtensionInList(".exe", kArchiveExtensions));
}

}  // namespace
}  // namespace varnolis
