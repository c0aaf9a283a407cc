// The mount table of this process (/proc/self/mountinfo) and the classification of a mount
// into the medium type texts stored in index headers. Parsing and classifying are kept apart
// from reading the live table so that recorded lines of any kernel can be tested.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnolis::platform {

// The medium type texts; stored in index headers and compared by text, so they are fixed.
inline constexpr const char* kUnknownType = "Unknown Type";
inline constexpr const char* kNoDrive = "No Drive";
inline constexpr const char* kFloppyDisk = "Floppy Disk";
inline constexpr const char* kFixedDisk = "Fixed Disk";
inline constexpr const char* kNetworkDisk = "Network Disk";
inline constexpr const char* kCdromDisk = "CDROM Disk";
inline constexpr const char* kRamDisk = "RAM Disk";

// One line of /proc/self/mountinfo with its escapes (\040 and the like) decoded.
struct MountEntry {
  int mount_id = 0;           // unique id of the mount
  int parent_id = 0;          // id of the mount it sits on
  unsigned major = 0;         // st_dev major of the file system (0 for anonymous devices)
  unsigned minor = 0;         // st_dev minor
  std::string root;           // folder of the file system that appears at the mount point
  std::string mount_point;    // where it is mounted, relative to this process's root
  std::string mount_options;  // per-mount options ("rw,relatime")
  std::string fs_type;        // file system type ("ext4", "iso9660", "fuse.sshfs")
  std::string source;         // mount source ("/dev/sdb1", "//server/share", "tmpfs")
  std::string super_options;  // per-superblock options
};

// Decodes the octal escapes the kernel writes for space, tab, newline and backslash
// ("\040" and so on). Anything that is not a three-digit octal escape stays as it is.
std::string UnescapeMountField(std::string_view field);

// Parses mountinfo text. Lines that do not have the documented shape are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The live mount table of this process; empty when /proc is not readable.
std::vector<MountEntry> ReadMountTable();

// The entry whose mount point holds `path` (absolute and free of "." and ".." parts): the
// longest mount point that is a prefix at a '/' boundary; of several mounts on the same
// point, the last one (the one on top). nullptr when nothing matches.
const MountEntry* FindMount(const std::vector<MountEntry>& table, std::string_view path);

// File systems that are no medium at all (proc, sysfs, cgroup, ...): never walked.
bool IsPseudoFileSystem(std::string_view fs_type);
// nfs, cifs/smb3, sshfs and the other file systems that reach another machine.
bool IsNetworkFileSystem(std::string_view fs_type);

// The medium type text of a mount: "Network Disk" for network file systems and //server
// sources; "CDROM Disk" for iso9660 and udf and for optical drives; "RAM Disk" for tmpfs and
// ramfs; "Floppy Disk" for a block device whose sysfs "removable" flag is 1; "Fixed Disk" for
// other block devices and local file systems on anonymous devices (btrfs, overlay, zfs);
// "Unknown Type" for pseudo file systems and anything else. `sys_root` is where sysfs is
// mounted (tests pass a recorded tree).
std::string MediumTypeOfMount(const MountEntry& mount, const std::string& sys_root = "/sys");

}  // namespace varnolis::platform
