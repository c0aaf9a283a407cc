// TBKStringGrid: the string grid the catalogue window's file list and the search window's
// result list share. The cells are the core's TGridData (row 0 the titles, shown as the
// header; rows 1.. the data, Windows-1250 text with one number per cell), shown through a
// table model so that a hundred thousand rows cost no widgets and are converted to Unicode
// only when painted.
//
// Columns have logical numbers; the grid keeps, for each display position, its logical
// column and its sort kind. Dragging a header moves the column's cells, numbers, width and
// table entries together (so the data stays "as shown", which is what the exports write).
// A header click (the mouse released within 5 pixels of where it was pressed) sorts by the
// column with its own sort kind, toggling the direction. Cells are drawn by a drawer the
// owning window may set; typing letters searches the names incrementally.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "grid/u_ResultGrid.h"

namespace varnolis::ui {

// The column layout of a grid: what a window saves and restores per grid mode.
struct TGridLayout {
  std::vector<int> Logical;      // logical column at each display position
  std::vector<TSortKind> Kinds;  // sort kind at each display position
  std::vector<int> Widths;       // width in pixels at each display position
  int SortColumn = 0;            // display position sorted last
  std::vector<bool> Ascending;   // per display position: the next sort without toggle is up

  // A layout of `count` columns in logical order with the given kinds and widths.
  static TGridLayout Natural(const std::vector<TSortKind>& kinds, const std::vector<int>& widths);
};

class TBKStringGrid;

// The table model over the grid's TGridData: model row r is grid row r + 1.
class TBKStringGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TBKStringGridModel(TBKStringGrid* grid);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void LayoutAboutToChange() { emit layoutAboutToBeChanged(); }
  void BeginAppend(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
  void EndAppend() { endInsertRows(); }
  void LayoutChanged() { emit layoutChanged(); }

 private:
  TBKStringGrid* grid_;  // owner of the cells
};

// Paints the header row: grey, bold black titles, the sort triangle in the sort column.
class TBKStringGridHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit TBKStringGridHeader(TBKStringGrid* grid);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TBKStringGrid* grid_;  // the grid sorted by clicks
  QPoint press_;         // where the left button went down
  int press_section_ = -1;
};

class TBKStringGrid : public QTableView {
  Q_OBJECT
 public:
  // Draws one data cell (display column, grid row >= 1) into `rect`. The painter is clipped
  // to the cell.
  using CellDrawer =
      std::function<void(QPainter& painter, const QRect& rect, int col, int row, bool selected)>;
  // The name a row is found by when typing (Windows-1250).
  using RowNamer = std::function<std::string(int row)>;

  explicit TBKStringGrid(QWidget* parent = nullptr);

  // The cells. After changing them call DataChanged() (rows added, removed or rewritten).
  TGridData& Data() { return data_; }
  const TGridData& Data() const { return data_; }
  void DataChanged();
  // Adds `count` rows at the end, filled by `fill` (given the data and the first new row);
  // the selection and the scroll position stay.
  void AppendRows(int count, const std::function<void(TGridData&, int first)>& fill);
  // Moves the data rows (1..) of `rows`, which has as many columns, to the end; the selection
  // and the scroll position stay.
  void AppendRows(TGridData&& rows);

  // Sets the columns: count, logical order and kinds, widths, titles in row 0 of the data
  // must be set by the caller. Rows beyond the titles are kept.
  void SetLayout(const TGridLayout& layout);
  // The current layout, widths as the user left them.
  TGridLayout Layout() const;

  // The display position of a logical column (0 when none matches).
  int ColumnOf(int logical) const;
  int LogicalAt(int display) const;
  TSortKind SortKindAt(int display) const;
  // Moves the column at display position `from` to `to`: cells, numbers, widths and tables.
  void MoveColumn(int from, int to);

  // Sorts the data rows by display column `col` with its sort kind. With `toggle` the
  // column's direction flag is inverted first; the flag then gives the direction.
  void SortByColumn(int col, bool toggle);
  // Sort column 0; every direction flag cleared except that of column 1.
  void ResetSortState();
  int SortColumn() const { return layout_.SortColumn; }
  bool SortAscending() const;
  // The date format date-time columns are read with.
  void SetDateFormat(const TDateFormat& format) { dates_ = format; }

  // The current grid row (>= 1), 0 when no data row is current.
  int CurrentRow() const;
  // Makes grid row `row` current and selected, scrolled into view (ignored outside 1..).
  void SelectRow(int row);

  void SetCellDrawer(CellDrawer drawer) { drawer_ = std::move(drawer); }
  void SetRowNamer(RowNamer namer) { namer_ = std::move(namer); }
  void SetRightAligned(std::vector<int> logical_columns) { right_ = std::move(logical_columns); }
  // Height of the data rows.
  void SetRowHeight(int pixels);

  // The default drawing of a data cell: background by row parity and selection, the text two
  // pixels inside (right-aligned with a 5-pixel margin when asked), clipped to the cell.
  static void DrawBackground(QPainter& painter, const QRect& rect, int row, bool selected);
  static void DrawText(QPainter& painter, const QRect& rect, const QString& text, bool right,
                       bool selected);
  // The default name of a row: the last '\'-component of its logical column 0, trimmed, or
  // the trimmed cell when that is empty.
  std::string DefaultRowName(int row) const;

  // The incremental search text, emptied 800 ms after the last typed character.
  const std::string& SearchText() const { return search_text_; }
  // Adds one typed character to the search text and moves to the first matching row unless
  // the current row matches.
  void IncrementalSearch(char c);

  // Used by the delegate.
  void PaintCell(QPainter& painter, const QRect& rect, int col, int row, bool selected) const;
  bool RightAligned(int display) const;

 signals:
  void currentRowChanged(int row);
  // Enter in the grid or a double click on a data row.
  void rowActivated(int row, Qt::KeyboardModifiers modifiers);
  // Ctrl+C in the grid.
  void copyRequested(int row);
  // Space in the grid.
  void previewRequested(int row);
  void sortedAscending();
  void sortedDescending();
  void columnMoved(int from, int to);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void SyncHeader();
  void OnSectionMoved(int logical, int old_visual, int new_visual);

  TGridData data_;             // the cells by display position; row 0 the titles
  TGridLayout layout_;         // logical numbers, kinds, sort state per display position
  TDateFormat dates_;          // date-time cells are read with it
  TBKStringGridModel* model_;  // the view's model over data_
  CellDrawer drawer_;          // the window's drawing of data cells, when set
  RowNamer namer_;             // the window's row names for typing, when set
  std::vector<int> right_;     // logical columns drawn right-aligned by default
  std::string search_text_;    // incremental search text
  QTimer search_timer_;        // empties search_text_ 800 ms after the last key
  bool syncing_ = false;       // header sections are being reset by the grid itself
};

}  // namespace varnolis::ui
