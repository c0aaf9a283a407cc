/*
 * Reads a help file held in memory. Open checks the header's magic and directory offset, then
 * ReadDirectory walks the B+ tree of the internal file system into a name-to-offset map, which
 * InternalFile later uses to cut out one internal file's used bytes. TByteReader gives each parse
 * little-endian reads that fail stickily instead of leaving the range, and ExpandLz77 expands
 * compressed data up to a caller's output bound. Offsets and counts read from the file are checked
 * against the bytes before they are used.
 */
#include "whelp/hlp_file.h"

#include <vector>

namespace varnolis::whelp {

namespace {
constexpr uint32_t kHelpMagic = 0x00035F3F;
constexpr uint16_t kBtreeMagic = 0x293B;
constexpr size_t kBtreeHeaderSize = 38;
constexpr size_t kFileHeaderSize = 9;
constexpr uint16_t kNoPage = 0xFFFF;
// Smaller pages cannot hold a page header and one entry; real trees use 1, 2 or 4 KB.
constexpr uint16_t kMinPageSize = 16;
}  // namespace

// Pinning pos_ to the end also covers a reader built with a start beyond the range, so remaining()
// then reports 0.
uint8_t TByteReader::U8() {
  if (pos_ >= bytes_.size()) {
    ok_ = false;
    pos_ = bytes_.size();
    return 0;
  }
  return static_cast<uint8_t>(bytes_[pos_++]);
}

uint16_t TByteReader::U16() {
  const uint16_t low = U8();
  return static_cast<uint16_t>(low | (U8() << 8));
}

uint32_t TByteReader::U32() {
  const uint32_t low = U16();
  return low | (static_cast<uint32_t>(U16()) << 16);
}

// Example: bytes 0x05 0x02 give (5 >> 1) + 128 * 2 = 258, while a single even byte 0x0A gives 5.
uint32_t TByteReader::CompressedUShort() {
  const uint32_t first = U8();
  if ((first & 1) == 0) return first >> 1;
  return (first >> 1) + 128u * U8();
}

// Biased form: the even byte 0x80 gives 64 - 64 = 0, and the two-byte form subtracts 16384
// instead.
int32_t TByteReader::CompressedShort() {
  const int32_t first = U8();
  if ((first & 1) == 0) return (first >> 1) - 64;
  return (first >> 1) + 128 * static_cast<int32_t>(U8()) - 16384;
}

uint32_t TByteReader::CompressedULong() {
  const uint32_t first = U16();
  if ((first & 1) == 0) return first >> 1;
  return (first >> 1) + 32768u * U16();
}

int32_t TByteReader::CompressedLong() {
  const int64_t first = U16();
  if ((first & 1) == 0) return static_cast<int32_t>((first >> 1) - 16384);
  return static_cast<int32_t>((first >> 1) + 32768 * static_cast<int64_t>(U16()) - 67108864);
}

std::string_view TByteReader::StringZ() {
  // Clamping start keeps find and substr inside the range when an earlier read left pos_ at or
  // past the end.
  const size_t start = pos_ < bytes_.size() ? pos_ : bytes_.size();
  const size_t end = bytes_.find('\0', start);
  if (end == std::string_view::npos) {
    ok_ = false;
    pos_ = bytes_.size();
    return bytes_.substr(start);
  }
  pos_ = end + 1;
  return bytes_.substr(start, end - start);
}

void TByteReader::Skip(size_t n) {
  if (n > remaining()) {
    ok_ = false;
    pos_ = bytes_.size();
    return;
  }
  pos_ += n;
}

// Example: the code 0x2005 is distance (0x005 + 1) = 6 and length (2 + 3) = 5, so five bytes are
// copied from six bytes back.
std::string ExpandLz77(std::string_view in, size_t max_out) {
  std::string out;
  size_t i = 0;
  while (i < in.size() && out.size() < max_out) {
    const uint8_t flags = static_cast<uint8_t>(in[i++]);
    for (int bit = 0; bit < 8 && i < in.size() && out.size() < max_out; ++bit) {
      if ((flags & (1u << bit)) == 0) {
        out.push_back(in[i++]);
        continue;
      }
      // A reference with only one byte of input left ends the expansion with what was produced.
      if (i + 2 > in.size()) return out;
      const uint16_t code = static_cast<uint16_t>(static_cast<uint8_t>(in[i]) |
                                                  (static_cast<uint8_t>(in[i + 1]) << 8));
      i += 2;
      const size_t distance = (code & 0x0FFFu) + 1;
      size_t length = (code >> 12) + 3;
      if (distance > out.size()) return out;
      // Byte by byte: a reference may overlap the bytes it produces (runs).
      size_t from = out.size() - distance;
      while (length-- > 0 && out.size() < max_out) out.push_back(out[from++]);
    }
  }
  return out;
}

bool THelpFile::Open(std::string_view bytes) {
  bytes_ = bytes;
  directory_.clear();
  TByteReader header(bytes);
  const uint32_t magic = header.U32();
  const uint32_t directory_start = header.U32();
  if (!header.ok() || magic != kHelpMagic) return false;
  // The subtraction form avoids overflow; the directory needs room for its 9-byte file header.
  if (directory_start > bytes.size() || bytes.size() - directory_start < kFileHeaderSize) {
    return false;
  }
  TByteReader file_header(bytes, directory_start);
  file_header.U32();  // reserved space
  const uint32_t used = file_header.U32();
  // substr(0, used) clips an oversized used count to the end of the file.
  const std::string_view rest = bytes.substr(directory_start + kFileHeaderSize);
  ReadDirectory(rest.substr(0, used));
  return true;
}

void THelpFile::ReadDirectory(std::string_view tree) {
  TByteReader header(tree);
  const uint16_t magic = header.U16();
  header.U16();  // flags
  const uint16_t page_size = header.U16();
  header.Skip(16 + 2 + 2);  // structure text, zero, page splits
  const uint16_t root_page = header.U16();
  header.U16();  // -1
  const uint16_t total_pages = header.U16();
  const uint16_t levels = header.U16();
  // A failed header read or a wrong magic leaves the directory empty, and Open still returns true.
  if (!header.ok() || magic != kBtreeMagic || page_size < kMinPageSize) return;

  const std::string_view pages = tree.substr(kBtreeHeaderSize);
  auto page_bytes = [&](uint16_t page) -> std::optional<std::string_view> {
    // A page must be numbered below total_pages and start inside the data; the last page may be
    // short.
    if (page >= total_pages) return std::nullopt;
    const size_t start = static_cast<size_t>(page) * page_size;
    if (start >= pages.size()) return std::nullopt;
    return pages.substr(start, page_size);
  };

  // Index pages lead to their first child through PreviousPage; the tree has levels - 1 of them
  // above the leaves. A page may be visited once, so a cycle ends the walk.
  std::vector<bool> visited(total_pages, false);
  uint16_t page = root_page;
  // With levels of 0 or 1 the root page is already a leaf.
  for (uint16_t level = 1; level < levels; ++level) {
    const auto bytes = page_bytes(page);
    // page_bytes has already rejected numbers at or above total_pages, so visited is indexed in
    // range.
    if (!bytes || visited[page]) return;
    visited[page] = true;
    TByteReader index(*bytes);
    index.U16();  // unused bytes
    index.U16();  // entries
    // The third U16 of an index page, PreviousPage, is the page number of its first child.
    page = index.U16();
    if (!index.ok()) return;
  }

  // Leaves form a list through NextPage, ending at -1.
  while (page != kNoPage) {
    const auto bytes = page_bytes(page);
    if (!bytes || visited[page]) return;
    visited[page] = true;
    TByteReader leaf(*bytes);
    leaf.U16();  // unused bytes
    const uint16_t entries = leaf.U16();
    leaf.U16();  // previous page
    const uint16_t next = leaf.U16();
    for (uint16_t i = 0; i < entries && leaf.ok(); ++i) {
      const std::string_view name = leaf.StringZ();
      const uint32_t offset = leaf.U32();
      // A duplicate name keeps the offset of its first entry, because emplace does not replace.
      if (leaf.ok()) directory_.emplace(std::string(name), offset);
    }
    page = next;
  }
}

std::optional<std::string_view> THelpFile::InternalFile(std::string_view name) const {
  const auto it = directory_.find(name);
  if (it == directory_.end()) return std::nullopt;
  const uint32_t offset = it->second;
  // This is the same bounds check that Open applies to the directory's own header.
  if (offset > bytes_.size() || bytes_.size() - offset < kFileHeaderSize) return std::nullopt;
  TByteReader header(bytes_, offset);
  header.U32();  // reserved space
  const uint32_t used = header.U32();
  return bytes_.substr(offset + kFileHeaderSize).substr(0, used);
}

}  // namespace varnolis::whelp
