/*
 * Reads streams from the root storage of an OLE2 compound file held in memory. Open must run
 * first: it checks the header, gathers the FAT sector list from the header and the DIFAT chain,
 * fills the FAT, reads and parses the directory, rejects a file whose first entry is not the root,
 * then loads the mini FAT and the mini stream and collects the root's child entries. HasStream and
 * ReadStream only search those collected children. ReadStream uses the size cutoff to choose
 * between a big-sector chain and the mini stream.
 */
#include "u_Ole2File.h"

#include <algorithm>
#include <cstring>

#include "u_LittleEndian.h"

namespace varnolis::dorothy {
namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// fat_ never has more than 0xFFFFFFF0 entries, so this value is never a valid index and Chain
// stops on it.
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr size_t kEntrySize = 128;
// Open accepts only a mini shift of 6, so mini sectors are always 1 << 6 = 64 bytes.
constexpr uint32_t kMiniSectorSize = 64;
constexpr size_t kHeaderDifatEntries = 109;

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Non-ASCII name units were stored as '\x7f', so names that differ only in non-ASCII characters
// compare equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool TOle2File::HasSignature(std::string_view bytes) {
  return bytes.size() >= sizeof kSignature &&
         std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

std::string_view TOle2File::Sector(uint32_t sector) const {
  // The header takes the first sector's worth of bytes. With 512-byte sectors, sector 3 starts at
  // (3 + 1) * 512 = 2048. The 64-bit sum also keeps sector 0xFFFFFFFF from overflowing.
  const uint64_t offset = (static_cast<uint64_t>(sector) + 1) * sector_size_;
  if (offset >= bytes_.size()) return {};
  return bytes_.substr(offset, std::min<uint64_t>(sector_size_, bytes_.size() - offset));
}

std::vector<uint32_t> TOle2File::Chain(const std::vector<uint32_t>& table, uint32_t start,
                                       size_t limit) {
  std::vector<uint32_t> chain;
  uint32_t sector = start;
  // A chain can visit each sector once; one longer than `limit` runs in a loop or is longer
  // than anything the caller can use, so it is cut there.
  while (sector < table.size() && chain.size() < limit) {
    chain.push_back(sector);
    sector = table[sector];
  }
  return chain;
}

std::string TOle2File::ReadChain(uint32_t start, uint64_t max_bytes) const {
  // This rounds up: 1000 bytes in 512-byte sectors needs 2 sectors. The cap at sector_count_ also
  // bounds a chain that loops.
  const uint64_t wanted_sectors = (max_bytes + sector_size_ - 1) / sector_size_;
  const auto chain =
      Chain(fat_, start, static_cast<size_t>(std::min<uint64_t>(wanted_sectors, sector_count_)));
  std::string out;
  out.reserve(static_cast<size_t>(
      std::min<uint64_t>(max_bytes, static_cast<uint64_t>(chain.size()) * sector_size_)));
  for (uint32_t sector : chain) {
    const std::string_view data = Sector(sector);
    const uint64_t left = max_bytes - out.size();
    out.append(data.substr(0, static_cast<size_t>(std::min<uint64_t>(left, data.size()))));
    // A short view means the file ends inside this sector, so no later sector can hold data.
    if (data.size() < sector_size_ || out.size() >= max_bytes) break;
  }
  return out;
}

bool TOle2File::Open(std::string_view bytes) {
  *this = TOle2File();
  if (bytes.size() < 512 || !HasSignature(bytes)) return false;
  const uint16_t major_version = Le16(bytes, 0x1A);
  const uint16_t sector_shift = Le16(bytes, 0x1E);
  const uint16_t mini_shift = Le16(bytes, 0x20);
  // Only 512- or 4096-byte sectors with 64-byte mini sectors are accepted.
  if ((sector_shift != 9 && sector_shift != 12) || mini_shift != 6) return false;
  bytes_ = bytes;
  sector_size_ = 1u << sector_shift;
  // This counts sectors that start after the header, including a partial last one. A 1300-byte
  // file with 512-byte sectors gives (1300 - 512 + 511) / 512 = 2.
  sector_count_ =
      bytes.size() <= sector_size_
          ? 0
          : static_cast<uint32_t>(std::min<uint64_t>(
                (bytes.size() - sector_size_ + sector_size_ - 1) / sector_size_, 0xFFFFFFF0u));
  const uint32_t fat_sector_count = Le32(bytes, 0x2C);
  const uint32_t first_directory = Le32(bytes, 0x30);
  mini_cutoff_ = Le32(bytes, 0x38);
  const uint32_t first_mini_fat = Le32(bytes, 0x3C);
  const uint32_t first_difat = Le32(bytes, 0x44);

  // The FAT's own sectors: the first 109 are listed in the header, the rest in a chain of
  // DIFAT sectors whose last entry points to the next one.
  const size_t fat_sectors_wanted = std::min<size_t>(fat_sector_count, sector_count_);
  std::vector<uint32_t> fat_sectors;
  // The header lists at most 109 FAT sectors, starting at offset 0x4C.
  for (size_t i = 0; i < kHeaderDifatEntries && fat_sectors.size() < fat_sectors_wanted; ++i) {
    fat_sectors.push_back(Le32(bytes, 0x4C + 4 * i));
  }
  const size_t per_sector = sector_size_ / 4;
  uint32_t difat = first_difat;
  // The visited count ends a DIFAT chain that loops back on itself.
  for (uint32_t visited = 0;
       fat_sectors.size() < fat_sectors_wanted && difat < sector_count_ && visited < sector_count_;
       ++visited) {
    const std::string_view data = Sector(difat);
    if (data.size() < sector_size_) break;
    // The last slot of each DIFAT sector links to the next DIFAT sector, so it is not read as a
    // FAT sector.
    for (size_t i = 0; i + 1 < per_sector && fat_sectors.size() < fat_sectors_wanted; ++i) {
      fat_sectors.push_back(Le32(data, 4 * i));
    }
    difat = Le32(data, 4 * (per_sector - 1));
  }

  // Entries for sectors outside the file would only lead outside it, so the table holds the
  // file's sectors and no more.
  fat_.assign(
      std::min<uint64_t>(static_cast<uint64_t>(fat_sectors.size()) * per_sector, sector_count_),
      kFreeSector);
  for (size_t i = 0; i < fat_sectors.size(); ++i) {
    // FAT sectors outside the file are skipped, and their entries stay kFreeSector.
    if (fat_sectors[i] >= sector_count_) continue;
    const std::string_view data = Sector(fat_sectors[i]);
    for (size_t j = 0; j < per_sector && i * per_sector + j < fat_.size(); ++j) {
      if (4 * j + 4 > data.size()) break;
      fat_[i * per_sector + j] = Le32(data, 4 * j);
    }
  }

  const std::string directory =
      ReadChain(first_directory, static_cast<uint64_t>(sector_count_) * sector_size_);
  for (size_t at = 0; at + kEntrySize <= directory.size(); at += kEntrySize) {
    const std::string_view raw(directory.data() + at, kEntrySize);
    TEntry entry;
    // The name length is in bytes including the terminator, capped at the 64-byte name field.
    const size_t name_bytes = std::min<size_t>(Le16(raw, 0x40), 64);
    for (size_t i = 0; i + 1 < name_bytes; i += 2) {
      const uint16_t unit = Le16(raw, i);
      if (unit == 0) break;
      // Non-ASCII units become '\x7f', so they can never match an ASCII stream name.
      entry.name.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x7f');
    }
    entry.type = static_cast<uint8_t>(raw[0x42]);
    entry.left = Le32(raw, 0x44);
    entry.right = Le32(raw, 0x48);
    entry.child = Le32(raw, 0x4C);
    entry.start = Le32(raw, 0x74);
    entry.size = Le32(raw, 0x78);
    // Version 3 files leave the high half of the size undefined.
    if (major_version >= 4) entry.size |= static_cast<uint64_t>(Le32(raw, 0x7C)) << 32;
    entries_.push_back(std::move(entry));
  }
  // Entry 0 must be the root, type 5. Otherwise the object is reset so it stays empty.
  if (entries_.empty() || entries_[0].type != 5) {
    *this = TOle2File();
    return false;
  }

  // The mini FAT needs no more entries than there are 64-byte pieces in the file's sectors.
  const uint64_t mini_limit = static_cast<uint64_t>(sector_count_) * per_sector;
  for (uint32_t sector : Chain(fat_, first_mini_fat, sector_count_)) {
    const std::string_view data = Sector(sector);
    for (size_t j = 0; j + 4 <= data.size() && mini_fat_.size() < mini_limit; j += 4) {
      mini_fat_.push_back(Le32(data, j));
    }
  }
  // The root entry's chain of big sectors holds every mini sector back to back.
  mini_stream_ = ReadChain(entries_[0].start, entries_[0].size);

  // The root's children form a binary tree through left and right; each entry is taken once,
  // so a tree that points back into itself ends.
  std::vector<bool> seen(entries_.size());
  std::vector<uint32_t> pending{entries_[0].child};
  while (!pending.empty()) {
    const uint32_t index = pending.back();
    pending.pop_back();
    // A missing, out-of-range or already seen index ends that branch, so cycles terminate.
    if (index == kNoEntry || index >= entries_.size() || seen[index]) continue;
    seen[index] = true;
    root_children_.push_back(index);
    pending.push_back(entries_[index].left);
    pending.push_back(entries_[index].right);
  }
  return true;
}

std::optional<uint32_t> TOle2File::FindRootChild(std::string_view name) const {
  for (uint32_t index : root_children_) {
    // Only stream entries (type 2) count, and the first match in traversal order wins.
    if (entries_[index].type == 2 && SameName(entries_[index].name, name)) return index;
  }
  return std::nullopt;
}

bool TOle2File::HasStream(std::string_view name) const {
  return FindRootChild(name).has_value();
}

std::optional<std::string> TOle2File::ReadStream(std::string_view name) const {
  const auto index = FindRootChild(name);
  if (!index) return std::nullopt;
  const TEntry& entry = entries_[*index];
  if (entry.size >= mini_cutoff_) return ReadChain(entry.start, entry.size);

  // For example, 100 bytes need (100 + 63) / 64 = 2 mini sectors.
  const uint64_t wanted = (entry.size + kMiniSectorSize - 1) / kMiniSectorSize;
  const size_t mini_count = mini_stream_.size() / kMiniSectorSize;
  const auto chain =
      Chain(mini_fat_, entry.start, static_cast<size_t>(std::min<uint64_t>(wanted, mini_count)));
  std::string out;
  for (uint32_t sector : chain) {
    // A mini sector past the end of the mini stream ends the read early, so the result can be
    // shorter than entry.size.
    if (sector >= mini_count) break;
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(kMiniSectorSize, entry.size - out.size()));
    out.append(mini_stream_, static_cast<size_t>(sector) * kMiniSectorSize, take);
  }
  return out;
}

}  // namespace varnolis::dorothy
