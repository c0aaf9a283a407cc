// The compression component behind the index strings: the 21-byte "SPIS" container, the
// table of method names and the LH5 coder (the -lh5- bit stream of LHA archives: LZ77 over
// an 8 KiB dictionary, static Huffman codes per block).
//
// Container header, all numbers little-endian:
//   0  5  "SPIS" 0x1A          12 1  archive type (0: single data block)
//   5  3  method name          13 4  checksum: sum of the uncompressed bytes modulo 2^32
//   8  4  uncompressed size    17 4  lock (0)
// The coded data follow the header up to the end of the container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis {

// Method numbers: positions of the names in the method table.
enum class TCompressMethod { kNon = 0, kRle = 1, kLzh = 2, kCus = 3, kLh5 = 4 };

// The fields of a container header as stored.
struct TCompressHeader {
  std::string method_name;     // the three name bytes, e.g. "LH5"
  uint32_t uncompressed_size;  // length of the uncompressed data
  uint8_t archive_type;        // 0 for a single data block
  uint32_t checksum;           // sum of the uncompressed bytes modulo 2^32
  int32_t lock;                // 0; a positive value marks locked data
};

class TCompress {
 public:
  static constexpr size_t kHeaderSize = 21;
  // "SPIS" followed by 0x1A.
  static constexpr std::string_view kSignature{"SPIS\x1a", 5};
  // Containers declaring more than this many uncompressed bytes are refused, and longer data
  // are stored unchanged. The index files stay far below (a posting list holds at most
  // 2^24 postings of 4 bytes, a content block 100 texts).
  static constexpr size_t kMaxExpandedSize = size_t{256} << 20;

  TCompress();
  TCompress(const TCompress&) = delete;
  TCompress& operator=(const TCompress&) = delete;

  // Header plus LH5-coded data, or the data unchanged when they are shorter than the header,
  // when the coded form would not be shorter than the data, or when the data are longer than
  // kMaxExpandedSize. The result is never longer than `data`.
  std::string CompressString(std::string_view data);

  // The uncompressed bytes of a container. Data of kHeaderSize bytes or less, or without the
  // signature, are returned unchanged.
  // Throws CompressError with the container's messages on a damaged, locked or unsupported
  // container and on a checksum mismatch.
  std::string ExpandString(std::string_view data);

  // Appends the -lh5- coding of `data` to `out` and returns true, or leaves `out` as it was
  // and returns false when the coding would take more than `budget` bytes.
  bool Lh5Encode(std::string_view data, size_t budget, std::string& out);

  // Appends exactly `size` bytes decoded from the -lh5- stream `coded` to `out`.
  // Throws CompressError: "Bad decode table in archive!" on code tables that cannot be
  // built, and on a stream that ends too early or a size beyond MaxExpandedSize(coded).
  void Lh5Decode(std::string_view coded, size_t size, std::string& out);

  // Number of the method named `name` (exact comparison), or -1.
  static int MethodNumber(std::string_view name);
  // Reads the header at the start of `data`. REQUIRES: data.size() >= kHeaderSize.
  static TCompressHeader ReadHeader(std::string_view data);
  // Sum of the bytes modulo 2^32.
  static uint32_t Checksum(std::string_view data);
  // The largest uncompressed size accepted for `coded_size` coded bytes: a generous bound on
  // what -lh5- streams of real data reach, so that a damaged size field cannot make the
  // decoder allocate or produce without limit.
  static size_t MaxExpandedSize(size_t coded_size);

 private:
  // Codes data[0..size) into out (room for budget + 8 bytes): greedy hash-chain matching,
  // blocks of up to 16384 codes. Sets `written` and returns true, or false when over budget.
  bool EncodeBlocks(const uint8_t* data, size_t size, uint8_t* out, size_t budget, size_t& written);

  std::vector<uint32_t> head_;       // hash of 3 bytes -> last position + 1 (0: none)
  std::vector<uint32_t> prev_;       // position & 8191 -> earlier position + 1, same hash
  std::vector<uint16_t> codes_;      // literal/length symbols of the block being gathered
  std::vector<uint16_t> positions_;  // distance - 1 of each match of that block
};

}  // namespace varnolis
