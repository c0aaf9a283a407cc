#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "catalogue/u_DiskList.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

// Writes an index folder `name` below `catalogue` with a header of the given lines.
void MakeDisk(const fs::path& catalogue, const std::string& name, const std::string& header) {
  fs::create_directories(catalogue / name);
  WriteFileBytes(catalogue / name / "INDEX.IDX", header);
}

std::string Header(const std::string& name, int files, int indexed, int total_kb) {
  return "IndexName=" + name +
         "\r\nMediumType=Fixed Disk\r\nFilesCount=" + std::to_string(indexed) +
         "\r\nTotalFilesCount=" + std::to_string(files) +
         "\r\nTotalFileSize=" + std::to_string(total_kb) +
         "\r\nIndexedFileSize=" + std::to_string(total_kb / 2) + "\r\n";
}

std::vector<std::string> Names(const DiskList& list) {
  std::vector<std::string> names;
  for (size_t i = 0; i < list.Size(); ++i) names.push_back(list.At(i).IndexName);
  return names;
}

TEST(DiskList, LoadsFoldersWithHeadersInCollationOrderWithTotals) {
  TempDir home;
  const fs::path catalogue = home.path() / "INDEX";
  MakeDisk(catalogue, "beta", Header("Beta", 10, 4, 2000000000));
  MakeDisk(catalogue, "Alpha", Header("Alpha", 5, 1, 2000000000));
  fs::create_directories(catalogue / "running");  // an indexing run that has not saved yet
  WriteFileBytes(catalogue / "running" / "DOC_PLX.IDX", "x");
  // A damaged header: random bytes still give a record with the defaults.
  MakeDisk(catalogue, "damaged", std::string("\x00\xff=\r\n\x04garbage", 13));
  WriteFileBytes(catalogue / "INDEX.IDX", Header("Stray", 1, 1, 1));  // not in a subfolder

  const fs::path extra = home.path() / "more";
  MakeDisk(extra, "gamma", Header("Gamma", 1, 1, 1));
  const fs::path disabled = home.path() / "off";
  MakeDisk(disabled, "delta", Header("Delta", 1, 1, 1));

  DiskList list;
  list.Load(catalogue.string(), {extra.string() + "/", disabled.string() + "/-",
                                 catalogue.string() + "/", (home.path() / "missing").string()});
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Alpha", "Beta", "", "Gamma"}));
  EXPECT_EQ(list.At(0).IndexFilePath, (catalogue / "Alpha" / "INDEX.IDX").string());
  EXPECT_EQ(list.At(2).Category, "");  // damaged: defaults, empty medium type as category
  EXPECT_EQ(list.GetTotals().TotalFilesCount, 16);
  EXPECT_EQ(list.GetTotals().FilesCount, 6);
  EXPECT_EQ(list.GetTotals().TotalFileSize, 4000000001LL);  // no 32-bit overflow
  EXPECT_EQ(list.Folders().size(), 3u);  // main, extra, missing; disabled and repeat skipped

  list.Remove(1);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Alpha", "", "Gamma"}));
  EXPECT_EQ(list.GetTotals().TotalFilesCount, 6);

  // Reloading an empty or missing catalogue folder empties the list.
  list.Load((home.path() / "nothing").string(), {});
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.GetTotals().TotalFilesCount, 0);
}

TEST(DiskList, FindsDisksByFolderNameAndIndexName) {
  TempDir home;
  MakeDisk(home.path(), "one", Header("Same", 1, 1, 1));
  MakeDisk(home.path(), "two", Header("Same", 1, 1, 1));
  MakeDisk(home.path(), "three", Header("Other", 1, 1, 1));
  DiskList list;
  list.Load(home.path().string(), {});
  ASSERT_EQ(list.Size(), 3u);  // one, three, two

  EXPECT_EQ(list.FindDiskByFolder((home.path() / "three" / "DOC_PLX.IDX").string()), 1);
  EXPECT_EQ(list.FindDiskByFolder((home.path() / "two").string() + "/"), 2);
  EXPECT_EQ(list.FindDiskByFolder((home.path() / "four" / "DOC_PLX.IDX").string()), -1);
  EXPECT_EQ(list.FindDiskByFolder("DOC_PLX.IDX"), -1);
  EXPECT_EQ(list.FindDisksByName("Same"), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(list.FindDisksByName("same"), std::vector<size_t>{});
  EXPECT_EQ(list.FindDisksByFolderName("three"), std::vector<size_t>{1});
  EXPECT_EQ(DocListPath(list.At(1)), (home.path() / "three" / "DOC_PLX.IDX").string());
}

TEST(DiskList, PhysicalIndexSizeCountsNineFiles) {
  TempDir home;
  MakeDisk(home.path(), "d", std::string(10, 'h'));
  WriteFileBytes(home.path() / "d" / "DOC_PLX.IDX", std::string(100, 'x'));
  WriteFileBytes(home.path() / "d" / "IDX_CON.IDY", std::string(1000, 'x'));
  WriteFileBytes(home.path() / "d" / "IDX_IMG.IDX", std::string(5000, 'x'));  // not counted
  TIndexInfo record;
  record.IndexFilePath = (home.path() / "d" / "INDEX.IDX").string();
  EXPECT_EQ(PhysicalIndexSize(record), 1110);
}

// Volumes seen through a fake platform: paths are swapped between the two forms, a root is
// present when it lies below a present mount point of a CD.
struct FakeVolumes {
  std::vector<VolumeSource::Volume> volumes;
  std::set<std::string> existing;  // Linux folders that exist
  std::set<std::string> cd_paths;  // Linux roots that are CD-ROMs now

  VolumeSource Source() const {
    auto swap = [](const std::string& p) {
      std::string out = p;
      for (char& c : out) c = c == '/' ? '\\' : c == '\\' ? '/' : c;
      return out;
    };
    VolumeSource source;
    source.Volumes = [this] { return volumes; };
    source.MediumTypeOf = [this](const std::string& path) {
      return cd_paths.count(path) ? std::string("CDROM Disk") : std::string("Fixed Disk");
    };
    source.Exists = [this](const std::string& path) { return existing.count(path) > 0; };
    source.ToLinuxPath = swap;
    source.ToCataloguePath = swap;
    return source;
  }
};

TEST(DiskList, RemapTableMapsMovedRemovableDisksToPresentVolumes) {
  TempDir home;
  auto disk = [&](const std::string& folder, const std::string& root, const std::string& type) {
    MakeDisk(home.path(), folder,
             "IndexName=" + folder + "\r\nRootDir=" + root + "\r\nMediumType=" + type + "\r\n");
  };
  disk("a_win", "E:\\", "CDROM Disk");
  disk("b_linux", "\\media\\ann\\CD\\", "CDROM Disk");
  disk("c_sub", "\\media\\bob\\DVD\\docs\\", "CDROM Disk");
  disk("d_present", "\\mnt\\cdrom\\", "CDROM Disk");  // its medium is still there
  disk("e_fixed", "\\home\\ann\\", "Fixed Disk");
  disk("f_net", "\\\\server\\share\\", "CDROM Disk");

  FakeVolumes fake;
  fake.volumes = {{"/", "Fixed Disk"}, {"/mnt/cdrom", "CDROM Disk"}, {"/media/usb", "Floppy Disk"}};
  fake.cd_paths = {"/mnt/cdrom/"};
  fake.existing = {"/mnt/cdrom/docs/"};
  const VolumeSource source = fake.Source();

  DiskList list;
  list.Load(home.path().string(), {}, &source);
  std::vector<std::pair<std::string, std::string>> table;
  for (const auto& entry : list.RemapTable()) table.emplace_back(entry.Stored, entry.Present);
  EXPECT_EQ(table, (std::vector<std::pair<std::string, std::string>>{
                       {"E:\\", "\\mnt\\cdrom\\"},
                       {"\\media\\ann\\CD\\", "\\mnt\\cdrom\\"},
                       {"\\media\\bob\\DVD\\", "\\mnt\\cdrom\\"},
                   }));
  EXPECT_EQ(list.MapVolume("\\media\\bob\\DVD\\docs\\a.txt"), "\\mnt\\cdrom\\docs\\a.txt");
  EXPECT_EQ(list.MapVolume("E:\\x.txt"), "\\mnt\\cdrom\\x.txt");
  EXPECT_EQ(list.MapVolume("\\home\\ann\\x.txt"), "\\home\\ann\\x.txt");
  EXPECT_EQ(list.MapDriveLetter('E'), 'E');  // the present volume has no letter

  // On a system with drive letters, a CD catalogued on E: and now in F: maps E to F.
  fake.volumes = {{"C:/", "Fixed Disk"}, {"F:/", "CDROM Disk"}};  // swapped to "F:\\"
  list.Load(home.path().string(), {}, &source);
  EXPECT_EQ(list.MapDriveLetter('E'), 'F');
  EXPECT_EQ(list.MapDriveLetter('G'), 'G');
  list.Load(home.path().string(), {});
  EXPECT_TRUE(list.RemapTable().empty());
  EXPECT_EQ(list.MapDriveLetter('E'), 'E');
}

}  // namespace
}  // namespace varnolis
