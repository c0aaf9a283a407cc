// The gzip format (RFC 1952): the header's name and comment fields, the size the trailer
// states, and decompression of a whole file through zlib with a hard limit on the bytes written.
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

// Longest name and comment kept from a header; longer ones are cut.
inline constexpr size_t kGzipFieldLimit = 64 * 1024;
// Longest header read: an extra field of any length (up to 65,535 bytes) and a name and a
// comment far beyond the kept lengths. A longer header is taken as damaged.
inline constexpr size_t kGzipHeaderLimit = 1024 * 1024;

// Parses the header at the start of `bytes` (the first bytes of the file) with zlib's header
// parser. False when the bytes do not begin with a gzip header, the header is damaged (its
// check value, when it has one, does not match) or does not end within them.
bool ParseGzipHeader(std::string_view bytes, TGzipHeader& header);

// Reads the header of the file at `path`, as far as it goes (up to kGzipHeaderLimit).
bool ReadGzipHeader(const std::string& path, TGzipHeader& header);

// The size of the data of the gzip file at `path` as its trailer states it (ISIZE, the last
// 4 bytes; of the last member when members are concatenated), its deflate data starting at
// `data_offset`. ISIZE holds the size modulo 4 GiB: when it is a size the deflate data cannot
// give (a cut or padded file, 4 GiB and more of little-compressed data) or the file has no
// room for a trailer, returns false.
bool GzipStoredSize(const std::string& path, size_t data_offset, uint64_t& size);

// How a decompression ended.
enum class TGunzipResult { kOk, kDamaged, kTooLarge, kStopped, kWriteFailed };

// Decompresses the gzip file `source` (every member of a concatenated file) into the new
// file `dest` (created with O_EXCL, links not followed). Output reaching `limit` bytes ends
// it with kTooLarge. `stop` is asked between blocks and ends it with kStopped. On any result
// but kOk, `dest` is removed.
TGunzipResult GunzipFile(const std::string& source, const std::string& dest, uint64_t limit,
                         const std::function<bool()>& stop = {});

}  // namespace varnolis
