/*
 * Keeps a grid of text cells as one heap block per row, holding the cell texts and a hidden 32-bit
 * number per cell, and builds the search window's result grid on it. TGridData packs, reads,
 * resizes, reorders and sorts those blocks, and a row with no text and no numbers stays null.
 * TSearchGrid maps logical columns to display positions, moves that map, the sort kinds and the
 * cells together, and fills rows from search results. Path helpers split a backslash path into
 * name, folder and extension.
 */
#include "grid/u_ResultGrid.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "storage/u_CodePage.h"

namespace varnolis {

namespace {

// Indexed by logical column; the constructor and Fill put each title at its display position.
const char* const kTitles[kSearchColumnCount] = {"File Name", "Rate",  "File Size", "File Date",
                                                 "Type",      "Index", "Location"};
const int kInitialWidths[kSearchColumnCount] = {150, 52, 65, 115, 54, 94, 700};

// The Integer sort key: spaces are trimmed at both ends and the rest must be wholly a decimal
// number, else 0; " 42 " gives 42, while "4 2", "12kB" and "" give 0.
int64_t IntegerOf(std::string_view text) {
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

// Only ASCII a to z are upper-cased; bytes above 127 stay as they are.
int FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

// True when every byte is a space, a control character or 127, so empty text is blank too.
bool BlankCell(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 32 && u != 127) return false;
  }
  return true;
}

}  // namespace

// ---- TGridData -----------------------------------------------------------------------------

TGridData::TGridData(const TGridData& other)
    : ColumnWidths(other.ColumnWidths),
      CaseSensitive(other.CaseSensitive),
      BlanksDown(other.BlanksDown),
      cols_(other.cols_) {
  // Each row is rebuilt through MakeRow, so the copy owns its own blocks.
  rows_.reserve(other.rows_.size());
  std::vector<std::string_view> cells(static_cast<size_t>(cols_));
  std::vector<int32_t> numbers(static_cast<size_t>(cols_));
  for (int r = 0; r < other.RowCount(); ++r) {
    for (int c = 0; c < cols_; ++c) {
      cells[c] = other.Cell(c, r);
      numbers[c] = other.Number(c, r);
    }
    rows_.push_back(MakeRow(cols_, cells.data(), numbers.data()));
  }
}

TGridData& TGridData::operator=(const TGridData& other) {
  if (this != &other) *this = TGridData(other);
  return *this;
}

// Block layout: cols 32-bit end offsets of the texts, cols 32-bit numbers, then the texts back to
// back. With cells "ab" and "c" and numbers 5 and 0 the block holds ends 2, 3, numbers 5, 0 and
// "abc", 19 bytes. All texts empty and all numbers 0 give null, no block.
TGridData::Row TGridData::MakeRow(int cols, const std::string_view* cells, const int32_t* numbers) {
  size_t text = 0;
  bool empty = true;
  for (int c = 0; c < cols; ++c) {
    text += cells[c].size();
    if (!cells[c].empty() || numbers[c] != 0) empty = false;
  }
  if (empty) return nullptr;
  const size_t head = static_cast<size_t>(cols) * 8;
  Row row(new char[head + text]);
  char* at = row.get() + head;
  uint32_t end = 0;
  for (int c = 0; c < cols; ++c) {
    if (!cells[c].empty()) std::memcpy(at, cells[c].data(), cells[c].size());
    at += cells[c].size();
    end += static_cast<uint32_t>(cells[c].size());
    std::memcpy(row.get() + c * 4, &end, 4);
    std::memcpy(row.get() + (cols + c) * 4, &numbers[c], 4);
  }
  return row;
}

uint32_t TGridData::CellEnd(const Row& row, int col) {
  uint32_t end = 0;
  // Column -1 gives 0, the start of the first text, so Cell needs no special case; a null row
  // gives 0 for any column.
  if (row != nullptr && col >= 0) std::memcpy(&end, row.get() + col * 4, 4);
  return end;
}

// The row must be in range and col below the column count; the view lasts only until that row is
// replaced.
std::string_view TGridData::Cell(int col, int row) const {
  const Row& r = rows_[row];
  if (r == nullptr) return {};
  const uint32_t begin = CellEnd(r, col - 1);
  return std::string_view(r.get() + static_cast<size_t>(cols_) * 8 + begin,
                          CellEnd(r, col) - begin);
}

int32_t TGridData::Number(int col, int row) const {
  const Row& r = rows_[row];
  int32_t n = 0;
  if (r != nullptr) std::memcpy(&n, r.get() + (cols_ + col) * 4, 4);
  return n;
}

void TGridData::SetRow(int row, const std::string_view* cells, const int32_t* numbers) {
  rows_[row] = MakeRow(cols_, cells, numbers);
}

void TGridData::SetCell(int col, int row, std::string_view text) {
  // Grids have a handful of columns: the row's parts are gathered on the stack.
  constexpr int kOnStack = 16;
  std::string_view stack_cells[kOnStack];
  int32_t stack_numbers[kOnStack];
  std::vector<std::string_view> heap_cells;
  std::vector<int32_t> heap_numbers;
  std::string_view* cells = stack_cells;
  int32_t* numbers = stack_numbers;
  if (cols_ > kOnStack) {
    heap_cells.resize(static_cast<size_t>(cols_));
    heap_numbers.resize(static_cast<size_t>(cols_));
    cells = heap_cells.data();
    numbers = heap_numbers.data();
  }
  for (int c = 0; c < cols_; ++c) {
    cells[c] = c == col ? text : Cell(c, row);
    numbers[c] = Number(c, row);
  }
  // The new block is made before the old one goes: `text` may lie in it.
  rows_[row] = MakeRow(cols_, cells, numbers);
}

// A null row gets a block only for a nonzero number; an existing block is patched in place.
void TGridData::SetNumber(int col, int row, int32_t n) {
  Row& r = rows_[row];
  if (r == nullptr) {
    if (n == 0) return;
    std::vector<std::string_view> cells(static_cast<size_t>(cols_));
    std::vector<int32_t> numbers(static_cast<size_t>(cols_), 0);
    numbers[col] = n;
    r = MakeRow(cols_, cells.data(), numbers.data());
    return;
  }
  std::memcpy(r.get() + (cols_ + col) * 4, &n, 4);
}

// Negative sizes count as 0. Surplus rows go before any relayout so that only kept rows are
// rebuilt; added rows are null and added column widths start at 64.
void TGridData::SetSize(int cols, int rows) {
  cols = std::max(cols, 0);
  const size_t count = static_cast<size_t>(std::max(rows, 0));
  if (count < rows_.size()) rows_.resize(count);
  if (cols != cols_) {
    // Each row is laid out again: cells past the new count go, new ones are empty.
    std::vector<std::string_view> cells(static_cast<size_t>(cols));
    std::vector<int32_t> numbers(static_cast<size_t>(cols));
    const int keep = std::min(cols, cols_);
    for (Row& r : rows_) {
      if (r == nullptr) continue;
      for (int c = 0; c < cols; ++c) {
        const bool kept = c < keep;
        // The views point into the old block, which the assignment to r frees only after MakeRow
        // has copied them.
        uint32_t begin = kept ? CellEnd(r, c - 1) : 0;
        uint32_t end = kept ? CellEnd(r, c) : 0;
        cells[c] = std::string_view(r.get() + static_cast<size_t>(cols_) * 8 + begin, end - begin);
        numbers[c] = 0;
        if (kept) std::memcpy(&numbers[c], r.get() + (cols_ + c) * 4, 4);
      }
      r = MakeRow(cols, cells.data(), numbers.data());
    }
    cols_ = cols;
  }
  rows_.resize(count);
  ColumnWidths.resize(static_cast<size_t>(cols_), 64);
}

// Moves other's data rows to the end, leaving other with only its title row; blocks are taken
// unchanged, so both grids need the same column count.
void TGridData::AppendRows(TGridData&& other) {
  if (other.rows_.size() <= 1) return;
  rows_.reserve(rows_.size() + other.rows_.size() - 1);
  for (size_t r = 1; r < other.rows_.size(); ++r) rows_.push_back(std::move(other.rows_[r]));
  other.rows_.resize(1);
}

// The new grid has this column count and a null title row; only the title row stays here, and
// column widths are not carried over.
TGridData TGridData::TakeDataRows() {
  TGridData taken;
  taken.cols_ = cols_;
  taken.rows_.reserve(rows_.size());
  taken.rows_.push_back(nullptr);
  for (size_t r = 1; r < rows_.size(); ++r) taken.rows_.push_back(std::move(rows_[r]));
  if (rows_.size() > 1) rows_.resize(1);
  return taken;
}

// The row list becomes the title row, then for each entry r this grid's row r when r > 0, else row
// -r of more; rows not named are dropped. Order {3, -1, 1} gives title, row 3, row 1 of more, row
// 1.
void TGridData::ArrangeRows(const std::vector<int32_t>& order, TGridData&& more) {
  std::vector<Row> arranged;
  arranged.reserve(order.size() + 1);
  arranged.push_back(rows_.empty() ? nullptr : std::move(rows_[0]));
  for (int32_t r : order)
    arranged.push_back(r > 0 ? std::move(rows_[static_cast<size_t>(r)])
                             : std::move(more.rows_[static_cast<size_t>(-r)]));
  rows_ = std::move(arranged);
}

void TGridData::SortByColumn(int col, TSortKind kind, bool ascending, const TDateFormat& dates) {
  if (col < 0 || col >= cols_ || rows_.size() <= 2) return;
  size_t first = 1;
  // A ".." entry in the first data row keeps its place on top.
  if (cols_ > 0 && Cell(0, 1) == "..") first = 2;
  if (first >= rows_.size()) return;
  auto begin = rows_.begin() + static_cast<long>(first);
  // Each cell is read once into a sort key and the row numbers are sorted, not the rows: with
  // 100,000 rows reading a date or moving a row per comparison cost seconds (tree_window_bench).
  const size_t n = rows_.size() - first;
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  const int row0 = static_cast<int>(first);
  switch (kind) {
    case TSortKind::Integer: {
      std::vector<int64_t> keys(n);
      for (size_t i = 0; i < n; ++i) keys[i] = IntegerOf(Cell(col, row0 + static_cast<int>(i)));
      std::stable_sort(order.begin(), order.end(),
                       [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
      break;
    }
    case TSortKind::DateTime: {
      std::vector<TDateTime> keys(n);
      // A date the format cannot parse sorts as the default TDateTime.
      for (size_t i = 0; i < n; ++i)
        if (!dates.ParseDateTime(Cell(col, row0 + static_cast<int>(i)), keys[i]))
          keys[i] = TDateTime();
      std::stable_sort(order.begin(), order.end(),
                       [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
      break;
    }
    case TSortKind::Text:
    default: {
      // Folded copies compare byte for byte as CompareText compares the cells; with regard to
      // case the cells themselves are the keys.
      std::vector<std::string> folded;
      std::vector<std::string_view> keys(n);
      if (!CaseSensitive) folded.resize(n);
      for (size_t i = 0; i < n; ++i) {
        keys[i] = Cell(col, row0 + static_cast<int>(i));
        if (!CaseSensitive) {
          folded[i] = keys[i];
          for (char& c : folded[i]) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
          keys[i] = folded[i];
        }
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
  // Descending reverses the ascending result, so rows with equal keys also come out reversed.
  if (!ascending) {
    std::reverse(begin, rows_.end());
  } else if (BlanksDown) {
    auto blank = [this](const Row& r) {
      if (r == nullptr) return true;
      const std::string_view text(r.get() + static_cast<size_t>(cols_) * 8, CellEnd(r, cols_ - 1));
      return BlankCell(text);
    };
    auto run_end = begin;
    while (run_end != rows_.end() && blank(*run_end)) ++run_end;
    std::rotate(begin, run_end, rows_.end());
  }
}

// Each non-null row is laid out again with the column taken out at from and put in at to; cells A
// B C with from 0 and to 2 give B C A. ColumnWidths needs one width per column.
void TGridData::MoveColumn(int from, int to) {
  if (from < 0 || to < 0 || from >= cols_ || to >= cols_ || from == to) return;
  auto move = [from, to](auto& v) {
    auto item = std::move(v[from]);
    v.erase(v.begin() + from);
    v.insert(v.begin() + to, std::move(item));
  };
  std::vector<std::string_view> cells(static_cast<size_t>(cols_));
  std::vector<int32_t> numbers(static_cast<size_t>(cols_));
  for (int r = 0; r < RowCount(); ++r) {
    if (rows_[r] == nullptr) continue;
    for (int c = 0; c < cols_; ++c) {
      cells[c] = Cell(c, r);
      numbers[c] = Number(c, r);
    }
    move(cells);
    move(numbers);
    rows_[r] = MakeRow(cols_, cells.data(), numbers.data());
  }
  move(ColumnWidths);
}

// ---- TSearchGrid ---------------------------------------------------------------------------

TSearchGrid::TSearchGrid() {
  // logical_[d] is the logical column at display position d and kinds_[d] its sort kind; both
  // start as identity.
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
  // Shifts the entries between from and to by one, the same rotation Data.MoveColumn makes, so the
  // map, kinds and cells stay in step.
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

// Moves each wanted logical column to position d in turn; earlier positions are already set. A
// value ColumnOf cannot find gives 0 and fails the check on logical_.
void TSearchGrid::Arrange(const std::vector<int>& logical) {
  for (int d = 0; d < kSearchColumnCount && d < static_cast<int>(logical.size()); ++d) {
    const int from = ColumnOf(logical[d]);
    if (from != d && logical_[from] == logical[d]) MoveColumn(from, d);
  }
}

// Without content_first, file-name matches rate -2 and directory matches -1, so Fill's ascending
// sort puts file-name matches before directory matches.
int TSearchGrid::RateOf(const TResultLine& result, bool content_first) {
  if (!content_first && result.Source == kSourceFileName) return -2;
  if (!content_first && result.Source == kSourceDirectory) return -1;
  return result.Source;
}

void TSearchGrid::SetRow(int row, const TResultLine& r, bool content_first) {
  const std::string name = FileNameOf(r.Path);
  const std::string rate = std::to_string(RateOf(r, content_first));
  const std::string size = std::to_string(r.Size);
  const std::string type = ExtensionOf(r.Path);
  const std::string location = LocationOf(r.Path);
  std::string_view cells[kSearchColumnCount];
  int32_t numbers[kSearchColumnCount] = {};
  const auto put = [&](int logical, std::string_view text, int32_t number) {
    cells[ColumnOf(logical)] = text;
    numbers[ColumnOf(logical)] = number;
  };
  // Hidden numbers are stored plus one, so 0 means none: document 0 is stored as 1, and a negative
  // disk number stores 0. The size cell's number is 1 for content results.
  put(kColFileName, name, r.Document + 1);
  put(kColRate, rate, r.DiskNumber < 0 ? 0 : r.DiskNumber + 1);
  put(kColFileSize, size, r.ContentFlag == '1' ? 1 : 0);
  put(kColFileDate, r.Date, 0);
  put(kColType, type, 0);
  put(kColIndex, r.DiskName, 0);
  put(kColLocation, location, 0);
  Data.SetRow(row, cells, numbers);
}

void TSearchGrid::Fill(const std::vector<TResultLine>& results, bool content_first) {
  // Cutting to the title row first frees every old data row; the second call adds one null row per
  // result.
  Data.SetSize(kSearchColumnCount, 1);
  Data.SetSize(kSearchColumnCount, static_cast<int>(results.size()) + 1);
  for (int c = 0; c < kSearchColumnCount; ++c) {
    Data.SetCell(ColumnOf(c), 0, kTitles[c]);
    Data.SetNumber(ColumnOf(c), 0, 0);
  }
  int row = 1;
  for (const TResultLine& r : results) SetRow(row++, r, content_first);
  // The stable sort keeps the results' own order within each rate.
  if (!content_first) Data.SortByColumn(ColumnOf(kColRate), TSortKind::Integer, true);
}

int32_t TSearchGrid::DocumentOf(int row) const {
  // A row without a stored document gives -1.
  return Data.Number(ColumnOf(kColFileName), row) - 1;
}

int32_t TSearchGrid::DiskNumberOf(int row) const {
  return Data.Number(ColumnOf(kColRate), row) - 1;
}

// ---- Paths ---------------------------------------------------------------------------------

std::string FileNameOf(const std::string& path) {
  // "C:\a\b.txt" gives "b.txt"; a path without a backslash is returned whole.
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LocationOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return {};
  std::string folder = path.substr(0, slash + 1);
  // Roots keep their backslash: "C:\b.txt" gives "C:\", while "C:\a\b.txt" gives "C:\a".
  const bool root = folder == "\\" || (folder.size() == 3 && folder[1] == ':');
  if (!root) folder.pop_back();
  return folder;
}

std::string ExtensionOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\:");
  const size_t dot = path.rfind('.');
  // A dot counts only after the last '\' or ':', and it is kept: "C:\d.x\F.TXT" gives ".txt",
  // while "C:\d.x\F" gives empty text.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(ToLower1250(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace varnolis
