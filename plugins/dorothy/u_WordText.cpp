#include "u_WordText.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "u_LittleEndian.h"
#include "u_OfficeText.h"
#include "u_Ole2File.h"

namespace varnolis::dorothy {
namespace {

constexpr uint16_t kWordIdent = 0xA5EC;
constexpr uint16_t kWord6Ident = 0xA5DC;
constexpr uint16_t kFirstWord97Fib = 0xC1;  // nFib of Word 97; earlier FIBs lack the tables
constexpr uint16_t kFlagComplex = 0x0004;
constexpr uint16_t kFlagEncrypted = 0x0100;
constexpr uint16_t kFlagTable1 = 0x0200;
constexpr size_t kClxPair = 33;        // fcClx/lcbClx in the FIB's offset/length pairs
constexpr size_t kMaxFieldDepth = 64;  // nesting kept apart; deeper fields count as code
constexpr uint32_t kCompressedPiece = 0x40000000;

// Turns the document's characters into text: paragraph and line marks end lines, cell marks
// give tabs (a second mark in a row ends the table row; an empty last cell reads as one), field
// codes between the field begin and separator marks are dropped while field results stay, other
// control characters go.
class TWordCharFilter {
 public:
  explicit TWordCharFilter(TTextSink& sink) : sink_(sink) {}

  void Take(char16_t c) {
    switch (c) {
      case 0x13:  // field begin: its code follows
        if (fields_.size() < kMaxFieldDepth) {
          fields_.push_back(true);
        } else {
          ++too_deep_;
        }
        return;
      case 0x14:  // field separator: the result follows
        if (too_deep_ == 0 && !fields_.empty()) fields_.back() = false;
        return;
      case 0x15:  // field end
        if (too_deep_ > 0) {
          --too_deep_;
        } else if (!fields_.empty()) {
          fields_.pop_back();
        }
        return;
      default:
        break;
    }
    if (InFieldCode()) return;
    if (c == 0x07) {
      // A cell ends; a second mark right after it ends the table row. The tab is written
      // only when more of the row follows, so rows do not end in a tab.
      if (cell_pending_) {
        cell_pending_ = false;
        sink_.EndLine();
      } else {
        cell_pending_ = true;
      }
      return;
    }
    if (cell_pending_) {
      cell_pending_ = false;
      if (c != 0x0D && c != 0x0B && c != 0x0C) sink_.Tab();
    }
    switch (c) {
      case 0x0D:  // paragraph end
      case 0x0B:  // line break
      case 0x0C:  // page or section break
        sink_.EndLine();
        return;
      case 0x09:
        sink_.Tab();
        return;
      case 0x1E:  // non-breaking hyphen
        sink_.Put(u'-');
        return;
      case 0xA0:
        sink_.Put(u' ');
        return;
      default:
        if (c >= 0x20) sink_.Put(c);
        return;
    }
  }

 private:
  bool InFieldCode() const {
    return too_deep_ > 0 || std::find(fields_.begin(), fields_.end(), true) != fields_.end();
  }

  TTextSink& sink_;
  std::vector<bool> fields_;   // open fields, innermost last: true while in the field's code
  size_t too_deep_ = 0;        // open fields nested deeper than kMaxFieldDepth (all code)
  bool cell_pending_ = false;  // a cell mark was taken; a tab or row end follows
};

// The text through the piece table: returns false when the CLX holds no usable piece table.
bool ReadPieces(std::string_view doc, std::string_view clx, uint32_t text_chars, TTextSink& sink) {
  size_t at = 0;
  while (at < clx.size() && Le8(clx, at) == 0x01) {  // property modifiers before the pieces
    at += 3 + Le16(clx, at + 1);
  }
  if (at >= clx.size() || Le8(clx, at) != 0x02) return false;
  const uint32_t plc_size = Le32(clx, at + 1);
  const std::string_view plc = clx.substr(std::min(clx.size(), at + 5), plc_size);
  if (plc.size() < 16) return false;
  const size_t pieces = (plc.size() - 4) / 12;
  const size_t descriptors = 4 * (pieces + 1);

  TWordCharFilter filter(sink);
  // Every character of the text is stored somewhere in the stream, so a document cannot
  // honestly have more characters than the stream has bytes: that bounds the work.
  size_t budget = doc.size();
  uint32_t next_cp = 0;
  for (size_t i = 0; i < pieces && !sink.Full() && budget > 0; ++i) {
    const uint32_t cp_start = Le32(plc, 4 * i);
    const uint32_t cp_end = std::min(Le32(plc, 4 * i + 4), text_chars);
    if (cp_start >= text_chars) break;
    if (cp_start < next_cp || cp_end <= cp_start) continue;  // out of order or empty
    next_cp = cp_end;
    const uint32_t fc = Le32(plc, descriptors + 8 * i + 2);
    const bool compressed = (fc & kCompressedPiece) != 0;
    const size_t offset = compressed ? (fc & ~kCompressedPiece) / 2 : (fc & ~kCompressedPiece);
    const size_t count = std::min<size_t>(cp_end - cp_start, budget);
    budget -= count;
    for (size_t k = 0; k < count && !sink.Full(); ++k) {
      if (compressed) {
        if (offset + k >= doc.size()) break;
        filter.Take(Cp1252ToUnicode(static_cast<uint8_t>(doc[offset + k])));
      } else {
        if (offset + 2 * k + 2 > doc.size()) break;
        filter.Take(static_cast<char16_t>(Le16(doc, offset + 2 * k)));
      }
    }
  }
  return true;
}

// Documents without a piece table keep their text as 8-bit characters from fcMin on.
void ReadPlainRange(std::string_view doc, uint32_t fc_min, uint32_t fc_mac, uint32_t text_chars,
                    TTextSink& sink) {
  if (fc_min >= doc.size() || fc_mac <= fc_min) return;
  const size_t end = std::min<size_t>({doc.size(), fc_mac, size_t{fc_min} + text_chars});
  TWordCharFilter filter(sink);
  for (size_t at = fc_min; at < end && !sink.Full(); ++at) {
    filter.Take(Cp1252ToUnicode(static_cast<uint8_t>(doc[at])));
  }
}

}  // namespace

bool ExtractWordText(const TOle2File& file, TTextSink& sink) {
  const std::optional<std::string> stream = file.ReadStream("WordDocument");
  if (!stream || stream->size() < 0x20) return false;
  const std::string_view doc = *stream;
  const uint16_t ident = Le16(doc, 0);
  if (ident != kWordIdent && ident != kWord6Ident) return false;
  const uint16_t fib_version = Le16(doc, 2);
  const uint16_t flags = Le16(doc, 0x0A);
  if (flags & kFlagEncrypted) return false;
  const uint32_t fc_min = Le32(doc, 0x18);
  const uint32_t fc_mac = Le32(doc, 0x1C);

  if (fib_version < kFirstWord97Fib) {
    // Word 6 and 95: the text without the later tables, which this reader does not know.
    ReadPlainRange(doc, fc_min, fc_mac, fc_mac - std::min(fc_mac, fc_min), sink);
    return true;
  }

  // The FIB after its fixed start: a count and that many 16-bit values, a count and that
  // many 32-bit values (the character counts of the stories), a count and that many
  // offset/length pairs (the tables in the table stream).
  size_t at = 0x20;
  const size_t shorts = Le16(doc, at);
  at += 2 + 2 * shorts;
  const size_t longs = Le16(doc, at);
  const size_t longs_at = at + 2;
  at = longs_at + 4 * longs;
  const size_t pairs = Le16(doc, at);
  const size_t pairs_at = at + 2;
  if (longs < 4 || longs_at + 4 * longs > doc.size()) return false;
  const uint32_t text_chars = Le32(doc, longs_at + 12);  // ccpText: the main story

  if (pairs > kClxPair && pairs_at + 8 * (kClxPair + 1) <= doc.size()) {
    const uint32_t clx_offset = Le32(doc, pairs_at + 8 * kClxPair);
    const uint32_t clx_size = Le32(doc, pairs_at + 8 * kClxPair + 4);
    const std::optional<std::string> table =
        file.ReadStream((flags & kFlagTable1) ? "1Table" : "0Table");
    if (table && clx_size > 0 && clx_offset < table->size()) {
      const std::string_view clx = std::string_view(*table).substr(clx_offset, clx_size);
      if (ReadPieces(doc, clx, text_chars, sink)) return true;
    }
  }
  if (flags & kFlagComplex) return false;  // the text is in pieces we could not find
  ReadPlainRange(doc, fc_min, fc_mac, text_chars, sink);
  return true;
}

}  // namespace varnolis::dorothy
