// The result grid as data: what the search window's grid (and the catalogue window's file
// list) shows, without any window, so that exports and the command line can use it.
//
// TGridData is a table of text cells, each with one number kept beside it, addressed by
// display position and row (row 0 holds the titles); each row is kept as one block of bytes.
// TSearchGrid adds the search results' column model: seven logical columns whose display positions
// may be moved, filled from the engine's result list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "grid/u_ResultLine.h"

namespace varnolis {

// How a column's cells compare when the grid is sorted by it.
enum class TSortKind { Text = 1, Integer = 2, DateTime = 3 };

class TGridData {
 public:
  TGridData() = default;
  TGridData(TGridData&&) noexcept = default;
  TGridData& operator=(TGridData&&) noexcept = default;
  TGridData(const TGridData& other);
  TGridData& operator=(const TGridData& other);

  // Resizes to `cols` by `rows`; new cells are empty with number 0.
  void SetSize(int cols, int rows);
  int ColCount() const { return cols_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // REQUIRES: 0 <= col < ColCount(), 0 <= row < RowCount(). The text stays valid until that
  // row is changed or moved.
  std::string_view Cell(int col, int row) const;
  void SetCell(int col, int row, std::string_view text);
  int32_t Number(int col, int row) const;
  void SetNumber(int col, int row, int32_t n);
  // Sets a whole row at once: ColCount() cells and numbers, by display position.
  void SetRow(int row, const std::string_view* cells, const int32_t* numbers);
  // Moves the data rows (1..) of `other`, which has as many columns, to the end of this grid.
  void AppendRows(TGridData&& other);
  // Moves the data rows (1..) out into a grid of their own; the titles stay.
  TGridData TakeDataRows();
  // Makes the data rows those `order` names, in its order: order[i] > 0 is this grid's row
  // order[i], order[i] < 0 is row -order[i] of `more` (which has as many columns). Each row is
  // named at most once; rows not named are dropped.
  void ArrangeRows(const std::vector<int32_t>& order, TGridData&& more);
  void ArrangeRows(const std::vector<int32_t>& order) { ArrangeRows(order, TGridData()); }

  // Width in pixels of each display column.
  std::vector<int> ColumnWidths;
  // Text sorting compares with regard to letter case.
  bool CaseSensitive = false;
  // After an ascending sort, rows whose cells are all blank move to the bottom.
  bool BlanksDown = true;

  // Sorts rows 1.. (2.. when row 1 starts with "..") by display column `col`; rows move whole
  // with their numbers. Dates are read with `dates`; unreadable integers and dates count 0.
  void SortByColumn(int col, TSortKind kind, bool ascending,
                    const TDateFormat& dates = TDateFormat());
  // Moves display column `from` to position `to` in every row, as a list move.
  void MoveColumn(int from, int to);

 private:
  // One row is one block, so that a hundred thousand rows of seven cells cost one allocation
  // each: the end offset of each cell's text (uint32), the number of each cell (int32), then
  // the texts one after another. A row of empty cells with numbers 0 has no block.
  using Row = std::unique_ptr<char[]>;
  static Row MakeRow(int cols, const std::string_view* cells, const int32_t* numbers);
  // Where cell `col` of the row ends in its texts (0 for col -1 or no block).
  static uint32_t CellEnd(const Row& row, int col);
  int cols_ = 0;           // columns per row
  std::vector<Row> rows_;  // row 0 holds the titles
};

// Logical columns of the search grid.
enum TSearchColumn {
  kColFileName = 0,
  kColRate = 1,
  kColFileSize = 2,
  kColFileDate = 3,
  kColType = 4,
  kColIndex = 5,
  kColLocation = 6,
  kSearchColumnCount = 7
};

class TSearchGrid {
 public:
  TSearchGrid();

  // The display position of a logical column (0 when none matches).
  int ColumnOf(int logical) const;
  // The logical column shown at a display position.
  int LogicalAt(int display) const { return logical_[display]; }
  // Sort kind of a display position.
  TSortKind SortKindAt(int display) const { return kinds_[display]; }
  // Moves the column at display position `from` to `to` (cells, tables and widths).
  void MoveColumn(int from, int to);

  // Arranges the columns as `logical` names them (the logical column at each display
  // position), moving them as MoveColumn does.
  void Arrange(const std::vector<int>& logical);

  // Fills the grid from the results, in their order: titles in row 0, one row per result.
  // With `content_first` off ("File Name, Directory, Content"), the rates 100 and 101 read
  // -2 and -1 and the rows are sorted by the rate, numerically ascending (stable).
  // Numbers: document number + 1 with the file name, disk number + 1 with the rate, the
  // content flag with the size.
  void Fill(const std::vector<TResultLine>& results, bool content_first);
  // Sets data row `row` (which exists) from one result as Fill does.
  void SetRow(int row, const TResultLine& result, bool content_first);
  // The rate a result shows (and is ordered by when `content_first` is off).
  static int RateOf(const TResultLine& result, bool content_first);
  // The document number (0-based) and disk number (-1 when not in the disk list) of a row.
  int32_t DocumentOf(int row) const;
  int32_t DiskNumberOf(int row) const;

  TGridData Data;  // the cells, by display position

 private:
  int logical_[8];      // logical column of each display position
  TSortKind kinds_[8];  // sort kind of each display position
};

// The path split as the grid shows it: the name after the last '\', the folder before it
// without its trailing '\' except for a root ("D:\" and "\" stay), and the extension (dot
// included, lower-cased; empty when none).
std::string FileNameOf(const std::string& path);
std::string LocationOf(const std::string& path);
std::string ExtensionOf(const std::string& path);

}  // namespace varnolis
