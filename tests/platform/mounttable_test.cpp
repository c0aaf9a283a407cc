/*
 * Exercises mountinfo parsing and medium classification against a recorded mount table and a fake
 * sysfs tree in a temporary folder, so the results do not depend on the test machine.
 * ParseMountInfo turns the text into MountEntry records, FindMount picks the entry holding a path,
 * and MediumTypeOfMount classifies that entry with the fake tree as its root. Further tests cover
 * skipping malformed lines, octal unescaping, the pseudo and network file system lists, and volume
 * serials derived from UUID texts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Drives.h"
#include "platform/MountTable.h"
#include "support/test_support.h"

namespace varnolis::platform {
namespace {

namespace fs = std::filesystem;

// Recorded lines, including file systems this kernel does not have (vfat, iso9660, udf).
constexpr const char* kMountInfo =
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "21 27 0:20 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n"
    "22 27 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:6 - sysfs sysfs rw\n"
    "23 27 0:6 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8000k,mode=755\n"
    "41 22 0:38 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n"
    "60 27 8:17 / /media/ann/MY\\040STICK rw,nosuid,nodev shared:30 - vfat /dev/sdb1 "
    "rw,fmask=0022,dmask=0022,codepage=437,iocharset=utf8,shortname=mixed,errors=remount-ro\n"
    "61 27 8:32 / /media/ann/CARD rw shared:31 - exfat /dev/sdc rw\n"
    "62 27 11:0 / /media/ann/DVD_2019 ro,nosuid,nodev shared:32 master:7 - iso9660 /dev/sr0 "
    "ro,nojoliet,check=s,map=n,blocksize=2048\n"
    "63 27 7:3 / /mnt/iso ro,relatime - iso9660 /dev/loop3 ro\n"
    "64 27 11:1 / /media/ann/BLURAY ro - udf /dev/sr1 ro\n"
    "65 27 0:45 / /run/user/1000 rw,nosuid,nodev,relatime shared:40 - tmpfs tmpfs rw,size=1600k\n"
    "66 27 0:46 / /mnt/ram rw - ramfs ramfs rw\n"
    "67 27 0:47 / /net/home rw,relatime - nfs4 fileserver:/export/home rw,vers=4.2\n"
    "68 27 0:48 / /mnt/share rw - cifs //nas/Public rw,vers=3.0\n"
    "69 27 0:49 / /home/ann/remote rw - fuse.sshfs ann@host:/data rw,user_id=1000\n"
    "70 27 8:1 / /home rw,relatime - ext4 /dev/sda1 rw\n"
    "71 27 0:50 /@data /data rw - btrfs /dev/nonexistent-varnolis-disk rw,subvol=/@data\n"
    "72 27 0:51 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw,lowerdir=/a\n"
    "73 27 0:52 / /mnt/odd rw - oddfs none rw\n"
    "74 27 8:16 / /media/ann/MY\\040STICK rw - ext2 /dev/sdb rw\n"
    "75 27 0:53 / /mnt/smb2 rw - smb3 //NAS/Music/sub rw\n";

// A recorded sysfs: sda is a fixed disk with partition sda1, sdb a removable one with
// partition sdb1, sdc an unpartitioned removable card.
class RecordedSysfs : public ::testing::Test {
 protected:
  // The devices match the major:minor numbers in kMountInfo: vda 254:0 is under "/", sda1 8:1
  // under /home, sdb1 8:17 and sdc 8:32 under the media, and loop3 7:3 under /mnt/iso. Devices
  // 11:0 and 11:1 get no entry here, so their CD-ROM result cannot come from this tree.
  void SetUp() override {
    const fs::path root = dir_.path();
    MakeDisk(root, "sda", "0", 8, 0);
    MakePartition(root, "sda", "sda1", 8, 1);
    MakeDisk(root, "sdb", "1", 8, 16);
    MakePartition(root, "sdb", "sdb1", 8, 17);
    MakeDisk(root, "sdc", "1", 8, 32);
    MakeDisk(root, "vda", "0", 254, 0);
    MakeDisk(root, "loop3", "0", 7, 3);
    table_ = ParseMountInfo(kMountInfo);
  }

  // Writes the removable flag followed by a newline, then links dev/block/<major>:<minor> to the
  // disk folder.
  static void MakeDisk(const fs::path& root, const std::string& name, const std::string& removable,
                       int major, int minor) {
    fs::create_directories(root / "block" / name);
    test::WriteFileBytes(root / "block" / name / "removable", removable + "\n");
    Link(root, "../../block/" + name, major, minor);
  }
  // A partition is a subfolder of its disk with a "partition" file, so the removable flag of sdb
  // sits on the folder above sdb1.
  static void MakePartition(const fs::path& root, const std::string& disk, const std::string& name,
                            int major, int minor) {
    fs::create_directories(root / "block" / disk / name);
    test::WriteFileBytes(root / "block" / disk / name / "partition", "1\n");
    Link(root, "../../block/" + disk + "/" + name, major, minor);
  }
  // The relative target resolves from root/dev/block: for example dev/block/8:17 points at
  // ../../block/sdb/sdb1, which is root/block/sdb/sdb1.
  static void Link(const fs::path& root, const std::string& target, int major, int minor) {
    fs::create_directories(root / "dev" / "block");
    fs::create_directory_symlink(
        target, root / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)));
  }

  // When no entry holds the path, the result is "(no mount)", a text no case expects, so a missing
  // mount shows up in the failure message.
  std::string TypeAt(const std::string& path) {
    const MountEntry* m = FindMount(table_, path);
    return m ? MediumTypeOfMount(*m, dir_.path().string()) : "(no mount)";
  }

  test::TempDir dir_;
  std::vector<MountEntry> table_;
};

TEST_F(RecordedSysfs, ParsesFieldsEscapesAndOptionalTags) {
  // All 21 recorded lines are kept, including unknown file systems and the two mounts on one
  // point.
  ASSERT_EQ(table_.size(), 21u);
  // Index 5 is the line with mount id 60: "\040" in its mount point becomes a space, and its super
  // options keep their commas.
  const MountEntry& stick = table_[5];
  EXPECT_EQ(stick.mount_id, 60);
  EXPECT_EQ(stick.parent_id, 27);
  EXPECT_EQ(stick.major, 8u);
  EXPECT_EQ(stick.minor, 17u);
  EXPECT_EQ(stick.root, "/");
  EXPECT_EQ(stick.mount_point, "/media/ann/MY STICK");
  EXPECT_EQ(stick.mount_options, "rw,nosuid,nodev");
  EXPECT_EQ(stick.fs_type, "vfat");
  EXPECT_EQ(stick.source, "/dev/sdb1");
  EXPECT_EQ(stick.super_options.substr(0, 10), "rw,fmask=0");
  const MountEntry& dvd = table_[7];  // two optional tags before the separator
  EXPECT_EQ(dvd.fs_type, "iso9660");
  EXPECT_EQ(dvd.source, "/dev/sr0");
  // Index 16 is the line with id 71, whose root field keeps the subvolume path instead of "/".
  EXPECT_EQ(table_[16].root, "/@data");
}

TEST_F(RecordedSysfs, ClassifiesMediaAsTheCatalogueNamesThem) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/", kFixedDisk},                             // virtio disk, not removable
      {"/home/ann/file.txt", kFixedDisk},            // partition of a fixed disk
      {"/media/ann/CARD/DCIM", kFloppyDisk},         // whole removable device
      {"/media/ann/DVD_2019/VIDEO_TS", kCdromDisk},  // optical drive
      {"/mnt/iso", kCdromDisk},                      // mounted CD image on a loop device
      {"/media/ann/BLURAY", kCdromDisk},             // udf
      {"/run/user/1000", kRamDisk},                  // tmpfs
      {"/mnt/ram/x", kRamDisk},                      // ramfs
      {"/net/home/ann", kNetworkDisk},               // nfs4
      {"/mnt/share", kNetworkDisk},                  // cifs
      {"/home/ann/remote/a", kNetworkDisk},          // sshfs below a local mount
      {"/mnt/smb2", kNetworkDisk},                   // smb3
      {"/data/photos", kFixedDisk},                  // btrfs: anonymous st_dev
      {"/var/lib/docker/overlay2/x/merged", kFixedDisk},
      {"/proc/self", kUnknownType},  // pseudo file systems
      {"/sys/fs/cgroup/cpu", kUnknownType},
      {"/dev/null", kUnknownType},
      {"/mnt/odd", kUnknownType},  // nothing to go by
  };
  // The deepest mount point wins, not the later line: "/home/ann/remote/a" must match id 69 even
  // though "/home" (id 70) comes after it. The btrfs and overlay entries have devices with no
  // sysfs entry and are still expected to be fixed disks.
  for (const Case& c : cases) EXPECT_EQ(TypeAt(c.path), c.type) << c.path;
}

TEST_F(RecordedSysfs, RemovablePartitionIsAFloppyDisk) {
  // Two mounts on one point: the later one is on top. Take the vfat partition alone first.
  std::vector<MountEntry> only_vfat(table_.begin(), table_.begin() + 6);
  // The first six entries end with id 60, so this table has only the vfat partition 8:17 at that
  // point, and sdb is removable.
  const MountEntry* m = FindMount(only_vfat, "/media/ann/MY STICK/a.jpg");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MediumTypeOfMount(*m, dir_.path().string()), kFloppyDisk);
  // In the full table id 74, the ext2 whole disk 8:16, is mounted later on the same point and
  // wins, and it is also removable.
  m = FindMount(table_, "/media/ann/MY STICK/a.jpg");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fs_type, "ext2");
  EXPECT_EQ(MediumTypeOfMount(*m, dir_.path().string()), kFloppyDisk);
}

TEST(MountTable, FindMountMatchesWholeComponentsOnly) {
  // The nested points /media/cd and /media/cd/inner test that matching stops at whole path
  // components.
  const auto table = ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "3 1 0:40 / /media/cd/inner rw - tmpfs tmpfs rw\n");
  struct Case {
    const char* path;
    const char* mount_point;
  };
  const Case cases[] = {
      {"/", "/"},
      {"/media/cd", "/media/cd"},
      {"/media/cdrom/x", "/"},  // a longer name is not below /media/cd
      {"/media/cd/x/y", "/media/cd"},
      {"/media/cd/inner", "/media/cd/inner"},
      {"/media/cd/innerx", "/media/cd"},
  };
  for (const Case& c : cases) {
    const MountEntry* m = FindMount(table, c.path);
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->mount_point, c.mount_point) << c.path;
  }
  // A relative path matches no mount, and an empty table gives nullptr.
  EXPECT_EQ(FindMount(table, "relative/path"), nullptr);
  EXPECT_EQ(FindMount({}, "/"), nullptr);
}

TEST(MountTable, MalformedLinesAreSkipped) {
  const char* text =
      "garbage\n"
      "1 0 8:1 / / rw ext4 /dev/sda1 rw\n"    // no separator
      "x 0 8:1 / / rw - ext4 /dev/sda1 rw\n"  // id not a number
      "1 0 81 / / rw - ext4 /dev/sda1 rw\n"   // device without ':'
      "1 0 8:1 / / rw -\n"                    // nothing after the separator
      "\n"
      "5 1 8:2 / /ok rw - ext4 /dev/sda2 rw";  // no final newline
  // Only the last line survives, even without a final newline; each rejected line is annotated
  // with its defect.
  const auto table = ParseMountInfo(text);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].mount_point, "/ok");
}

TEST(MountTable, UnescapesOctalAndLeavesOtherBackslashes) {
  // Each "\" followed by three octal digits becomes one character: 040 a space, 011 a tab, 012 a
  // newline, 134 a backslash.
  EXPECT_EQ(UnescapeMountField("a\\040b\\011c\\012d\\134e"), "a b\tc\nd\\e");
  // Fewer than three digits, a non-octal digit or a trailing backslash leave the text unchanged.
  EXPECT_EQ(UnescapeMountField("\\04"), "\\04");  // too short
  EXPECT_EQ(UnescapeMountField("\\x41\\8"), "\\x41\\8");
  EXPECT_EQ(UnescapeMountField("end\\"), "end\\");
}

TEST(MountTable, PseudoAndNetworkFileSystems) {
  for (const char* t : {"proc", "sysfs", "devtmpfs", "cgroup", "cgroup2", "debugfs", "tracefs"}) {
    EXPECT_TRUE(IsPseudoFileSystem(t)) << t;
  }
  // tmpfs is not a pseudo file system, which lets it be classified as a RAM disk, and nfs is a
  // network file system but not a pseudo one.
  for (const char* t : {"ext4", "tmpfs", "vfat", "nfs"}) EXPECT_FALSE(IsPseudoFileSystem(t)) << t;
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"}) {
    EXPECT_TRUE(IsNetworkFileSystem(t)) << t;
  }
  EXPECT_FALSE(IsNetworkFileSystem("ext4"));
}

TEST(VolumeSerial, DerivedFromTheUuidForms) {
  struct Case {
    const char* uuid;
    uint32_t serial;
    const char* text;
  };
  const Case cases[] = {
      {"ABCD-1234", 0xABCD1234u, "ABCD1234"},                             // FAT
      {"abcd-12ef", 0xABCD12EFu, "ABCD12EF"},                             // exFAT, lower case
      {"0123456789ABCDEF", 0x89ABCDEFu, "89ABCDEF"},                      // NTFS: low 32 bits
      {"550e8400-e29b-41d4-a716-446655440000", 0x550E8400u, "550E8400"},  // ext4, btrfs, xfs
      {"2019-04-25-11-09-34-00", 0x20190425u, "20190425"},                // iso9660 date UUID
      {"12AB", 0x12ABu, "000012AB"},                                      // short
      {"", 0u, "00000000"},
      {"zz-zz", 0u, "00000000"},
  };
  // Worked values: "ABCD-1234" gives 0xABCD1234, the 16-digit form gives its low 32 bits
  // 0x89ABCDEF, and the dashed ext4 and iso9660 forms give their first eight hex digits. Text with
  // no hex digits gives 0.
  for (const Case& c : cases) {
    EXPECT_EQ(SerialFromUuid(c.uuid), c.serial) << c.uuid;
    // SerialText prints eight upper-case hex digits with leading zeros, so 0x12AB becomes
    // "000012AB".
    EXPECT_EQ(SerialText(SerialFromUuid(c.uuid)), c.text) << c.uuid;
  }
}

}  // namespace
}  // namespace varnolis::platform
