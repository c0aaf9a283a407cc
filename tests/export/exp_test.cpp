/*
 * Checks the export of result grids as text, HTML and XLS worksheets, and the lookup of stored
 * e-mail addresses for search rows. Text output is compared byte for byte. HTML and worksheet
 * files are written to a temporary folder and read back by a python3 subprocess using html.parser
 * or xlrd, so each file is judged by a reader that shares no code with the writer. SampleGrid
 * supplies three search rows: markup characters in a name, an archive member, a path without a
 * drive letter and a Windows-1250 disk name, and every format must carry them through. The last
 * test builds a two-disk catalogue, runs a search and reads the addresses stored for the rows it
 * returns.
 */
#include "export/u_exp.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>

#include "../search/catalogue_builder.h"
#include "catalogue/u_DiskList.h"
#include "search/u_DiskSelection.h"
#include "search/u_SearchRun.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

// Runs python3 (Debian's, where xlrd lives) with a script and arguments, as a list: no shell.
std::string Python(const std::string& script, const std::vector<std::string>& args, int* status) {
  // Prefers the system interpreter at /usr/bin/python3 and otherwise leaves the lookup to the
  // PATH.
  const QString program = fs::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                         : QStringLiteral("python3");
  QStringList list{QStringLiteral("-c"), QString::fromStdString(script)};
  for (const std::string& a : args) list << QString::fromStdString(a);
  QProcess p;
  p.start(program, list);
  // Waits up to 60 seconds for the script to finish.
  p.waitForFinished(60000);
  *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  // Standard error is appended to standard output, so a failing script's traceback appears in the
  // assertion message.
  return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
}

// A search grid with three rows: a name hit, a directory hit and a content hit.
TSearchGrid SampleGrid() {
  TSearchGrid grid;
  std::vector<TResultLine> rows(3);
  // Holds '<', '>' and '&', which HTML must escape and the text export keeps as they are.
  rows[0].Path = "E:\\music\\a<b>&c.txt";
  rows[0].Source = 100;
  rows[0].Date = "01.02.2003";
  rows[0].Size = 12;
  rows[0].DiskName = "CD \x9A";  // Windows-1250 small s with caron
  rows[0].Document = 4;
  // An archive member: its location keeps the x.zip*\inner part, while an HTML link goes to the
  // archive itself.
  rows[1].Path = "E:\\x.zip*\\inner\\doc.txt";
  rows[1].Source = 101;
  rows[1].DiskName = "CD";
  // A path with no drive letter, a space and quotes; the HTML export links it as a file URL with
  // %20 and %22.
  rows[2].Path = "\\media\\ann\\notes \"1\".txt";
  rows[2].Source = 5;
  rows[2].DiskName = "Home";
  grid.Fill(rows, true);
  return grid;
}

TEST(TextExport, SeparatorAfterEveryCellAndDashesAfterHeaderAndTitles) {
  TGridData data;
  data.SetSize(3, 3);
  // Row 0 is the header row, and the last row has an empty middle cell.
  const char* cells[3][3] = {{"A", "B", "C"}, {"a", "b", "c"}, {"x", "", "z"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) data.SetCell(c, r, cells[r][c]);
  TExportGrid grid;
  grid.Data = &data;
  grid.Kind = TGridKind::CatalogueDisk;
  TExportOptions options;
  options.Separator = ";";
  const std::string dashes(64, '-');
  // Every cell, the last one included, is followed by the separator, and every line ends in CR LF;
  // a line of 64 dashes follows the title lines and again the header row.
  EXPECT_EQ(TextExport(grid, {"Varnolis", ""}, options),
            "Varnolis\r\n\r\n" + dashes + "\r\nA;B;C;\r\n" + dashes + "\r\na;b;c;\r\nx;;z;\r\n");
  // Without titles the first line of dashes is dropped too, and the header row starts the text.
  EXPECT_EQ(TextExport(grid, {}, options), "A;B;C;\r\n" + dashes + "\r\na;b;c;\r\nx;;z;\r\n");
}

TEST(ExportHeader, LinesAndAQuoteInTheQuery) {
  const std::string header =
      BuildExportHeader("song mp3", 7, 2, true, false, true, "01.02.2003 10:00:00");
  // SplitCommaText reads the header as comma text; with 2 disks a "Disk for search" item is
  // present, and the list ends in an empty item.
  EXPECT_EQ(SplitCommaText(header),
            (std::vector<std::string>{"Varnolis", "Exported:01.02.2003 10:00:00", "Items Count:7",
                                      "Disk for search: 2", "Search query = song mp3",
                                      "Search in: File names, File directories", ""}));
  const std::vector<std::string> lines =
      SplitCommaText(BuildExportHeader("a\"b c", 0, 0, true, true, true, "now"));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Search query = a");  // the quote ends the item early
  EXPECT_EQ(lines.back(), "");
}

TEST(TextExport, SearchGridIsUtf8WithMappedVolumes) {
  const TSearchGrid grid = SampleGrid();
  TExportOptions options;
  // Maps the E: volume to F: in every path the export shows.
  options.MapDrive = [](const std::string& path) {
    return path.rfind("E:", 0) == 0 ? "F:" + path.substr(2) : path;
  };
  const std::string text = TextExport(SearchExportGrid(grid), {}, options);
  // Tab-separated columns are name, rate, size, date, type, disk and location. The location is the
  // folder without the file name, mapped to F:, and the disk name comes out as UTF-8.
  EXPECT_NE(text.find("a<b>&c.txt\t100\t12\t01.02.2003\t.txt\tCD \xC5\xA1\tF:\\music\t"),
            std::string::npos)
      << text;
  // The archive member's location keeps the archive and its inner folder; a missing date gives an
  // empty cell and a missing size gives 0.
  EXPECT_NE(text.find("doc.txt\t101\t0\t\t.txt\tCD\tF:\\x.zip*\\inner\t"), std::string::npos);
}

class ExportFilesTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(ExportFilesTest, HtmlParsesAndShowsNamesAsText) {
  const TSearchGrid grid = SampleGrid();
  TExportOptions options;
  options.FileName = dir_.file("result.html");
  options.MapDrive = [](const std::string& path) {
    return path.rfind("E:", 0) == 0 ? "F:" + path.substr(2) : path;
  };
  const TExportGrid export_grid = SearchExportGrid(
      grid, [](int row) { return row == 1 ? std::string("a@b.cz; <x@y.cz>") : std::string(); });
  ExportGrid("html", export_grid, BuildExportHeader("a<b>", 3, 0, true, true, true, "now"),
             options);

  // Every start tag, its attributes and the text, as the standard parser sees them.
  const char* script = R"(
import sys, html.parser
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []; self.text = []; self.links = []
    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == 'a': self.links.append(dict(attrs)['href'])
    def handle_data(self, data): self.text.append(data)
p = P()
p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()
print('TAGS', sorted(set(p.tags)))
for l in p.links: print('LINK', l)
for t in p.text:
    if t.strip(): print('TEXT', t.strip())
)";
  int status = 0;
  // The parser is run with convert_charrefs, so escaped characters come back as plain text; seeing
  // a<b>&c.txt as text therefore shows the name was escaped.
  const std::string out = Python(script, {options.FileName}, &status);
  ASSERT_EQ(status, 0) << out;
  // The tag set has no 'b', so the '<b>' in the file name and in the query was written as text,
  // not markup.
  EXPECT_NE(out.find("TAGS ['a', 'body', 'br', 'head', 'html', 'meta', 'style', 'table', 'td', "
                     "'title', 'tr']"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("TEXT a<b>&c.txt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TEXT Search query = a<b>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TEXT File name\n"), std::string::npos);
  EXPECT_NE(out.find("TEXT Directory\n"), std::string::npos);
  EXPECT_NE(out.find("TEXT 95%\n"), std::string::npos);
  EXPECT_NE(out.find("TEXT CD \xC5\xA1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TEXT a@b.cz; <x@y.cz>\n"), std::string::npos) << out;
  // Links go to the full path with the mapped volume; an archive member links to the archive.
  EXPECT_NE(out.find("LINK F:\\music\\a<b>&c.txt\n"), std::string::npos) << out;
  // The archive member inside x.zip links to the zip file itself, on the mapped volume.
  EXPECT_NE(out.find("LINK F:\\x.zip\n"), std::string::npos) << out;
  // The path without a drive becomes a file URL with the space and the quotes percent-encoded.
  EXPECT_NE(out.find("LINK file:///media/ann/notes%20%221%22.txt\n"), std::string::npos) << out;
  const std::string page = test::ReadFileBytes(options.FileName);
  // The page declares UTF-8, the same encoding the script used to open it.
  EXPECT_NE(page.find("charset=UTF-8"), std::string::npos);
}

TEST_F(ExportFilesTest, WorksheetOpensInAnIndependentReader) {
  TSearchGrid grid = SampleGrid();
  // Grid row 3 is the third result, since row 0 is the header; a 300-character location has to be
  // cut to fit the worksheet.
  grid.Data.SetCell(grid.ColumnOf(kColLocation), 3, std::string(300, 'L'));
  TExportOptions options;
  options.FileName = dir_.file("result.xls");
  const TExportGrid export_grid = SearchExportGrid(
      grid, [](int row) { return row == 2 ? std::string("a@b.cz") : std::string(); });
  ExportGrid("XLS", export_grid, BuildExportHeader("song", 3, 0, true, true, true, "now"), options);

  const char* script = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
print('BIFF', book.biff_version, 'CODEPAGE', book.codepage)
for r in range(sheet.nrows):
    cells = [sheet.cell_value(r, c) for c in range(sheet.ncols)]
    while cells and cells[-1] == '': cells.pop()
    if cells: print('ROW', r, '|'.join(cells))
print('XF', sheet.cell_xf_index(6, 0), sheet.cell_xf_index(7, 0))
print('BOLD', book.font_list[book.xf_list[sheet.cell_xf_index(6, 0)].font_index].bold)
print('LEN', len(sheet.cell_value(9, 6)))
)";
  int status = 0;
  const std::string out = Python(script, {options.FileName}, &status);
  ASSERT_EQ(status, 0) << out;
  // xlrd reports the BIFF version and code page stored in the file; code page 1250 is why the disk
  // name reads back as the same UTF-8 text.
  EXPECT_NE(out.find("BIFF 40 CODEPAGE 1250"), std::string::npos) << out;
  EXPECT_NE(out.find("ROW 0 Varnolis\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ROW 2 Items Count:3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ROW 3 Search query = song\n"), std::string::npos) << out;
  // Sheet rows 0 to 5 hold the header items, row 6 holds the column titles, and results start at
  // row 7.
  EXPECT_NE(out.find("ROW 6 File Name|Rate|File Size|File Date|Type|Index|Location|e-mails\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ROW 7 a<b>&c.txt|100|12|01.02.2003|.txt|CD \xC5\xA1|E:\\music\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ROW 8 doc.txt|101|0||.txt|CD|E:\\x.zip*\\inner|a@b.cz\n"), std::string::npos)
      << out;
  // Title cells and data cells carry different format records, 22 and 21.
  EXPECT_NE(out.find("XF 22 21"), std::string::npos) << out;
  // The 300 L's in sheet row 9, column 6 come back cut to 255 characters.
  EXPECT_NE(out.find("LEN 255"), std::string::npos) << out;
}

TEST_F(ExportFilesTest, CellWriterOpensInAnIndependentReader) {
  TExpExcel x;
  x.FileName = dir_.file("listing.xls");
  // Cells are written between Open and Close, and the file is read only after Close.
  x.Open();
  // Rows and columns count from 1 here: Cell(1, 1, ...) lands in the sheet's cell (0, 0).
  x.Cell(1, 1, "Disk", 1);
  x.Cell(2, 1, "folder", 2);
  x.Cell(3, 2, "file \x9A.txt", 3);
  // Written with 400 characters and expected back with 255.
  x.Cell(4, 1, std::string(400, 'x'), 0);
  x.Close();
  const char* script = R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(sheet.cell_value(0, 0), sheet.cell_value(1, 0), sheet.cell_value(2, 1), len(sheet.cell_value(3, 0)))
)";
  int status = 0;
  const std::string out = Python(script, {x.FileName}, &status);
  ASSERT_EQ(status, 0) << out;
  // The Windows-1250 byte in the file name reads back as UTF-8 text.
  EXPECT_EQ(out, "Disk folder file \xC5\xA1.txt 255\n");
}

TEST_F(ExportFilesTest, UnwritableFileIsAFileError) {
  const TSearchGrid grid = SampleGrid();
  TExportOptions options;
  options.FileName = dir_.file("no/such/folder/x.txt");
  // A folder that does not exist makes every format throw FileError; format names are accepted in
  // upper case here and in lower case in the HTML test.
  for (const char* format : {"TXT", "HTML", "XLS"})
    EXPECT_THROW(ExportGrid(format, SearchExportGrid(grid), "", options), FileError) << format;
}

TEST_F(ExportFilesTest, StoredEmailsOfRowsAndOfAllRows) {
  const std::string catalogue = dir_.path().string() + "/INDEX/";
  fs::create_directories(catalogue + "d1");
  fs::create_directories(catalogue + "d2");
  {
    test::DiskBuilder d(catalogue + "d1/", "One");
    // The stored e-mail text starts with ';' and also separates its addresses with ';'.
    d.Add({"\\a\\one.txt", 1, {2003, 1, 1, 0, 0, 0}, {"mail"}, {}, {}, '1', ";jan@a.cz;Eva@b.cz"});
    d.Add({"\\a\\two.jpg", 1, {2003, 1, 1, 0, 0, 0}, {"mail"}, {}, {}, '0'});
    d.Save();
  }
  {
    test::DiskBuilder d(catalogue + "d2/", "Two");
    d.Add(
        {"\\b\\three.txt", 1, {2003, 1, 1, 0, 0, 0}, {"mail"}, {}, {}, '1', ";eva@b.cz;zed@c.cz"});
    d.Save();
  }
  DiskList disks;
  disks.Load(catalogue, {});
  TSearchOptions options;
  options.Query = "mail";
  options.Limit = 100;
  const TDiskSelection every_disk;
  TSearchGridSink outcome(options.ContentFirst);
  // Every disk is searched for "mail" and all three files match, giving the header row plus three
  // result rows.
  RunSearch(MakeSearchRequest(options, {catalogue, {}, &disks, &every_disk}), outcome);
  ASSERT_EQ(outcome.Grid.Data.RowCount(), 4);
  std::vector<std::string> per_row;
  for (int row = 1; row < 4; ++row) per_row.push_back(RowEmails(outcome.Grid, row, disks, ";"));
  // Addresses in a row are joined by the given separator plus a space; two.jpg has none stored and
  // gives "".
  EXPECT_EQ(per_row, (std::vector<std::string>{"jan@a.cz; Eva@b.cz", "", "eva@b.cz; zed@c.cz"}));
  EXPECT_EQ(RowEmails(outcome.Grid, 1, disks, ","), "jan@a.cz, Eva@b.cz");
  EXPECT_EQ(AllRowEmails(outcome.Grid, disks, ";"), "Eva@b.cz; jan@a.cz; zed@c.cz; ");
}

}  // namespace
}  // namespace varnolis
