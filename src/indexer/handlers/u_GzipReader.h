// The gzip format (RFC 1952): the header's name and comment fields, and decompression of a
// whole file through zlib with a hard limit on the bytes written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnolis {

// What the header of a gzip member says.
struct TGzipHeader {
  std::string Name;       // original file name (FNAME), bytes as stored; empty when absent
  std::string Comment;    // FCOMMENT, bytes as stored; empty when absent
  uint32_t MTime = 0;     // modification time in Unix seconds, 0 when unknown
  size_t DataOffset = 0;  // where the deflate stream begins
};

// Parses the header at the start of `bytes` (the first bytes of the file). False when the
// bytes do not begin with 1F 8B 08 or the header does not end within them.
bool ParseGzipHeader(std::string_view bytes, TGzipHeader& header);

// Reads the header of the file at `path` (looking at no more than its first 64 KiB).
bool ReadGzipHeader(const std::string& path, TGzipHeader& header);

// How a decompression ended.
enum class TGunzipResult { kOk, kDamaged, kTooLarge, kStopped, kWriteFailed };

// Decompresses the gzip file `source` (every member of a concatenated file) into the new
// file `dest` (created with O_EXCL, links not followed). Output reaching `limit` bytes ends
// it with kTooLarge. `stop` is asked between blocks and ends it with kStopped. On any result
// but kOk, `dest` is removed.
TGunzipResult GunzipFile(const std::string& source, const std::string& dest, uint64_t limit,
                         const std::function<bool()>& stop = {});

}  // namespace varnolis
