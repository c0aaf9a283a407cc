/*
 * Reads the process's mount table into MountEntry records, finds the mount that holds a path, and
 * turns a mount into one of the medium type texts. ParseMountInfo splits each line into fields,
 * decodes the escaped text fields and drops lines of the wrong shape; ReadMountTable feeds it the
 * live file. FindMount picks the longest matching mount point. MediumTypeOfMount tries the type
 * lists first, then the device numbers, using the source device node for anonymous devices and the
 * sysfs removable flag under `sys_root`.
 */
#include "platform/MountTable.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <sstream>

namespace varnolis::platform {

namespace {

// Types are matched by their exact text, so a FUSE file system must be listed under its full
// "fuse.name" form.
constexpr std::array<std::string_view, 30> kPseudo = {
    "proc",       "sysfs",      "devtmpfs", "devpts",       "cgroup",          "cgroup2",
    "securityfs", "debugfs",    "tracefs",  "configfs",     "pstore",          "bpf",
    "mqueue",     "hugetlbfs",  "fusectl",  "binfmt_misc",  "autofs",          "efivarfs",
    "selinuxfs",  "rpc_pipefs", "nsfs",     "nfsd",         "devfs",           "usbfs",
    "xenfs",      "sockfs",     "pipefs",   "anon_inodefs", "fuse.gvfsd-fuse", "fuse.portal",
};

// Checked before every other rule in MediumTypeOfMount, so a network type is never classified by
// its device numbers.
constexpr std::array<std::string_view, 22> kNetwork = {
    "nfs",         "nfs4",  "cifs",        "smb3",      "smbfs",          "ncpfs",  "ncp",
    "afs",         "coda",  "ceph",        "glusterfs", "fuse.glusterfs", "sshfs",  "fuse.sshfs",
    "fuse.rclone", "davfs", "fuse.davfs2", "fuse.s3fs", "fuse.curlftpfs", "lustre", "orangefs",
    "beegfs",
};

// Local file systems whose st_dev is an anonymous device: the medium behind them is a disk
// of this machine even when the mount table does not name it.
constexpr std::array<std::string_view, 14> kLocalAnonymous = {
    "btrfs", "overlay",  "aufs",          "zfs",        "bcachefs",       "fuseblk",     "virtiofs",
    "9p",    "ecryptfs", "fuse.mergerfs", "fuse.encfs", "fuse.gocryptfs", "fuse.bindfs", "shiftfs",
};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view value) {
  // Exact, case-sensitive comparison by linear search; the lists are short.
  return std::find(list.begin(), list.end(), value) != list.end();
}

constexpr unsigned kRamdiskMajor = 1;     // brd: /dev/ram*
constexpr unsigned kScsiCdromMajor = 11;  // sr: /dev/sr*

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// Splits one line at single spaces (the kernel never writes runs of them).
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The "<=" lets a field that ends the line be taken; "end > start" drops empty pieces, so "a  b"
  // still gives two fields.
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed. "12x", an empty field, a sign on an unsigned type and a
  // number out of range all fail, and the line is skipped.
  return ec == std::errc() && ptr == text.data() + text.size();
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  // Only the first line is kept, without its newline. A missing file gives an empty string, which
  // is what makes IsRemovable try the parent folder.
  std::getline(in, text);
  return text;
}

// The removable flag of a block device through sysfs: the device's own "removable" file, or
// for a partition the one of the disk it belongs to.
bool IsRemovable(const std::string& sys_root, unsigned major, unsigned minor) {
  const std::string dev =
      sys_root + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::string flag = ReadSmallFile(dev + "/removable");
  if (flag.empty()) flag = ReadSmallFile(dev + "/../removable");
  // Any text other than exactly "1", including an unreadable flag, counts as not removable.
  return flag == "1";
}

}  // namespace

std::string UnescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // "i + 3 < size" makes sure all three digits exist, so a trailing "\04" is copied as it
    // stands.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // Three octal digits reach 0777 (511). Anything above 0xFF, such as "\777", is not a byte
      // and is kept as literal text.
      if (value <= 0xFF) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> table;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;

    // id parent major:minor root mount-point options [optional fields...] - type source super
    std::vector<std::string_view> f = Fields(line);
    // Nine is the least a valid line can have: six fixed fields, the dash, the type and the
    // source.
    if (f.size() < 9) continue;
    // Optional fields start after the options field, so the separator is searched for from index 6
    // onwards.
    auto dash = std::find(f.begin() + 6, f.end(), std::string_view("-"));
    // The type and the source must follow the dash; the superblock options after them may be
    // missing.
    if (f.end() - dash < 3) continue;
    MountEntry m;
    std::string_view dev = f[2];
    size_t colon = dev.find(':');
    if (!ParseNumber(f[0], m.mount_id) || !ParseNumber(f[1], m.parent_id) ||
        colon == std::string_view::npos || !ParseNumber(dev.substr(0, colon), m.major) ||
        !ParseNumber(dev.substr(colon + 1), m.minor)) {
      continue;
    }
    m.root = UnescapeMountField(f[3]);
    m.mount_point = UnescapeMountField(f[4]);
    // Options are copied without decoding, unlike the other text fields.
    m.mount_options = std::string(f[5]);
    m.fs_type = UnescapeMountField(dash[1]);
    m.source = UnescapeMountField(dash[2]);
    if (dash + 3 != f.end()) m.super_options = std::string(dash[3]);
    table.push_back(std::move(m));
  }
  return table;
}

std::vector<MountEntry> ReadMountTable() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMountInfo(text.str());
}

const MountEntry* FindMount(const std::vector<MountEntry>& table, std::string_view path) {
  const MountEntry* best = nullptr;
  size_t best_length = 0;
  for (const MountEntry& m : table) {
    std::string_view point = m.mount_point;
    bool holds = false;
    // The root mount needs its own rule, because the prefix check would want a '/' after "/", and
    // "/x" has none at that point.
    if (point == "/") {
      holds = !path.empty() && path.front() == '/';
    } else if (path.size() >= point.size() && path.compare(0, point.size(), point) == 0) {
      // The match must end at a '/' boundary, so "/mnt/a" does not hold "/mnt/ab".
      holds = path.size() == point.size() || path[point.size()] == '/';
    }
    // ">=" so that of two mounts on one point the later, upper one wins.
    if (holds && (best == nullptr || point.size() >= best_length)) {
      best = &m;
      best_length = point.size();
    }
  }
  return best;
}

bool IsPseudoFileSystem(std::string_view fs_type) {
  return Contains(kPseudo, fs_type);
}

bool IsNetworkFileSystem(std::string_view fs_type) {
  return Contains(kNetwork, fs_type);
}

std::string MediumTypeOfMount(const MountEntry& mount, const std::string& sys_root) {
  const std::string_view type = mount.fs_type;
  // A "//server/share" source counts as network even when its type is not in kNetwork.
  if (IsNetworkFileSystem(type) || mount.source.starts_with("//")) return kNetworkDisk;
  if (type == "iso9660" || type == "udf" || mount.major == kScsiCdromMajor) return kCdromDisk;
  if (type == "tmpfs" || type == "ramfs" || mount.major == kRamdiskMajor) return kRamDisk;
  // tmpfs and ramfs are caught by the rule above before the pseudo check.
  if (IsPseudoFileSystem(type)) return kUnknownType;

  unsigned major = mount.major;
  unsigned minor = mount.minor;
  if (major == 0 && mount.source.starts_with("/dev/")) {
    // btrfs and a few others report an anonymous st_dev; the source names the real device.
    struct stat st {};
    if (stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      major = ::major(st.st_rdev);
      minor = ::minor(st.st_rdev);
      if (major == kScsiCdromMajor) return kCdromDisk;
    }
  }
  // A device whose removable flag is 1 is reported as a floppy, whatever its size.
  if (major != 0) return IsRemovable(sys_root, major, minor) ? kFloppyDisk : kFixedDisk;
  // Reached only for an anonymous device whose source did not resolve to a block device.
  if (Contains(kLocalAnonymous, type)) return kFixedDisk;
  return kUnknownType;
}

}  // namespace varnolis::platform
