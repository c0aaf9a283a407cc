#include "storage/u_SimpleIndexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>

#include "storage/u_DocumentRecord.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

constexpr size_t kEntrySize = 8;
// A block is read from its first record up to 8 bytes into the next block, so that every
// record of it is preceded by 0x01 0x04 and followed by its 0x01.
constexpr int64_t kBlockOverlap = 10;
constexpr int kDescriptionBlocks = 3;         // blocks searched for a description member
constexpr int32_t kDocumentsPerBlock = 100;   // distance between those blocks
constexpr int64_t kSkipAfterMismatch = 10;    // search restart after a rejected member
constexpr int64_t kMaxReadAhead = 64;         // most blocks taken by one read
constexpr int64_t kMaxSpanBytes = 64 * 1024;  // most bytes taken by one read of several blocks

// The document number bits a record of `width` bytes can hold.
uint32_t NumberMask(int width) {
  return width >= 4 ? 0xFFFFFFFFu : (uint32_t{1} << (8 * width)) - 1;
}

// The file name of a catalogue path ("D:\DIR\X.ZIP" gives "X.ZIP").
std::string_view ExtractFileName(std::string_view path) {
  const size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The name with its extension (from the last '.') replaced by `ext`, or `ext` appended.
std::string ChangeFileExt(std::string_view name, std::string_view ext) {
  const size_t dot = name.rfind('.');
  std::string out(dot == std::string_view::npos ? name : name.substr(0, dot));
  out += ext;
  return out;
}

}  // namespace

void TSimpleIndexer::SetFile(const std::string& path, int width) {
  path_ = path;
  held_ = TIndexBytes();
  file_.Close();
  width_ = std::clamp(width, 2, 4);
  table_.clear();
  table_sorted_ = true;
  ForgetBlocks();
}

void TSimpleIndexer::HoldBytes(const TIndexBytes& held) {
  held_ = held;
}

void TSimpleIndexer::Load() {
  table_.clear();
  table_sorted_ = true;
  ForgetBlocks();
  // A load always starts from a fresh open: the file may have been replaced since the last.
  std::string bytes;
  if (!OpenIndexPair(file_, path_, CompanionName(path_), held_, bytes)) return;
  const size_t count = bytes.size() / kEntrySize;  // a trailing partial entry is ignored
  table_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const char* p = bytes.data() + i * kEntrySize;
    table_.push_back({BinToInt(p, 4), static_cast<uint32_t>(BinToInt(p + 4, 4))});
    if (i > 0 && table_[i].doc < table_[i - 1].doc) table_sorted_ = false;
  }
}

bool TSimpleIndexer::LoadBlockOf(int32_t doc) {
  // The block is the first pair of consecutive entries k, k+1 with doc(k) <= doc < doc(k+1).
  int64_t k = -1;
  if (table_sorted_) {
    auto after = std::upper_bound(table_.begin(), table_.end(), doc,
                                  [](int32_t d, const Entry& e) { return d < e.doc; });
    if (after != table_.begin() && after != table_.end()) k = (after - table_.begin()) - 1;
  } else {
    for (size_t i = 0; i + 1 < table_.size(); ++i) {
      if (table_[i].doc <= doc && doc < table_[i + 1].doc) {
        k = static_cast<int64_t>(i);
        break;
      }
    }
  }
  if (k < 0) return false;
  UseBlock(static_cast<size_t>(k));
  return true;
}

void TSimpleIndexer::ForgetBlocks() {
  span_.clear();
  span_first_ = -1;
  span_last_ = -1;
  span_begin_ = 0;
  read_ahead_ = 1;
  block_ = {};
  ends_.clear();
  ends_ordered_ = true;
  scanned_ = 0;
  block_index_ = -1;
}

void TSimpleIndexer::UseBlock(size_t k) {
  const auto index = static_cast<int64_t>(k);
  if (index == block_index_) return;
  block_index_ = -1;  // stays unset when the read fails, so a later lookup reads again
  block_ = {};
  ends_.clear();
  ends_ordered_ = true;
  scanned_ = 0;
  const int64_t begin = table_[k].offset;
  const int64_t end = table_[k + 1].offset;
  if (end < begin) {  // an entry pair going backwards describes no records
    block_index_ = index;
    return;
  }
  // Every block is read from two bytes before its first record (from the offset itself when
  // that is 2 or less, as the block reader does) up to 8 bytes into the next block.
  const int64_t start = begin > 2 ? begin - 2 : begin;
  if (index < span_first_ || index > span_last_) {
    // Lookups moving forward through the file take more blocks with each read; a jump back or
    // far ahead starts again with one.
    const bool forward = span_last_ >= 0 && index > span_last_ && index <= span_last_ + read_ahead_;
    read_ahead_ = forward ? std::min(read_ahead_ * 2, kMaxReadAhead) : 1;
    size_t last = k;
    // Blocks join the read while their offsets go forward (so each is a part of it) and the
    // read stays small.
    if (begin > 2) {
      while (last + 2 < table_.size() && static_cast<int64_t>(last + 1 - k) < read_ahead_) {
        const int64_t next_end = table_[last + 2].offset;
        if (next_end < table_[last + 1].offset || next_end - begin > kMaxSpanBytes) break;
        ++last;
      }
    }
    span_first_ = -1;  // stays unset if the read fails
    span_ = file_.ReadBlock(begin, table_[last + 1].offset - begin + kBlockOverlap);
    span_first_ = index;
    span_last_ = static_cast<int64_t>(last);
    span_begin_ = start;
  }
  // The read ends at the file's end, so a block's bytes may be cut short or absent.
  const auto from = static_cast<uint64_t>(start - span_begin_);
  if (from < span_.size()) {
    const auto length = static_cast<uint64_t>(end - begin + kBlockOverlap);
    block_ = std::string_view(span_).substr(from, length);
  }
  block_index_ = index;
}

size_t TSimpleIndexer::FindRecordEnd(int32_t doc) {
  // The first 0x03, number, 0x01 of the block that names `doc` (in the record's width).
  const uint32_t number = static_cast<uint32_t>(doc) & NumberMask(width_);
  // Among the record ends found so far (in block order): by binary search while their
  // numbers never went down, the first equal one is the first in the block.
  if (ends_ordered_) {
    auto it = std::lower_bound(
        ends_.begin(), ends_.end(), number,
        [](const std::pair<uint32_t, uint32_t>& e, uint32_t n) { return e.first < n; });
    if (it != ends_.end() && it->first == number) return static_cast<size_t>(it->second) + 1;
  } else {
    for (const auto& [found, at] : ends_)
      if (found == number) return static_cast<size_t>(at) + 1;
  }
  // Otherwise scan on through the block, keeping every end passed for later lookups.
  const auto width = static_cast<size_t>(width_);
  const uint32_t mask = NumberMask(width_);
  const char* data = block_.data();
  const size_t size = block_.size();
  while (scanned_ + width + 1 < size) {
    const void* hit = std::memchr(data + scanned_, kFieldMark, size - width - 1 - scanned_);
    if (hit == nullptr) break;
    const auto at = static_cast<size_t>(static_cast<const char*>(hit) - data);
    scanned_ = at + 1;
    if (data[at + width + 1] != kRecordEnd) continue;
    const uint32_t found = static_cast<uint32_t>(BinToInt(data + at + 1, width_)) & mask;
    if (!ends_.empty() && found < ends_.back().first) ends_ordered_ = false;
    ends_.emplace_back(found, static_cast<uint32_t>(at));
    if (found == number) return at + 1;
  }
  scanned_ = size;
  return 0;
}

std::string TSimpleIndexer::GetRecord(int32_t doc) {
  if (doc < 0 || !LoadBlockOf(doc)) return {};
  const size_t mark = FindRecordEnd(doc);
  if (mark == 0) return {};
  const size_t field = mark - 1;  // 0-based index of the 0x03
  const void* start = ::memrchr(block_.data(), kRecordStart, field);
  if (start == nullptr) return {};
  const size_t text = static_cast<const char*>(start) - block_.data() + 1;
  return std::string(block_.substr(text, field - text));
}

int32_t TSimpleIndexer::FindDescriptionFile(int32_t doc) {
  try {
    if (doc < 0 || !LoadBlockOf(doc)) return -1;
    const size_t mark = FindRecordEnd(doc);
    if (mark == 0) return -1;
    const void* start = ::memrchr(block_.data(), kRecordStart, mark - 1);
    if (start == nullptr) return -1;
    const size_t text = static_cast<const char*>(start) - block_.data() + 1;
    const std::string record(block_.substr(text, mark - 1 - text));
    const std::string prefix(ArchivePathOf(record));  // the archive's path
    const std::string member_start = prefix + "*";

    const std::array<std::string, 8> candidates = {
        "readme.txt", ChangeFileExt(ExtractFileName(prefix), ".txt"),
        "readme",     "file_id.diz",
        ".diz",       ".nfo",
        ".txt",       "index"};
    const std::string pattern = std::string{kRecordEnd, kRecordStart} + prefix;

    bool first = true;
    for (const std::string& candidate : candidates) {
      // The first candidate is searched after the archive's own record, the others from the
      // start of its block.
      int64_t from = first ? static_cast<int64_t>(mark) + 1 : 1;
      first = false;
      if (!LoadBlockOf(doc)) return -1;
      for (int b = 0; b < kDescriptionBlocks; ++b) {
        if (b > 0) {
          const int64_t next = static_cast<int64_t>(doc) + int64_t{b} * kDocumentsPerBlock;
          const int64_t previous = block_index_;
          if (next > std::numeric_limits<int32_t>::max()) break;
          // No further block (or the same one again) holds nothing new to search.
          if (!LoadBlockOf(static_cast<int32_t>(next)) || block_index_ == previous) break;
          from = 1;
        }
        bool occurred = false;
        for (;;) {
          const size_t at = FindText(block_, pattern, -from);  // 1-based, at the 0x01
          if (at == 0) break;
          occurred = true;
          const size_t member = at + 1;  // 0-based index of the member's text
          const size_t field = block_.find(kFieldMark, member);
          if (field == std::string::npos) break;  // the block ends inside this record
          const std::string_view text_of(block_.data() + member, field - member);
          // A member of this archive: its path starts with the archive's path and "*" (a
          // longer archive name that merely starts the same way does not count).
          if (text_of.starts_with(member_start) && text_of.back() == '1' &&
              FindText(text_of, candidate, -1) != 0 &&
              std::count(text_of.begin(), text_of.end(), '*') >= 2)
            return BinToInt(block_, field + 2, width_);
          from = static_cast<int64_t>(at) + kSkipAfterMismatch;
        }
        if (!occurred) break;
      }
    }
    return -1;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace varnolis
