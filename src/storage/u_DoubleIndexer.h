// Readers of the postings file IDX_PLX.IDX and its block table IDX_PLX.IDY.
//
// The data file holds a header (0x04, word count in decimal, 0x01), one record per word
// number w (0x04, w, 0x03, 0x02, stored list, '0', 0x01) and a terminator (0x04, count, 0x03,
// 0x02). The companion holds 8-byte entries (word number, record offset) for every hundredth
// word and a closing entry (count, file length). A stored list is either the plain list of
// 4-byte little-endian postings or, for long lists, an LH5 container of their byte planes.
//
// Both readers treat every number in the two files as untrusted: damaged files give empty
// lists (or a CompressError from a damaged container), never reads outside the data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/u_IndexCodec.h"

namespace varnolis {

// The byte-plane transform of a plain list of n postings: all first bytes, then all second
// bytes, then all third, then all source bytes. Bytes past the last whole posting are dropped.
std::string SplitBytePlanes(std::string_view plain);
// The inverse transform; bytes past the last whole posting are dropped.
std::string JoinBytePlanes(std::string_view planes);
// The plain postings of a stored list: expanded and joined when it is an LH5 container,
// unchanged otherwise. Throws CompressError on a damaged container.
std::string DecodeStoredList(std::string_view stored);

// Looks up the posting lists of single words: SetFile, Load, then GetPostings any number
// of times. Reads one block (about 100 records) through the shared block reader per lookup
// and keeps it for lookups in the same block.
class TDoubleIndexer {
 public:
  // Names the data file; `width` is the byte width of word numbers in records (4 in every
  // catalogue; other values than 2..4 are taken as 4). Forgets any loaded table and block.
  void SetFile(const std::string& path, int width);
  // After SetFile: Load takes the data file and its companion from `held` (bytes that
  // outlive this reader's use) instead of the files at the path.
  void HoldBytes(const TIndexBytes& held);
  // Reads the block table from the companion. A missing data file or companion leaves it
  // empty, so that every lookup answers "". Throws FileError when either file is damaged
  // (not a regular file) or cannot be read.
  void Load();
  // The plain postings of word `word`, "" when the word is not in the file or its record is
  // damaged. Throws FileError when the data file cannot be read, CompressError when its
  // container is damaged.
  std::string GetPostings(int32_t word);

 private:
  std::string path_;                                  // IDX_PLX.IDX
  TIndexFile file_;                                   // IDX_PLX.IDX held open from Load on
  TIndexBytes held_;                                  // the files\' bytes, when HoldBytes gave them
  int width_ = 4;                                     // byte width of word numbers in records
  std::vector<std::pair<uint32_t, uint32_t>> table_;  // (first word number, offset) per block
  std::string block_;                                 // the block last read
  int64_t block_index_ = -1;                          // its table index, -1 when none
};

// Reads the stored lists of a whole postings file in word order over a memory map of the
// file: the reader side of the writer's merge, whose cost must stay linear in the file size.
// One pass collects the positions of every record pattern (01 04 <word> 03 02); each list
// then runs, as for TDoubleIndexer, from its word's pattern to the next word's, so intact
// files give the same lists, and a damaged record costs only its own list and its
// predecessor's. The companion is not needed.
class TDoubleIndexerStream {
 public:
  TDoubleIndexerStream() = default;
  ~TDoubleIndexerStream();
  TDoubleIndexerStream(const TDoubleIndexerStream&) = delete;
  TDoubleIndexerStream& operator=(const TDoubleIndexerStream&) = delete;

  // Maps the data file. Returns false (and reads nothing) when it does not exist; throws
  // FileError when it is not a regular file or cannot be mapped.
  bool Open(const std::string& path, int width);
  // Unmaps the file; views returned by NextStored become invalid.
  void Close();
  // The stored form (plain list or container) of word `word`'s list; "" when the record is
  // absent or damaged. REQUIRES: words are asked in increasing order. The view stays valid
  // until Close.
  std::string_view NextStored(int32_t word);

 private:
  // Offset of the first record pattern of `word` at or after `from`, or UINT64_MAX.
  uint64_t Find(uint32_t word, uint64_t from) const;

  const char* data_ = nullptr;  // the mapped file, nullptr when empty or not open
  uint64_t size_ = 0;           // bytes mapped
  int width_ = 4;               // byte width of word numbers in records
  // Every record pattern in the file as word << 32 | offset of its 0x01, sorted.
  std::vector<uint64_t> patterns_;
  uint64_t cursor_ = 0;  // where the next word's record may start (after the last one used)
};

}  // namespace varnolis
