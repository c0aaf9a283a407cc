/*
 * Exercises disk selection, search-condition text and the result grid against a small catalogue
 * written to disk. The fixture saves three disk headers, two CD-ROM and one fixed, under a
 * temporary INDEX folder and loads them into a DiskList, which the selection tests pass to
 * counting and medium-type calls. The grid tests fill a TSearchGrid from hand-built TResultLine
 * rows and read cells back through ColumnOf, so the checks still hold after a column is moved. The
 * TGridData tests check sorting, and that each row keeps its cells and numbers through resizing,
 * copying, taking, appending and rearranging.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/u_DiskList.h"
#include "catalogue_builder.h"
#include "grid/u_ResultGrid.h"
#include "search/u_DiskSelection.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

class SelectionTest : public ::testing::Test {
 protected:
  // Every header is written before Load runs. The assert stops the test if a disk failed to load,
  // because later counts assume exactly three disks.
  void SetUp() override {
    // The trailing slash lets folder names be appended directly to build each disk's folder.
    catalogue_ = dir_.path().string() + "/INDEX/";
    const struct {
      const char* folder;
      const char* medium;
    } disks[] = {{"cd1", "CDROM Disk"}, {"cd10", "CDROM Disk"}, {"hd", "Fixed Disk"}};
    for (const auto& d : disks) {
      fs::create_directories(catalogue_ + d.folder);
      test::DiskBuilder b(catalogue_ + d.folder + "/", d.folder, d.medium);
      b.Save();
    }
    disks_.Load(catalogue_, {});
    ASSERT_EQ(disks_.Size(), 3u);
  }

  // Builds a disk's header path, which is the form that selection entries and IsDiskSelected use.
  std::string Header(const char* folder) { return catalogue_ + folder + "/INDEX.IDX"; }

  test::TempDir dir_;
  std::string catalogue_;
  DiskList disks_;
};

// An empty selection stands for every disk. SelectDisk stores the header path ended by "||$$||",
// and from then on only listed headers are selected. ClearSelection returns the selection to all
// disks.
TEST_F(SelectionTest, EmptySelectsAllAndEntriesMatchWhole) {
  TDiskSelection s;
  EXPECT_TRUE(s.IsDiskSelected(Header("cd1")));
  EXPECT_EQ(s.SelectedDiskCount(disks_), 3);
  s.SelectDisk(Header("cd10"));
  EXPECT_TRUE(s.IsDiskSelected(Header("cd10")));
  EXPECT_FALSE(s.IsDiskSelected(Header("cd1")));
  EXPECT_FALSE(s.IsDiskSelected("/INDEX/cd10/INDEX.IDX"));  // only the end of an entry
  EXPECT_EQ(s.SelectedDiskCount(disks_), 1);
  EXPECT_EQ(s.Text(), Header("cd10") + "||$$||");
  s.ClearSelection();
  EXPECT_TRUE(s.IsDiskSelected(Header("cd1")));
}

// Filtering compares against the medium string given to DiskBuilder. A type that no disk has gives
// text that selects nothing, so the count is 0 rather than falling back to all disks. An empty
// type drops the restriction.
TEST_F(SelectionTest, MediumTypeFilter) {
  TDiskSelection s;
  s.SelectByMediumType("CDROM Disk", disks_);
  EXPECT_EQ(s.SelectedDiskCount(disks_), 2);
  EXPECT_TRUE(s.IsDiskSelected(Header("cd1")));
  EXPECT_FALSE(s.IsDiskSelected(Header("hd")));
  s.SelectByMediumType("Network Disk", disks_);
  EXPECT_EQ(s.Text(), "NONO");
  EXPECT_EQ(s.SelectedDiskCount(disks_), 0);
  EXPECT_FALSE(s.IsDiskSelected(Header("hd")));
  s.SelectByMediumType("", disks_);
  EXPECT_EQ(s.Text(), "");
}

// ProgramDiskSelection is a shared instance, so the test clears it at the start and again at the
// end. A header saved while nothing is restricted is not added. A header saved during a
// restriction joins it, so new2 is selected and new1 is not.
TEST_F(SelectionTest, AHeaderWrittenDuringARestrictionJoinsIt) {
  TDiskSelection& s = ProgramDiskSelection();
  s.ClearSelection();
  fs::create_directories(catalogue_ + "new1");
  test::DiskBuilder(catalogue_ + "new1/", "New 1").Save();
  EXPECT_EQ(s.Text(), "");  // no restriction: stays "all disks"
  s.SelectDisk(Header("hd"));
  fs::create_directories(catalogue_ + "new2");
  test::DiskBuilder(catalogue_ + "new2/", "New 2").Save();
  EXPECT_TRUE(s.IsDiskSelected(Header("new2")));
  EXPECT_FALSE(s.IsDiskSelected(Header("new1")));
  s.ClearSelection();
}

// Extension text drops the operator and the unit, while Size text appends the unit. A value made
// only of spaces gives empty text. Date validation rejects a day that does not exist, such as
// 31.02. Size validation accepts non-numeric text such as "lots" and rejects only the empty value.
TEST(ConditionText, KindsAndValidation) {
  EXPECT_EQ(ConditionText(TConditionKind::Extension, ">", "*.mp3", "KB"), " [EXTENSION *.mp3] ");
  EXPECT_EQ(ConditionText(TConditionKind::Date, ">", "01.01.2003", "KB"),
            " [FILE DATE>01.01.2003] ");
  EXPECT_EQ(ConditionText(TConditionKind::Size, "<", " 100", "MB"), " [FILE SIZE< 100MB] ");
  EXPECT_EQ(ConditionText(TConditionKind::Size, "<", "  ", "MB"), "");
  EXPECT_EQ(ValidateCondition(TConditionKind::Extension, ""), "Please enter file extension");
  EXPECT_EQ(ValidateCondition(TConditionKind::Date, ""), "Please enter file Date");
  EXPECT_EQ(ValidateCondition(TConditionKind::Date, "31.02.2003"), "Please correct file Date");
  EXPECT_EQ(ValidateCondition(TConditionKind::Date, "28.02.2003"), "");
  EXPECT_EQ(ValidateCondition(TConditionKind::Size, "lots"), "");
  EXPECT_EQ(ValidateCondition(TConditionKind::Size, ""), "Please enter file size");
}

// ---- Result grid ---------------------------------------------------------------------------

TResultLine Result(const char* path, int source, int doc, int disk, char flag) {
  // Size and disk name are fixed, so each test varies only path, source, document, disk number and
  // content flag.
  TResultLine r;
  r.Path = path;
  r.Source = static_cast<uint8_t>(source);
  r.Document = doc;
  r.DiskNumber = disk;
  r.ContentFlag = flag;
  r.Size = 10;
  r.DiskName = "D";
  return r;
}

// Reads a column by its logical id through ColumnOf. Row 0 holds the caption.
std::vector<std::string> Column(const TSearchGrid& g, int logical) {
  std::vector<std::string> out;
  for (int r = 0; r < g.Data.RowCount(); ++r) out.emplace_back(g.Data.Cell(g.ColumnOf(logical), r));
  return out;
}

// With true, rows keep input order. The name is the text after the last backslash. Type is the
// name's extension in lower case, and a dot in a folder such as "a.b" does not count. Location
// keeps a trailing backslash only for a root such as "D:\". DocumentOf and DiskNumberOf are
// indexed by grid row, and row 1 is the first result.
TEST(SearchGrid, CellsNumbersAndTheFileNameFirstOrder) {
  const std::vector<TResultLine> results = {
      Result("D:\\a\\content.txt", 5, 0, 2, '1'), Result("D:\\name.TXT", 100, 1, -1, '0'),
      Result("\\media\\dir\\x", 101, 2, 0, '0'), Result("D:\\a.b\\noext", 0, 3, 0, '1')};
  TSearchGrid g;
  g.Fill(results, true);
  EXPECT_EQ(Column(g, kColFileName),
            (std::vector<std::string>{"File Name", "content.txt", "name.TXT", "x", "noext"}));
  EXPECT_EQ(Column(g, kColRate), (std::vector<std::string>{"Rate", "5", "100", "101", "0"}));
  EXPECT_EQ(Column(g, kColType), (std::vector<std::string>{"Type", ".txt", ".txt", "", ""}));
  EXPECT_EQ(Column(g, kColLocation),
            (std::vector<std::string>{"Location", "D:\\a", "D:\\", "\\media\\dir", "D:\\a.b"}));
  EXPECT_EQ(g.DocumentOf(1), 0);
  EXPECT_EQ(g.DiskNumberOf(1), 2);
  EXPECT_EQ(g.DiskNumberOf(2), -1);
  EXPECT_EQ(g.Data.Number(g.ColumnOf(kColFileSize), 1), 1);

  // With false, rows are sorted by rate ascending. Source 100 shows as -2 and source 101 as -1,
  // while content hits keep their source, so 5 comes last.
  g.Fill(results, false);  // "File Name, Directory, Content"
  EXPECT_EQ(Column(g, kColRate), (std::vector<std::string>{"Rate", "-2", "-1", "0", "5"}));
  EXPECT_EQ(Column(g, kColFileName),
            (std::vector<std::string>{"File Name", "name.TXT", "x", "noext", "content.txt"}));
  EXPECT_EQ(g.DocumentOf(1), 1);  // numbers move with their rows
}

TEST(SearchGrid, MovedColumnsKeepTheirMeaning) {
  TSearchGrid g;
  // Column 6 holds Location. Moving it to 0 shifts the others right by one, and each column's sort
  // kind and width travel with it.
  g.MoveColumn(6, 0);  // Location first
  EXPECT_EQ(g.ColumnOf(kColLocation), 0);
  EXPECT_EQ(g.ColumnOf(kColFileName), 1);
  EXPECT_EQ(g.SortKindAt(2), TSortKind::Integer);  // Rate's kind moved with it
  // Fill writes by logical id, so the data lands in the moved positions.
  g.Fill({Result("D:\\a\\b.txt", 100, 7, 1, '1')}, true);
  EXPECT_EQ(g.Data.Cell(0, 1), "D:\\a");
  EXPECT_EQ(g.Data.Cell(1, 1), "b.txt");
  EXPECT_EQ(g.DocumentOf(1), 7);
  EXPECT_EQ(g.Data.ColumnWidths[0], 700);
}

// Row 0 and the ".." row stay in place. The blank row goes to the bottom in both directions. In
// the integer sort the non-numeric "x" comes first and 10 comes after 2, which shows numeric
// rather than text order.
TEST(GridData, SortsByKindWithBlanksDownAndParentRowFixed) {
  TGridData d;
  d.SetSize(2, 6);
  const char* rows[6][2] = {{"T", "N"}, {"..", "9"}, {"b", "10"}, {"", ""}, {"A", "x"}, {"c", "2"}};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 2; ++c) d.SetCell(c, r, rows[r][c]);
  d.SortByColumn(1, TSortKind::Integer, true);
  std::vector<std::string> order;
  for (int r = 0; r < 6; ++r) order.emplace_back(d.Cell(0, r));
  EXPECT_EQ(order, (std::vector<std::string>{"T", "..", "A", "c", "b", ""}));
  d.SortByColumn(0, TSortKind::Text, false);
  order.clear();
  for (int r = 0; r < 6; ++r) order.emplace_back(d.Cell(0, r));
  EXPECT_EQ(order, (std::vector<std::string>{"T", "..", "c", "b", "A", ""}));

  // Row 0 is left empty and stays put. A date alone sorts before the same date with a time.
  TGridData dates;
  dates.SetSize(1, 4);
  dates.SetCell(0, 1, "02.01.2004");
  dates.SetCell(0, 2, "01.02.2003 10:00:00");
  dates.SetCell(0, 3, "01.02.2003");
  dates.SortByColumn(0, TSortKind::DateTime, true);
  EXPECT_EQ(dates.Cell(0, 1), "01.02.2003");
  EXPECT_EQ(dates.Cell(0, 3), "02.01.2004");
}

// Each row is one block of bytes: a cell rewritten from a cell of its own row, a row of empty
// cells with numbers, the column count changed, rows taken, appended and rearranged, and a
// copy keep every cell and number.
TEST(GridData, RowsKeepTheirCellsAndNumbersThroughEveryChange) {
  using V = std::vector<std::string>;
  // Renders each cell as text#number, so one comparison checks both the cell text and its number.
  auto row_of = [](const TGridData& d, int r) {
    V out;
    for (int c = 0; c < d.ColCount(); ++c)
      out.push_back(std::string(d.Cell(c, r)) + "#" + std::to_string(d.Number(c, r)));
    return out;
  };
  TGridData d;
  d.SetSize(3, 4);
  EXPECT_EQ(row_of(d, 1), (V{"#0", "#0", "#0"}));
  d.SetNumber(2, 1, 7);  // numbers alone, cells empty
  EXPECT_EQ(row_of(d, 1), (V{"#0", "#0", "#7"}));
  // A 70000-byte cell placed between short cells checks that a large cell does not disturb its
  // neighbours.
  const std::string long_cell(70000, 'x');
  d.SetCell(0, 2, "name");
  d.SetCell(1, 2, long_cell);
  d.SetNumber(1, 2, -5);
  d.SetCell(2, 2, d.Cell(0, 2));  // from the same row's block
  // substr returns a new string, so cell 0 is rewritten from a shorter copy of itself.
  d.SetCell(0, 2, d.Cell(0, 2).substr(1));
  EXPECT_EQ(row_of(d, 2), (V{"ame#0", long_cell + "#-5", "name#0"}));
  d.SetCell(1, 2, "");
  EXPECT_EQ(row_of(d, 2), (V{"ame#0", "#-5", "name#0"}));
  d.SetCell(0, 3, "third");

  // The copy is taken before resizing. Later checks on it show that it does not follow changes
  // made to d.
  const TGridData copy = d;
  d.SetSize(4, 4);  // a column more: the others stay
  EXPECT_EQ(row_of(d, 2), (V{"ame#0", "#-5", "name#0", "#0"}));
  d.SetSize(2, 4);  // two columns fewer
  EXPECT_EQ(row_of(d, 2), (V{"ame#0", "#-5"}));
  EXPECT_EQ(row_of(copy, 2), (V{"ame#0", "#-5", "name#0"}));
  EXPECT_EQ(copy.RowCount(), 4);

  TGridData grid = copy;
  grid.SetCell(0, 0, "title");
  // TakeDataRows leaves only the header row. The returned grid keeps the same row numbering, so
  // "third" is still at row 3.
  TGridData taken = grid.TakeDataRows();
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.Cell(0, 0), "title");
  ASSERT_EQ(taken.RowCount(), 4);
  EXPECT_EQ(row_of(taken, 3), (V{"third#0", "#0", "#0"}));
  grid.AppendRows(std::move(taken));
  ASSERT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(row_of(grid, 2), row_of(copy, 2));

  TGridData more;
  more.SetSize(3, 3);
  more.SetCell(0, 1, "more1");
  more.SetCell(0, 2, "more2");
  // Own rows 3 and 1, then row 2 of `more`; own row 2 and more's row 1 go.
  grid.ArrangeRows({3, 1, -2}, std::move(more));
  // Negative entries index into the other grid, and the header row 0 is kept ahead of the listed
  // rows.
  ASSERT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.Cell(0, 0), "title");
  EXPECT_EQ(grid.Cell(0, 1), "third");
  EXPECT_EQ(row_of(grid, 2), (V{"#0", "#0", "#7"}));
  EXPECT_EQ(grid.Cell(0, 3), "more2");

  // Numbers move with their cells, so the 7 from column 2 becomes the first cell of the row.
  grid.MoveColumn(2, 0);
  EXPECT_EQ(row_of(grid, 2), (V{"#7", "#0", "#0"}));
}

}  // namespace
}  // namespace varnolis
