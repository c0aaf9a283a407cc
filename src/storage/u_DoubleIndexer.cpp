/*
 * Reads posting lists from the postings file pair in two ways. TDoubleIndexer loads the
 * companion's block table and picks the block that holds a word. It reads that block through
 * TIndexFile and cuts the list out between the word's record pattern and the next word's, keeping
 * the block for repeated lookups. TDoubleIndexerStream maps the whole data file, indexes every
 * record pattern once in Open, then hands out lists in word order behind a cursor. GetPostings
 * passes lists through DecodeStoredList, while NextStored returns them still encoded.
 */
#include "storage/u_DoubleIndexer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "storage/u_CompressFunct.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

int NormalWidth(int width) {
  return width >= 2 && width <= 4 ? width : 4;
}

// 01 04 <word in `width` bytes> 03 02: how every record is found, by the end of the record
// (or header) before it followed by its own start.
std::string RecordPattern(uint32_t word, int width) {
  std::string pattern;
  pattern.reserve(static_cast<size_t>(width) + 4);
  pattern.push_back(kRecordEnd);
  pattern.push_back(kRecordStart);
  AppendBin(pattern, word, width);
  pattern.push_back(kFieldMark);
  pattern.push_back(kDataMark);
  return pattern;
}

uint32_t ReadU32(const char* p) {
  return static_cast<uint32_t>(BinToInt(p, 4));
}

}  // namespace

std::string SplitBytePlanes(std::string_view plain) {
  const size_t n = plain.size() / 4;
  // Worked example: the 8 bytes ABCDEFGH (two postings) give AEBFCGDH; a ninth byte would be
  // dropped, since n = 9 / 4 = 2.
  std::string out(4 * n, '\0');
  const char* in = plain.data();
  for (size_t j = 0; j < 4; ++j) {
    char* plane = out.data() + j * n;
    for (size_t i = 0; i < n; ++i) plane[i] = in[4 * i + j];
  }
  return out;
}

std::string JoinBytePlanes(std::string_view planes) {
  const size_t n = planes.size() / 4;
  std::string out(4 * n, '\0');
  char* dst = out.data();
  for (size_t j = 0; j < 4; ++j) {
    const char* plane = planes.data() + j * n;
    for (size_t i = 0; i < n; ++i) dst[4 * i + j] = plane[i];
  }
  return out;
}

std::string DecodeStoredList(std::string_view stored) {
  // Anything that is not an LH5 container is taken as a plain list and returned as a copy.
  if (!IsLh5Container(stored)) return std::string(stored);
  return JoinBytePlanes(ExpandString(stored));
}

// ---------------------------------------------------------------------------------------
// TDoubleIndexer

void TDoubleIndexer::SetFile(const std::string& path, int width) {
  path_ = path;
  // held_ is cleared here, so a HoldBytes call made before SetFile is lost.
  held_ = TIndexBytes();
  file_.Close();
  width_ = NormalWidth(width);
  table_.clear();
  block_.clear();
  block_index_ = -1;
}

void TDoubleIndexer::HoldBytes(const TIndexBytes& held) {
  held_ = held;
}

void TDoubleIndexer::Load() {
  table_.clear();
  block_.clear();
  block_index_ = -1;
  std::string companion;  // no data file: no postings
  if (path_.empty() || !OpenIndexPair(file_, path_, CompanionName(path_), held_, companion)) return;
  // A trailing partial entry of fewer than 8 bytes is ignored.
  const size_t entries = companion.size() / 8;
  table_.reserve(entries);
  for (size_t k = 0; k < entries; ++k) {
    const char* p = companion.data() + 8 * k;
    table_.emplace_back(ReadU32(p), ReadU32(p + 4));
  }
}

std::string TDoubleIndexer::GetPostings(int32_t word) {
  if (word < 0 || table_.size() < 2) return {};
  const int64_t w = word;
  // Blocks are 100 words long, so the block of w is found one or two entries after here.
  size_t k = w >= 200 ? static_cast<size_t>(w / 100 - 1) : 0;
  // For word 457 the scan starts at k = 3 and stops at k = 4, the entry covering words 400 to 499
  // when the table holds one entry per hundred words. The loop still scans forward, so an
  // irregular table only costs time.
  for (; k + 1 < table_.size(); ++k)
    if (table_[k].first <= w && w < table_[k + 1].first) break;
  // A word at or past the closing entry's number, or one that no entry covers, has no block.
  if (k + 1 >= table_.size()) return {};

  if (static_cast<int64_t>(k) != block_index_) {
    const int64_t begin = table_[k].second;
    // The ten extra bytes reach past the next block's offset into the head of its first record,
    // whose pattern closes the last list of this block.
    const int64_t count = static_cast<int64_t>(table_[k + 1].second) - begin + 10;
    block_ = file_.ReadBlock(begin, count);
    block_index_ = static_cast<int64_t>(k);
  }

  const uint32_t key = static_cast<uint32_t>(word);
  // FindBytes counts from 1 and returns 0 for no match. The next word's pattern is searched from p
  // + 6, so it cannot match the word's own pattern at p.
  const size_t p = FindBytes(block_, RecordPattern(key, width_), 1);
  if (p == 0) return {};
  const size_t q = FindBytes(block_, RecordPattern(key + 1, width_), p + 6);
  if (q == 0) return {};
  // 1-based: the list runs from p + width + 4 to q - 2, and q - 1 holds the '0' marker.
  const size_t begin = p + static_cast<size_t>(width_) + 4;
  // q < begin + 1 would give a negative length; when q = begin + 1 the list is empty and only the
  // '0' lies between.
  if (q < begin + 1 || block_[q - 2] != '0') return {};
  return DecodeStoredList(std::string_view(block_).substr(begin - 1, q - 1 - begin));
}

// ---------------------------------------------------------------------------------------
// TDoubleIndexerStream

TDoubleIndexerStream::~TDoubleIndexerStream() {
  Close();
}

void TDoubleIndexerStream::Close() {
  // Resetting every field lets Open be called again on the same object.
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  patterns_.clear();
  cursor_ = 0;
}

bool TDoubleIndexerStream::Open(const std::string& path, int width) {
  Close();
  width_ = NormalWidth(width);
  int64_t file_size = -1;
  const int fd = OpenIndexFileForReading(path, file_size);
  if (fd < 0) return false;
  if (file_size > 0) {
    // The map is private and read-only; an empty file is never mapped and leaves data_ null.
    void* map = ::mmap(nullptr, static_cast<size_t>(file_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      const int error = errno;
      ::close(fd);
      throw FileError("Cannot map file \"" + path + "\": " + std::strerror(error));
    }
    ::madvise(map, static_cast<size_t>(file_size), MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(map);
    size_ = static_cast<uint64_t>(file_size);
  }
  ::close(fd);

  // Offsets in the format are 32-bit: nothing past 4 GiB belongs to a record.
  const uint64_t end = std::min<uint64_t>(size_, 0xFFFFFFFFu);
  const uint64_t length = static_cast<uint64_t>(width_) + 4;
  // The scan resumes one byte after each hit, so a pattern overlapping the previous hit's bytes is
  // still found. Hits whose 03 02 markers are not at width + 2 and width + 3 are passed over.
  for (uint64_t at = 0; at + length <= end;) {
    const void* hit = ::memmem(data_ + at, end - at, "\x01\x04", 2);
    if (hit == nullptr) break;
    at = static_cast<uint64_t>(static_cast<const char*>(hit) - data_);
    if (at + length > end) break;
    const char* p = data_ + at;
    if (p[width_ + 2] == kFieldMark && p[width_ + 3] == kDataMark) {
      const auto word = static_cast<uint32_t>(BinToInt(p + 2, width_));
      // The word sits in the high half, so sorting groups each word's patterns in file order.
      patterns_.push_back(uint64_t{word} << 32 | at);
    }
    ++at;
  }
  // Records come in word order, so only stray patterns inside lists need sorting.
  if (!std::is_sorted(patterns_.begin(), patterns_.end()))
    std::sort(patterns_.begin(), patterns_.end());
  return true;
}

uint64_t TDoubleIndexerStream::Find(uint32_t word, uint64_t from) const {
  // An offset above 32 bits cannot be packed into a key, and no pattern lies there because the
  // scan stopped at 4 GiB.
  if (from > 0xFFFFFFFFu) return UINT64_MAX;
  const uint64_t key = uint64_t{word} << 32 | from;
  // lower_bound finds the word's first pattern at or after `from`; if it belongs to another word,
  // this word has none left.
  auto it = std::lower_bound(patterns_.begin(), patterns_.end(), key);
  if (it == patterns_.end() || (*it >> 32) != word) return UINT64_MAX;
  return *it & 0xFFFFFFFFu;
}

std::string_view TDoubleIndexerStream::NextStored(int32_t word) {
  if (word < 0 || data_ == nullptr) return {};
  const auto key = static_cast<uint32_t>(word);
  // Word numbers past 2^(8 * width) cannot be told apart in the records.
  if (width_ < 4 && key + 1 >= (uint64_t{1} << (8 * width_))) return {};
  const uint64_t p = Find(key, cursor_);
  if (p == UINT64_MAX) return {};
  // As in GetPostings: the next word's pattern, searched from p + 5 (0-based).
  const uint64_t q = Find(key + 1, p + 5);
  // Without a following pattern the cursor moves just past p, so the next word's search does not
  // start at this record again.
  if (q == UINT64_MAX) {
    cursor_ = p + 1;
    return {};
  }
  // The next word's record starts at q, so its search begins there.
  cursor_ = q;
  // Offsets here count from 0: p holds 0x01, the word fills p + 2 to p + width + 1, and the list
  // starts right after the 03 02 markers.
  const uint64_t begin = p + static_cast<uint64_t>(width_) + 4;
  if (q < begin + 1 || data_[q - 1] != '0') return {};
  return std::string_view(data_ + begin, q - 1 - begin);
}

}  // namespace varnolis
