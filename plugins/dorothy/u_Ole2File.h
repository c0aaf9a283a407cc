// OLE2 compound files (the container of Word, Excel and PowerPoint 97-2003 documents): a
// little FAT file system inside one file. The reader works on bytes that the caller keeps
// alive (a mapped file or a buffer) and treats every sector number, chain and size in them as
// untrusted: chains that leave the file, run in a loop or end early give shorter streams, and
// nothing is allocated beyond what the file itself holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis::dorothy {

class TOle2File {
 public:
  // True when `bytes` begin with the compound file signature.
  static bool HasSignature(std::string_view bytes);

  // Reads the header, the sector allocation tables and the directory of `bytes`, which must
  // outlive this object. Returns false (and the object stays empty) when the bytes are no
  // compound file or its header or directory cannot be read at all.
  bool Open(std::string_view bytes);

  // True when the root storage holds a stream of this name (compared ignoring ASCII case,
  // as the format does).
  bool HasStream(std::string_view name) const;

  // The bytes of the root-level stream `name`, or nothing when there is no such stream. A
  // stream whose chain breaks off or whose size overstates its chain is cut to the bytes
  // its chain really holds.
  std::optional<std::string> ReadStream(std::string_view name) const;

 private:
  struct TEntry {
    std::string name;    // the entry name, UTF-16 reduced to its low bytes
    uint8_t type = 0;    // 1 storage, 2 stream, 5 root
    uint32_t left = 0;   // sibling with a smaller name, or none
    uint32_t right = 0;  // sibling with a greater name, or none
    uint32_t child = 0;  // root of the children's tree (storages), or none
    uint32_t start = 0;  // first sector of the stream's chain
    uint64_t size = 0;   // the stream size the entry claims
  };

  // Bytes of sector `sector` (a short view when the file ends inside it; empty when outside).
  std::string_view Sector(uint32_t sector) const;
  // Follows the chain from `start` through `table`, collecting at most `limit` sectors; stops
  // at the end mark, at an entry outside the table, or when the chain would exceed `limit`.
  static std::vector<uint32_t> Chain(const std::vector<uint32_t>& table, uint32_t start,
                                     size_t limit);
  // Concatenates the sectors of a chain in the big-sector area, at most `max_bytes` bytes.
  std::string ReadChain(uint32_t start, uint64_t max_bytes) const;
  // The entry index of the root-level stream `name`, if any.
  std::optional<uint32_t> FindRootChild(std::string_view name) const;

  std::string_view bytes_;               // the whole file
  uint32_t sector_size_ = 512;           // bytes per sector (512 or 4096)
  uint32_t sector_count_ = 0;            // sectors that start inside the file
  uint32_t mini_cutoff_ = 4096;          // streams smaller than this live in the mini stream
  std::vector<uint32_t> fat_;            // next-sector table of the big sectors
  std::vector<uint32_t> mini_fat_;       // next-sector table of the 64-byte mini sectors
  std::vector<TEntry> entries_;          // the directory, entry 0 is the root
  std::string mini_stream_;              // the root entry's stream: the mini sectors' bytes
  std::vector<uint32_t> root_children_;  // entry indexes reachable from the root's child tree
};

}  // namespace varnolis::dorothy
