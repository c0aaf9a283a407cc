#include "grid/u_ResultGrid.h"

#include <algorithm>
#include <charconv>

#include "storage/u_CodePage.h"

namespace varnolis {

namespace {

const char* const kTitles[kSearchColumnCount] = {"File Name", "Rate",  "File Size", "File Date",
                                                 "Type",      "Index", "Location"};
const int kInitialWidths[kSearchColumnCount] = {150, 52, 65, 115, 54, 94, 700};

int64_t IntegerOf(const std::string& text) {
  size_t b = 0;
  while (b < text.size() && text[b] == ' ') ++b;
  int64_t v = 0;
  const char* first = text.data() + b;
  const char* last = text.data() + text.size();
  while (last > first && last[-1] == ' ') --last;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last) return 0;
  return v;
}

int FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

bool BlankCell(const std::string& text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 32 && u != 127) return false;
  }
  return true;
}

}  // namespace

// ---- TGridData -----------------------------------------------------------------------------

void TGridData::SetSize(int cols, int rows) {
  cols_ = std::max(cols, 0);
  rows_.resize(static_cast<size_t>(std::max(rows, 0)));
  for (Row& r : rows_) {
    r.cells.resize(static_cast<size_t>(cols_));
    r.numbers.resize(static_cast<size_t>(cols_), 0);
  }
  ColumnWidths.resize(static_cast<size_t>(cols_), 64);
}

void TGridData::SortByColumn(int col, TSortKind kind, bool ascending, const TDateFormat& dates) {
  if (col < 0 || col >= cols_ || rows_.size() <= 2) return;
  size_t first = 1;
  if (!rows_[1].cells.empty() && rows_[1].cells[0] == "..") first = 2;
  if (first >= rows_.size()) return;
  auto begin = rows_.begin() + static_cast<long>(first);
  // Each cell is read once into a sort key and the row numbers are sorted, not the rows: with
  // 100,000 rows reading a date or moving a row per comparison cost seconds (tree_window_bench).
  const size_t n = rows_.size() - first;
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  switch (kind) {
    case TSortKind::Integer: {
      std::vector<int64_t> keys(n);
      for (size_t i = 0; i < n; ++i) keys[i] = IntegerOf(rows_[first + i].cells[col]);
      std::stable_sort(order.begin(), order.end(),
                       [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
      break;
    }
    case TSortKind::DateTime: {
      std::vector<TDateTime> keys(n);
      for (size_t i = 0; i < n; ++i)
        if (!dates.ParseDateTime(rows_[first + i].cells[col], keys[i])) keys[i] = TDateTime();
      std::stable_sort(order.begin(), order.end(),
                       [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
      break;
    }
    case TSortKind::Text:
    default: {
      // Folded copies compare byte for byte as CompareText compares the cells.
      std::vector<std::string> keys(n);
      for (size_t i = 0; i < n; ++i) {
        keys[i] = rows_[first + i].cells[col];
        if (!CaseSensitive)
          for (char& c : keys[i]) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
      }
      std::stable_sort(order.begin(), order.end(),
                       [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
      break;
    }
  }
  {
    std::vector<Row> sorted;
    sorted.reserve(n);
    for (uint32_t i : order) sorted.push_back(std::move(rows_[first + i]));
    std::move(sorted.begin(), sorted.end(), begin);
  }
  if (!ascending) {
    std::reverse(begin, rows_.end());
  } else if (BlanksDown) {
    auto blank = [](const Row& r) {
      return std::all_of(r.cells.begin(), r.cells.end(), BlankCell);
    };
    auto run_end = begin;
    while (run_end != rows_.end() && blank(*run_end)) ++run_end;
    std::rotate(begin, run_end, rows_.end());
  }
}

void TGridData::MoveColumn(int from, int to) {
  if (from < 0 || to < 0 || from >= cols_ || to >= cols_ || from == to) return;
  auto move = [from, to](auto& v) {
    auto item = std::move(v[from]);
    v.erase(v.begin() + from);
    v.insert(v.begin() + to, std::move(item));
  };
  for (Row& r : rows_) {
    move(r.cells);
    move(r.numbers);
  }
  move(ColumnWidths);
}

// ---- TSearchGrid ---------------------------------------------------------------------------

TSearchGrid::TSearchGrid() {
  for (int i = 0; i < 8; ++i) logical_[i] = i;
  const TSortKind kinds[8] = {TSortKind::Text,     TSortKind::Integer, TSortKind::Integer,
                              TSortKind::DateTime, TSortKind::Text,    TSortKind::Text,
                              TSortKind::Text,     TSortKind::Text};
  std::copy(std::begin(kinds), std::end(kinds), kinds_);
  Data.SetSize(kSearchColumnCount, 1);
  Data.ColumnWidths.assign(std::begin(kInitialWidths), std::end(kInitialWidths));
  for (int c = 0; c < kSearchColumnCount; ++c) Data.SetCell(ColumnOf(c), 0, kTitles[c]);
}

int TSearchGrid::ColumnOf(int logical) const {
  for (int d = 0; d < kSearchColumnCount; ++d) {
    if (logical_[d] == logical) return d;
  }
  return 0;
}

void TSearchGrid::MoveColumn(int from, int to) {
  if (from < 0 || to < 0 || from >= kSearchColumnCount || to >= kSearchColumnCount || from == to)
    return;
  auto move = [from, to](auto* v) {
    auto item = v[from];
    if (from < to) {
      for (int i = from; i < to; ++i) v[i] = v[i + 1];
    } else {
      for (int i = from; i > to; --i) v[i] = v[i - 1];
    }
    v[to] = item;
  };
  move(logical_);
  move(kinds_);
  Data.MoveColumn(from, to);
}

void TSearchGrid::Fill(const std::vector<TResultLine>& results, bool content_first) {
  Data.SetSize(kSearchColumnCount, 1);
  Data.SetSize(kSearchColumnCount, static_cast<int>(results.size()) + 1);
  for (int c = 0; c < kSearchColumnCount; ++c) {
    Data.SetCell(ColumnOf(c), 0, kTitles[c]);
    Data.SetNumber(ColumnOf(c), 0, 0);
  }
  int row = 1;
  for (const TResultLine& r : results) {
    std::string rate = std::to_string(r.Source);
    if (!content_first && r.Source == kSourceFileName) rate = "-2";
    if (!content_first && r.Source == kSourceDirectory) rate = "-1";
    Data.SetCell(ColumnOf(kColFileName), row, FileNameOf(r.Path));
    Data.SetNumber(ColumnOf(kColFileName), row, r.Document + 1);
    Data.SetCell(ColumnOf(kColRate), row, rate);
    Data.SetNumber(ColumnOf(kColRate), row, r.DiskNumber < 0 ? 0 : r.DiskNumber + 1);
    Data.SetCell(ColumnOf(kColFileSize), row, std::to_string(r.Size));
    Data.SetNumber(ColumnOf(kColFileSize), row, r.ContentFlag == '1' ? 1 : 0);
    Data.SetCell(ColumnOf(kColFileDate), row, r.Date);
    Data.SetCell(ColumnOf(kColType), row, ExtensionOf(r.Path));
    Data.SetCell(ColumnOf(kColIndex), row, r.DiskName);
    Data.SetCell(ColumnOf(kColLocation), row, LocationOf(r.Path));
    ++row;
  }
  if (!content_first) Data.SortByColumn(1, TSortKind::Integer, true);
}

int32_t TSearchGrid::DocumentOf(int row) const {
  return Data.Number(ColumnOf(kColFileName), row) - 1;
}

int32_t TSearchGrid::DiskNumberOf(int row) const {
  return Data.Number(ColumnOf(kColRate), row) - 1;
}

// ---- Paths ---------------------------------------------------------------------------------

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LocationOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return {};
  std::string folder = path.substr(0, slash + 1);
  const bool root = folder == "\\" || (folder.size() == 3 && folder[1] == ':');
  if (!root) folder.pop_back();
  return folder;
}

std::string ExtensionOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\:");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(ToLower1250(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace varnolis
