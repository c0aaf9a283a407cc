/*
 * Answers drive and volume questions for Linux paths from the mount table. Every public call reads
 * the table again with ReadMountTable and looks up the mount of the resolved path with FindMount;
 * nothing is cached between calls. The mount then gives the volume's mount point, the path below
 * it, sizes, file-system data, and the device that label and UUID probes (libblkid first, udev
 * links second) and ejects work on. Network shares are matched by host and share names taken from
 * the sources of cifs and smb mounts.
 */
#include "platform/Drives.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace varnolis::platform {

namespace fs = std::filesystem;

namespace {

// The absolute, resolved form of a path; for a path that does not exist, its nearest
// existing ancestor is resolved and the rest is normalised lexically.
std::string ResolvePath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // If the path cannot be made absolute, it is returned unchanged.
  if (ec) return path;
  fs::path resolved = fs::weakly_canonical(p, ec);
  // weakly_canonical failing falls back to lexical normalisation, without resolving links.
  if (ec) resolved = p.lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool StatVolume(const std::string& path, struct statvfs& st) {
  return !path.empty() && statvfs(path.c_str(), &st) == 0;
}

// Values above INT32_MAX KiB (about 2 TiB) are reported as INT32_MAX.
int32_t ClampKiB(unsigned long long kib) {
  return kib > static_cast<unsigned long long>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(kib);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Names in /dev/disk/by-label are udev-encoded: unsafe bytes appear as "\xHH".
std::string DecodeUdevName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // All four characters must be present and both digits hex. "My\x20CD" decodes to "My CD",
    // while a malformed "\xZ1" is copied byte by byte.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        HexValue(name[i + 2]) >= 0 && HexValue(name[i + 3]) >= 0) {
      out.push_back(static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3])));
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

// The device node of a mount: its source when that is a /dev path, else the node named by
// sysfs for its major:minor. Empty for mounts without a block device.
std::string DeviceOf(const MountEntry& m) {
  if (m.source.starts_with("/dev/")) return m.source;
  // Major 0 marks a mount with no backing block device, such as tmpfs.
  if (m.major == 0) return {};
  std::ifstream uevent("/sys/dev/block/" + std::to_string(m.major) + ":" + std::to_string(m.minor) +
                       "/uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line.starts_with("DEVNAME=")) return "/dev/" + line.substr(8);
  }
  return {};
}

// The name of the link in `folder` that points at `device`, decoded; empty when none does.
std::string FindDiskLink(const char* folder, const std::string& device) {
  std::error_code ec;
  // Resolving the device first lets a link's resolved target be compared with it, even when the
  // mount names the device through a link.
  fs::path target = fs::canonical(device, ec);
  if (ec) return {};
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    // A link that fails to resolve sets link_ec and is skipped.
    if (fs::canonical(it->path(), link_ec) == target && !link_ec) {
      return DecodeUdevName(it->path().filename().string());
    }
  }
  return {};
}

// Label and UUID of a device: libblkid probes the superblock (needs read access to the
// device); the udev links serve unprivileged users.
void ProbeDevice(const std::string& device, TVolumeInfo& info) {
  // When the probe cannot be made or finds nothing, the fields stay empty and the udev links below
  // fill them where they can.
  if (blkid_probe pr = blkid_new_probe_from_filename(device.c_str())) {
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    if (blkid_do_safeprobe(pr) == 0) {
      const char* value = nullptr;
      size_t length = 0;
      if (blkid_probe_lookup_value(pr, "LABEL", &value, &length) == 0 && value) {
        info.VolumeLabel = value;
      }
      if (blkid_probe_lookup_value(pr, "UUID", &value, &length) == 0 && value) {
        info.Uuid = value;
      }
    }
    blkid_free_probe(pr);
  }
  if (info.VolumeLabel.empty()) info.VolumeLabel = FindDiskLink("/dev/disk/by-label", device);
  if (info.Uuid.empty()) info.Uuid = FindDiskLink("/dev/disk/by-uuid", device);
}

// "\\server", "//server/share" and mixtures: the host and share parts (share may be empty).
void SplitRemote(std::string_view remote, std::string& host, std::string& share,
                 std::string& rest) {
  // "\\srv\pub\a\b\" gives host "srv", share "pub" and rest "a\b". Any mix of leading separators
  // is skipped first.
  size_t i = 0;
  while (i < remote.size() && (remote[i] == '\\' || remote[i] == '/')) ++i;
  auto next_separator = [&](size_t from) {
    size_t j = from;
    while (j < remote.size() && remote[j] != '\\' && remote[j] != '/') ++j;
    return j;
  };
  size_t host_end = next_separator(i);
  host = std::string(remote.substr(i, host_end - i));
  // With no separator after the host, as in "\\srv", share_begin clamps to the end, so share and
  // rest are empty.
  size_t share_begin = std::min(host_end + 1, remote.size());
  size_t share_end = next_separator(share_begin);
  share = std::string(remote.substr(share_begin, share_end - share_begin));
  rest = share_end < remote.size() ? std::string(remote.substr(share_end + 1)) : std::string();
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.pop_back();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool IsShareMount(const MountEntry& m) {
  return m.source.starts_with("//") &&
         (m.fs_type == "cifs" || m.fs_type == "smb3" || m.fs_type == "smbfs");
}

}  // namespace

std::string VolumeOf(const std::string& path) {
  std::vector<MountEntry> table = ReadMountTable();
  const MountEntry* m = FindMount(table, ResolvePath(path));
  return m ? m->mount_point : std::string();
}

std::string PathBelowVolume(const std::string& path) {
  std::string resolved = ResolvePath(path);
  std::vector<MountEntry> table = ReadMountTable();
  const MountEntry* m = FindMount(table, resolved);
  if (!m) return {};
  // The root mount has an empty prefix to strip. For a mount at "/media/cd", "/media/cd/dir" gives
  // "/dir" and "/media/cd" itself gives "/".
  if (m->mount_point == "/") return resolved;
  std::string below = resolved.substr(m->mount_point.size());
  return below.empty() ? "/" : below;
}

std::string MediumType(const std::string& path) {
  // Network paths are classified by their prefix alone, before any stat.
  if (path.starts_with("\\\\") || path.starts_with("//")) return kNetworkDisk;
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return kNoDrive;
  std::vector<MountEntry> table = ReadMountTable();
  // An unreadable mount table gives an empty type rather than kUnknownType.
  if (table.empty()) return {};
  const MountEntry* m = FindMount(table, ResolvePath(path));
  return m ? MediumTypeOfMount(*m) : std::string(kUnknownType);
}

std::string DriveType(const std::string& volume) {
  return MediumType(volume);
}

bool DriveReady(const std::string& volume) {
  const std::string type = DriveType(volume);
  // Types other than floppy, CD and fixed disk count as ready without a check.
  if (type != kFloppyDisk && type != kCdromDisk && type != kFixedDisk) return true;
  struct statvfs st {};
  return StatVolume(volume, st);
}

bool CheckDrive(const std::string& volume, std::string* message, const Translator& tr) {
  auto t = [&](const char* text) { return tr ? tr(text) : std::string(text); };
  if (message) message->clear();
  // Only absolute paths name a volume.
  if (volume.empty() || volume.front() != '/') {
    if (message) *message = t("Not a valid Drive ID");
    return false;
  }
  struct statvfs st {};
  if (!StatVolume(volume, st)) {
    if (message) {
      *message = t("There is no disk in Drive") + " " + volume + "\r" + t("or Drive ") + volume +
                 ": " + t("is not ready");
    }
    return false;
  }
  return true;
}

TVolumeInfo VolumeInfo(const std::string& volume) {
  TVolumeInfo info;
  // A single space counts as no volume, like an empty string.
  if (volume == " " || volume.empty()) return info;
  std::vector<MountEntry> table = ReadMountTable();
  struct stat path_st {};
  if (stat(volume.c_str(), &path_st) != 0) return info;
  const MountEntry* m = FindMount(table, ResolvePath(volume));
  struct statvfs st {};
  if (!m || !StatVolume(volume, st)) return info;
  info.MaxComponentLength = static_cast<uint32_t>(st.f_namemax);
  info.FileSystemFlags = static_cast<uint32_t>(st.f_flag);
  info.FileSystemName = m->fs_type;
  std::string device = DeviceOf(*m);
  if (!device.empty()) ProbeDevice(device, info);
  // Called even without a UUID; no hex digits then give 0.
  info.SerialNumber = SerialFromUuid(info.Uuid);
  return info;
}

int32_t VolumeSize(const std::string& path) {
  struct statvfs st {};
  if (!StatVolume(path, st)) return 0;
  // The product is taken in unsigned long long before dividing, so large volumes cannot overflow
  // before clamping.
  return ClampKiB(static_cast<unsigned long long>(st.f_blocks) * st.f_frsize / 1024);
}

int32_t VolumeFree(const std::string& path) {
  struct statvfs st {};
  if (!StatVolume(path, st)) return 0;
  return ClampKiB(static_cast<unsigned long long>(st.f_bavail) * st.f_frsize / 1024);
}

int32_t VolumeUsed(const std::string& path) {
  // f_bavail counts only space available to unprivileged users, so reserved blocks count as used.
  return VolumeSize(path) - VolumeFree(path);
}

std::vector<std::string> DriveLetters() {
  std::vector<std::string> points;
  for (const MountEntry& m : ReadMountTable()) {
    if (!IsPseudoFileSystem(m.fs_type)) points.push_back(m.mount_point);
  }
  // Sorting followed by unique lists a point mounted more than once just once.
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

void EjectMedium(const std::string& volume, int delay_ms) {
  const std::string type = DriveType(volume);
  if (type == kFixedDisk || type == kNetworkDisk || type == kRamDisk) return;
  // The delay is slept in steps of at most 50 ms: 120 ms sleeps 50, 50 and 20.
  for (int waited = 0; waited < delay_ms; waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, delay_ms - waited)));
  }
  const std::runtime_error failure("Could not eject disk!");
  // Only removable media are touched; for a path that is no medium (or does not exist) the
  // volume found would be the one of a parent folder.
  if (type != kFloppyDisk && type != kCdromDisk) throw failure;
  std::vector<MountEntry> table = ReadMountTable();
  const std::string resolved = ResolvePath(volume);
  const MountEntry* m = FindMount(table, resolved);
  if (!m) throw failure;
  const std::string device = DeviceOf(*m);
  if (device.empty()) throw failure;
  // The drive refuses to open its tray while the medium is mounted.
  umount2(m->mount_point.c_str(), 0);
  // O_NONBLOCK lets a CD drive be opened even when no medium is ready.
  int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw failure;
  int rc = ioctl(fd, CDROMEJECT, 0);
  close(fd);
  if (rc != 0) throw failure;
}

std::vector<std::string> NetworkShares(const std::string& server) {
  std::string host, share, rest;
  SplitRemote(server, host, share, rest);
  std::vector<std::string> names;
  if (host.empty()) return names;
  for (const MountEntry& m : ReadMountTable()) {
    if (!IsShareMount(m)) continue;
    std::string m_host, m_share, m_rest;
    SplitRemote(m.source, m_host, m_share, m_rest);
    // The host is compared case-insensitively and mounts without a share are skipped; the share
    // and path of `server` play no part.
    if (m_share.empty() || !EqualNoCase(m_host, host)) continue;
    std::string name = "\\\\" + m_host + "\\" + m_share;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

bool ServerHasShares(const std::string& server) {
  return !NetworkShares(server).empty();
}

std::string ShareMountPoint(const std::string& remote_name) {
  std::string host, share, rest;
  SplitRemote(remote_name, host, share, rest);
  std::string point;
  if (host.empty() || share.empty()) return point;
  for (const MountEntry& m : ReadMountTable()) {
    if (!IsShareMount(m)) continue;
    std::string m_host, m_share, m_rest;
    SplitRemote(m.source, m_host, m_share, m_rest);
    // Only mounts of the share's root match, and a later match in the table replaces an earlier
    // one.
    if (m_rest.empty() && EqualNoCase(m_host, host) && EqualNoCase(m_share, share)) {
      point = m.mount_point;
    }
  }
  return point;
}

bool FileExistsQuiet(const std::string& path) {
  struct stat st {};
  // Folders and an empty path give false, as does any stat failure.
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<std::string> PseudoMountPoints() {
  std::vector<std::string> points;
  for (const MountEntry& m : ReadMountTable()) {
    if (IsPseudoFileSystem(m.fs_type)) points.push_back(m.mount_point);
  }
  return points;
}

uint32_t SerialFromUuid(std::string_view uuid) {
  std::string digits;
  for (char c : uuid) {
    if (HexValue(c) >= 0) digits.push_back(c);
  }
  // An NTFS serial is 16 hex digits without separators; Windows shows its low half.
  const bool ntfs = digits.size() == 16 && uuid.size() == 16;
  std::string_view take = digits;
  take = ntfs ? take.substr(8) : take.substr(0, std::min<size_t>(8, take.size()));
  uint32_t serial = 0;
  // Fewer than 8 digits give a smaller value; no digits give 0.
  for (char c : take) serial = serial * 16 + static_cast<uint32_t>(HexValue(c));
  return serial;
}

std::string SerialText(uint32_t serial) {
  char text[9];
  // Eight upper-case digits, zero-padded, plus the NUL fill the 9 bytes: 0x1A2B becomes
  // "00001A2B".
  std::snprintf(text, sizeof text, "%08X", serial);
  return text;
}

}  // namespace varnolis::platform
