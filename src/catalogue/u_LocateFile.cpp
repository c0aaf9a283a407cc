/*
 * Turns a catalogue path back into a real path on the media. LocateFile strips the path to its
 * archive file and decodes it to a Linux path, with a share path moved onto its mount point. Other
 * medium types try that path as it stands; fixed disks, CD-ROMs and floppies scan the probe's
 * volumes, checking type, readiness, capacity and serial, and move the path onto each matching
 * volume. Each candidate goes through ResolveWildcards, which matches '?' names against real
 * folder listings. Every machine question goes through the TMediaProbe except those listings,
 * which call opendir directly. LocateFileQuietly and LocateFileAsking wrap LocateFile.
 */
#include "catalogue/u_LocateFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "platform/MountTable.h"
#include "storage/u_DocumentRecord.h"

namespace varnolis {

namespace {

// stat follows links, so a link to a folder counts as a folder; anything that is not a folder, a
// device included, counts as a file.
bool ExistsAs(const std::string& path, bool directory) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  return directory ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode);
}

// Length of the UTF-8 character that starts with byte `c`.
size_t Utf8Length(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  // A continuation byte or an invalid lead byte counts as one byte, so a walk over the name always
  // moves on.
  return 1;
}

// Whether a real name matches a stored one in which '?' stands for any one character.
bool NameMatches(std::string_view stored, std::string_view real) {
  size_t i = 0, j = 0;
  while (i < stored.size() && j < real.size()) {
    if (stored[i] == '?') {
      // A stored name came from a one-byte code page, so its '?' takes one whole UTF-8 character:
      // stored "K?d" against real "Kód" moves j from 1 to 3 over the two bytes of 'ó'.
      j += Utf8Length(static_cast<unsigned char>(real[j]));
      ++i;
    } else if (stored[i] == real[j]) {
      ++i;
      ++j;
    } else {
      return false;
    }
  }
  // Both names must be used up, so "a?" does not match "a" and "a" does not match "ab".
  return i == stored.size() && j == real.size();
}

// The real path of a Linux path whose names may hold '?' for letters the code page lacked:
// each component with a '?' is matched against its folder's entries. Empty when none fits.
std::string ResolveWildcards(const std::string& path, bool directory, const TMediaProbe& probe) {
  // A path that already exists as the right kind is returned unchanged, without any folder
  // listing.
  if (probe.Exists(path, directory)) return path;
  if (path.find('?') == std::string::npos) return {};
  std::string done = path.front() == '/' ? "/" : "";
  size_t pos = path.front() == '/' ? 1 : 0;
  // Trace for "/a/?": pos 1 gives "a" and done "/a/"; pos 3 gives "?" as the last part, matched in
  // "/a/"; pos 5 ends the loop.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    const bool last = end == path.size();
    // Empty parts, from doubled or trailing slashes, are skipped, so those slashes collapse.
    if (!part.empty()) {
      std::string next;
      if (part.find('?') == std::string::npos) {
        next = done + part;
      } else if (DIR* dir = opendir(done.empty() ? "." : done.c_str())) {
        while (dirent* e = readdir(dir)) {
          // The first entry readdir gives that matches is taken; when several names match, which
          // one comes first depends on the folder's listing order.
          if (NameMatches(part, e->d_name)) {
            next = done + e->d_name;
            break;
          }
        }
        closedir(dir);
      }
      // One component without a match makes the whole path unresolved.
      if (next.empty()) return {};
      done = last ? next : next + "/";
    }
    pos = end + 1;
  }
  // Matching checks names only, so the kind of the result is checked at the end.
  return probe.Exists(done, directory) ? done : std::string();
}

// The Linux path a catalogue path stands for where it was catalogued; a "\\server\share"
// path goes through the share's present mount point.
std::string OriginalLinuxPath(const std::string& path) {
  std::string linux_path = platform::DecodeCatalogPath(path);
  // Example: "//srv/data/docs/a.txt" gives share "//srv/data"; if that is mounted at "/mnt/data",
  // the result is "/mnt/data/docs/a.txt". An unmounted share, or "//srv" with no share part, is
  // returned as decoded.
  if (linux_path.rfind("//", 0) == 0) {
    const size_t server_end = linux_path.find('/', 2);
    if (server_end != std::string::npos) {
      const size_t share_end = linux_path.find('/', server_end + 1);
      const std::string share = linux_path.substr(0, share_end);
      const std::string mount = platform::ShareMountPoint(share);
      if (!mount.empty())
        linux_path = mount + (share_end == std::string::npos ? "" : linux_path.substr(share_end));
    }
  }
  return linux_path;
}

// Only these types are checked for readiness before their capacity and serial are read.
bool IsRemovableType(const std::string& type) {
  return type == platform::kCdromDisk || type == platform::kFloppyDisk;
}

}  // namespace

TMediaProbe PlatformMediaProbe() {
  TMediaProbe probe;
  probe.Volumes = [] { return platform::DriveLetters(); };
  probe.DriveType = [](const std::string& v) { return platform::DriveType(v); };
  probe.Ready = [](const std::string& v) { return platform::DriveReady(v); };
  probe.CapacityKiB = [](const std::string& v) { return int64_t{platform::VolumeSize(v)}; };
  probe.Serial = [](const std::string& v) {
    return platform::SerialText(platform::VolumeInfo(v).SerialNumber);
  };
  probe.Exists = ExistsAs;
  return probe;
}

// Example for a fixed disk: a stored 2097151 matches a volume of 4000000 KiB, but a stored 3000000
// matches only 3000000. Types other than the three named ones never match.
bool VolumeMatchesDisk(const TIndexInfo& disk, int64_t capacity_kib, const std::string& serial) {
  const int64_t stored = disk.VolumeSize;
  if (disk.MediumType == platform::kFixedDisk) {
    const bool size = capacity_kib == stored ||
                      ((stored == 2097151 || stored == 2096832) && capacity_kib > stored);
    return size && serial == disk.MediumSN;
  }
  if (disk.MediumType == platform::kCdromDisk)
    return capacity_kib == stored &&
           (serial == disk.MediumSN || (disk.MediumSN == "00000000" && disk.MediumLabel.empty()));
  if (disk.MediumType == platform::kFloppyDisk)
    return capacity_kib == stored && serial == disk.MediumSN;
  return false;
}

bool LocateFile(const std::string& path, const TIndexInfo& disk, bool directory,
                std::string& located, const TMediaProbe& probe) {
  // Cleared first, so every failure leaves `located` empty.
  located.clear();
  std::string target(ArchivePathOf(path));
  while (!target.empty() && target.back() == '*') target.pop_back();
  // Trailing '*' characters are removed before this length check.
  if (target.size() <= 2) return false;
  const std::string original = OriginalLinuxPath(target);
  auto found_as = [&](const std::string& linux_path) {
    located = ResolveWildcards(linux_path, directory, probe);
    return !located.empty();
  };
  const std::string& type = disk.MediumType;
  // Any other medium type is tried only at its original place, with no volume scan.
  if (type != platform::kFixedDisk && !IsRemovableType(type)) return found_as(original);

  // The old mount point was one of the folders of the root (the root itself included):
  // try the path below each of them on every matching volume, the longest remainder first.
  std::vector<size_t> cuts;  // where the part below an old mount point begins
  std::string root = platform::DecodeCatalogPath(disk.RootDir);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Example: root "/media/cd" and path "/media/cd/music/a.mp3" give cuts 0, 6 and 9, so the volume
  // receives "/media/cd/music/a.mp3", then "/cd/music/a.mp3", then "/music/a.mp3". A root of "/"
  // gives only cut 0.
  if (!root.empty() && original.rfind(root, 0) == 0) {
    for (size_t i = 0; i < root.size(); ++i)
      if (root[i] == '/') cuts.push_back(i);
    if (root != "/") cuts.push_back(root.size());
  } else {
    // When the path is not below the root, the whole path is tried below each volume.
    cuts.push_back(0);
  }
  bool any_match = false;
  for (const std::string& volume : probe.Volumes()) {
    if (probe.DriveType(volume) != type) continue;
    // Drives with no medium are skipped before their capacity and serial are asked for.
    if (IsRemovableType(type) && !probe.Ready(volume)) continue;
    if (!VolumeMatchesDisk(disk, probe.CapacityKiB(volume), probe.Serial(volume))) continue;
    any_match = true;
    // The root volume adds nothing, so the path does not start with "//".
    const std::string base = volume == "/" ? "" : volume;
    for (size_t cut : cuts) {
      if (cut > original.size()) continue;
      std::string below = original.substr(cut);
      // The prefix test compares characters only, so root "/media/cd" also fits "/media/cdrom/x";
      // cut 9 then leaves "rom/x", which is skipped here.
      if (!below.empty() && below.front() != '/') continue;
      if (found_as(base + below)) return true;
    }
  }
  // A fixed disk falls back to its original place only when no volume matched at all. Removable
  // media never fall back.
  if (!any_match && type == platform::kFixedDisk) return found_as(original);
  return false;
}

bool LocateFileQuietly(const std::string& path, const TIndexInfo& disk, std::string& located,
                       const TMediaProbe& probe) {
  located.clear();
  // Refused before any drive is queried; only files are looked for, never folders.
  if (IsArchiveMember(path) || disk.MediumType == platform::kFloppyDisk) return false;
  return LocateFile(path, disk, false, located, probe);
}

std::string InsertMediumQuestion(const TIndexInfo& disk) {
  std::string first;
  if (disk.MediumType == platform::kCdromDisk)
    first = "Please insert CD-ROM";
  else if (disk.MediumType == platform::kFloppyDisk)
    first = "Please insert Floppy Disk";
  else
    return {};
  return first + "\n\nDisk name: " + disk.IndexName + "\nVolume label: " + disk.MediumLabel;
}

bool LocateFileAsking(const std::string& path, const TIndexInfo& disk, bool directory,
                      std::string& located, const std::function<bool(const std::string&)>& ask,
                      const TMediaProbe& probe) {
  const std::string question = InsertMediumQuestion(disk);
  // `ask` can be shown after each of the three tries; once the third try fails, the loop ends with
  // false whatever the answer.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (LocateFile(path, disk, directory, located, probe)) return true;
    // Other media (empty question), a missing `ask`, or an answer of false end the search at once.
    if (question.empty() || !ask || !ask(question)) return false;
  }
  return false;
}

}  // namespace varnolis
