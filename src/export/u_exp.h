// The list export shared by the search window, the catalogue window and the command line:
// a grid saved as a text file with a separator, an HTML page or an Excel 4.0 worksheet
// (BIFF4), each headed by title lines; and the e-mail lists stored for result files.
//
// Grid cells are Windows-1250. Text and HTML files are written in UTF-8 (HTML declares it and
// escapes every text it embeds); worksheet cells stay single-byte and the worksheet carries a
// CODEPAGE record (1250) so readers decode them. Worksheet cells are cut to 255 bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/u_ResultGrid.h"

namespace varnolis {

class DiskList;

// Which grid is exported: the search results, or the catalogue window's listing of one
// directory (file names become links) or of a disk (no links).
enum class TGridKind { SearchResults, CatalogueDirectory, CatalogueDisk };

// A grid and what its columns mean for the export.
struct TExportGrid {
  const TGridData* Data = nullptr;  // the cells (row 0 holds the titles)
  TGridKind Kind = TGridKind::SearchResults;
  int RateColumn = -1;      // display position of Rate (search results), -1 none
  int NameColumn = -1;      // display position of the file name, -1 none
  int LocationColumn = -1;  // display position of Location (search results), -1 none
  int DriveColumn = -1;     // display position whose volume is mapped, -1 none
  // The e-mail text of a data row (search results only); none gives empty texts.
  std::function<std::string(int row)> RowEmails;
};

// The search grid with its column roles: Location is the drive column.
TExportGrid SearchExportGrid(const TSearchGrid& grid,
                             std::function<std::string(int row)> row_emails = {});

// Export settings of one run.
struct TExportOptions {
  std::string FileName;          // UTF-8 path of the file to write (replaced when present)
  std::string Separator = "\t";  // text-file separator
  // Maps the volume (drive letter) of a stored path to where that medium is now; identity
  // when not set. Applied to drive-column cells and to link targets.
  std::function<std::string(const std::string&)> MapDrive;
  std::string FontName = "Arial";  // the grid font
  int FontSize = 8;                // points
};

// Splits comma text into lines: double-quoted items (a quote inside ends the item early) or
// bare items ending at a comma or blank.
std::vector<std::string> SplitCommaText(std::string_view text);

// The search window's title lines as comma text (last item empty): program name,
// "Exported:" date and time, "Items Count:" rows, "Disk for search: n" when n > 0, the query,
// the searched sources.
std::string BuildExportHeader(std::string_view query, int items_count, int selected_disks,
                              bool names, bool content, bool directories,
                              std::string_view exported_at);

// Writes the grid as `format` ("HTML", "HTM", "XLS" or "TXT", any case; anything else is
// HTML) to options.FileName with the title lines of `header` (comma text).
// Throws FileError when the file cannot be written.
void ExportGrid(std::string_view format, const TExportGrid& grid, std::string_view header,
                const TExportOptions& options);

// The text file (CR LF lines): title lines, 64 dashes, the title row, 64 dashes, the rows;
// each cell followed by the separator. Control characters of the cells and title lines are
// written as '?', so that every row stays one line.
std::string TextExport(const TExportGrid& grid, const std::vector<std::string>& header,
                       const TExportOptions& options);

// HTML page writer (link mode 2 for search results, 1 for a directory listing, -1 none).
class TBKStringGridExpHTML {
 public:
  std::string DocumentTitle = "Varnolis";
  bool Header = true;                       // write the title row
  uint32_t HeaderColor = 0x000000;          // RGB of the title row
  bool GridMode = true;                     // grid lines
  std::string FileName;                     // UTF-8 path of the page
  const TExportGrid* Grid = nullptr;        // what is exported
  std::vector<std::string> Caption;         // title lines above the table
  int LinkMode = -1;                        // 2 search results, 1 directory listing, -1 none
  const TExportOptions* Options = nullptr;  // font and volume map

  // Writes the page; throws FileError when it cannot be created or written (the closing
  // tags are still attempted).
  void Export() const;
  // The page as text.
  std::string Render() const;
};

// BIFF4 worksheet writer for grids.
class TBKStringGridExpExcel {
 public:
  bool Header = true;               // write the title row
  uint32_t HeaderColor = 0x000000;  // RGB of the title cells
  bool GridMode = true;             // borders around data cells
  std::string FileName;             // UTF-8 path of the worksheet
  const TExportGrid* Grid = nullptr;
  int FixedRows = 0;                     // rows left free above the header lines
  int FixedColumns = 0;                  // columns left free on the left
  std::vector<std::string> HeaderLabel;  // lines above the titles
  std::vector<std::string> FooterLabel;  // lines below the data
  bool EmailColumn = false;              // one more column with the row's e-mails
  const TExportOptions* Options = nullptr;

  // Writes the worksheet; throws FileError (EOF is still attempted).
  void Export() const;
  // The worksheet bytes.
  std::string Render() const;
};

// BIFF4 worksheet writer of single cells (the catalogue window's directory listings).
class TExpExcel {
 public:
  std::string FontName = "Arial";  // font of the cells
  int FontSize = 10;               // points
  bool FontBold = false;           // style bits of the font
  bool GridMode = true;            // borders around data cells
  std::string FileName;            // UTF-8 path
  int FixedRows = 0;
  int FixedColumns = 0;

  ~TExpExcel();
  // Creates the file and writes the worksheet's leading records. Throws FileError.
  void Open();
  // A cell at row and column counted from 1; style 1 title, 2 framed title, 3 data, else
  // plain. Throws FileError.
  void Cell(int row, int col, std::string_view text, int style);
  // Writes EOF and closes. Throws FileError.
  void Close();

 private:
  std::FILE* file_ = nullptr;  // the open worksheet
};

// ---- E-mail lists ---------------------------------------------------------------------------

// The addresses stored for one document: the payload of IDX_IMG.IDX in `index_folder` when it
// is an e-mail list (begins with ';'), else none. Errors give none.
std::vector<std::string> StoredEmails(const std::string& index_folder, int32_t document);
// Addresses joined for a person: each followed by ";", every ";" then "; ", and with a
// separator other than ";" every ";" replaced by it.
std::string JoinEmails(const std::vector<std::string>& addresses, const std::string& separator);
// The e-mail text of a search-grid row (RowEmails): the stored list of its document on its
// disk of `disks`, joined with `separator`; empty without a list.
std::string RowEmails(const TSearchGrid& grid, int row, const DiskList& disks,
                      const std::string& separator);
// "e-mails all": every address of the grid's rows once (compared regardless of case), sorted,
// joined with `separator`.
std::string AllRowEmails(const TSearchGrid& grid, const DiskList& disks,
                         const std::string& separator);

}  // namespace varnolis
