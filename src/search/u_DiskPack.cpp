/*
 * Reads and writes the disk pack, a cache file that holds, for each small disk, the six index
 * files a search reads. The layout is a 48-byte header, then a directory (the catalogue folder
 * name and one entry per disk), then the entries' bytes back to back. Update encodes that layout,
 * ParseDirectory checks it, and Open or Parse keep the directory plus an open descriptor or the
 * whole file. Find maps a folder name to an entry number, and Read fetches that entry's bytes and
 * verifies its checksum. ReadPackDisk gathers one disk's files, stamped before and after, for
 * Update to store.
 */
#include "search/u_DiskPack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/CacheFile.h"
#include "platform/FileDescriptor.h"
#include "platform/LittleEndian.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

using platform::GetU16;
using platform::GetU32;
using platform::GetU64;
using platform::PutU16;
using platform::PutU32;
using platform::PutU64;

constexpr char kMagic[] = "VARNPAK1";
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 48;
// Per entry after its name: stamp (4 x 8), data offset (8), six sizes (6 x 4), checksum (8).
constexpr size_t kEntryFixedBytes = 2 + 32 + 8 + 24 + 8;
// A directory past this is damaged (a million disks of long names stay well under it).
constexpr uint64_t kMaxDirectoryBytes = uint64_t{1} << 28;

// Reads `size` bytes at `offset` of `fd` into `out`; false when the file ends first or a read
// fails.
bool ReadAt(int fd, char* out, size_t size, uint64_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
    // EINTR always retries; EAGAIN retries only when ReadAgainBlocking(fd) says so, else the read
    // fails.
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && ReadAgainBlocking(fd)))) continue;
    // Zero means the file ended before `size` bytes, so a file that shrank fails here.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The whole regular file at `path`, at most `limit` bytes; nothing otherwise.
std::optional<std::string> ReadSmallFile(const std::string& path, uint64_t limit) {
  // O_NONBLOCK keeps a FIFO in the file's place from blocking the open.
  platform::TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st;
  // The size limit is checked before allocating, so an oversized file never costs memory.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > limit)
    return std::nullopt;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  if (!ReadAt(fd.get(), bytes.data(), bytes.size(), 0)) return std::nullopt;
  // A file that grew while it was read is read again by a later search.
  if (::fstat(fd.get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != bytes.size())
    return std::nullopt;
  return bytes;
}

platform::TCacheSwitch g_enabled("VARNOLIS_DISK_PACK");

}  // namespace

uint64_t TDiskPack::TEntry::Length() const {
  // Summed in 64 bits, so six sizes of up to 4 GiB each cannot overflow.
  uint64_t total = 0;
  for (const uint32_t size : Sizes) total += size;
  return total;
}

std::optional<TPackDisk> ReadPackDisk(const std::string& disk_folder) {
  // Taken before the files are read, so a save that starts afterwards shows up as a changed stamp.
  const std::optional<THeaderStamp> before = AidStamp(disk_folder);
  if (!before) return std::nullopt;
  TPackDisk disk;
  disk.Stamp = *before;
  uint64_t total = 0;
  for (size_t f = 0; f < kPackedFileNames.size(); ++f) {
    std::optional<std::string> bytes =
        ReadSmallFile(disk_folder + kPackedFileNames[f], kMaxPackedDiskBytes - total);
    if (!bytes) return std::nullopt;
    total += bytes->size();
    disk.Files[f] = std::move(*bytes);
  }
  // A save that ended meanwhile rewrote the header: the files read may mix two versions.
  const std::optional<THeaderStamp> after = AidStamp(disk_folder);
  if (!after || !(*after == *before)) return std::nullopt;
  return disk;
}

std::optional<TDiskPack> TDiskPack::ParseDirectory(std::string_view head, uint64_t file_size,
                                                   std::string_view catalogue_folder) {
  if (head.size() < kHeaderBytes || head.substr(0, 8) != std::string_view(kMagic, 8))
    return std::nullopt;
  // Header words at 8 (version) and 20 (reserved, always written as 0 by Update) must match what
  // Update writes.
  if (GetU32(head, 8) != kVersion || GetU32(head, 20) != 0) return std::nullopt;
  const uint64_t count = GetU32(head, 12);
  const uint64_t folder_length = GetU32(head, 16);
  const uint64_t directory_length = GetU64(head, 24);
  const uint64_t data_length = GetU64(head, 32);
  // The three sections must make up the file exactly, and `head` must hold the whole directory,
  // because every later view is taken from it.
  if (directory_length > kMaxDirectoryBytes || data_length > kMaxPackBytes ||
      kHeaderBytes + directory_length + data_length != file_size ||
      head.size() < kHeaderBytes + directory_length)
    return std::nullopt;
  const std::string_view directory = head.substr(kHeaderBytes, directory_length);
  if (platform::CacheChecksum64(directory) != GetU64(head, 40)) return std::nullopt;
  // The directory begins with the catalogue folder it was made for; a pack copied from another
  // folder fails here.
  if (folder_length > directory.size() || directory.substr(0, folder_length) != catalogue_folder)
    return std::nullopt;
  // Bounds `count` before the reserve below. A directory with 1,000 bytes after the folder holds
  // at most 1000 / 74 = 13 entries.
  if (count > (directory.size() - folder_length) / kEntryFixedBytes) return std::nullopt;

  TDiskPack pack;
  pack.data_start_ = kHeaderBytes + directory_length;
  pack.entries_.reserve(count);
  size_t at = folder_length;
  for (uint64_t i = 0; i < count; ++i) {
    // The subtractions cannot underflow because `at` never passes directory.size().
    if (directory.size() - at < kEntryFixedBytes) return std::nullopt;
    const size_t name_length = GetU16(directory, at);
    at += 2;
    // The 2 name-length bytes were already consumed, so the rest of the entry needs
    // kEntryFixedBytes - 2.
    if (name_length == 0 || directory.size() - at < name_length + kEntryFixedBytes - 2)
      return std::nullopt;
    TEntry entry;
    entry.Folder.assign(directory.substr(at, name_length));
    // A folder name is a single path component.
    if (entry.Folder.find('/') != std::string::npos) return std::nullopt;
    at += name_length;
    entry.Stamp.Inode = GetU64(directory, at);
    entry.Stamp.Size = GetU64(directory, at + 8);
    // The signed times travel as raw 64-bit words, the inverse of the casts in Update.
    entry.Stamp.ModifiedNs = static_cast<int64_t>(GetU64(directory, at + 16));
    entry.Stamp.ChangedNs = static_cast<int64_t>(GetU64(directory, at + 24));
    entry.Offset = GetU64(directory, at + 32);
    at += 40;
    for (uint32_t& size : entry.Sizes) {
      size = static_cast<uint32_t>(GetU32(directory, at));
      at += 4;
    }
    entry.Checksum = GetU64(directory, at);
    at += 8;
    const uint64_t length = entry.Length();
    // The check is written as a subtraction after the offset test so that Offset + length cannot
    // overflow.
    if (length > kMaxPackedDiskBytes || entry.Offset > data_length ||
        length > data_length - entry.Offset)
      return std::nullopt;
    pack.entries_.push_back(std::move(entry));
  }
  // Every directory byte must belong to some entry; trailing bytes mean damage.
  if (at != directory.size()) return std::nullopt;
  pack.by_folder_.reserve(pack.entries_.size());
  for (size_t i = 0; i < pack.entries_.size(); ++i)
    pack.by_folder_.push_back(static_cast<int32_t>(i));
  const std::vector<TEntry>& entries = pack.entries_;
  // Find's lower_bound relies on this order, and the duplicate check below relies on equal names
  // lying next to each other.
  std::sort(pack.by_folder_.begin(), pack.by_folder_.end(), [&](int32_t a, int32_t b) {
    return entries[Index(a)].Folder < entries[Index(b)].Folder;
  });
  for (size_t i = 1; i < pack.by_folder_.size(); ++i) {
    if (entries[Index(pack.by_folder_[i - 1])].Folder == entries[Index(pack.by_folder_[i])].Folder)
      return std::nullopt;  // a folder named twice
  }
  return pack;
}

std::optional<TDiskPack> TDiskPack::Parse(std::string bytes, std::string_view catalogue_folder) {
  std::optional<TDiskPack> pack = ParseDirectory(bytes, bytes.size(), catalogue_folder);
  // The bytes are kept only after a successful parse; Read then copies from them instead of the
  // descriptor.
  if (pack) pack->bytes_ = std::make_shared<const std::string>(std::move(bytes));
  return pack;
}

std::optional<TDiskPack> TDiskPack::Open(const std::string& path,
                                         const std::string& catalogue_folder) {
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK: a FIFO in the file's place must not make the search wait.
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) return std::nullopt;
  // The descriptor is owned from here on, so every early return below closes it.
  std::shared_ptr<const int> fd(new int(raw), [](const int* p) {
    ::close(*p);
    delete p;
  });
  struct stat st;
  if (::fstat(raw, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  std::string head(std::min<uint64_t>(file_size, kHeaderBytes), '\0');
  // A file shorter than the header gives a short `head` and is refused.
  if (!ReadAt(raw, head.data(), head.size(), 0) || head.size() < kHeaderBytes) return std::nullopt;
  const uint64_t directory_length = GetU64(head, 24);
  // The directory length is checked before the resize, so a damaged header cannot cause a huge
  // allocation.
  if (directory_length > kMaxDirectoryBytes || kHeaderBytes + directory_length > file_size)
    return std::nullopt;
  head.resize(kHeaderBytes + directory_length);
  if (!ReadAt(raw, head.data() + kHeaderBytes, directory_length, kHeaderBytes)) return std::nullopt;
  std::optional<TDiskPack> pack =
      ParseDirectory(head, file_size, platform::FolderWithSlash(catalogue_folder));
  if (pack) pack->fd_ = std::move(fd);
  return pack;
}

int32_t TDiskPack::Find(std::string_view folder) const {
  // by_folder_ holds entry numbers sorted by name; the value returned is a position in entries_,
  // not in by_folder_.
  const auto it = std::lower_bound(
      by_folder_.begin(), by_folder_.end(), folder,
      [&](int32_t entry, std::string_view name) { return entries_[Index(entry)].Folder < name; });
  if (it == by_folder_.end() || entries_[Index(*it)].Folder != folder) return -1;
  return *it;
}

std::optional<TPackedFiles> TDiskPack::Read(int32_t disk) const {
  if (disk < 0 || Index(disk) >= entries_.size()) return std::nullopt;
  const TEntry& entry = entries_[Index(disk)];
  const uint64_t length = entry.Length();
  TPackedFiles out;
  // At least one byte is allocated, so an entry whose six files are all empty still yields a valid
  // buffer.
  out.Bytes = std::make_unique_for_overwrite<char[]>(std::max<uint64_t>(length, 1));
  if (bytes_) {
    // ParseDirectory bounded Offset + length by the data section, which ends at the end of the
    // file.
    std::memcpy(out.Bytes.get(), bytes_->data() + data_start_ + entry.Offset, length);
  } else if (!fd_ || !ReadAt(*fd_, out.Bytes.get(), length, data_start_ + entry.Offset)) {
    return std::nullopt;
  }
  if (platform::CacheChecksum64(std::string_view(out.Bytes.get(), length)) != entry.Checksum)
    return std::nullopt;
  size_t at = 0;
  // The files lie back to back in kPackedFileNames order. Sizes 10, 0, 5 give views at 0, 10 and
  // 10.
  for (size_t f = 0; f < out.Files.size(); ++f) {
    out.Files[f] = std::string_view(out.Bytes.get() + at, entry.Sizes[f]);
    at += entry.Sizes[f];
  }
  return out;
}

std::string TDiskPack::Update(const TDiskPack* old,
                              const std::function<bool(std::string_view)>& keep,
                              const std::vector<TPackDisk>& fresh,
                              std::string_view catalogue_folder) {
  // The directory and the data are built side by side, then joined behind the header.
  std::string directory(catalogue_folder);
  std::string data;
  uint32_t count = 0;
  // Appends one entry, or silently skips it. An empty name, a name that does not fit the 16-bit
  // length, a disk over kMaxPackedDiskBytes, or one that would push the data past kMaxPackBytes
  // leaves `count` unchanged.
  auto add = [&](std::string_view folder, const THeaderStamp& stamp,
                 const std::array<std::string_view, 6>& files) {
    uint64_t length = 0;
    for (const std::string_view file : files) length += file.size();
    if (folder.empty() || folder.size() > 0xFFFF || length > kMaxPackedDiskBytes ||
        data.size() + length > kMaxPackBytes)
      return;
    PutU16(directory, static_cast<uint16_t>(folder.size()));
    directory += folder;
    PutU64(directory, stamp.Inode);
    PutU64(directory, stamp.Size);
    PutU64(directory, static_cast<uint64_t>(stamp.ModifiedNs));
    PutU64(directory, static_cast<uint64_t>(stamp.ChangedNs));
    // The offset is the data size before this entry's bytes. Entries of 100 and 50 bytes get
    // offsets 0 and 100.
    PutU64(directory, data.size());
    const size_t begin = data.size();
    for (const std::string_view file : files) {
      PutU32(directory, static_cast<uint32_t>(file.size()));
      data += file;
    }
    // The checksum covers only this entry's bytes, which is what Read recomputes.
    PutU64(directory, platform::CacheChecksum64(std::string_view(data).substr(begin)));
    ++count;
  };
  if (old != nullptr) {
    for (size_t i = 0; i < old->entries_.size(); ++i) {
      const TEntry& entry = old->entries_[i];
      // `keep` decides by folder name alone; fresh disks are expected to be refused here so that
      // no name appears twice.
      if (!keep(entry.Folder)) continue;
      // A damaged entry is dropped: the next search reads the disk afresh.
      const std::optional<TPackedFiles> files = old->Read(static_cast<int32_t>(i));
      if (files) add(entry.Folder, entry.Stamp, files->Files);
    }
  }
  for (const TPackDisk& disk : fresh) {
    std::array<std::string_view, 6> files;
    for (size_t f = 0; f < files.size(); ++f) files[f] = disk.Files[f];
    add(disk.Folder, disk.Stamp, files);
  }
  // The header comes last because its count and lengths are known only now; its field order is the
  // one ParseDirectory reads.
  std::string out(kMagic, 8);
  PutU32(out, kVersion);
  PutU32(out, count);
  PutU32(out, static_cast<uint32_t>(catalogue_folder.size()));
  PutU32(out, 0);
  PutU64(out, directory.size());
  PutU64(out, data.size());
  PutU64(out, platform::CacheChecksum64(directory));
  out.reserve(out.size() + directory.size() + data.size());
  out += directory;
  out += data;
  return out;
}

std::string DiskPackPath(const std::string& main_catalogue_folder,
                         const std::string& catalogue_folder) {
  return platform::CacheFilePath(main_catalogue_folder, catalogue_folder, "PACK_", ".VPK");
}

bool DiskPackEnabled() {
  return g_enabled.Enabled();
}

void SetDiskPackEnabled(bool enabled) {
  g_enabled.Set(enabled);
}

}  // namespace varnolis
