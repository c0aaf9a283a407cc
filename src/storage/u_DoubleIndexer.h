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
  // Reads the block table from the companion. A missing data file or companion leaves it
  // empty, so that every lookup answers "".
  void Load();
  // The plain postings of word `word`, "" when the word is not in the file or its record is
  // damaged. Throws FileError when the data file cannot be read, CompressError when its
  // container is damaged.
  std::string GetPostings(int32_t word);

 private:
  std::string path_;                                  // IDX_PLX.IDX
  int width_ = 4;                                     // byte width of word numbers in records
  std::vector<std::pair<uint32_t, uint32_t>> table_;  // (first word number, offset) per block
  std::string block_;                                 // the block last read
  int64_t block_index_ = -1;                          // its table index, -1 when none
};

// Reads the stored lists of a whole postings file in word order in one sequential pass
// over a memory map of the file: the reader side of the writer's merge, whose cost must stay
// linear in the file size. Gives the same lists as TDoubleIndexer on intact files.
class TDoubleIndexerStream {
 public:
  TDoubleIndexerStream() = default;
  ~TDoubleIndexerStream();
  TDoubleIndexerStream(const TDoubleIndexerStream&) = delete;
  TDoubleIndexerStream& operator=(const TDoubleIndexerStream&) = delete;

  // Maps the data file and reads its companion. Returns false (and reads nothing) when the
  // data file does not exist; throws FileError when it exists but cannot be mapped.
  bool Open(const std::string& path, int width);
  // Unmaps the file; views returned by NextStored become invalid.
  void Close();
  // The stored form (plain list or container) of word `word`'s list; "" when the record is
  // absent or damaged. REQUIRES: words are asked in strictly increasing order. The view stays
  // valid until Close.
  std::string_view NextStored(int32_t word);

 private:
  // Whether the record pattern 01 04 <word> 03 02 starts at byte `at` of the data.
  bool PatternAt(uint64_t at, uint32_t word) const;
  // The end (exclusive) of the region a search for the record after byte `at` may cover.
  uint64_t SearchLimit(uint64_t at) const;

  const char* data_ = nullptr;  // the mapped file, nullptr when empty or not open
  uint64_t size_ = 0;           // bytes mapped
  int width_ = 4;               // byte width of word numbers in records
  // Companion entries whose record pattern was found at their offset, with strictly rising
  // word numbers and offsets: points where reading resumes after a damaged record.
  std::vector<std::pair<uint32_t, uint64_t>> sync_;
  size_t sync_next_ = 0;     // first entry of sync_ not yet passed
  bool have_start_ = false;  // start_ holds the record pattern of word start_word_
  uint64_t start_ = 0;       // offset of the 0x01 that begins that record's pattern
  uint32_t start_word_ = 0;  // the word whose record begins at start_
};

}  // namespace varnolis
