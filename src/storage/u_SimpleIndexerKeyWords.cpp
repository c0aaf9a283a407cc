#include "storage/u_SimpleIndexerKeyWords.h"

#include <algorithm>
#include <unordered_set>

#include "storage/u_CodePage.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

// What the loaded bytes hold before any section is read: an empty header.
constexpr std::string_view kPlaceholder =
    "\x04"
    "0\x01";
constexpr size_t kMaxOffsetDigits = 18;  // keeps parsed offsets far from overflow

// The decimal number of a table line after its byte and ";", or -1 when it is not one.
int64_t ParseOffset(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxOffsetDigits) return -1;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string FoldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(ToLower1250(static_cast<unsigned char>(c)));
  return out;
}

bool IsBlank(std::string_view word) {
  return std::all_of(word.begin(), word.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

void TSimpleIndexerKeyWords::SetFile(const std::string& path, int width) {
  path_ = path;
  held_ = TIndexBytes();
  file_.Close();
  width_ = std::clamp(width, 2, 4);
  lines_.clear();
  first_line_ = NoLines();
  ForgetBytes();
}

void TSimpleIndexerKeyWords::HoldBytes(const TIndexBytes& held) {
  held_ = held;
}

void TSimpleIndexerKeyWords::Load() {
  lines_.clear();
  first_line_ = NoLines();
  ForgetBytes();
  // A load always starts from a fresh open: the file may have been replaced since the last.
  std::string table;
  if (!OpenIndexPair(file_, path_, CompanionName(path_), held_, table)) return;
  // Lines end with CR LF; a lone CR or LF ends a line too.
  size_t at = 0;
  while (at < table.size()) {
    size_t end = at;  // a plain scan: the lines are a few bytes long
    while (end < table.size() && table[end] != '\r' && table[end] != '\n') ++end;
    const std::string_view line(table.data() + at, end - at);
    Line entry{0, !line.empty(), -1};
    if (!line.empty()) {
      entry.byte = static_cast<unsigned char>(line[0]);
      if (line.size() > 2) entry.offset = ParseOffset(line.substr(2));
      // The closing line (a space) never names a section.
      if (entry.byte != ' ' && first_line_[entry.byte] < 0)
        first_line_[entry.byte] = static_cast<int>(lines_.size());
    }
    lines_.push_back(entry);
    at = end;
    if (at < table.size() && table[at] == '\r') ++at;
    if (at < table.size() && table[at] == '\n') ++at;
  }
}

void TSimpleIndexerKeyWords::ForgetBytes() {
  bytes_.clear();
  bytes_begin_ = 0;
  bytes_end_ = -1;
  loaded_ = kPlaceholder;
  loaded_line_ = -1;
  loaded_span_ = 0;
}

void TSimpleIndexerKeyWords::ReadAllSections() {
  int64_t first = -1;
  int64_t last = -1;
  for (const Line& l : lines_) {
    if (l.offset < 0) continue;
    const int64_t from = l.offset > 2 ? l.offset - 2 : l.offset;
    if (first < 0 || from < first) first = from;
    last = std::max(last, l.offset);
  }
  if (first < 0 || last <= first) return;
  bytes_end_ = -1;  // stays unset when the read fails
  // The block reader starts two bytes before any offset above 2.
  bytes_ = file_.ReadBlock(first > 0 ? first + 2 : 0, last - first);
  bytes_begin_ = first;
  bytes_end_ = last;
}

bool TSimpleIndexerKeyWords::UseSections(int line, int span, bool read_all) {
  if (line < 0 || static_cast<size_t>(line) + static_cast<size_t>(span) >= lines_.size()) {
    // No such section: nothing to search.
    loaded_ = {};
    loaded_line_ = -1;
    loaded_span_ = 0;
    return false;
  }
  if (line == loaded_line_ && span == loaded_span_) return true;
  const int64_t begin = lines_[static_cast<size_t>(line)].offset;
  const int64_t end = lines_[static_cast<size_t>(line + span)].offset;
  auto loaded = [&] {
    loaded_line_ = line;
    loaded_span_ = span;
    return true;
  };
  loaded_line_ = -1;  // stays unset when a read fails, so a later lookup reads again
  loaded_ = {};
  // Offsets that are missing or go backwards describe no words.
  if (begin < 0 || end < begin) return loaded();
  // The bytes end where the next section begins, so that the first words of that section
  // are neither found twice nor taken for words of this one.
  const int64_t first = begin > 2 ? begin - 2 : begin;
  auto held = [&] { return first >= bytes_begin_ && end <= bytes_end_; };
  if (read_all && !held()) ReadAllSections();
  if (held()) {
    // A part of an earlier read; that read ended at the file's end like this one would.
    const auto from = static_cast<uint64_t>(first - bytes_begin_);
    if (from < bytes_.size())
      loaded_ = std::string_view(bytes_).substr(from, static_cast<uint64_t>(end - first));
    return loaded();
  }
  bytes_end_ = -1;  // stays unset when the read fails
  bytes_ = file_.ReadBlock(begin, end - first);
  bytes_begin_ = first;
  bytes_end_ = end;
  loaded_ = bytes_;
  return loaded();
}

bool TSimpleIndexerKeyWords::UseSectionsOf(unsigned char first, bool case_sensitive) {
  if (case_sensitive) return UseSections(FirstLine(first), 1);
  // The capital's section follows its small letter's; both are read in one go.
  return UseSections(FirstLine(ToLower1250(first)), 2);
}

int32_t TSimpleIndexerKeyWords::FindWord(int64_t& position, std::string_view word,
                                         bool case_sensitive, bool prefix) {
  if (word.empty() || IsBlank(word)) return -1;
  UseSectionsOf(static_cast<unsigned char>(word[0]), case_sensitive);
  std::string pattern{kRecordEnd, kRecordStart};
  pattern += word;
  if (!prefix) pattern.push_back(kFieldMark);
  // A negative start makes FindText fold ASCII case.
  int64_t start = !case_sensitive && position > 0 ? -position : position;
  for (;;) {
    const size_t found = FindText(loaded_, pattern, start);
    position = static_cast<int64_t>(found);
    if (found == 0) return -1;
    // 0-based index of the word's 0x03: right after the word, or after the rest of a longer
    // index word.
    const size_t after_word = found + 1 + word.size();
    const size_t field = prefix ? loaded_.find(kFieldMark, after_word) : after_word;
    if (field != std::string::npos) return BinToInt(loaded_, field + 2, width_);
    // The loaded bytes end inside this record: no number to give.
    start = start < 0 ? -static_cast<int64_t>(found + 1) : static_cast<int64_t>(found + 1);
  }
}

int32_t TSimpleIndexerKeyWords::FindContaining(int64_t& position, std::string_view text,
                                               int& section_byte, bool case_sensitive) {
  if (text.empty() || section_byte < 0 || section_byte > 255) return -1;
  int64_t start = position < 0 ? -position : position;
  if (start == 0) start = 1;
  for (int c = section_byte; c <= 255; ++c, start = 1) {
    const auto byte = static_cast<unsigned char>(c);
    int line = FirstLine(byte);
    int span = 1;
    if (!case_sensitive) {
      // Each section is searched once: a small letter goes with its capital, whose byte
      // comes first in this upward scan, and the two sections are read together.
      if (ToUpper1250(byte) != byte) continue;
      const unsigned char small = ToLower1250(byte);
      const int small_line = FirstLine(small);
      if (small != byte && small_line >= 0 && static_cast<size_t>(small_line) + 1 < lines_.size() &&
          lines_[static_cast<size_t>(small_line) + 1].byte == byte) {
        line = small_line;
        span = 2;
      }
    }
    // The scan visits nearly every section: all of them come in one read.
    if (!UseSections(line, span, true)) continue;
    for (;;) {
      const size_t found = FindText(loaded_, text, case_sensitive ? start : -start);
      if (found == 0) break;
      const size_t field = loaded_.find(kFieldMark, found - 1 + text.size());
      if (field == std::string::npos) break;  // a match in the bytes after the last record
      position = static_cast<int64_t>(found);
      section_byte = c;
      return BinToInt(loaded_, field + 2, width_);
    }
  }
  position = 1;
  return -1;
}

void TSimpleIndexerKeyWords::ListWords(std::string_view prefix, int maximum,
                                       std::vector<std::string>& list) {
  if (prefix.empty() || maximum <= 0) return;
  UseSectionsOf(static_cast<unsigned char>(prefix[0]), false);
  std::unordered_set<std::string> held;
  for (const std::string& word : list) held.insert(FoldCase(word));
  std::string pattern{kRecordEnd, kRecordStart};
  pattern += prefix;
  int64_t start = 1;
  for (int matches = 0; matches < maximum; ++matches) {
    const size_t found = FindText(loaded_, pattern, -start);
    if (found == 0) break;
    const size_t word_at = found + 1;  // 0-based index of the word after 0x01 0x04
    const size_t field = loaded_.find(kFieldMark, word_at);
    if (field == std::string::npos) break;  // the loaded bytes end inside this record
    std::string word(loaded_.substr(word_at, field - word_at));
    if (held.insert(FoldCase(word)).second) list.push_back(std::move(word));
    start = static_cast<int64_t>(found) + 1;
  }
}

}  // namespace varnolis
