// Drive operations on the live system of the test machine. Only facts that hold on any
// Linux machine are asserted; real media of every kind are in mounts_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "platform/Drives.h"
#include "support/test_support.h"

namespace varnolis::platform {
namespace {

// Returns true when any element of `list` equals `item`, using a linear search.
bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(Drives, MediumTypeOfNetworkNamesMissingPathsAndPseudoFileSystems) {
  // Server and share names written with either slash style are expected to be network disks, even
  // though neither server exists.
  EXPECT_EQ(MediumType("\\\\server\\share\\dir"), kNetworkDisk);
  EXPECT_EQ(MediumType("//server/share"), kNetworkDisk);
  EXPECT_EQ(MediumType("/no/such/varnolis/path"), kNoDrive);
  EXPECT_EQ(MediumType(""), kNoDrive);
  // /proc exists but is a pseudo file system, so it is expected to give the unknown type rather
  // than "No Drive".
  EXPECT_EQ(MediumType("/proc/self"), kUnknownType);
  const std::string root = MediumType("/");
  // The medium under "/" differs between machines, so any of three local kinds is accepted, and
  // the actual value is printed when none matches.
  EXPECT_TRUE(root == kFixedDisk || root == kFloppyDisk || root == kRamDisk) << root;
}

TEST(Drives, VolumeOfAPathAndThePartBelowIt) {
  EXPECT_EQ(VolumeOf("/proc/self/status"), "/proc");
  // The ".." is expected to be resolved and the volume prefix "/proc" cut off, which leaves
  // "/sys/kernel/ostype".
  EXPECT_EQ(PathBelowVolume("/proc/sys/kernel/../kernel/ostype"), "/sys/kernel/ostype");
  // The volume root itself leaves "/" below it, not an empty string.
  EXPECT_EQ(PathBelowVolume("/proc"), "/");
  // A path that does not exist belongs to the volume of its nearest existing folder.
  EXPECT_EQ(VolumeOf("/proc/no/such/thing"), "/proc");
  EXPECT_EQ(VolumeOf("/"), "/");
}

TEST(Drives, CapacityInKiB) {
  const int32_t size = VolumeSize("/");
  const int32_t free = VolumeFree("/");
  EXPECT_GT(size, 0);
  EXPECT_GE(free, 0);
  EXPECT_LE(free, size);
  // The capacity is read again here, so the check holds only while the free space on "/" does not
  // change between the calls.
  EXPECT_EQ(VolumeUsed("/"), VolumeSize("/") - VolumeFree("/"));
  // A missing path gives a size and free space of 0, not an error.
  EXPECT_EQ(VolumeSize("/no/such/varnolis/path"), 0);
  EXPECT_EQ(VolumeFree("/no/such/varnolis/path"), 0);
}

TEST(Drives, CheckDriveMessages) {
  // The message starts out as "old" so the next check proves that success clears it.
  std::string message = "old";
  EXPECT_TRUE(CheckDrive("/", &message));
  EXPECT_EQ(message, "");
  EXPECT_FALSE(CheckDrive("relative", &message));
  EXPECT_EQ(message, "Not a valid Drive ID");
  // A null message pointer is accepted, and the empty text still fails.
  EXPECT_FALSE(CheckDrive("", nullptr));
  auto upper = [](const std::string& s) {
    std::string u = s;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  // The third argument rewrites the message template: only the template words come out
  // upper-cased, the drive name keeps its case, and "\r" joins the two lines.
  EXPECT_FALSE(CheckDrive("/no/such/disk", &message, upper));
  EXPECT_EQ(message,
            "THERE IS NO DISK IN DRIVE /no/such/disk\rOR DRIVE /no/such/disk: IS NOT READY");
}

TEST(Drives, DriveReadyFailsOnlyForMediaThatCannotBeQueried) {
  EXPECT_TRUE(DriveReady("/"));
  EXPECT_TRUE(DriveReady("/no/such/varnolis/path"));  // "No Drive" is not asked
  EXPECT_TRUE(DriveReady("/proc"));
}

TEST(Drives, FileExistsQuietSeesFilesOnly) {
  test::TempDir dir;
  test::WriteFileBytes(dir.file("a.txt"), "x");
  EXPECT_TRUE(FileExistsQuiet(dir.file("a.txt")));
  // A folder is not a file, so the check fails for it.
  EXPECT_FALSE(FileExistsQuiet(dir.path().string()));
  EXPECT_FALSE(FileExistsQuiet(dir.file("missing")));
  EXPECT_FALSE(FileExistsQuiet(""));
}

TEST(Drives, VolumeListsSeparateMediaFromPseudoFileSystems) {
  const auto volumes = DriveLetters();
  EXPECT_TRUE(Has(volumes, "/"));
  // "/" appears only in the volume list and "/proc" only in the pseudo list, and the volume list
  // comes back sorted.
  EXPECT_FALSE(Has(volumes, "/proc"));
  EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end()));
  const auto pseudo = PseudoMountPoints();
  EXPECT_TRUE(Has(pseudo, "/proc"));
  EXPECT_FALSE(Has(pseudo, "/"));
}

TEST(Drives, VolumeInfoOfNothingIsZeroed) {
  // A single space, an empty text and a missing path all give a serial of 0 and empty label and
  // file system texts.
  for (const char* volume : {" ", "", "/no/such/varnolis/path"}) {
    const TVolumeInfo info = VolumeInfo(volume);
    EXPECT_EQ(info.SerialNumber, 0u) << volume;
    EXPECT_EQ(info.VolumeLabel, "") << volume;
    EXPECT_EQ(info.FileSystemName, "") << volume;
  }
  const TVolumeInfo proc = VolumeInfo("/proc");
  EXPECT_EQ(proc.FileSystemName, "proc");
  // /proc still reports its file system name and a positive maximum name length.
  EXPECT_GT(proc.MaxComponentLength, 0u);
}

TEST(Drives, EjectLeavesFixedMediaAloneAndReportsFailure) {
  EXPECT_NO_THROW(EjectMedium("/"));  // a fixed disk: returns at once
  try {
    // A missing path is expected to throw std::runtime_error with exactly this text, and reaching
    // ADD_FAILURE means nothing was thrown.
    EjectMedium("/no/such/varnolis/path", 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not eject disk!");
  }
}

TEST(Drives, NoSharesOfAServerThatIsNotMounted) {
  // An unmounted server gives no shares, a false answer and an empty mount point for its share.
  EXPECT_TRUE(NetworkShares("\\\\no-such-varnolis-server").empty());
  EXPECT_FALSE(ServerHasShares("\\\\no-such-varnolis-server"));
  EXPECT_EQ(ShareMountPoint("\\\\no-such-varnolis-server\\share"), "");
}

}  // namespace
}  // namespace varnolis::platform
