// Drive operations on real mounts inside a private mount namespace: tmpfs, and ext4 images
// loop-mounted with a known label and UUID. Needs root (CAP_SYS_ADMIN), loop devices and
// mkfs.ext4; every test skips itself when the machine does not allow that.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Drives.h"
#include "platform/ProgramHome.h"
#include "support/test_support.h"

namespace varnolis::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUuid = "0f2a6c1e-1234-4abc-8def-0123456789ab";

class RealMounts : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test program runs one test per process, so the namespace ends with the test and
    // takes its mounts (and their loop devices) with it.
    if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "cannot make mounts private";
    }
  }

  void TearDown() override {
    // Unmount before the folder goes, or removing it would fail on busy mount points.
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }

  // Mounts `what` at a new folder `name` with `options`; skips the test when that fails.
  std::string Mount(const std::string& name, const std::string& type, const std::string& what,
                    const std::string& options) {
    const std::string point = dir_.file(name);
    fs::create_directories(point);
    const std::string cmd =
        "mount -t " + type + " -o " + options + " '" + what + "' '" + point + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    mounted_.push_back(point);
    return point;
  }

  std::string MakeExt4(const std::string& label) {
    const std::string image = dir_.file("disk.img");
    const std::string cmd = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -L '" + label +
                            "' -U " + kUuid + " '" + image + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? image : std::string();
  }

  test::TempDir dir_;
  std::vector<std::string> mounted_;  // mount points to release, in mounting order
};

TEST_F(RealMounts, TmpfsIsARamDiskWithItsOwnCapacity) {
  const std::string point = Mount("ram", "tmpfs", "varnolis-ram", "size=1024k");
  if (point.empty()) GTEST_SKIP() << "tmpfs mount refused";
  fs::create_directories(point + "/sub");
  EXPECT_EQ(MediumType(point + "/sub"), kRamDisk);
  EXPECT_EQ(VolumeOf(point + "/sub"), point);
  EXPECT_EQ(PathBelowVolume(point + "/sub"), "/sub");
  EXPECT_EQ(VolumeSize(point), 1024);
  EXPECT_EQ(VolumeFree(point), 1024);
  EXPECT_TRUE(DriveReady(point));
  // A program home on a RAM disk stays writable: only CD-ROM and network homes are not.
  EXPECT_FALSE(IsReadOnlyHome(point));
  EXPECT_NO_THROW(EjectMedium(point));  // nothing to eject on a RAM disk
}

TEST_F(RealMounts, LabelSerialAndRelocationOfALoopMountedDisk) {
  const std::string image = MakeExt4("Varnolis Disk");
  if (image.empty()) GTEST_SKIP() << "mkfs.ext4 not available";
  const std::string first = Mount("first", "ext4", image, "loop,ro");
  if (first.empty()) GTEST_SKIP() << "loop mount refused";

  EXPECT_EQ(MediumType(first), kFixedDisk);
  const TVolumeInfo info = VolumeInfo(first);
  EXPECT_EQ(info.FileSystemName, "ext4");
  EXPECT_EQ(info.VolumeLabel, "Varnolis Disk");
  EXPECT_EQ(info.Uuid, kUuid);
  EXPECT_EQ(info.SerialNumber, 0x0F2A6C1Eu);
  EXPECT_EQ(info.MaxComponentLength, 255u);
  EXPECT_GT(VolumeSize(first), 4000);
  EXPECT_TRUE(IsReadOnlyHome(first));  // mounted read-only

  // The same disk at another mount point is recognised by its serial and capacity.
  const std::string second = Mount("second", "ext4", image, "loop,ro");
  if (second.empty()) GTEST_SKIP() << "second loop mount refused";
  EXPECT_EQ(VolumeOf(second + "/lost+found"), second);
  EXPECT_EQ(VolumeInfo(second).SerialNumber, info.SerialNumber);
  EXPECT_EQ(VolumeSize(second), VolumeSize(first));
}

TEST_F(RealMounts, MountOnTopHidesTheOneBelow) {
  const std::string point = Mount("stack", "tmpfs", "lower", "size=512k");
  if (point.empty()) GTEST_SKIP() << "tmpfs mount refused";
  const std::string image = MakeExt4("Upper");
  if (image.empty()) GTEST_SKIP() << "mkfs.ext4 not available";
  if (Mount("stack", "ext4", image, "loop,ro").empty()) GTEST_SKIP() << "loop mount refused";
  EXPECT_EQ(MediumType(point), kFixedDisk);
  EXPECT_EQ(VolumeInfo(point).VolumeLabel, "Upper");
}

}  // namespace
}  // namespace varnolis::platform
