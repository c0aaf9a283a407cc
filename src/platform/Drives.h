// Drives and media on Linux. Where the catalogue's notions speak of a drive letter, these
// operations take a volume: the mount point that holds a path (VolumeOf). Medium types are
// the fixed texts of MountTable.h; sizes are KiB, truncated toward zero.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MountTable.h"

namespace varnolis::platform {

// What the volume information query returns. Zeroed (empty) when nothing can be learnt.
struct TVolumeInfo {
  uint32_t SerialNumber = 0;        // from the file system UUID (SerialFromUuid)
  uint32_t MaxComponentLength = 0;  // longest file name the file system allows
  uint32_t FileSystemFlags = 0;     // statvfs f_flag bits (ST_RDONLY, ST_NOSUID, ...)
  std::string FileSystemName;       // the mount's file system type ("ext4", "iso9660")
  std::string VolumeLabel;          // the file system label, UTF-8; empty when it has none
  std::string Uuid;                 // the file system UUID as the probe reports it
};

// Translates a user-facing English text (the language module's function is passed in; an
// empty function leaves texts in English).
using Translator = std::function<std::string(const std::string&)>;

// The volume (mount point) holding `path`: the path is made absolute and resolved (for a
// path that does not exist, its nearest existing ancestor is resolved). Empty when the mount
// table cannot be read.
std::string VolumeOf(const std::string& path);
// The part of `path` below its volume, starting with '/' ("/x.txt" for /media/CD/x.txt on
// /media/CD); "/" for the volume itself. Empty when VolumeOf is empty.
std::string PathBelowVolume(const std::string& path);

// The medium type text of a path: "Network Disk" for a path beginning with two backslashes
// or two slashes (no system call); "No Drive" when the path does not exist; otherwise the
// type of the mount holding it (MediumTypeOfMount); empty when the mount table is unreadable.
std::string MediumType(const std::string& path);
// The medium type text of a volume (same as MediumType of its mount point).
std::string DriveType(const std::string& volume);
// False only for a "Floppy Disk", "CDROM Disk" or "Fixed Disk" volume whose capacity query
// fails; true otherwise.
bool DriveReady(const std::string& volume);
// Whether the volume can be read. An empty or relative volume gives false with the message
// tr("Not a valid Drive ID"); a failing capacity query gives false with tr("There is no disk
// in Drive") + " " + volume + CR + tr("or Drive ") + volume + ": " + tr("is not ready").
// `message` (may be null) is cleared first and receives the text.
bool CheckDrive(const std::string& volume, std::string* message, const Translator& tr = {});
// Label, serial number, file system name and limits of the volume holding `volume`. The
// label and UUID come from libblkid when the device can be read, else from the symbolic
// links in /dev/disk/by-label and /dev/disk/by-uuid. A single space returns the zeroed record
// at once.
TVolumeInfo VolumeInfo(const std::string& volume);

// Capacity of the volume holding `path` in KiB (statvfs), truncated; 0 when the query fails.
// Volumes above 2 TiB report INT32_MAX, since the index header keeps 32 bits.
int32_t VolumeSize(const std::string& path);
// Space available to this user on the volume holding `path`, in KiB; 0 when the query fails.
int32_t VolumeFree(const std::string& path);
// VolumeSize - VolumeFree.
int32_t VolumeUsed(const std::string& path);

// The mount points of all mounted media (pseudo file systems left out), sorted: the
// counterpart of the present drive letters.
std::vector<std::string> DriveLetters();

// Ejects the medium of a volume: nothing for a "Fixed Disk", "Network Disk" or "RAM Disk";
// otherwise waits `delay_ms` (2 seconds by default, as after a scan), unmounts the volume and
// sends the CD-ROM eject request to its device. Throws std::runtime_error("Could not eject
// disk!") when that fails.
void EjectMedium(const std::string& volume, int delay_ms = 2000);

// The shares of a server ("\\server" or "//server") that are mounted here (cifs, smb3), as
// remote names "\\server\share", in mount order and without repeats. The host name compares
// without regard to case.
std::vector<std::string> NetworkShares(const std::string& server);
// NetworkShares returns at least one name.
bool ServerHasShares(const std::string& server);
// The mount point of a share given as "\\server\share" or "//server/share"; empty when it is
// not mounted.
std::string ShareMountPoint(const std::string& remote_name);

// True when `path` names an existing entry that is not a folder. Never prompts or throws.
bool FileExistsQuiet(const std::string& path);

// The mount points of pseudo file systems (proc, sysfs, devtmpfs, cgroup, ...), which the
// walk never enters.
std::vector<std::string> PseudoMountPoints();

// The volume serial number derived from a file system UUID: a FAT/exFAT "ABCD-1234" gives
// 0xABCD1234, a 16-digit NTFS serial its low 32 bits, any other UUID its first 8 hex digits
// (separators ignored; fewer digits are taken as they are). 0 when there is no hex digit.
uint32_t SerialFromUuid(std::string_view uuid);
// The serial as stored in index headers: 8 upper-case hex digits.
std::string SerialText(uint32_t serial);

}  // namespace varnolis::platform
