// The shared string grid driven through its header and keyboard: clicks sort by each column's
// own kind and toggle the direction, dragging a header moves the column (and its kind) without
// sorting, typed letters find rows, Enter and Ctrl+C reach the window.
#include <gtest/gtest.h>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "ui/u_BKStringGrid.h"
#include "ui/ui_test_support.h"

namespace varnolis::ui {
namespace {

// Name (text), size (integer), date (date-time).
struct BKStringGridFixture : ::testing::Test {
  TBKStringGrid grid;

  void SetUp() override {
    grid.resize(600, 300);
    grid.SetLayout(TGridLayout::Natural({TSortKind::Text, TSortKind::Integer, TSortKind::DateTime},
                                        {150, 100, 150}));
    const std::vector<std::array<const char*, 3>> rows = {
        {"titles", "size", "date"},
        {"beta.txt", "100", "02.01.2020 10:00:00"},
        {"Alpha.txt", "9", "01.01.2021 09:00:00"},
        {"readme", "1000", "31.12.2019 23:59:59"},
        {"ALPHA.TXT", "9", "15.06.2020 12:00:00"},
        {"gamma", "", ""}};
    grid.Data().SetSize(3, static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
      for (int c = 0; c < 3; ++c) grid.Data().SetCell(c, r, rows[r][c]);
    grid.Data().SetCell(0, 0, "File Name");
    grid.DataChanged();
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  }

  QPoint HeaderCentre(int section) {
    QHeaderView* h = grid.horizontalHeader();
    return QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2,
                  h->height() / 2);
  }
  void ClickHeader(int section) {
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {},
                      HeaderCentre(section));
  }
  std::vector<std::string> Column(int col) {
    std::vector<std::string> out;
    for (int r = 1; r < grid.Data().RowCount(); ++r) out.emplace_back(grid.Data().Cell(col, r));
    return out;
  }
};

TEST_F(BKStringGridFixture, HeaderClicksSortByEachColumnsKindAndToggle) {
  struct Case {
    int column;
    std::vector<std::string> ascending_names;
  };
  // Text ignores letter case and keeps equal names in their order; integers read blank as 0;
  // dates compare as dates, not as text ("31.12.2019" before "02.01.2020").
  const Case cases[] = {
      {0, {"Alpha.txt", "ALPHA.TXT", "beta.txt", "gamma", "readme"}},
      // Equal sizes keep the order the previous (descending) sort left them in.
      {1, {"gamma", "ALPHA.TXT", "Alpha.txt", "beta.txt", "readme"}},
      {2, {"gamma", "readme", "beta.txt", "ALPHA.TXT", "Alpha.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    QSignalSpy up(&grid, &TBKStringGrid::sortedAscending);
    ClickHeader(c.column);
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(grid.SortColumn(), c.column);
    EXPECT_TRUE(grid.SortAscending());
    EXPECT_EQ(Column(0), c.ascending_names);
    ClickHeader(c.column);
    EXPECT_FALSE(grid.SortAscending());
    std::vector<std::string> descending(c.ascending_names.rbegin(), c.ascending_names.rend());
    EXPECT_EQ(Column(0), descending);
  }
}

TEST_F(BKStringGridFixture, DraggingAHeaderMovesTheColumnWithItsKindAndDoesNotSort) {
  QWidget* viewport = grid.horizontalHeader()->viewport();
  QSignalSpy up(&grid, &TBKStringGrid::sortedAscending);
  QSignalSpy down(&grid, &TBKStringGrid::sortedDescending);
  // Drag "size" (display 1) to the far left.
  QTest::mousePress(viewport, Qt::LeftButton, {}, HeaderCentre(1));
  for (int x = HeaderCentre(1).x(); x > 5; x -= 10) QTest::mouseMove(viewport, QPoint(x, 10));
  QTest::mouseMove(viewport, QPoint(2, 10));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(2, 10));
  EXPECT_EQ(up.count() + down.count(), 0);
  EXPECT_EQ(grid.LogicalAt(0), 1);
  EXPECT_EQ(grid.ColumnOf(0), 1);
  EXPECT_EQ(grid.Data().Cell(0, 0), "size");
  EXPECT_EQ(grid.Data().Cell(1, 1), "beta.txt");
  EXPECT_EQ(grid.horizontalHeader()->visualIndex(0), 0);  // sections stay in place
  // The moved column still sorts as integers (text would put "1000" before "9").
  ClickHeader(0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"", "9", "9", "100", "1000"}));
  // The layout a window saves holds the move.
  const TGridLayout layout = grid.Layout();
  EXPECT_EQ(layout.Logical, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(layout.Kinds[0], TSortKind::Integer);
}

TEST_F(BKStringGridFixture, TypingFindsRowsByNameAndStartsAfreshAfterAPause) {
  grid.setFocus();
  grid.SelectRow(1);  // beta.txt
  testing::TypeText(&grid, "al");
  EXPECT_EQ(grid.CurrentRow(), 2);  // Alpha.txt, the first that starts with AL
  testing::TypeText(&grid, "p");
  EXPECT_EQ(grid.CurrentRow(), 2);  // the current row still matches: nothing moves
  testing::TypeText(&grid, "x");
  EXPECT_EQ(grid.CurrentRow(), 2);  // nothing matches ALPX
  EXPECT_EQ(grid.SearchText(), "alpx");
  QTest::qWait(1000);
  EXPECT_EQ(grid.SearchText(), "");
  testing::TypeText(&grid, "REA");
  EXPECT_EQ(grid.CurrentRow(), 3);
}

TEST_F(BKStringGridFixture, EnterDoubleClickCtrlCAndSpaceReachTheWindow) {
  QSignalSpy activated(&grid, &TBKStringGrid::rowActivated);
  QSignalSpy copied(&grid, &TBKStringGrid::copyRequested);
  QSignalSpy preview(&grid, &TBKStringGrid::previewRequested);
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Return);  // no row yet: nothing
  EXPECT_EQ(activated.count(), 0);
  grid.SelectRow(4);
  QTest::keyClick(&grid, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&grid, Qt::Key_Space);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated[0][0].toInt(), 4);
  EXPECT_TRUE(activated[0][1].value<Qt::KeyboardModifiers>() & Qt::ControlModifier);
  ASSERT_EQ(copied.count(), 1);
  EXPECT_EQ(copied[0][0].toInt(), 4);
  EXPECT_EQ(preview.count(), 1);
  const QRect cell = grid.visualRect(grid.model()->index(1, 0));
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_EQ(activated.count(), 2);
  EXPECT_EQ(activated[1][0].toInt(), 2);
}

TEST(BKStringGrid, AHundredThousandRowsAreOneModelNotWidgets) {
  TBKStringGrid grid;
  grid.SetLayout(TGridLayout::Natural({TSortKind::Text, TSortKind::Integer}, {100, 100}));
  grid.Data().SetSize(2, 100001);
  for (int r = 1; r <= 100000; ++r) {
    grid.Data().SetCell(0, r, "f" + std::to_string(r % 977));
    grid.Data().SetCell(1, r, std::to_string(100000 - r));
  }
  grid.DataChanged();
  grid.resize(400, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  EXPECT_EQ(grid.model()->rowCount(), 100000);
  EXPECT_LT(grid.findChildren<QWidget*>().size(), 20);
  grid.SortByColumn(1, true);
  EXPECT_EQ(grid.Data().Cell(1, 1), "0");
  EXPECT_EQ(grid.Data().Cell(1, 100000), "99999");
}

}  // namespace
}  // namespace varnolis::ui
