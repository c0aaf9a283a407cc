// The container of a WinHelp 3.x/4.0 .hlp file: the 16-byte file header, the internal file
// system (a B+ tree directory of named internal files) and the LZ77 expansion the help
// compilers use for topic blocks and phrase tables. Every number read from the file is
// untrusted: a damaged file yields fewer internal files, never a read outside the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnolis::whelp {

// Little-endian reader over a byte range with a sticky failure flag: a read past the end
// returns zero and marks the reader failed, so parsers check ok() once after a group of reads.
class TByteReader {
 public:
  explicit TByteReader(std::string_view bytes, size_t pos = 0) : bytes_(bytes), pos_(pos) {}

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int16_t S16() { return static_cast<int16_t>(U16()); }
  // WinHelp's variable-length numbers: one byte (or two) for shorts, two bytes (or four) for
  // longs; the low bit of the first unit tells whether the longer form follows.
  uint32_t CompressedUShort();
  int32_t CompressedShort();
  uint32_t CompressedULong();
  int32_t CompressedLong();
  // A zero-terminated string; without a terminator the rest of the range, and the reader fails.
  std::string_view StringZ();
  // Moves forward n bytes; fails (and moves to the end) when fewer remain.
  void Skip(size_t n);

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }

 private:
  std::string_view bytes_;  // the range being read
  size_t pos_;              // next byte to read
  bool ok_ = true;          // false once a read ran past the end
};

// Expands WinHelp LZ77 data (a flag byte for each group of eight items; a clear bit is a
// literal byte, a set bit a 16-bit back reference: 12 bits distance - 1, 4 bits length - 3).
// Stops after max_out bytes, at the end of the input, or at a reference before the start of
// the output (damaged data: what was expanded so far is returned).
std::string ExpandLz77(std::string_view in, size_t max_out);

// The file header and the internal directory of one help file held in memory.
class THelpFile {
 public:
  // Reads the header and walks the directory's leaf pages. False when the bytes are no help
  // file (wrong magic, directory outside the file). A damaged directory gives the entries
  // found before the damage. The bytes must outlive this object.
  bool Open(std::string_view bytes);

  // The used bytes of the internal file `name` (after its 9-byte header), cut at the end of
  // the help file; nullopt when the directory has no such name or its header lies outside.
  std::optional<std::string_view> InternalFile(std::string_view name) const;

  // Name -> offset of every directory entry found.
  const std::map<std::string, uint32_t, std::less<>>& directory() const { return directory_; }
  // The whole help file.
  std::string_view bytes() const { return bytes_; }

 private:
  void ReadDirectory(std::string_view tree);

  std::string_view bytes_;                                  // the help file
  std::map<std::string, uint32_t, std::less<>> directory_;  // internal file name -> offset
};

}  // namespace varnolis::whelp
