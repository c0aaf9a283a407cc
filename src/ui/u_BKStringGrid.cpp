/*
 * A QTableView over a TGridData whose row 0 holds the column captions and rows 1 and up hold the
 * data, so model row r shows grid row r + 1. The model exposes cells as text converted from the
 * code page. The header paints captions with its own sort triangle and turns short clicks into
 * sorts. A delegate sends every cell to PaintCell, where an optional drawer replaces the text. The
 * grid keeps a TGridLayout indexed by display position; moves and sorts reorder data_ itself, then
 * SyncHeader puts the sections back so section number equals display position.
 */
#include "ui/u_BKStringGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "storage/u_CodePage.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

namespace {

// Colours of the grid, as red, green, blue.
const QColor kHeaderBackground(170, 170, 170);
// Used for even grid rows; odd rows, starting with the first data row 1, are white.
const QColor kEvenRow(238, 250, 250);
const QColor kSelectedRow(0, 102, 255);
// Drawn under the last row when it is a white (odd) row.
const QColor kLastRowLine(238, 238, 238);

// Past this distance between press and release a header gesture is a drag, not a click.
constexpr int kClickSlack = 5;
// The incremental search text lives this long after the last key.
constexpr int kSearchTextMs = 800;

// Draws the data cells through the grid, which knows the window's drawer.
class TBKStringGridDelegate : public QStyledItemDelegate {
 public:
  explicit TBKStringGridDelegate(TBKStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setClipRect(option.rect);
    // index.row() + 1 turns the model row into a grid row. Saving, clipping and restoring keep a
    // drawer's pen, font and painting inside this cell.
    grid_->PaintCell(*painter, option.rect, index.column(), index.row() + 1,
                     (option.state & QStyle::State_Selected) != 0);
    painter->restore();
  }

 private:
  TBKStringGrid* grid_;
};

}  // namespace

// ---- TGridLayout ---------------------------------------------------------------------------

TGridLayout TGridLayout::Natural(const std::vector<TSortKind>& kinds,
                                 const std::vector<int>& widths) {
  TGridLayout layout;
  const size_t n = kinds.size();
  for (size_t i = 0; i < n; ++i) layout.Logical.push_back(static_cast<int>(i));
  layout.Kinds = kinds;
  layout.Widths = widths;
  // Widths are padded with 64 or cut to the number of kinds, and every column starts with
  // Ascending off.
  layout.Widths.resize(n, 64);
  layout.Ascending.assign(n, false);
  return layout;
}

// ---- TBKStringGridModel --------------------------------------------------------------------

TBKStringGridModel::TBKStringGridModel(TBKStringGrid* grid)
    : QAbstractTableModel(grid), grid_(grid) {}

int TBKStringGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The caption row is not a model row; max keeps an empty TGridData (0 rows) at 0 rather than -1.
  return std::max(grid_->Data().RowCount() - 1, 0);
}

int TBKStringGridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return grid_->Data().ColCount();
}

QVariant TBKStringGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const int row = index.row() + 1;
  if (row >= grid_->Data().RowCount() || index.column() >= grid_->Data().ColCount()) return {};
  return FromCodePage(grid_->Data().Cell(index.column(), row));
}

QVariant TBKStringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (grid_->Data().RowCount() == 0 || section >= grid_->Data().ColCount()) return {};
  // Captions come from grid row 0; with no rows at all there are none.
  return FromCodePage(grid_->Data().Cell(section, 0));
}

// ---- TBKStringGridHeader -------------------------------------------------------------------

TBKStringGridHeader::TBKStringGridHeader(TBKStringGrid* grid)
    : QHeaderView(Qt::Horizontal, grid), grid_(grid) {
  setSectionsMovable(true);
  setSectionsClickable(true);
  setHighlightSections(false);
  // The built-in indicator stays off because paintSection draws its own triangle.
  setSortIndicatorShown(false);
}

void TBKStringGridHeader::paintSection(QPainter* painter, const QRect& rect,
                                       int logicalIndex) const {
  painter->save();
  painter->fillRect(rect, kHeaderBackground);
  painter->setPen(QColor(128, 128, 128));
  painter->drawLine(rect.topRight(), rect.bottomRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());
  QFont bold = font();
  bold.setBold(true);
  painter->setFont(bold);
  painter->setPen(Qt::black);
  QRect text_rect = rect.adjusted(2, 0, -2, 0);
  // SortColumn is a display position compared with a section number; SyncHeader keeps the two
  // equal.
  if (logicalIndex == grid_->SortColumn()) {
    // A triangle 8 pixels wide and high, 2 from the left and 4 from the top.
    const int x = rect.left() + 2, y = rect.top() + 4;
    QPainterPath triangle;
    if (grid_->SortAscending()) {
      triangle.moveTo(x + 4, y);
      triangle.lineTo(x + 8, y + 8);
      triangle.lineTo(x, y + 8);
    } else {
      triangle.moveTo(x, y);
      triangle.lineTo(x + 8, y);
      triangle.lineTo(x + 4, y + 8);
    }
    triangle.closeSubpath();
    painter->fillPath(triangle, Qt::black);
    // The caption starts 12 pixels further right: the 8-pixel triangle plus its gaps.
    text_rect.setLeft(text_rect.left() + 12);
  }
  const QString title = model()->headerData(logicalIndex, Qt::Horizontal).toString();
  // A caption is centred only when it fits whole; otherwise it is left-aligned so its start stays
  // visible and the clip cuts the end.
  const bool fits = painter->fontMetrics().horizontalAdvance(title) <= text_rect.width();
  painter->setClipRect(rect);
  painter->drawText(text_rect, (fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, title);
  painter->restore();
}

void TBKStringGridHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    press_ = event->position().toPoint();
    // logicalIndexAt gives -1 for a press outside every section, which makes the release do
    // nothing.
    press_section_ = logicalIndexAt(press_);
  }
  QHeaderView::mousePressEvent(event);
}

void TBKStringGridHeader::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler runs first so the header finishes its own move or resize handling before any
  // sort.
  QHeaderView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || press_section_ < 0) return;
  const QPoint delta = event->position().toPoint() - press_;
  const int section = press_section_;
  // Cleared before sorting so one press gives at most one sort.
  press_section_ = -1;
  if (std::hypot(delta.x(), delta.y()) > kClickSlack) return;
  // toggle is true, so each click flips that column's direction.
  grid_->SortByColumn(section, true);
}

// ---- TBKStringGrid -------------------------------------------------------------------------

TBKStringGrid::TBKStringGrid(QWidget* parent) : QTableView(parent) {
  setObjectName("BKSG");
  model_ = new TBKStringGridModel(this);
  auto* header = new TBKStringGridHeader(this);
  setHorizontalHeader(header);
  setModel(model_);
  setItemDelegate(new TBKStringGridDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  SetRowHeight(20);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  // Zero columns and one row: only a caption row, so the model shows no rows until SetLayout sizes
  // the columns.
  data_.SetSize(0, 1);
  search_timer_.setSingleShot(true);
  search_timer_.setInterval(kSearchTextMs);
  // The timer restarts with every typed key; when it fires, the typed prefix is forgotten and the
  // next key starts a new one.
  connect(&search_timer_, &QTimer::timeout, this, [this] { search_text_.clear(); });
  connect(header, &QHeaderView::sectionMoved, this, &TBKStringGrid::OnSectionMoved);
  connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    // syncing_ drops the resizes SyncHeader makes itself; a user resize is stored both in the
    // layout and in data_.ColumnWidths.
    if (!syncing_ && section < static_cast<int>(layout_.Widths.size())) {
      layout_.Widths[section] = size;
      if (section < static_cast<int>(data_.ColumnWidths.size())) data_.ColumnWidths[section] = size;
    }
  });
}

void TBKStringGrid::SetRowHeight(int pixels) {
  // A minimum of 1 lets heights below the style's default minimum take effect.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(pixels);
}

void TBKStringGrid::DataChanged() {
  model_->Reset();
  SyncHeader();
}

void TBKStringGrid::AppendRows(int count, const std::function<void(TGridData&, int first)>& fill) {
  if (count <= 0) return;
  // max makes the first new row 1 when data_ has not even a caption row. Example: RowCount 4
  // (caption plus 3) and count 2 announce model rows 3 to 4, fill grid rows 4 to 5 and size data_
  // to 6 rows.
  const int first = std::max(data_.RowCount(), 1);
  // Model row r shows grid row r + 1.
  model_->BeginAppend(first - 1, first + count - 2);
  data_.SetSize(data_.ColCount(), first + count);
  // The rows are filled between BeginAppend and EndAppend, so views see one insert of already
  // filled rows.
  fill(data_, first);
  model_->EndAppend();
}

void TBKStringGrid::AppendRows(TGridData&& rows) {
  // The appended grid brings its own row 0, hence the minus one.
  const int count = rows.RowCount() - 1;
  if (count <= 0) return;
  const int first = std::max(data_.RowCount(), 1);
  model_->BeginAppend(first - 1, first + count - 2);
  // An empty data_ first gets its caption row, so the appended data start at grid row 1 as
  // announced.
  if (data_.RowCount() == 0) data_.SetSize(data_.ColCount(), 1);
  data_.AppendRows(std::move(rows));
  model_->EndAppend();
}

void TBKStringGrid::SetLayout(const TGridLayout& layout) {
  layout_ = layout;
  const int cols = static_cast<int>(layout_.Logical.size());
  // Kinds, widths and directions are forced to the length of Logical; an out-of-range sort column
  // falls back to 0 and data_ keeps at least its caption row.
  layout_.Kinds.resize(cols, TSortKind::Text);
  layout_.Widths.resize(cols, 64);
  layout_.Ascending.resize(cols, false);
  if (layout_.SortColumn < 0 || layout_.SortColumn >= cols) layout_.SortColumn = 0;
  if (data_.ColCount() != cols) data_.SetSize(cols, std::max(data_.RowCount(), 1));
  data_.ColumnWidths = layout_.Widths;
  DataChanged();
}

TGridLayout TBKStringGrid::Layout() const {
  return layout_;
}

void TBKStringGrid::SyncHeader() {
  syncing_ = true;
  QHeaderView* header = horizontalHeader();
  // Each section whose shown place differs from its number is moved back, and its width is set
  // from the layout.
  for (int c = 0; c < static_cast<int>(layout_.Widths.size()) && c < header->count(); ++c) {
    if (header->visualIndex(c) != c) header->moveSection(header->visualIndex(c), c);
    header->resizeSection(c, layout_.Widths[c]);
  }
  syncing_ = false;
  header->viewport()->update();
}

int TBKStringGrid::ColumnOf(int logical) const {
  for (size_t d = 0; d < layout_.Logical.size(); ++d)
    if (layout_.Logical[d] == logical) return static_cast<int>(d);
  // A logical id not in the layout gives display position 0.
  return 0;
}

int TBKStringGrid::LogicalAt(int display) const {
  if (display < 0 || display >= static_cast<int>(layout_.Logical.size())) return -1;
  return layout_.Logical[display];
}

TSortKind TBKStringGrid::SortKindAt(int display) const {
  if (display < 0 || display >= static_cast<int>(layout_.Kinds.size())) return TSortKind::Text;
  return layout_.Kinds[display];
}

void TBKStringGrid::OnSectionMoved(int, int old_visual, int new_visual) {
  // Moves made by SyncHeader itself are ignored.
  if (syncing_) return;
  // The header only shows the move; the grid moves the column's data and puts every section
  // back in its place, so that display position and section number stay one.
  MoveColumn(old_visual, new_visual);
  emit columnMoved(old_visual, new_visual);
}

void TBKStringGrid::MoveColumn(int from, int to) {
  const int cols = static_cast<int>(layout_.Logical.size());
  // An out-of-range or empty move only restores the header, undoing what the user dragged.
  if (from < 0 || to < 0 || from >= cols || to >= cols || from == to) {
    SyncHeader();
    return;
  }
  auto move = [from, to](auto& v) {
    auto item = v[from];
    v.erase(v.begin() + from);
    v.insert(v.begin() + to, item);
  };
  // The sort column is tracked by its logical id because its display position shifts. Example:
  // Logical 0, 1, 2 sorted at position 2; moving 0 to 2 gives 1, 2, 0, and ColumnOf(2) puts the
  // sort at position 1.
  const int sort_logical = layout_.Logical[layout_.SortColumn];
  move(layout_.Logical);
  move(layout_.Kinds);
  move(layout_.Widths);
  {
    // std::vector<bool> is moved apart from the lambda: there auto would hold a proxy to the bit,
    // and the erase would change the value it reads.
    std::vector<bool>& flags = layout_.Ascending;
    const bool item = flags[from];
    flags.erase(flags.begin() + from);
    flags.insert(flags.begin() + to, item);
  }
  layout_.SortColumn = ColumnOf(sort_logical);
  // The data move sits between LayoutAboutToChange and LayoutChanged so attached views remap their
  // indexes.
  model_->LayoutAboutToChange();
  data_.MoveColumn(from, to);
  model_->LayoutChanged();
  SyncHeader();
  viewport()->update();
}

bool TBKStringGrid::SortAscending() const {
  const int c = layout_.SortColumn;
  // An out-of-range sort column reads as descending.
  return c >= 0 && c < static_cast<int>(layout_.Ascending.size()) && layout_.Ascending[c];
}

void TBKStringGrid::SortByColumn(int col, bool toggle) {
  if (col < 0 || col >= static_cast<int>(layout_.Logical.size())) return;
  layout_.SortColumn = col;
  // Each column keeps its own direction: a column left descending sorts ascending on its next
  // click.
  if (toggle) layout_.Ascending[col] = !layout_.Ascending[col];
  const bool ascending = layout_.Ascending[col];
  // The override cursor shows a wait cursor for the length of the sort and is restored right after
  // it.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model_->LayoutAboutToChange();
  data_.SortByColumn(col, SortKindAt(col), ascending, dates_);
  model_->LayoutChanged();
  QApplication::restoreOverrideCursor();
  horizontalHeader()->viewport()->update();
  viewport()->update();
  if (ascending)
    emit sortedAscending();
  else
    emit sortedDescending();
}

void TBKStringGrid::ResetSortState() {
  layout_.SortColumn = 0;
  std::fill(layout_.Ascending.begin(), layout_.Ascending.end(), false);
  // After a reset column 0 is the sort column and descending, and column 1 is left ascending, so
  // its first click sorts it descending.
  if (layout_.Ascending.size() > 1) layout_.Ascending[1] = true;
  horizontalHeader()->viewport()->update();
}

int TBKStringGrid::CurrentRow() const {
  const QModelIndex index = currentIndex();
  // 0 means no current row, since data rows start at 1.
  return index.isValid() ? index.row() + 1 : 0;
}

void TBKStringGrid::SelectRow(int row) {
  // The caption row and rows past the end are refused.
  if (row < 1 || row >= data_.RowCount()) return;
  // The current column is kept so only the row changes; with no current index, column 0 is used.
  const QModelIndex index = model_->index(row - 1, std::max(currentIndex().column(), 0));
  setCurrentIndex(index);
  selectRow(row - 1);
  scrollTo(index);
}

void TBKStringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Emitted only when the row changes or there was no current index, not when the cursor moves
  // along one row.
  if (current.row() != previous.row() || !previous.isValid())
    emit currentRowChanged(current.isValid() ? current.row() + 1 : 0);
}

bool TBKStringGrid::RightAligned(int display) const {
  // right_ holds logical ids, so a right-aligned column stays so after being moved.
  return std::find(right_.begin(), right_.end(), LogicalAt(display)) != right_.end();
}

void TBKStringGrid::DrawBackground(QPainter& painter, const QRect& rect, int row, bool selected) {
  painter.fillRect(rect, selected ? kSelectedRow : (row % 2 == 1 ? QColor(Qt::white) : kEvenRow));
}

void TBKStringGrid::DrawText(QPainter& painter, const QRect& rect, const QString& text, bool right,
                             bool selected) {
  painter.setPen(selected ? Qt::white : Qt::black);
  // Right-aligned text keeps 5 pixels from the right edge, other text 2.
  const QRect inner = rect.adjusted(2, 0, right ? -5 : -2, 0);
  const bool fits = painter.fontMetrics().horizontalAdvance(text) <= inner.width();
  // Right alignment applies only when the text fits; otherwise its start stays visible.
  painter.drawText(inner, ((right && fits) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                   text);
}

void TBKStringGrid::PaintCell(QPainter& painter, const QRect& rect, int col, int row,
                              bool selected) const {
  DrawBackground(painter, rect, row, selected);
  // A drawer replaces only the text; the background and the last-row line are still drawn here.
  if (drawer_) {
    drawer_(painter, rect, col, row, selected);
  } else if (row < data_.RowCount() && col < data_.ColCount()) {
    DrawText(painter, rect, FromCodePage(data_.Cell(col, row)), RightAligned(col), selected);
  }
  // Only a white (odd) last row gets the line, giving it an edge against the area below.
  if (row == data_.RowCount() - 1 && row % 2 == 1) {
    painter.setPen(kLastRowLine);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
  }
}

std::string TBKStringGrid::DefaultRowName(int row) const {
  if (row < 1 || row >= data_.RowCount() || data_.ColCount() == 0) return {};
  // Type-ahead reads logical column 0 wherever it is shown, using the file-name part of the cell
  // or the whole cell when that part is blank.
  const std::string cell(data_.Cell(ColumnOf(0), row));
  std::string name = TrimBlanks(FileNameOf(cell));
  if (name.empty()) name = TrimBlanks(cell);
  return name;
}

void TBKStringGrid::IncrementalSearch(char c) {
  search_text_ += c;
  search_timer_.start();
  // Both sides are upper-cased, so the prefix match ignores case. Example: typing "ab" within 800
  // ms matches a row named "Abc.txt".
  const std::string wanted = UpperText1250(search_text_);
  auto matches = [&](int row) {
    const std::string name = UpperText1250(namer_ ? namer_(row) : DefaultRowName(row));
    return name.compare(0, wanted.size(), wanted) == 0;
  };
  const int current = CurrentRow();
  // A current row that still matches is kept, so typing more letters of its name does not jump
  // away.
  if (current >= 1 && matches(current)) return;
  // Otherwise the first matching row from the top is selected; with no match the selection stays.
  for (int row = 1; row < data_.RowCount(); ++row) {
    if (matches(row)) {
      SelectRow(row);
      return;
    }
  }
}

void TBKStringGrid::keyPressEvent(QKeyEvent* event) {
  const int row = CurrentRow();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (row >= 1) emit rowActivated(row, mods);
    return;
  }
  // Ctrl+C is taken here even with no current row, so it never reaches the base handler.
  if (event->key() == Qt::Key_C && (mods & Qt::ControlModifier)) {
    if (row >= 1) emit copyRequested(row);
    return;
  }
  // Ctrl+Space is left to the base handler; plain Space asks for a preview.
  if (event->key() == Qt::Key_Space && !(mods & Qt::ControlModifier)) {
    if (row >= 1) emit previewRequested(row);
    return;
  }
  if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    const std::string typed = ToCodePage(event->text());
    // Only a single code-page byte from '0' to 'z' starts type-ahead: digits, letters and the few
    // signs between them, with Shift allowed but not Ctrl, Alt or Meta.
    if (typed.size() == 1 && typed[0] >= '0' && typed[0] <= 'z') {
      IncrementalSearch(typed[0]);
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

void TBKStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // A left double-click on a cell activates its row; anywhere else the default handling runs.
  if (event->button() == Qt::LeftButton && index.isValid()) {
    emit rowActivated(index.row() + 1, event->modifiers());
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}

}  // namespace varnolis::ui
