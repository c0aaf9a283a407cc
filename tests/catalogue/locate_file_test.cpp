// Finding catalogued files on media that moved: the matching rules of each medium type, a
// volume found at another mount point (through a recorded probe, and for real with a
// loop-mounted ext4 image), names with letters the code page lacks, the insert question.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>

#include "catalogue/u_LocateFile.h"
#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

TIndexInfo Disk(const std::string& type, int32_t size, const std::string& serial,
                const std::string& label = "LABEL") {
  TIndexInfo d;
  d.IndexName = "Holiday";
  d.MediumType = type;
  d.VolumeSize = size;
  d.MediumSN = serial;
  d.MediumLabel = label;
  return d;
}

TEST(LocateFile, VolumeMatchesDiskByTypeCapacityAndSerial) {
  struct Case {
    TIndexInfo disk;
    int64_t capacity;
    std::string serial;
    bool match;
  };
  const Case cases[] = {
      {Disk("Fixed Disk", 5000, "ABCD1234"), 5000, "ABCD1234", true},
      {Disk("Fixed Disk", 5000, "ABCD1234"), 5001, "ABCD1234", false},
      {Disk("Fixed Disk", 5000, "ABCD1234"), 5000, "ABCD1235", false},
      // Sizes stored by old systems that capped them match any larger volume.
      {Disk("Fixed Disk", 2097151, "ABCD1234"), 9000000, "ABCD1234", true},
      {Disk("Fixed Disk", 2096832, "ABCD1234"), 9000000, "ABCD1234", true},
      {Disk("Fixed Disk", 2097151, "ABCD1234"), 2000000, "ABCD1234", false},
      {Disk("CDROM Disk", 650000, "11112222"), 650000, "11112222", true},
      {Disk("CDROM Disk", 650000, "00000000", ""), 650000, "99998888", true},
      {Disk("CDROM Disk", 650000, "00000000", "MUSIC"), 650000, "99998888", false},
      {Disk("Floppy Disk", 1440, "12345678"), 1440, "12345678", true},
      {Disk("Floppy Disk", 1440, "12345678"), 1440, "00000000", false},
      {Disk("RAM Disk", 1440, "12345678"), 1440, "12345678", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk.MediumType + " " + std::to_string(c.disk.VolumeSize) + " " +
                 c.disk.MediumSN);
    EXPECT_EQ(VolumeMatchesDisk(c.disk, c.capacity, c.serial), c.match);
  }
}

// A recorded machine: the volumes are folders of a temporary directory.
struct RecordedMedia : ::testing::Test {
  test::TempDir dir;
  std::map<std::string, std::pair<int64_t, std::string>> volumes;  // point -> size, serial
  std::string type = "CDROM Disk";

  TMediaProbe Probe() {
    TMediaProbe p = PlatformMediaProbe();
    p.Volumes = [this] {
      std::vector<std::string> v;
      for (const auto& [point, info] : volumes) v.push_back(point);
      return v;
    };
    p.DriveType = [this](const std::string&) { return type; };
    p.Ready = [](const std::string&) { return true; };
    p.CapacityKiB = [this](const std::string& v) { return volumes[v].first; };
    p.Serial = [this](const std::string& v) { return volumes[v].second; };
    return p;
  }
  std::string Volume(const std::string& name, int64_t size, const std::string& serial) {
    const std::string point = dir.file(name);
    fs::create_directories(point);
    volumes[point] = {size, serial};
    return point;
  }
};

TEST_F(RecordedMedia, AMovedMediumIsFoundBelowItsNewMountPoint) {
  TIndexInfo disk = Disk("CDROM Disk", 650000, "11112222");
  // Catalogued from a folder of the medium when it was mounted at /media/ann/CD.
  disk.RootDir = "\\media\\ann\\CD\\photos\\";
  Volume("other", 650000, "99999999");
  const std::string now = Volume("cdrom", 650000, "11112222");
  fs::create_directories(now + "/photos/2019");
  test::WriteFileBytes(now + "/photos/2019/a.jpg", "x");
  // "Žďár 日本.txt": the code page lacks the last two letters, stored as '?'.
  test::WriteFileBytes(now + "/photos/\xC5\xBD\xC4\x8F\xC3\xA1r \xE6\x97\xA5\xE6\x9C\xAC.txt", "y");

  std::string located;
  EXPECT_TRUE(LocateFile("\\media\\ann\\CD\\photos\\2019\\a.jpg", disk, false, located, Probe()));
  EXPECT_EQ(located, now + "/photos/2019/a.jpg");
  EXPECT_TRUE(LocateFile("\\media\\ann\\CD\\photos\\2019\\", disk, true, located, Probe()));
  EXPECT_EQ(located, now + "/photos/2019/");
  EXPECT_TRUE(
      LocateFile("\\media\\ann\\CD\\photos\\\x8E\xEF\xE1r ??.txt", disk, false, located, Probe()));
  EXPECT_EQ(located, now + "/photos/\xC5\xBD\xC4\x8F\xC3\xA1r \xE6\x97\xA5\xE6\x9C\xAC.txt");
  // An archive member is found as its archive.
  test::WriteFileBytes(now + "/photos/p.zip", "z");
  EXPECT_TRUE(
      LocateFile("\\media\\ann\\CD\\photos\\p.zip*\\in\\x.txt", disk, false, located, Probe()));
  EXPECT_EQ(located, now + "/photos/p.zip");
  EXPECT_FALSE(
      LocateFileQuietly("\\media\\ann\\CD\\photos\\p.zip*\\in\\x.txt", disk, located, Probe()));

  // A folder asked as a file, a missing file, and a too short path are not found.
  EXPECT_FALSE(LocateFile("\\media\\ann\\CD\\photos\\2019", disk, false, located, Probe()));
  EXPECT_FALSE(LocateFile("\\media\\ann\\CD\\photos\\b.jpg", disk, false, located, Probe()));
  EXPECT_FALSE(LocateFile("\\a", disk, false, located, Probe()));
  EXPECT_TRUE(located.empty());
}

TEST_F(RecordedMedia, AnAbsentMediumIsAskedForThreeTimesAtMost) {
  TIndexInfo disk = Disk("CDROM Disk", 650000, "11112222", "PHOTOS");
  disk.RootDir = "\\media\\cd\\";
  Volume("wrong", 650001, "11112222");
  int asked = 0;
  std::string question, located;
  auto ask = [&](const std::string& q) {
    question = q;
    return ++asked < 5;
  };
  EXPECT_FALSE(LocateFileAsking("\\media\\cd\\a.txt", disk, false, located, ask, Probe()));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(question, "Please insert CD-ROM\n\nDisk name: Holiday\nVolume label: PHOTOS");
  // Inserting the medium after the first question finds it.
  asked = 0;
  auto insert = [&](const std::string&) {
    const std::string point = Volume("right", 650000, "11112222");
    test::WriteFileBytes(point + "/a.txt", "x");
    return ++asked < 5;
  };
  EXPECT_TRUE(LocateFileAsking("\\media\\cd\\a.txt", disk, false, located, insert, Probe()));
  EXPECT_EQ(asked, 1);
  // A fixed disk is never asked for.
  type = "Fixed Disk";
  asked = 0;
  EXPECT_FALSE(LocateFileAsking("\\nowhere\\a.txt", Disk("Fixed Disk", 1, "1"), false, located, ask,
                                Probe()));
  EXPECT_EQ(asked, 0);
}

// The same on real mounts: an ext4 image catalogued at one mount point, then mounted at
// another. Needs root and loop devices; skips itself elsewhere.
class LoopMountedDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      GTEST_SKIP() << "cannot make mounts private";
  }
  void TearDown() override {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }
  std::string Mount(const std::string& name, const std::string& image, const char* options) {
    const std::string point = dir_.file(name);
    fs::create_directories(point);
    const std::string cmd =
        std::string("mount -t ext4 -o ") + options + " '" + image + "' '" + point + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    mounted_.push_back(point);
    return point;
  }
  test::TempDir dir_;
  std::vector<std::string> mounted_;
};

TEST_F(LoopMountedDisk, ADiskCataloguedAtOneMountPointIsFoundAtAnother) {
  const std::string image = dir_.file("disk.img");
  const std::string mkfs = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -L Holiday -U " +
                           "4c1d2e3f-1234-4abc-8def-0123456789ab '" + image + "' >/dev/null 2>&1";
  if (std::system(mkfs.c_str()) != 0) GTEST_SKIP() << "mkfs.ext4 not available";
  const std::string first = Mount("first", image, "loop");
  if (first.empty()) GTEST_SKIP() << "loop mount refused";
  fs::create_directories(first + "/letters");
  test::WriteFileBytes(first + "/letters/ann.txt", "Dear Ann");

  // The header as the indexer writes it for a disk catalogued from `first`.
  TIndexInfo disk;
  disk.IndexName = "Holiday";
  disk.RootDir = platform::EncodeCatalogPath(first + "/");
  disk.MediumType = platform::MediumType(first);
  disk.VolumeSize = platform::VolumeSize(first);
  disk.MediumSN = platform::SerialText(platform::VolumeInfo(first).SerialNumber);
  disk.MediumLabel = "Holiday";
  ASSERT_EQ(disk.MediumType, "Fixed Disk");
  ASSERT_EQ(disk.MediumSN, "4C1D2E3F");
  const std::string stored = platform::EncodeCatalogPath(first + "/letters/ann.txt");

  std::string located;
  ASSERT_TRUE(LocateFile(stored, disk, false, located));
  EXPECT_EQ(located, first + "/letters/ann.txt");

  ASSERT_EQ(umount2(first.c_str(), 0), 0);
  mounted_.pop_back();
  const std::string second = Mount("second", image, "loop,ro");
  if (second.empty()) GTEST_SKIP() << "second loop mount refused";
  ASSERT_TRUE(LocateFile(stored, disk, false, located));
  EXPECT_EQ(located, second + "/letters/ann.txt");
  EXPECT_TRUE(LocateFile(disk.RootDir, disk, true, located));
  EXPECT_EQ(located, second + "/");

  // Unplugged: not found, and nothing is left in the answer.
  ASSERT_EQ(umount2(second.c_str(), 0), 0);
  mounted_.pop_back();
  EXPECT_FALSE(LocateFile(stored, disk, false, located));
  EXPECT_TRUE(located.empty());
}

}  // namespace
}  // namespace varnolis
