#include "u_ExcelText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "u_LittleEndian.h"
#include "u_OfficeText.h"
#include "u_Ole2File.h"

namespace varnolis::dorothy {
namespace {

constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kBiff8 = 0x0600;

// Reads a record's data and the CONTINUE records after it as one sequence of bytes. Unicode
// strings follow the split rule of the format: when a string's characters go on in the next
// CONTINUE record, that record starts with a fresh flags byte telling whether the rest of
// the characters are stored in one byte or two.
class TContinuedReader {
 public:
  // `data` is the first record's data; the records after it begin at `next` in `stream`.
  TContinuedReader(std::string_view stream, std::string_view data, size_t next)
      : stream_(stream), segment_(data), next_(next) {}

  bool Failed() const { return failed_; }
  // Where the record after the last CONTINUE taken begins.
  size_t Next() const { return next_; }

  uint8_t Byte() {
    if (at_ >= segment_.size() && !NextSegment()) return 0;
    return static_cast<uint8_t>(segment_[at_++]);
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t Long() { return static_cast<uint32_t>(Word()) | static_cast<uint32_t>(Word()) << 16; }

  void Skip(uint64_t count) {
    while (count > 0 && !failed_) {
      if (at_ >= segment_.size() && !NextSegment()) return;
      const size_t step = static_cast<size_t>(std::min<uint64_t>(count, segment_.size() - at_));
      at_ += step;
      count -= step;
    }
  }

  // `count` characters, one or two bytes each as `wide` says, switching at CONTINUE records.
  void Chars(size_t count, bool wide, std::u16string& out) {
    for (size_t i = 0; i < count && !failed_; ++i) {
      if (at_ >= segment_.size()) {
        if (!NextSegment()) return;
        wide = (Byte() & 0x01) != 0;
      }
      out.push_back(wide ? static_cast<char16_t>(Word()) : static_cast<char16_t>(Byte()));
    }
  }

  // A BIFF8 string: character count (8 or 16 bits), flags, the optional run and extension
  // sizes, the characters, then the runs and extension data, which are skipped.
  std::u16string UnicodeString(bool count16) {
    const size_t count = count16 ? Word() : Byte();
    const uint8_t flags = Byte();
    const uint16_t runs = (flags & 0x08) ? Word() : 0;
    const uint32_t extension = (flags & 0x04) ? Long() : 0;
    std::u16string text;
    Chars(count, (flags & 0x01) != 0, text);
    Skip(4ull * runs + extension);
    return text;
  }

  // A BIFF5 string: a 16-bit count and 8-bit characters in the workbook's code page.
  std::u16string ByteString() {
    const size_t count = Word();
    std::u16string text;
    for (size_t i = 0; i < count && !failed_; ++i) {
      const uint8_t byte = Byte();
      if (!failed_) text.push_back(Cp1252ToUnicode(byte));
    }
    return text;
  }

 private:
  bool NextSegment() {
    if (next_ + 4 <= stream_.size() && Le16(stream_, next_) == kContinue) {
      const size_t size = Le16(stream_, next_ + 2);
      segment_ = stream_.substr(next_ + 4, size);
      next_ = std::min(stream_.size(), next_ + 4 + size);
      at_ = 0;
      if (!segment_.empty()) return true;
      return NextSegment();
    }
    failed_ = true;
    return false;
  }

  std::string_view stream_;   // the whole workbook stream
  std::string_view segment_;  // the record data being read
  size_t at_ = 0;             // read position in segment_
  size_t next_;               // offset of the record after segment_'s record
  bool failed_ = false;       // a read went past the last CONTINUE record
};

constexpr uint32_t kNoString = 0xFFFFFFFF;

struct TCell {
  uint32_t row;                 // zero-based row
  uint32_t col;                 // zero-based column
  std::u16string text;          // what the cell shows, unless it is a shared string
  uint32_t shared = kNoString;  // index of its shared string (kept apart, not copied)
};

std::u16string NumberText(double value) {
  char buffer[64];
  std::to_chars_result result;
  if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value)) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  }
  return std::u16string(buffer, result.ptr);
}

double Double(std::string_view b, size_t at) {
  const uint64_t bits = static_cast<uint64_t>(Le32(b, at)) | uint64_t{Le32(b, at + 4)} << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// An RK number: a 30-bit integer or the high 30 bits of a double, possibly times 100.
double RkValue(uint32_t rk) {
  double value;
  if (rk & 0x02) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 0x01) ? value / 100 : value;
}

// The cells of one sheet as they are collected, written row by row, tab-separated, below
// a line with the sheet's name.
class TSheetWriter {
 public:
  TSheetWriter(const std::vector<std::u16string>& strings, size_t max_cells, TTextSink& sink)
      : strings_(strings), max_cells_(max_cells), sink_(sink) {}

  // Starts a sheet of this name (the cells collected so far are written first).
  void Begin(std::u16string name) {
    End();
    name_ = std::move(name);
    name_written_ = false;
  }

  void Add(TCell cell) {
    cells_.push_back(std::move(cell));
    // A sheet is written in batches when its cells would take more memory than the
    // workbook's own bytes; each batch is in row order.
    if (cells_.size() >= max_cells_) Flush();
  }

  // Writes what is collected; the sheet ends.
  void End() {
    Flush();
    name_.clear();
  }

 private:
  void Flush() {
    if (cells_.empty()) return;
    std::stable_sort(cells_.begin(), cells_.end(), [](const TCell& a, const TCell& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    if (!name_written_) {
      for (char16_t c : name_) sink_.Put(c < 0x20 ? u' ' : c);
      sink_.EndLine();
      name_written_ = true;
    }
    for (size_t i = 0; i < cells_.size() && !sink_.Full(); ++i) {
      if (i > 0 && cells_[i].row == cells_[i - 1].row) sink_.Tab();
      if (i > 0 && cells_[i].row != cells_[i - 1].row) sink_.EndLine();
      const std::u16string& text =
          cells_[i].shared < strings_.size() ? strings_[cells_[i].shared] : cells_[i].text;
      for (char16_t c : text) sink_.Put(c < 0x20 ? u' ' : c);  // one line per row
    }
    sink_.EndLine();
    cells_.clear();
  }

  const std::vector<std::u16string>& strings_;  // the workbook's shared strings
  size_t max_cells_;                            // cells held before a batch is written
  TTextSink& sink_;                             // where the text goes
  std::vector<TCell> cells_;                    // the batch being collected
  std::u16string name_;                         // the sheet's name
  bool name_written_ = false;                   // the name line is out
};

}  // namespace

bool ExtractExcelText(const TOle2File& file, TTextSink& sink) {
  std::optional<std::string> stream = file.ReadStream("Workbook");
  if (!stream) stream = file.ReadStream("Book");
  if (!stream || stream->size() < 8 || Le16(*stream, 0) != kBof) return false;
  const std::string_view book = *stream;
  const bool biff8 = Le16(book, 4) == kBiff8;

  std::vector<std::pair<uint32_t, std::u16string>> sheet_names;  // BOF offset, name
  std::vector<std::u16string> strings;                           // the shared strings
  TSheetWriter sheet(strings, std::max<size_t>(1024, book.size() / sizeof(TCell)), sink);
  std::optional<std::pair<uint32_t, uint32_t>> pending_formula;  // cell awaiting its STRING

  size_t at = 0;
  while (at + 4 <= book.size() && !sink.Full()) {
    const size_t record_at = at;
    const uint16_t type = Le16(book, at);
    const size_t size = Le16(book, at + 2);
    const std::string_view data = book.substr(at + 4, size);
    at = std::min(book.size(), at + 4 + size);
    const uint32_t row = Le16(data, 0);
    const uint32_t col = Le16(data, 2);

    switch (type) {
      case kBof: {
        std::u16string name;
        for (const auto& [offset, sheet_name] : sheet_names) {
          if (offset == record_at) name = sheet_name;
        }
        sheet.Begin(std::move(name));
        break;
      }
      case kEof:
        sheet.End();
        break;
      case kFilePass:
        return false;  // encrypted: the rest is unreadable
      case kBoundSheet: {
        TContinuedReader reader(book, data.substr(std::min<size_t>(6, data.size())), at);
        std::u16string name;
        if (biff8) {
          name = reader.UnicodeString(false);
        } else {
          const size_t count = reader.Byte();
          for (size_t i = 0; i < count && !reader.Failed(); ++i) {
            name.push_back(Cp1252ToUnicode(reader.Byte()));
          }
        }
        sheet_names.emplace_back(Le32(data, 0), std::move(name));
        break;
      }
      case kSst: {
        if (!biff8 || data.size() < 8) break;
        TContinuedReader reader(book, data.substr(8), at);
        const uint32_t unique = Le32(data, 4);
        strings.clear();
        while (strings.size() < unique) {
          std::u16string text = reader.UnicodeString(true);
          if (reader.Failed()) break;
          strings.push_back(std::move(text));
        }
        at = reader.Next();
        break;
      }
      case kLabelSst: {
        const uint32_t index = Le32(data, 6);
        if (data.size() >= 10 && index < strings.size()) {
          sheet.Add({row, col, {}, index});
        }
        break;
      }
      case kLabel:
      case kRString: {
        if (data.size() < 8) break;
        TContinuedReader reader(book, data.substr(6), at);
        std::u16string text = biff8 ? reader.UnicodeString(true) : reader.ByteString();
        sheet.Add({row, col, std::move(text)});
        break;
      }
      case kNumber:
        if (data.size() >= 14) sheet.Add({row, col, NumberText(Double(data, 6))});
        break;
      case kRk:
        if (data.size() >= 10) sheet.Add({row, col, NumberText(RkValue(Le32(data, 6)))});
        break;
      case kMulRk:
        for (size_t i = 0; 4 + 6 * i + 6 + 2 <= data.size(); ++i) {
          sheet.Add({row, static_cast<uint32_t>(col + i),
                     NumberText(RkValue(Le32(data, 4 + 6 * i + 2)))});
        }
        break;
      case kFormula:
        pending_formula.reset();
        if (data.size() < 14) break;
        if (Le16(data, 12) != 0xFFFF) {
          sheet.Add({row, col, NumberText(Double(data, 6))});
        } else if (Le8(data, 6) == 0) {
          pending_formula.emplace(row, col);  // the text follows in a STRING record
        } else if (Le8(data, 6) == 1) {
          sheet.Add({row, col, Le8(data, 8) ? u"TRUE" : u"FALSE"});
        }
        break;
      case kString:
        if (pending_formula) {
          TContinuedReader reader(book, data, at);
          std::u16string text = biff8 ? reader.UnicodeString(true) : reader.ByteString();
          sheet.Add({pending_formula->first, pending_formula->second, std::move(text)});
          pending_formula.reset();
        }
        break;
      case kBoolErr:
        if (data.size() >= 8 && Le8(data, 7) == 0) {
          sheet.Add({row, col, Le8(data, 6) ? u"TRUE" : u"FALSE"});
        }
        break;
      default:
        break;
    }
  }
  sheet.End();
  return true;
}

}  // namespace varnolis::dorothy
