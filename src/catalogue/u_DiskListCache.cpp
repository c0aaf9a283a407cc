/*
 * Encodes the disk headers of one catalogue folder into a single cache file and reads them back.
 * Encode writes a 40-byte header, then a body: the catalogue folder text, followed by one entry
 * per storable item. The header holds magic, version, entry count, folder length, body length,
 * body checksum and two zero words. Parse checks each header field and the checksum, walks the
 * body with a bounds-checked cursor, and rebuilds the entries and a name index. Storable, Encode
 * and Parse share the field tables below, so the field order on write and on read is the same.
 */
#include "catalogue/u_DiskListCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/CacheFile.h"
#include "platform/FileDescriptor.h"
#include "platform/LittleEndian.h"

namespace varnolis {

namespace {

using platform::GetU32;
using platform::GetU64;
using platform::PutU32;
using platform::PutU64;

// Parse refuses any file whose first eight bytes differ from these.
constexpr char kMagic[8] = {'V', 'A', 'R', 'N', 'D', 'L', 'S', '1'};
constexpr uint32_t kVersion = 1;
// Header offsets: magic 0–7, version 8, count 12, folder length 16, reserved 20, body length 24
// (eight bytes), checksum 32, reserved 36, which makes 40 bytes.
constexpr size_t kHeaderBytes = 40;
// A cache file larger than this is taken for damaged (10,000 disks take about 3 MB).
constexpr int64_t kMaxCacheBytes = int64_t{1} << 30;

// The text fields of a record in file order, with the most bytes the header reader keeps.
struct TTextField {
  // A pointer to member lets Storable, Encode and Parse loop over one list instead of naming each
  // field.
  std::string TIndexInfo::*Field;
  size_t Capacity;
};
// A field's index here is also its bit in the "same" mask, so the list can hold at most 16 (it
// holds 11), and changing the order changes how files are read.
constexpr TTextField kTexts[] = {
    {&TIndexInfo::IndexName, 32},    {&TIndexInfo::RootDir, kRootDirCapacity},
    {&TIndexInfo::Version, 50},      {&TIndexInfo::MediumLabel, 64},
    {&TIndexInfo::MediumType, 64},   {&TIndexInfo::MediumSN, 10},
    {&TIndexInfo::Extensions, 255},  {&TIndexInfo::Extensions2, 255},
    {&TIndexInfo::Extensions3, 255}, {&TIndexInfo::Category, 255},
    {&TIndexInfo::Description, 255},
};
// The number fields of a record in file order.
constexpr int32_t TIndexInfo::*kNumbers[] = {
    &TIndexInfo::FilesCount,     &TIndexInfo::TotalFilesCount, &TIndexInfo::IndexedFileSize,
    &TIndexInfo::TotalFileSize,  &TIndexInfo::FileTypes,       &TIndexInfo::MinWordLen,
    &TIndexInfo::MaxWordLen,     &TIndexInfo::AddAllFiles,     &TIndexInfo::MaxWordsCount,
    &TIndexInfo::ComressedIndex, &TIndexInfo::VolumeSize,      &TIndexInfo::VolumeFree,
    &TIndexInfo::StoreFileInfo,  &TIndexInfo::AddImages,
};
// Stored after the numbers, each as four bytes, in this order.
constexpr int TDateTime::*kDateParts[] = {&TDateTime::Year, &TDateTime::Month,  &TDateTime::Day,
                                          &TDateTime::Hour, &TDateTime::Minute, &TDateTime::Second};

// Whether an entry can be stored: a folder name the table can hold, texts within the
// capacities the header reader cuts to.
bool Storable(const TDiskListCache::Item& entry) {
  // The folder length is written in two bytes, hence 0xFFFF, and Parse refuses an empty name; a
  // null Info is skipped, not dereferenced.
  if (entry.Info == nullptr || entry.Folder.empty() || entry.Folder.size() > 0xFFFF) return false;
  // Parse refuses a text longer than its capacity, so such an entry is left out rather than making
  // the whole file unreadable.
  for (const TTextField& text : kTexts)
    if ((entry.Info->*text.Field).size() > text.Capacity) return false;
  return true;
}

// Shared switch read by DiskListCacheEnabled and set by SetDiskListCacheEnabled.
platform::TCacheSwitch g_enabled("VARNOLIS_DISK_LIST_CACHE");

}  // namespace

// The Items hold views and pointers into `entries`, which therefore must outlive this call.
std::string TDiskListCache::Encode(const std::vector<TDiskListEntry>& entries,
                                   std::string_view catalogue_folder) {
  std::vector<Item> items;
  items.reserve(entries.size());
  for (const TDiskListEntry& entry : entries)
    items.push_back({entry.Folder, entry.Stamp, &entry.Info});
  return Encode(items, catalogue_folder);
}

// Items that fail Storable are dropped, so `count` can be below items.size(); the header is built
// after the body because it holds the body's length and checksum.
std::string TDiskListCache::Encode(const std::vector<Item>& items,
                                   std::string_view catalogue_folder) {
  std::string body(catalogue_folder);
  uint32_t count = 0;
  // Masks refer to the last stored entry, not the last item, matching Parse, which copies from
  // entry e - 1.
  const TIndexInfo* previous = nullptr;  // the record of the entry stored last
  for (const Item& entry : items) {
    if (!Storable(entry)) continue;
    const size_t n = entry.Folder.size();
    // Little-endian two-byte length: 300 is written as 0x2C, 0x01.
    body.push_back(static_cast<char>(n & 0xFF));
    body.push_back(static_cast<char>(n >> 8));
    body.append(entry.Folder);
    PutU64(body, entry.Stamp.Inode);
    PutU64(body, entry.Stamp.Size);
    PutU64(body, static_cast<uint64_t>(entry.Stamp.ModifiedNs));
    PutU64(body, static_cast<uint64_t>(entry.Stamp.ChangedNs));
    // Texts that equal the entry before's (the types list, the version, the category of
    // most disks) are marked instead of stored again.
    uint16_t same = 0;
    // Bit t is set when text t equals the previous stored entry's; the first stored entry always
    // gets 0, which Parse requires.
    for (size_t t = 0; t < std::size(kTexts); ++t)
      if (previous != nullptr && previous->*kTexts[t].Field == entry.Info->*kTexts[t].Field)
        same = static_cast<uint16_t>(same | 1u << t);
    body.push_back(static_cast<char>(same & 0xFF));
    body.push_back(static_cast<char>(same >> 8));
    for (size_t t = 0; t < std::size(kTexts); ++t) {
      if (same & 1u << t) continue;
      const std::string& value = entry.Info->*kTexts[t].Field;
      // One length byte per text, followed by its bytes.
      body.push_back(static_cast<char>(value.size()));
      body += value;
    }
    // Negative values pass through uint32_t and come back unchanged through Parse's cast to
    // int32_t.
    for (const auto number : kNumbers) PutU32(body, static_cast<uint32_t>(entry.Info->*number));
    for (const auto part : kDateParts)
      PutU32(body, static_cast<uint32_t>(entry.Info->CreateDate.*part));
    previous = entry.Info;
    ++count;
  }
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, kVersion);
  PutU32(out, count);
  PutU32(out, static_cast<uint32_t>(catalogue_folder.size()));
  PutU32(out, 0);  // reserved
  // Body length in eight bytes; Parse requires an exact match.
  PutU64(out, body.size());
  PutU32(out, platform::CacheChecksum(body));
  PutU32(out, 0);  // reserved
  out += body;
  return out;
}

// Any failed check returns nothing rather than part of a cache.
std::optional<TDiskListCache> TDiskListCache::Parse(std::string_view in,
                                                    std::string_view catalogue_folder) {
  if (in.size() < kHeaderBytes || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  // Both reserved words must be zero.
  if (GetU32(in.data() + 8) != kVersion || GetU32(in.data() + 20) != 0 ||
      GetU32(in.data() + 36) != 0)
    return std::nullopt;
  const uint32_t count = GetU32(in.data() + 12);
  const uint32_t folder_bytes = GetU32(in.data() + 16);
  // The stored length must equal the bytes present, so a cut or extended file is refused before
  // the checksum; in.size() is at least 40 here.
  if (GetU64(in.data() + 24) != in.size() - kHeaderBytes) return std::nullopt;
  const std::string_view body = in.substr(kHeaderBytes);
  if (GetU32(in.data() + 32) != platform::CacheChecksum(body)) return std::nullopt;

  size_t at = 0;
  // The next `n` bytes, or nullptr when the body ends first.
  auto take = [&](size_t n) -> const char* {
    // Comparing n with the bytes left, rather than at + n with the size, keeps a huge n from
    // wrapping around.
    if (n > body.size() - at) return nullptr;
    const char* out = body.data() + at;
    at += n;
    return out;
  };
  // The length is checked first, so a file made for another folder is refused without reading
  // further.
  if (folder_bytes != catalogue_folder.size()) return std::nullopt;
  const char* folder = take(folder_bytes);
  if (folder == nullptr || std::string_view(folder, folder_bytes) != catalogue_folder)
    return std::nullopt;

  // Each entry takes more than 110 bytes: a count past the body is damage.
  if (count > body.size() / 110) return std::nullopt;
  TDiskListCache cache;
  // Sized once; entries are filled in place and the vector does not grow afterwards.
  cache.entries_.resize(count);
  for (size_t e = 0; e < count; ++e) {
    TDiskListEntry& entry = cache.entries_[e];
    const char* length = take(2);
    if (length == nullptr) return std::nullopt;
    // Bytes 0x2C, 0x01 give 300.
    const size_t name_bytes = static_cast<unsigned char>(length[0]) |
                              static_cast<size_t>(static_cast<unsigned char>(length[1])) << 8;
    const char* name = take(name_bytes);
    const char* stamp = take(32);
    // Encode never writes an empty folder name, so one here means damage.
    if (name == nullptr || stamp == nullptr || name_bytes == 0) return std::nullopt;
    entry.Folder.assign(name, name_bytes);
    entry.Stamp.Inode = GetU64(stamp);
    entry.Stamp.Size = GetU64(stamp + 8);
    entry.Stamp.ModifiedNs = static_cast<int64_t>(GetU64(stamp + 16));
    entry.Stamp.ChangedNs = static_cast<int64_t>(GetU64(stamp + 24));
    const char* mask = take(2);
    if (mask == nullptr) return std::nullopt;
    const unsigned same = static_cast<unsigned char>(mask[0]) |
                          static_cast<unsigned>(static_cast<unsigned char>(mask[1])) << 8;
    // Only texts there are may be marked as the entry before's.
    if ((same >> std::size(kTexts)) != 0 || (e == 0 && same != 0)) return std::nullopt;
    for (size_t t = 0; t < std::size(kTexts); ++t) {
      std::string& field = entry.Info.*kTexts[t].Field;
      // Bits past the 11 texts and any mask on entry 0 were refused above, so e - 1 is always a
      // filled entry.
      if (same & 1u << t) {
        field = cache.entries_[e - 1].Info.*kTexts[t].Field;
        continue;
      }
      const char* size = take(1);
      if (size == nullptr) return std::nullopt;
      const size_t n = static_cast<unsigned char>(*size);
      const char* value = take(n);
      // A length above the field's capacity is refused, as Storable never lets one be written.
      if (value == nullptr || n > kTexts[t].Capacity) return std::nullopt;
      field.assign(value, n);
    }
    // Twenty values of four bytes, 80 bytes in one take; the smallest entry is 2 + 1 + 32 + 2 + 80
    // = 117 bytes, above the 110 the count check divides by.
    const char* numbers = take(4 * (std::size(kNumbers) + std::size(kDateParts)));
    if (numbers == nullptr) return std::nullopt;
    for (const auto number : kNumbers) {
      entry.Info.*number = static_cast<int32_t>(GetU32(numbers));
      numbers += 4;
    }
    for (const auto part : kDateParts) {
      entry.Info.CreateDate.*part = static_cast<int32_t>(GetU32(numbers));
      numbers += 4;
    }
  }
  // Bytes left after the last entry make the file invalid.
  if (at != body.size()) return std::nullopt;
  cache.by_name_.reserve(count);
  for (size_t i = 0; i < cache.entries_.size(); ++i)
    if (!cache.by_name_.emplace(cache.entries_[i].Folder, i).second) return std::nullopt;
  return cache;
}

TDiskListEntry* TDiskListCache::Find(std::string_view folder) {
  const auto it = by_name_.find(folder);
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

std::string DiskListCachePath(const std::string& main_catalogue_folder,
                              const std::string& catalogue_folder) {
  // The path is whatever CacheFilePath builds from these folders with this prefix and suffix.
  return platform::CacheFilePath(main_catalogue_folder, catalogue_folder, "DISKS_", ".VDL");
}

std::optional<TDiskListCache> LoadDiskListCache(const std::string& path,
                                                const std::string& catalogue_folder) {
  // An empty path means this folder has no cache.
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK keeps open from waiting on a FIFO or device; fstat then refuses anything but a
  // regular file of at most kMaxCacheBytes.
  platform::TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxCacheBytes)
    return std::nullopt;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // Reads until the size fstat reported is filled: EINTR retries, while an error or an early end
  // of file gives nothing.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  // The folder is compared in FolderWithSlash's form, so the file loads only if Encode was given
  // the folder in that same form.
  return TDiskListCache::Parse(bytes, platform::FolderWithSlash(catalogue_folder));
}

void SaveDiskListCache(const std::string& path, const std::string& bytes) {
  // Failures are not reported to the caller.
  platform::WriteCacheFile(path, bytes);
}

bool DiskListCacheEnabled() {
  return g_enabled.Enabled();
}

void SetDiskListCacheEnabled(bool enabled) {
  g_enabled.Set(enabled);
}

}  // namespace varnolis
