// A bounds-checked reader of ACE archives (versions 1.0 and 2.0): lists the members from the
// block headers (name, sizes, DOS date-time, attributes, method) and extracts members that
// are stored without compression. Every length and offset comes from the file and is checked
// against the file's size before use; a damaged archive ends the listing with what was read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

  bool IsFolder() const { return (Attributes & 0x10) != 0; }
  bool IsEncrypted() const { return (Flags & 0x4000) != 0; }
  // Split over volumes: the data here are not the whole member.
  bool IsSplit() const { return (Flags & 0x3000) != 0; }
  // The data can be copied out as they are.
  bool IsStored() const { return Method == 0 && !IsEncrypted() && !IsSplit(); }
};

// Random access to the archive bytes: reads `size` bytes at `offset` into `out`; false when
// they are not all there.
using TAceSource = std::function<bool(uint64_t offset, void* out, size_t size)>;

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

// Copies a stored member of the archive at `archive_path` to a new file `dest` (which must
// not exist; it is created with O_EXCL and without following links). At most `limit` bytes
// are written: a member whose data reach the limit is refused and `dest` removed. False when
// the member is not stored, the data are cut short or the file cannot be written.
bool ExtractAceStored(const std::string& archive_path, const TAceEntry& entry,
                      const std::string& dest, uint64_t limit);

}  // namespace varnolis
