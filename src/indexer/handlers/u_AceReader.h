// A bounds-checked reader of ACE archives (versions 1.0 and 2.0): lists the members from the
// block headers (name, sizes, DOS date-time, attributes, method) and extracts members that
// are stored without compression or packed with the ACE 1.0 LZ77 method. Every length and
// offset comes from the file and is checked against the file's size before use; a damaged
// archive ends the listing with what was read, a damaged packed member is not extracted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/handlers/u_BinaryFile.h"

namespace varnolis {

// One member as its file header describes it.
struct TAceEntry {
  std::string Name;           // path inside the archive as stored (bytes of the writer's code page)
  uint64_t PackedSize = 0;    // bytes of member data following the header
  uint64_t UnpackedSize = 0;  // size of the member once extracted
  uint32_t DosTime = 0;       // MS-DOS date-time of the member
  uint32_t Attributes = 0;    // DOS attributes (0x10: folder)
  uint8_t Method = 0;         // 0 stored, 1 LZ77 (ACE 1.0), 2 blocked (ACE 2.0)
  uint16_t Flags = 0;         // header flags (password, solid, split)
  uint64_t DataOffset = 0;    // file offset of the member data
  uint32_t Crc = 0;           // ACE CRC-32 of the unpacked data: the standard CRC-32 inverted
  uint16_t Params = 0;        // decompression parameters; low 4 bits: dictionary bits - 10

  bool IsFolder() const { return (Attributes & 0x10) != 0; }
  bool IsEncrypted() const { return (Flags & 0x4000) != 0; }
  // Split over volumes: the data here are not the whole member.
  bool IsSplit() const { return (Flags & 0x3000) != 0; }
  // The data can be copied out as they are.
  bool IsStored() const { return Method == 0 && !IsEncrypted() && !IsSplit(); }
  // Stored, or packed with the ACE 1.0 LZ77 method, and not encrypted or split.
  bool CanUnpack() const { return (Method == 0 || Method == 1) && !IsEncrypted() && !IsSplit(); }
};

// Random access to the archive bytes.
using TAceSource = TByteSource;

// Where the main header starts: the offset of "**ACE**" minus 7, searched in the first
// `prefix` bytes (self-extractors carry a program before it); -1 when there is none.
int64_t FindAceStart(std::string_view prefix);

// Lists the members of an archive of `file_size` bytes. Returns false when there is no ACE
// main header or a block header is damaged; `entries` then holds the members read before.
// At most `max_entries` members are listed.
bool ListAce(const TAceSource& source, uint64_t file_size, std::vector<TAceEntry>& entries,
             size_t max_entries = 100000);

// The same over a file on disk.
bool ListAceFile(const std::string& path, std::vector<TAceEntry>& entries);

// Receives unpacked data in pieces, in order; returning false stops the unpacking.
using TAceSink = std::function<bool(const char* data, size_t size)>;

// The window of the ACE 1.0 LZ77 method, kept across the members of a solid archive. It
// holds up to 4 MiB, the farthest distance the codes can express, so every distance a stream
// sends is served whatever dictionary size its header names. Its storage grows with the bytes
// actually unpacked, never with sizes a header claims.
class TAceDictionary {
 public:
  static constexpr size_t kWindow = size_t{1} << 22;  // the largest distance

  // Forgets the bytes held (a member of a non-solid archive starts empty).
  void Reset() { total_ = 0; }
  void Put(unsigned char c) {
    if (total_ == ring_.size() && ring_.size() < kWindow) Grow();
    ring_[static_cast<size_t>(total_) & mask_] = c;
    ++total_;
  }
  // The byte `distance` bytes back (1 is the last one): 0 before the first byte; false when
  // the distance reaches past the window.
  bool Get(uint64_t distance, unsigned char& c) const {
    if (distance > total_) {
      c = 0;
      return true;
    }
    if (distance > ring_.size()) return false;
    c = ring_[static_cast<size_t>(total_ - distance) & mask_];
    return true;
  }

 private:
  // Doubles the storage; it has not wrapped yet, so the bytes keep their places.
  void Grow();

  std::vector<unsigned char> ring_;  // the window; its size is a power of two (or 0)
  size_t mask_ = 0;                  // ring_.size() - 1
  uint64_t total_ = 0;               // bytes put since the last reset
};

// Unpacks the members of one archive in archive order. The members of a solid archive share
// one dictionary, so a member there can only be unpacked after every member before it: pass
// each member before the wanted ones to Skip (which decodes it when the archive is solid).
// Unpacked data are checked against the member's CRC. A member that cannot be unpacked breaks
// the chain: the later members of a solid archive then fail too.
class TAceUnpacker {
 public:
  // Over `source`; `entries` are the members ListAce gave, in archive order.
  TAceUnpacker(TAceSource source, const std::vector<TAceEntry>& entries);
  // Over the archive file at `path` (nothing unpacks when it cannot be opened).
  TAceUnpacker(const std::string& path, const std::vector<TAceEntry>& entries);
  ~TAceUnpacker();
  TAceUnpacker(const TAceUnpacker&) = delete;
  TAceUnpacker& operator=(const TAceUnpacker&) = delete;

  // Unpacks a member that CanUnpack() and whose unpacked size is below `limit`, passing the
  // data to `sink` (which may be empty). False when the data are damaged or cut short, the
  // CRC differs, the sink stops, or the member cannot be unpacked; the sink may then have
  // received part of the data.
  bool Unpack(const TAceEntry& entry, uint64_t limit, const TAceSink& sink);
  // Passes over a member that is not wanted; in a solid archive it is decoded and dropped.
  void Skip(const TAceEntry& entry, uint64_t limit);
  // Whether the archive is solid (some member says so).
  bool solid() const { return solid_; }

 private:
  bool UnpackStored(const TAceEntry& entry, const TAceSink& sink, uint32_t& crc);
  bool UnpackLz77(const TAceEntry& entry, const TAceSink& sink, uint32_t& crc);

  TAceSource source_;          // the archive bytes
  int fd_ = -1;                // the archive file when opened by path, else -1
  bool solid_ = false;         // the members continue one dictionary
  bool chain_ok_ = true;       // every member so far of a solid archive was unpacked
  TAceDictionary dictionary_;  // the LZ77 window
};

// Unpacks `entry` with `unpacker` into a new file `dest` (created with O_EXCL, without
// following links); false (and `dest` removed) when it could not be unpacked whole.
bool ExtractAceMember(TAceUnpacker& unpacker, const TAceEntry& entry, const std::string& dest,
                      uint64_t limit);

}  // namespace varnolis
