// A bounds-checked reader of the block headers of RAR archives (RAR 4 and RAR 5): lists the
// file entries with the raw attribute value that libarchive does not report, so that the
// RAR handler can keep only the entries whose attributes it catalogues. Nothing is unpacked.
// Every size comes from the file and is checked before use: a header that runs past the end,
// is smaller than its fixed part or does not move the position forward ends the listing with
// the entries read before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/handlers/u_BinaryFile.h"

namespace varnolis {

// One file entry as its header describes it.
struct TRarEntry {
  std::string Name;            // path inside the archive: UTF-8 when NameIsUtf8, else stored bytes
  bool NameIsUtf8 = false;     // RAR 5 names and RAR 4 names with a Unicode part
  uint32_t Attributes = 0;     // DOS-style attributes (Unix modes mapped, see ListRar)
  uint32_t RawAttributes = 0;  // the attribute field as stored
  uint32_t HostOs = 0;         // host OS field as stored (RAR 4: 3 Unix; RAR 5: 1 Unix)
  uint64_t PackedSize = 0;     // bytes of data following the header
  uint64_t UnpackedSize = 0;   // size once extracted
  bool Encrypted = false;      // the data need a password
  bool IsFolder = false;       // a folder entry
  bool IsRar5 = false;         // read from a RAR 5 archive
};

// Random access to the archive bytes.
using TRarSource = TByteSource;

// The attribute values of the entries a RAR listing keeps (hexadecimal 20, 21, 820, 821,
// 823, 825, 827: archive, with read-only, compressed, hidden or system bits).
bool IsListedRarAttribute(uint32_t attributes);

// Lists the file entries (RAR 4 file headers, RAR 5 file headers; service headers are not
// entries) of an archive of `file_size` bytes, in archive order. The signature may follow a
// self-extractor's program within the first MiB. Entries from a Unix host get DOS-style
// attributes. Returns false when there is no signature or a header is damaged; `entries`
// then holds what was read before. At most `max_entries` entries are listed.
bool ListRar(const TRarSource& source, uint64_t file_size, std::vector<TRarEntry>& entries,
             size_t max_entries = 1000000);

// The same over a file on disk.
bool ListRarFile(const std::string& path, std::vector<TRarEntry>& entries);

}  // namespace varnolis
