// The result grid as data: what the search window's grid (and the catalogue window's file
// list) shows, without any window, so that exports and the command line can use it.
//
// TGridData is a table of text cells, each with one number kept beside it, addressed by
// display position and row (row 0 holds the titles). TSearchGrid adds the search results'
// column model: seven logical columns whose display positions may be moved, filled from the
// engine's result list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/u_ResultLine.h"

namespace varnolis {

// How a column's cells compare when the grid is sorted by it.
enum class TSortKind { Text = 1, Integer = 2, DateTime = 3 };

class TGridData {
 public:
  // Resizes to `cols` by `rows`; new cells are empty with number 0.
  void SetSize(int cols, int rows);
  int ColCount() const { return cols_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // REQUIRES: 0 <= col < ColCount(), 0 <= row < RowCount().
  const std::string& Cell(int col, int row) const { return rows_[row].cells[col]; }
  void SetCell(int col, int row, std::string text) { rows_[row].cells[col] = std::move(text); }
  int32_t Number(int col, int row) const { return rows_[row].numbers[col]; }
  void SetNumber(int col, int row, int32_t n) { rows_[row].numbers[col] = n; }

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
  struct Row {
    std::vector<std::string> cells;  // by display position
    std::vector<int32_t> numbers;    // the number kept with each cell
  };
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

  // Fills the grid from the results, in their order: titles in row 0, one row per result.
  // With `content_first` off ("File Name, Directory, Content"), the rates 100 and 101 read
  // -2 and -1 and the rows are sorted by the second display column, numerically ascending.
  // Numbers: document number + 1 with the file name, disk number + 1 with the rate, the
  // content flag with the size.
  void Fill(const std::vector<TResultLine>& results, bool content_first);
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
