/*
 * Writes a grid of the program to a file as plain text, HTML or a BIFF worksheet, and gathers the
 * e-mail addresses stored for the documents of a search result. ExportGrid upper-cases the format
 * name, splits the header text made by BuildExportHeader back into lines with SplitCommaText, and
 * hands the grid and options to TextExport, TBKStringGridExpExcel or TBKStringGridExpHTML. The
 * BIFF writers share WorksheetStart, Label, ColInfo and the fixed dimension and end records.
 * TExpExcel instead writes a worksheet cell by cell to an open file, so it needs Open, then Cell
 * calls, then Close. StoredEmails reads a document's address list from IDX_IMG.IDX, and RowEmails
 * and AllRowEmails join such lists.
 */
#include "export/u_exp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "catalogue/u_DiskList.h"
#include "platform/CatalogPath.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"
#include "storage/u_DocumentRecord.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

const std::string kDashes(64, '-');
constexpr uint32_t kSilver = 0xC0C0C0;
constexpr uint32_t kGridColour = 0xFFFFFF;
constexpr uint32_t kButtonFace = 0xF0F0F0;
constexpr uint32_t kWindowColour = 0xFFFFFF;

// Fills the six digits from the last one, taking four bits per step: 0x00FFFF gives "00FFFF", and
// bits above the lowest 24 are dropped.
std::string Hex6(uint32_t rgb) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out(6, '0');
  for (int i = 5; i >= 0; --i, rgb >>= 4) out[i] = digits[rgb & 0xF];
  return out;
}

// Windows-1250 text as HTML text in UTF-8, with every markup character escaped.
std::string Html(std::string_view cp1250) {
  // Escaping runs on the UTF-8 form: every byte of a multi-byte character is 0x80 or above, so it
  // can never match one of the ASCII markup characters below.
  const std::string utf8 = platform::Cp1250ToUtf8(cp1250);
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A stored path as a link target: a Linux path becomes a file URL (percent-encoded UTF-8), a
// drive-letter or network path stays as it is; the result is escaped for an attribute.
std::string LinkTarget(const std::string& catalogue_path) {
  std::string target;
  // A single leading '\' marks a Linux path; a leading "\\" is a network path and is left as text,
  // like a drive-letter path.
  const bool linux_path = !catalogue_path.empty() && catalogue_path[0] == '\\' &&
                          !(catalogue_path.size() > 1 && catalogue_path[1] == '\\');
  if (linux_path) {
    const std::string utf8 = platform::DecodeCatalogPath(catalogue_path);
    target = "file://";
    static const char digits[] = "0123456789ABCDEF";
    // Letters, digits and "/-._~" stay; every other byte, each byte of a multi-byte character
    // included, becomes %XX, so a space gives "%20".
    for (unsigned char c : utf8) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          std::strchr("/-._~", c) != nullptr) {
        target += static_cast<char>(c);
      } else {
        target += '%';
        target += digits[c >> 4];
        target += digits[c & 0xF];
      }
    }
    // The percent-encoding has already removed every markup character, so Html here mainly
    // converts the ASCII text.
    return Html(target);
  }
  return Html(catalogue_path);
}

std::string MapCell(const TExportOptions& options, const std::string& cell) {
  // Without a MapDrive function the cell is used unchanged.
  return options.MapDrive ? options.MapDrive(cell) : cell;
}

// ---- BIFF records ---------------------------------------------------------------------------

void Put16(std::string& out, uint32_t v) {
  // Only the low 16 bits are kept, so a caller must keep each value below 0x10000.
  AppendBin(out, v & 0xFFFF, 2);
}

// A record is its type, its data length and its data; FontRecord and Label cut their texts to 255
// bytes, which keeps every length well inside 16 bits.
void Record(std::string& out, uint16_t type, std::string_view data) {
  Put16(out, type);
  Put16(out, static_cast<uint32_t>(data.size()));
  out.append(data);
}

// A record given as its full bytes in hexadecimal.
void HexRecord(std::string& out, const char* hex) {
  // The text must be pairs of upper-case hexadecimal digits, with spaces between them: the nibble
  // lambda reads no lower-case letters.
  for (const char* p = hex; *p;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    out.push_back(static_cast<char>(nibble(p[0]) * 16 + nibble(p[1])));
    p += 2;
  }
}

void FontRecord(std::string& out, const std::string& name, int height, int options, int colour) {
  std::string data;
  // The name's length is stored in a single byte, so a longer name is cut to 255 bytes.
  const std::string n = name.substr(0, 255);
  Put16(data, static_cast<uint32_t>(height));
  Put16(data, static_cast<uint32_t>(options));
  Put16(data, static_cast<uint32_t>(colour));
  data.push_back(static_cast<char>(n.size()));
  data += n;
  Record(out, 0x0231, data);
}

void ColInfo(std::string& out, int first, int last, int width) {
  std::string data;
  Put16(data, static_cast<uint32_t>(first));
  Put16(data, static_cast<uint32_t>(last));
  // The width is clamped into the 16 bits Put16 keeps, so a negative width gives 0 and 70000 gives
  // 65535.
  Put16(data, static_cast<uint32_t>(std::clamp(width, 0, 0xFFFF)));
  Put16(data, 0x0F);
  Put16(data, 0);
  Put16(data, 0);
  Record(out, 0x007D, data);
}

void Label(std::string& out, int row, int col, int xf, std::string_view text) {
  // A cell text longer than 255 bytes is cut: a 300-byte path writes only its first 255 bytes.
  const std::string_view cut = text.substr(0, std::min<size_t>(text.size(), 255));
  std::string data;
  Put16(data, static_cast<uint32_t>(row));
  Put16(data, static_cast<uint32_t>(col));
  Put16(data, static_cast<uint32_t>(xf));
  Put16(data, static_cast<uint32_t>(cut.size()));
  data.append(cut);
  Record(out, 0x0204, data);
}

// Records 1 to 17 of a worksheet: BOF, CODEPAGE, GUTS, PALETTE, fonts and cell formats.
void WorksheetStart(std::string& out, const uint32_t palette[8], const std::string& font_name,
                    int font_height, int font_options, bool force_bold_font6, bool grid_mode) {
  HexRecord(out, "09 04 06 00 00 00 10 00 00 00");
  HexRecord(out, "42 00 02 00 E2 04");  // CODEPAGE 1250: the cells are Windows-1250
  HexRecord(out, "80 00 08 00 00 00 00 00 00 00 00 00");
  // The palette record is a count of 8, then one four-byte entry per colour: red, green and blue
  // from bits 16-23, 8-15 and 0-7, then a zero byte; 0x00FFFF gives 00 FF FF 00.
  std::string colours;
  Put16(colours, 8);
  for (int i = 0; i < 8; ++i) {
    colours.push_back(static_cast<char>((palette[i] >> 16) & 0xFF));
    colours.push_back(static_cast<char>((palette[i] >> 8) & 0xFF));
    colours.push_back(static_cast<char>(palette[i] & 0xFF));
    colours.push_back(0);
  }
  Record(out, 0x0092, colours);
  for (int i = 0; i < 4; ++i) HexRecord(out, "31 02 0C 00 C8 00 00 00 FF 7F 05 41 72 69 61 6C");
  FontRecord(out, font_name, font_height, font_options, 12);
  // With force_bold_font6 this font record, the sixth one written, becomes Arial with options 1
  // whatever font the user chose.
  FontRecord(out, force_bold_font6 ? "Arial" : font_name, font_height,
             force_bold_font6 ? 1 : font_options, 8);
  FontRecord(out, font_name, font_height, font_options, 10);
  HexRecord(out, "43 04 0C 00 00 00 F5 FF 20 00 00 CE 00 00 00 00");
  for (int i = 0; i < 2; ++i) HexRecord(out, "43 04 0C 00 01 00 F5 FF 20 F4 00 CE 00 00 00 00");
  for (int i = 0; i < 2; ++i) HexRecord(out, "43 04 0C 00 02 00 F5 FF 20 F4 00 CE 00 00 00 00");
  for (int i = 0; i < 10; ++i) HexRecord(out, "43 04 0C 00 00 00 F5 FF 20 F4 00 CE 00 00 00 00");
  HexRecord(out, "43 04 0C 00 00 00 01 00 20 00 00 CE 00 00 00 00");
  for (const char* nn : {"21", "1F", "20", "1E", "0D"}) {
    std::string hex = std::string("43 04 0C 00 01 ") + nn + " F5 FF 20 F8 00 CE 00 00 00 00";
    HexRecord(out, hex.c_str());
  }
  // grid_mode chooses between two forms of this cell format record that differ only in their last
  // four bytes.
  HexRecord(out, grid_mode ? "43 04 0C 00 05 00 01 00 11 78 41 03 C1 C1 C1 C1"
                           : "43 04 0C 00 05 00 01 00 11 78 41 03 00 00 00 00");
  HexRecord(out, "43 04 0C 00 06 00 01 00 11 78 41 02 C1 C1 C1 C1");
  HexRecord(out, "43 04 0C 00 07 00 01 00 11 78 C1 02 C1 C1 C1 C1");
  for (int i = 0; i < 2; ++i) HexRecord(out, "43 04 0C 00 05 00 01 00 11 78 C1 02 C1 C1 C1 C1");
}

const char kDimensions[] = "00 02 0A 00 00 00 FF FF 00 00 FF 00 00 00";
const char kEof[] = "0A 00 00 00";

std::FILE* CreateFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The reason from errno goes into the message, so a missing folder reads as "cannot create PATH:
  // No such file or directory".
  if (f == nullptr) throw FileError("cannot create " + path + ": " + std::strerror(errno));
  return f;
}

// Writes `bytes` to a new file at `path`; throws FileError.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = CreateFile(path);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even when the write failed, so no handle is left open, and a failure of
  // either step throws.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) throw FileError("cannot write " + path);
}

std::string RateText(const std::string& cell) {
  const std::string t = TrimBlanks(cell);
  // The two special values of the rate column become words; every other value is read as a whole
  // number.
  if (t == "101" || t == "-1") return "Directory";
  if (t == "100" || t == "-2") return "File name";
  if (t.empty()) return "1%";
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return "1%";
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    // Any non-digit makes the whole text "1%", as an empty text or a lone sign does.
    if (t[i] < '0' || t[i] > '9') return "1%";
    // The value stops growing once it reaches 1000000000, so a long run of digits cannot overflow.
    if (v < 1000000000) v = v * 10 + (t[i] - '0');
  }
  if (t[0] == '-') v = -v;
  // The shown rate is 100 minus the value: "30" gives "70%", "-5" gives "105%".
  return std::to_string(100 - v) + "%";
}

}  // namespace

// ---- Route and header -----------------------------------------------------------------------

TExportGrid SearchExportGrid(const TSearchGrid& grid, std::function<std::string(int)> row_emails) {
  TExportGrid g;
  g.Data = &grid.Data;
  g.Kind = TGridKind::SearchResults;
  g.RateColumn = grid.ColumnOf(kColRate);
  g.NameColumn = grid.ColumnOf(kColFileName);
  g.LocationColumn = grid.ColumnOf(kColLocation);
  // The location column also serves as the drive column, so the drive mapping of the text and
  // worksheet exports applies to locations.
  g.DriveColumn = grid.ColumnOf(kColLocation);
  g.RowEmails = std::move(row_emails);
  return g;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  // Every byte of 32 or below counts as a blank, control characters included.
  auto skip_blanks = [&] {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
  };
  skip_blanks();
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      // A quote with no closing quote takes the rest of the text as its item; quotes inside an
      // item cannot be escaped.
      if (close == std::string_view::npos) {
        item = text.substr(i + 1);
        i = text.size();
      } else {
        item = text.substr(i + 1, close - i - 1);
        i = close + 1;
      }
    } else {
      const size_t b = i;
      while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > 32) ++i;
      item = text.substr(b, i - b);
    }
    out.push_back(std::move(item));
    skip_blanks();
    if (i < text.size() && text[i] == ',') {
      ++i;
      skip_blanks();
      if (i == text.size()) out.emplace_back();  // a trailing comma ends with an empty item
    }
  }
  return out;
}

std::string BuildExportHeader(std::string_view query, int items_count, int selected_disks,
                              bool names, bool content, bool directories,
                              std::string_view exported_at) {
  std::vector<std::string> lines;
  lines.emplace_back("Varnolis");
  lines.push_back("Exported:" + std::string(exported_at));
  lines.push_back("Items Count:" + std::to_string(items_count));
  if (selected_disks > 0) lines.push_back("Disk for search: " + std::to_string(selected_disks));
  lines.push_back("Search query = " + std::string(query));
  std::string in = "Search in: ";
  if (names) in += "File names, ";
  if (content) in += "File content, ";
  if (directories) in += "File directories";
  lines.push_back(in);
  std::string text;
  // Every line is quoted and followed by ", ", and an empty quoted item closes the text;
  // SplitCommaText turns it back into the lines plus one empty line, and a comma inside a quoted
  // line such as "Search in: File names, " stays part of that line.
  for (const std::string& line : lines) text += "\"" + line + "\", ";
  text += "\"\"";
  return text;
}

std::string TextExport(const TExportGrid& grid, const std::vector<std::string>& header,
                       const TExportOptions& options) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out += platform::Cp1250ToUtf8(text);
    out += "\r\n";
  };
  // A name or text with a line break or a tab must not add a line or a column: control
  // characters of the texts become '?'.
  auto printable = [](std::string text) {
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
  };
  // Header lines, grid rows and dashed rules all go through line, so the file is UTF-8 with CR LF
  // endings.
  for (const std::string& h : header) line(printable(h));
  if (!header.empty()) line(kDashes);
  const TGridData& data = *grid.Data;
  for (int row = 0; row < data.RowCount(); ++row) {
    std::string text;
    for (int col = 0; col < data.ColCount(); ++col) {
      const std::string cell(data.Cell(col, row));
      // Row 0 holds the column titles, so the drive mapping applies only from row 1 on; each cell,
      // the last one included, is followed by the separator.
      text += printable((col == grid.DriveColumn && row > 0) ? MapCell(options, cell) : cell);
      text += options.Separator;
    }
    line(text);
    // A dashed rule sets the column titles apart from the data rows.
    if (row == 0) line(kDashes);
  }
  return out;
}

void ExportGrid(std::string_view format, const TExportGrid& grid, std::string_view header,
                const TExportOptions& options) {
  // Format names are compared upper-cased, so "txt" and "Txt" also give a text file, and every
  // name other than TXT and XLS gives HTML.
  const std::string f = UpperText1250(format);
  const std::vector<std::string> lines = SplitCommaText(header);
  if (f == "TXT") {
    WriteFile(options.FileName, TextExport(grid, lines, options));
  } else if (f == "XLS") {
    TBKStringGridExpExcel x;
    // FixedRows 0 makes the worksheet start at its first row.
    x.FixedRows = 0;
    x.EmailColumn = grid.Kind == TGridKind::SearchResults;
    x.HeaderLabel = lines;
    x.Header = true;
    x.HeaderColor = 0x00FFFF;
    x.GridMode = true;
    x.FileName = options.FileName;
    x.Grid = &grid;
    x.Options = &options;
    x.Export();
  } else {
    TBKStringGridExpHTML h;
    h.DocumentTitle = "Varnolis";
    h.Header = true;
    h.HeaderColor = 0x00FFFF;
    h.GridMode = true;
    h.FileName = options.FileName;
    h.Grid = &grid;
    h.Caption = lines;
    h.Options = &options;
    // Link mode 2 links the file names of search results and adds an e-mail column, 1 links the
    // name column of a catalogue directory, -1 writes no links.
    h.LinkMode = grid.Kind == TGridKind::SearchResults        ? 2
                 : grid.Kind == TGridKind::CatalogueDirectory ? 1
                                                              : -1;
    h.Export();
  }
}

// ---- HTML -----------------------------------------------------------------------------------

std::string TBKStringGridExpHTML::Render() const {
  static const TExportOptions kDefaults;
  // Without options the default TExportOptions give the font name and size.
  const TExportOptions& options = Options ? *Options : kDefaults;
  const TGridData& data = *Grid->Data;
  const std::string font = Html(options.FontName);
  const std::string size = std::to_string(options.FontSize);
  std::string out;
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  line("<HTML>");
  line("<HEAD>");
  line("<TITLE>" + Html(DocumentTitle) + "</TITLE> ");
  line("<meta http-equiv=\"Content-Type\" content=\"text/html;\" charset=UTF-8>");
  line("<STYLE>");
  line("<!--");
  line(".Header{font-family: " + font + "; font-size: " + size + "pt; color: #000000}");
  line(".grid{font-family: " + font + "; font-size: " + size + "pt; color: #000000}");
  line("-->");
  line("</STYLE>");
  line("</HEAD> ");
  line("<BODY BGCOLOR=#C0C0C0>");
  // The search grid has a single-line border and no 3-D look.
  line("<TABLE BORDER=1 CELLSPACING=0 CELLPADDING=1 BGCOLOR=\"#C0C0C0\"><TR><TD>");
  line(
      std::string("<TABLE ") +
      (GridMode ? "BORDER=0 CELLSPACING=1 CELLPADDING=2" : "BORDER=0 CELLSPACING=0 CELLPADDING=2") +
      " BGCOLOR=\"#C0C0C0\">");
  for (const std::string& c : Caption) line(Html(c) + "<BR>");

  // The heading row is written only when at least one data row follows it.
  if (data.RowCount() > 1 && Header) {
    out += "<TR ALIGN=\"LEFT\" class=\"Header\" BGCOLOR=\"#" + Hex6(HeaderColor) + "\">";
    for (int col = 0; col < data.ColCount(); ++col) {
      // A column with no stored width is given 64.
      const int width =
          col < static_cast<int>(data.ColumnWidths.size()) ? data.ColumnWidths[col] : 64;
      out +=
          "<TD NOWRAP WIDTH=\"" + std::to_string(width) + "\">" + Html(data.Cell(col, 0)) + "</TD>";
    }
    if (LinkMode == 2) out += "<TD WIDTH=\"100\">e-mails</TD>";
    out += "\r\n</TR>\r\n";
  }
  for (int row = 1; row < data.RowCount(); ++row) {
    out += "<TR class=\"Grid\" BGCOLOR=\"#" + Hex6(kGridColour) + "\">";
    for (int col = 0; col < data.ColCount(); ++col) {
      out += "<TD NOWRAP  ALIGN=\"LEFT\">";
      const std::string cell(data.Cell(col, row));
      std::string text;
      // In a catalogue directory only a mapped name that holds a '\' becomes a link; a bare name
      // stays as text.
      if (LinkMode == 1 && col == Grid->NameColumn) {
        const std::string mapped = MapCell(options, cell);
        if (mapped.find('\\') != std::string::npos) {
          text = "<a href=\"" + LinkTarget(std::string(ArchivePathOf(mapped))) +
                 "\" target=\"_blank\">" + Html(mapped) + "</a>";
        } else {
          text = Html(mapped);
        }
      } else if (LinkMode == 2 && col == Grid->RateColumn) {
        text = Html(RateText(cell));
      } else if (LinkMode == 2 && col == Grid->LocationColumn) {
        text = Html(MapCell(options, cell));
      } else if (LinkMode == 2 && col == Grid->NameColumn && Grid->LocationColumn >= 0) {
        // The link target is the row's location with a '\' added when it lacks one, then the file
        // name, mapped as a whole and passed through ArchivePathOf.
        std::string target(data.Cell(Grid->LocationColumn, row));
        if (target.empty() || target.back() != '\\') target += '\\';
        target = MapCell(options, target + cell);
        target = std::string(ArchivePathOf(target));
        text = "<a href=\"" + LinkTarget(target) + "\" target=\"_blank\">" + Html(cell) + "</a>";
      } else {
        text = Html(cell);
      }
      // Any empty cell becomes &nbsp; whatever its column, so no empty link is written.
      out += cell.empty() ? "&nbsp;" : text;
      out += "</TD>";
    }
    if (LinkMode == 2) {
      // Without a RowEmails function every row gets an empty e-mail cell.
      const std::string emails = Grid->RowEmails ? Grid->RowEmails(row) : std::string();
      out +=
          "<TD NOWRAP  ALIGN=\"LEFT\">" + (emails.empty() ? "&nbsp;" : Html(emails)) + "</TD>\r\n";
    } else {
      out += "\r\n";
    }
    out += "</TR>\r\n";
  }
  line("</TR></TABLE>");
  line("</TD></TR></TABLE>");
  line("</BODY>");
  line("</HTML>");
  return out;
}

void TBKStringGridExpHTML::Export() const {
  WriteFile(FileName, Render());
}

// ---- BIFF4 ----------------------------------------------------------------------------------

std::string TBKStringGridExpExcel::Render() const {
  static const TExportOptions kDefaults;
  const TExportOptions& options = Options ? *Options : kDefaults;
  const TGridData& data = *Grid->Data;
  const int n = data.ColCount();
  std::string out;
  // The header colour takes the second palette entry, and the grid colours take the last entries.
  const uint32_t palette[8] = {0x000000, HeaderColor, 0x0000FF,    kSilver,
                               0x000000, kGridColour, kButtonFace, kWindowColour};
  // Font heights are given in twentieths of a point: a 10 pt font gives 200.
  WorksheetStart(out, palette, options.FontName, options.FontSize * 20, 0, true, GridMode);
  // Column 0 first gets a width of 400; the loop then writes it again from the grid.
  ColInfo(out, 0, 0, 400);
  for (int i = 0; i < n; ++i) {
    const int width = i < static_cast<int>(data.ColumnWidths.size()) ? data.ColumnWidths[i] : 64;
    // Grid widths are multiplied by 36: the default 64 gives 2304.
    ColInfo(out, i, i, width * 36);
  }
  if (EmailColumn) ColInfo(out, n, n, 21600);
  HexRecord(out, kDimensions);

  // Rows are counted from FixedRows: the header lines come first, then the column titles, then one
  // row per data row of the grid.
  int row = FixedRows;
  for (const std::string& h : HeaderLabel) Label(out, row++, FixedColumns, 0, h);
  if (Header && data.RowCount() > 0) {
    for (int i = 0; i < n; ++i) Label(out, row, i + FixedColumns, 22, data.Cell(i, 0));
    if (EmailColumn) Label(out, row, n + FixedColumns, 22, "e-mails");
    ++row;
  }
  for (int r = 1; r < data.RowCount(); ++r, ++row) {
    for (int i = 0; i < n; ++i) {
      const std::string cell(data.Cell(i, r));
      // Here the drive mapping applies to data rows only, as row 0 is written above as the titles.
      Label(out, row, i + FixedColumns, 21, i == Grid->DriveColumn ? MapCell(options, cell) : cell);
    }
    if (EmailColumn) {
      Label(out, row, n + FixedColumns, 21, Grid->RowEmails ? Grid->RowEmails(r) : std::string());
    }
  }
  // The footer lines follow the last data row.
  for (const std::string& f : FooterLabel) Label(out, row++, FixedColumns, 0, f);
  HexRecord(out, kEof);
  return out;
}

void TBKStringGridExpExcel::Export() const {
  WriteFile(FileName, Render());
}

TExpExcel::~TExpExcel() {
  // A worksheet still open when the object goes is closed without its end record.
  if (file_ != nullptr) std::fclose(file_);
}

void TExpExcel::Open() {
  // Reopening first closes the open worksheet with its end record, and that Close may throw.
  if (file_ != nullptr) Close();
  file_ = CreateFile(FileName);
  std::string out;
  const uint32_t palette[8] = {0, 0, 0x0000FF, kSilver, 0, 0, 0, 0};
  WorksheetStart(out, palette, FontName, FontSize * 20, FontBold ? 1 : 0, false, GridMode);
  ColInfo(out, 0, 0, 400);
  // Column 0 gets two width records, 400 and then 2664.
  ColInfo(out, 0, 0, 2664);
  HexRecord(out, kDimensions);
  if (std::fwrite(out.data(), 1, out.size(), file_) != out.size())
    throw FileError("cannot write " + FileName);
}

void TExpExcel::Cell(int row, int col, std::string_view text, int style) {
  if (file_ == nullptr) throw FileError("worksheet not open: " + FileName);
  // Styles 1, 2 and 3 pick the cell formats 22, 23 and 21; any other style picks 0.
  const int xf = style == 1 ? 22 : style == 2 ? 23 : style == 3 ? 21 : 0;
  std::string out;
  // Rows and columns are counted from 1 here: with FixedRows and FixedColumns both 1, Cell(1, 1)
  // writes the first cell of the sheet.
  Label(out, row + FixedRows - 1, col + FixedColumns - 1, xf, text);
  if (std::fwrite(out.data(), 1, out.size(), file_) != out.size())
    throw FileError("cannot write " + FileName);
}

void TExpExcel::Close() {
  if (file_ == nullptr) return;
  std::string out;
  HexRecord(out, kEof);
  const bool ok = std::fwrite(out.data(), 1, out.size(), file_) == out.size();
  const bool closed = std::fclose(file_) == 0;
  // The handle is dropped before a failure is thrown, so a later Close or the destructor does
  // nothing.
  file_ = nullptr;
  if (!ok || !closed) throw FileError("cannot write " + FileName);
}

// ---- E-mail lists ---------------------------------------------------------------------------

std::vector<std::string> StoredEmails(const std::string& index_folder, int32_t document) {
  std::vector<std::string> out;
  // A negative document number has no stored list.
  if (document < 0) return out;
  try {
    TImageFinder finder;
    // index_folder must end with its separator, as the file name is appended directly.
    finder.SetFile(index_folder + "IDX_IMG.IDX", 4);
    const std::string payload = finder.GetImage(document);
    // Only a payload that begins with ';' holds addresses; anything else gives no list.
    if (payload.empty() || payload[0] != ';') return out;
    size_t b = 1;
    // Running up to the size itself also takes the piece after the last ';': ";a@x; b@y;" gives
    // "a@x" and "b@y", and the empty last piece is dropped.
    while (b <= payload.size()) {
      size_t e = payload.find(';', b);
      if (e == std::string::npos) e = payload.size();
      std::string piece = TrimBlanks(std::string_view(payload).substr(b, e - b));
      if (!piece.empty()) out.push_back(std::move(piece));
      b = e + 1;
    }
  } catch (const std::exception&) {
    // Any failure to read the image file gives an empty list rather than an error.
    out.clear();
  }
  return out;
}

std::string JoinEmails(const std::vector<std::string>& addresses, const std::string& separator) {
  std::string out;
  // Each address is followed by ';', and a space is then put after every ';'.
  for (const std::string& a : addresses) out += a + ";";
  std::string spaced;
  for (char c : out) {
    spaced += c;
    if (c == ';') spaced += ' ';
  }
  // Any other separator replaces every ';', one inside an address included: ["a", "b"] with ","
  // gives "a, b, ".
  if (separator == ";" || separator.empty()) return spaced;
  std::string result;
  for (char c : spaced) {
    if (c == ';')
      result += separator;
    else
      result += c;
  }
  return result;
}

std::string RowEmails(const TSearchGrid& grid, int row, const DiskList& disks,
                      const std::string& separator) {
  // Row 0 holds the titles, and rows past the end give an empty text.
  if (row <= 0 || row >= grid.Data.RowCount()) return {};
  const int32_t doc = grid.DocumentOf(row);
  const int32_t disk = grid.DiskNumberOf(row);
  // A row with no document, or a disk number outside the disk list, has no addresses.
  if (doc < 0 || disk < 0 || static_cast<size_t>(disk) >= disks.Size()) return {};
  const std::vector<std::string> list = StoredEmails(FolderOf(disks.At(disk).IndexFilePath), doc);
  if (list.empty()) return {};
  // The stored list without its leading ';', so no separator follows the last address.
  std::string text = JoinEmails(list, separator);
  const std::string tail =
      (separator == ";" || separator.empty()) ? std::string("; ") : separator + " ";
  // The trailing separator and space are removed: "a, b, " becomes "a, b".
  if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
    text.erase(text.size() - tail.size());
  return text;
}

std::string AllRowEmails(const TSearchGrid& grid, const DiskList& disks,
                         const std::string& separator) {
  // Keys are the upper-cased addresses, so addresses differing only in case are kept once, in the
  // first spelling met, and the list comes out in CollateLess order.
  std::map<std::string, std::string, CollateLess> all;  // upper-cased address -> address
  for (int row = 1; row < grid.Data.RowCount(); ++row) {
    const int32_t doc = grid.DocumentOf(row);
    const int32_t disk = grid.DiskNumberOf(row);
    if (doc < 0 || disk < 0 || static_cast<size_t>(disk) >= disks.Size()) continue;
    std::vector<std::string> list = StoredEmails(FolderOf(disks.At(disk).IndexFilePath), doc);
    // At most 10000 addresses are taken from any one row.
    if (list.size() > 10000) list.resize(10000);
    for (std::string& a : list) all.emplace(UpperText1250(a), std::move(a));
  }
  std::vector<std::string> sorted;
  for (auto& [key, a] : all) sorted.push_back(std::move(a));
  // Unlike RowEmails, the joined text keeps its trailing separator and space.
  return JoinEmails(sorted, separator);
}

}  // namespace varnolis
