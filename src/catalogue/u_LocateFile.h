// Finding a catalogued file or folder on the real media again. A removable medium may be
// mounted somewhere else than where it was catalogued: every mounted volume of the disk's
// medium type whose capacity and serial number match the disk's header is tried, with the
// stored path moved from each possible old mount point (a prefix of the disk's RootDir) onto
// the volume. A '?' in a stored name (a letter the code page lacks) matches any one letter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/u_IndexInfo.h"

namespace varnolis {

// What locating asks of the machine; PlatformMediaProbe() asks Linux, tests replace parts.
struct TMediaProbe {
  std::function<std::vector<std::string>()> Volumes;         // mount points, sorted
  std::function<std::string(const std::string&)> DriveType;  // medium type of a volume
  std::function<bool(const std::string&)> Ready;             // a medium answers
  std::function<int64_t(const std::string&)> CapacityKiB;    // statvfs capacity
  std::function<std::string(const std::string&)> Serial;     // 8 upper-case hex digits
  std::function<bool(const std::string& path, bool directory)> Exists;
};
TMediaProbe PlatformMediaProbe();

// Whether a volume of capacity `capacity_kib` and serial `serial` is the medium of `disk`
// (its type already matched): fixed disks by capacity (or the old 2097151 / 2096832 KiB
// caps, below a larger capacity) and serial; CD-ROMs by capacity and serial, or capacity
// alone when the serial was stored as "00000000" without a label; floppies (removable
// media) by capacity and serial.
bool VolumeMatchesDisk(const TIndexInfo& disk, int64_t capacity_kib, const std::string& serial);

// Finds the file (or, with `directory`, the folder) of catalogue path `path` on `disk`'s
// medium; never asks. On success `located` is its Linux path (UTF-8). Paths of two
// characters or less are never found; an archive member's path is looked up as its archive.
bool LocateFile(const std::string& path, const TIndexInfo& disk, bool directory,
                std::string& located, const TMediaProbe& probe = PlatformMediaProbe());

// LocateFile for files that are neither archive members nor on removable (floppy) media;
// false for those. What icons are drawn with, so that drawing never waits on a drive.
bool LocateFileQuietly(const std::string& path, const TIndexInfo& disk, std::string& located,
                       const TMediaProbe& probe = PlatformMediaProbe());

// The question asked while a CD-ROM or removable medium is missing: "Please insert CD-ROM"
// (or "Please insert Floppy Disk"), two line breaks, "Disk name: " IndexName, a line break,
// "Volume label: " MediumLabel. Empty for other media, which are never asked for.
std::string InsertMediumQuestion(const TIndexInfo& disk);
// LocateFile that, for CD-ROM and removable media, shows `ask` the insert question after each
// failed try; at most three tries; `ask` returning false ends the search.
bool LocateFileAsking(const std::string& path, const TIndexInfo& disk, bool directory,
                      std::string& located, const std::function<bool(const std::string&)>& ask,
                      const TMediaProbe& probe = PlatformMediaProbe());

}  // namespace varnolis
