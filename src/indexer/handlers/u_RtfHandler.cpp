#include "indexer/handlers/u_RtfHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "indexer/handlers/u_ContentSink.h"
#include "indexer/u_txtParser.h"
#include "platform/TextCodec.h"

namespace varnolis {

namespace {

// How the bytes of the current font are read.
enum class TCodePage : uint8_t {
  kDocument,  // the document's code page (\ansicpg), resolved when a byte is emitted
  k1250,      // Central European: the index's own code page, bytes pass unchanged
  k1252,      // Western: translated through a table
  kOther,     // any other code page or a symbol font: high bytes become '?'
};

// Where the bytes of a group go.
enum class TDestination : uint8_t {
  kText,       // rendered text
  kFontTable,  // \fonttbl: font numbers and their character sets are noted
  kSkip,       // a destination that is not text: parsed for its structure only
};

struct TGroupState {
  TDestination destination = TDestination::kText;  // where this group's bytes go
  TCodePage code_page = TCodePage::kDocument;      // code page of the current font
  uint8_t unicode_skip = 1;                        // \ucN: fallback characters after \uN
};

// The longest token (backslash, 32 letters, sign, 10 digits, delimiter) fits in this many
// bytes; a piece of input is only cut where this much look-ahead is present.
constexpr size_t kLookAhead = 64;
constexpr size_t kMaxControlLetters = 32;
constexpr size_t kMaxParameterDigits = 10;
// Groups nested deeper than this are skipped whole (their braces are still counted).
constexpr size_t kMaxDepth = 256;
// Fonts whose character set is remembered; more are read in the document's code page.
constexpr size_t kMaxFonts = 1024;

// Windows-1252 0x80..0x9F as Unicode (0 where the code page leaves the byte unassigned).
constexpr char16_t k1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Windows-1250 byte of every Windows-1252 byte from 0x80 on.
const std::array<char, 128>& Table1252To1250() {
  static const std::array<char, 128> table = [] {
    std::array<char, 128> t{};
    for (int b = 0x80; b < 0x100; ++b) {
      const char32_t cp = b < 0xA0 ? k1252High[b - 0x80] : static_cast<char32_t>(b);
      t[static_cast<size_t>(b - 0x80)] =
          static_cast<char>(cp == 0 ? '?' : platform::CodePointTo1250(cp));
    }
    return t;
  }();
  return table;
}

// Bytes that a run of plain text stops at: control bytes, '\\', '{', '}' and, because they
// may need translation, every byte from 0x80 on.
constexpr std::array<bool, 256> MakeTextStops() {
  std::array<bool, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[static_cast<size_t>(b)] = true;
  for (int b = 0x80; b < 0x100; ++b) t[static_cast<size_t>(b)] = true;
  t['\\'] = t['{'] = t['}'] = true;
  return t;
}
constexpr std::array<bool, 256> kTextStops = MakeTextStops();

// Bytes that matter inside a skipped destination.
constexpr std::array<bool, 256> MakeSkipStops() {
  std::array<bool, 256> t{};
  t['\\'] = t['{'] = t['}'] = true;
  return t;
}
constexpr std::array<bool, 256> kSkipStops = MakeSkipStops();

bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

TCodePage FromCodePageNumber(int64_t number) {
  if (number == 1250) return TCodePage::k1250;
  if (number == 1252) return TCodePage::k1252;
  return TCodePage::kOther;
}

// Windows character set numbers of \fcharset.
TCodePage FromCharset(int64_t charset) {
  if (charset == 0) return TCodePage::k1252;      // ANSI
  if (charset == 1) return TCodePage::kDocument;  // default
  if (charset == 238) return TCodePage::k1250;    // Eastern European
  return TCodePage::kOther;
}

// What a control word does.
enum class TWordKind : uint8_t {
  kIgnored,       // formatting that does not change the text
  kBinary,        // \binN: N bytes of binary data follow
  kFontTable,     // \fonttbl
  kFont,          // \fN
  kCharset,       // \fcharsetN
  kFontCodePage,  // \cpgN
  kSkipped,       // a destination whose content is no document text
  kAnsiCodePage,  // \ansicpgN
  kAnsi,          // \ansi
  kOtherCharset,  // \mac, \pc, \pca
  kDefaultFont,   // \deffN
  kPlain,         // \plain: back to the default font
  kUnicodeSkip,   // \ucN
  kUnicode,       // \uN
  kCharacter,     // shows as one character
};

struct TWordAction {
  TWordKind kind = TWordKind::kIgnored;  // what the word does
  char shown = 0;                        // the character of kCharacter
};

// The control words the reader knows; every other word is formatting and shows nothing.
const std::unordered_map<std::string_view, TWordAction>& WordActions() {
  static const std::unordered_map<std::string_view, TWordAction> actions = [] {
    std::unordered_map<std::string_view, TWordAction> m;
    for (std::string_view w : {"colortbl",
                               "stylesheet",
                               "info",
                               "pict",
                               "object",
                               "objdata",
                               "themedata",
                               "datastore",
                               "fldinst",
                               "listtable",
                               "revtbl",
                               "rsidtbl",
                               "xmlnstbl",
                               "filetbl",
                               "generator",
                               "latentstyles",
                               "listoverridetable",
                               "colorschememapping",
                               "pgdsctbl",
                               "nonshppict",
                               "xe",
                               "tc",
                               "datafield",
                               "private"})
      m[w] = {TWordKind::kSkipped, 0};
    for (std::string_view w : {"par", "line", "row", "page", "sect", "nestrow"})
      m[w] = {TWordKind::kCharacter, '\n'};
    for (std::string_view w : {"tab", "cell", "nestcell"}) m[w] = {TWordKind::kCharacter, '\t'};
    for (std::string_view w : {"emspace", "enspace", "qmspace"})
      m[w] = {TWordKind::kCharacter, ' '};
    m["emdash"] = {TWordKind::kCharacter, '\x97'};
    m["endash"] = {TWordKind::kCharacter, '\x96'};
    m["lquote"] = {TWordKind::kCharacter, '\x91'};
    m["rquote"] = {TWordKind::kCharacter, '\x92'};
    m["ldblquote"] = {TWordKind::kCharacter, '\x93'};
    m["rdblquote"] = {TWordKind::kCharacter, '\x94'};
    m["bullet"] = {TWordKind::kCharacter, '\x95'};
    m["bin"] = {TWordKind::kBinary, 0};
    m["fonttbl"] = {TWordKind::kFontTable, 0};
    m["f"] = {TWordKind::kFont, 0};
    m["fcharset"] = {TWordKind::kCharset, 0};
    m["cpg"] = {TWordKind::kFontCodePage, 0};
    m["ansicpg"] = {TWordKind::kAnsiCodePage, 0};
    m["ansi"] = {TWordKind::kAnsi, 0};
    for (std::string_view w : {"mac", "pc", "pca"}) m[w] = {TWordKind::kOtherCharset, 0};
    m["deff"] = {TWordKind::kDefaultFont, 0};
    m["plain"] = {TWordKind::kPlain, 0};
    m["uc"] = {TWordKind::kUnicodeSkip, 0};
    m["u"] = {TWordKind::kUnicode, 0};
    return m;
  }();
  return actions;
}

TWordAction LookUpWord(std::string_view word) {
  const auto& actions = WordActions();
  const auto it = actions.find(word);
  return it == actions.end() ? TWordAction{} : it->second;
}

// The RTF reader: fed with consecutive pieces of a document, it appends the rendered text.
class TRtfReader {
 public:
  explicit TRtfReader(size_t max_chars) : max_chars_(max_chars) {}

  // Reads tokens from `data` and returns how many bytes it used. Unless `at_end`, it stops
  // before a token that might continue past the piece; the caller passes the rest again
  // with more bytes behind it.
  size_t Consume(const char* data, size_t size, bool at_end);

  // True when no further input can change the text (the limit is reached or the document's
  // outer group has closed).
  bool Done() const { return done_ || text_.size() >= max_chars_; }
  std::string TakeText() { return std::move(text_); }

 private:
  void OpenGroup();
  void CloseGroup();
  void ControlWord(std::string_view word, bool has_parameter, int64_t parameter);
  void ControlSymbol(unsigned char symbol);
  void EmitByte(unsigned char byte);
  void EmitCodePoint(int64_t code_point);
  void Put(char c) {
    if (text_.size() < max_chars_) text_.push_back(c);
  }
  // True when the character at hand is a fallback of the last \uN and must be dropped.
  bool DropFallback() {
    if (fallback_left_ == 0) return false;
    --fallback_left_;
    return true;
  }
  TCodePage FontCodePage(int64_t font) const;

  size_t max_chars_;                                 // the text stops at this many characters
  std::string text_;                                 // rendered text so far
  TGroupState state_;                                // the state of the innermost group
  std::vector<TGroupState> stack_;                   // states of the enclosing groups
  size_t overflow_depth_ = 0;                        // groups open beyond kMaxDepth (all skipped)
  size_t fallback_left_ = 0;                         // fallback characters of \uN still to drop
  uint64_t binary_left_ = 0;                         // bytes of \binN data still to skip
  TCodePage document_code_page_ = TCodePage::k1252;  // \ansicpgN, \ansi, \pc, ...
  int64_t default_font_ = -1;                        // \deffN
  int64_t defined_font_ = -1;                        // font being defined in \fonttbl
  std::unordered_map<int64_t, TCodePage> fonts_;     // font number -> code page
  bool started_ = false;                             // the outer group has opened
  bool done_ = false;                                // the outer group has closed
};

TCodePage TRtfReader::FontCodePage(int64_t font) const {
  const auto it = fonts_.find(font);
  return it == fonts_.end() ? TCodePage::kDocument : it->second;
}

void TRtfReader::OpenGroup() {
  started_ = true;
  if (overflow_depth_ > 0 || stack_.size() >= kMaxDepth) {
    ++overflow_depth_;
    return;
  }
  stack_.push_back(state_);
}

void TRtfReader::CloseGroup() {
  fallback_left_ = 0;
  if (overflow_depth_ > 0) {
    --overflow_depth_;
    return;
  }
  if (stack_.empty()) {
    done_ = true;  // a '}' without its '{': the document ends here
    return;
  }
  state_ = stack_.back();
  stack_.pop_back();
  if (stack_.empty()) done_ = true;
}

void TRtfReader::EmitByte(unsigned char byte) {
  if (DropFallback()) return;
  if (byte < 0x20) {
    if (byte == '\t') Put('\t');
    return;
  }
  if (byte < 0x80) {
    Put(static_cast<char>(byte));
    return;
  }
  TCodePage code_page = state_.code_page;
  if (code_page == TCodePage::kDocument) code_page = document_code_page_;
  switch (code_page) {
    case TCodePage::k1250:
      Put(static_cast<char>(byte));
      break;
    case TCodePage::k1252:
    case TCodePage::kDocument:
      Put(Table1252To1250()[byte - 0x80]);
      break;
    case TCodePage::kOther:
      Put('?');
      break;
  }
}

void TRtfReader::EmitCodePoint(int64_t code_point) {
  if (code_point < 0) code_point += 65536;  // \uN takes a signed 16-bit number
  if (code_point < 0 || code_point > 0x10FFFF) return;
  if (code_point >= 0xDC00 && code_point <= 0xDFFF) return;  // the pair's '?' is out already
  if (code_point < 0x20) {
    if (code_point == '\t') Put('\t');
    return;
  }
  Put(static_cast<char>(platform::CodePointTo1250(static_cast<char32_t>(code_point))));
}

void TRtfReader::ControlSymbol(unsigned char symbol) {
  if (state_.destination != TDestination::kText) {
    if (symbol == '*') state_.destination = TDestination::kSkip;
    return;
  }
  switch (symbol) {
    case '\\':
    case '{':
    case '}':
      EmitByte(symbol);
      break;
    case '~':
      if (!DropFallback()) Put('\xA0');
      break;
    case '_':
      if (!DropFallback()) Put('-');
      break;
    case '*':
      state_.destination = TDestination::kSkip;
      break;
    case '\r':
    case '\n':
      if (!DropFallback()) Put('\n');  // a backslash before a line break is \par
      break;
    default:
      DropFallback();  // \- \| \: and unknown symbols show nothing
      break;
  }
}

void TRtfReader::ControlWord(std::string_view word, bool has_parameter, int64_t parameter) {
  const TWordAction action = LookUpWord(word);
  // \binN counts in any destination: its data must never be read as tokens.
  if (action.kind == TWordKind::kBinary) {
    if (has_parameter && parameter > 0) binary_left_ = static_cast<uint64_t>(parameter);
    DropFallback();
    return;
  }
  if (state_.destination == TDestination::kSkip || overflow_depth_ > 0) return;
  if (action.kind == TWordKind::kFontTable) {
    state_.destination = TDestination::kFontTable;
    return;
  }
  if (state_.destination == TDestination::kFontTable) {
    if (action.kind == TWordKind::kFont && has_parameter) {
      defined_font_ = parameter;
    } else if ((action.kind == TWordKind::kCharset || action.kind == TWordKind::kFontCodePage) &&
               has_parameter && defined_font_ >= 0) {
      const TCodePage code_page = action.kind == TWordKind::kFontCodePage
                                      ? FromCodePageNumber(parameter)
                                      : FromCharset(parameter);
      if (fonts_.size() < kMaxFonts || fonts_.count(defined_font_) != 0)
        fonts_[defined_font_] = code_page;
    } else if (action.kind == TWordKind::kSkipped) {
      state_.destination = TDestination::kSkip;
    }
    return;
  }
  switch (action.kind) {
    case TWordKind::kSkipped:
      state_.destination = TDestination::kSkip;
      return;
    case TWordKind::kAnsiCodePage:
      if (has_parameter) document_code_page_ = FromCodePageNumber(parameter);
      return;
    case TWordKind::kAnsi:
      document_code_page_ = TCodePage::k1252;
      return;
    case TWordKind::kOtherCharset:
      document_code_page_ = TCodePage::kOther;
      return;
    case TWordKind::kDefaultFont:
      if (has_parameter) default_font_ = parameter;
      return;
    case TWordKind::kFont:
      if (has_parameter) state_.code_page = FontCodePage(parameter);
      return;
    case TWordKind::kPlain:
      state_.code_page = FontCodePage(default_font_);
      return;
    case TWordKind::kUnicodeSkip:
      if (has_parameter && parameter >= 0)
        state_.unicode_skip = static_cast<uint8_t>(std::min<int64_t>(parameter, 255));
      return;
    case TWordKind::kUnicode:
      if (DropFallback()) return;
      if (has_parameter) {
        const int64_t cp = parameter < 0 ? parameter + 65536 : parameter;
        if (cp >= 0xD800 && cp <= 0xDBFF)
          Put('?');  // a character beyond the 16-bit plane: one '?' for the pair
        else
          EmitCodePoint(parameter);
      }
      fallback_left_ = state_.unicode_skip;
      return;
    case TWordKind::kCharacter:
      if (!DropFallback()) Put(action.shown);
      return;
    default:
      DropFallback();  // formatting counts as one fallback character
      return;
  }
}

size_t TRtfReader::Consume(const char* data, size_t size, bool at_end) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < size && !Done()) {
    if (binary_left_ > 0) {
      const size_t skip = static_cast<size_t>(std::min<uint64_t>(binary_left_, size - i));
      binary_left_ -= skip;
      i += skip;
      continue;
    }
    const bool skipping = state_.destination != TDestination::kText || overflow_depth_ > 0;
    const unsigned char c = p[i];
    if (c == '{') {
      OpenGroup();
      ++i;
      continue;
    }
    if (c == '}') {
      CloseGroup();
      ++i;
      continue;
    }
    if (c == '\\') {
      if (!at_end && size - i < kLookAhead) return i;
      if (i + 1 >= size) return size;  // a lone backslash at the very end
      const unsigned char next = p[i + 1];
      if (!started_) {
        done_ = true;  // text before the outer group: no RTF document
        return i;
      }
      if (next == '\'') {
        const int high = i + 2 < size ? HexValue(p[i + 2]) : -1;
        const int low = i + 3 < size ? HexValue(p[i + 3]) : -1;
        if (high >= 0 && low >= 0) {
          if (!skipping) EmitByte(static_cast<unsigned char>(high * 16 + low));
          i += 4;
        } else {
          i += 2;  // a malformed escape shows nothing
        }
        continue;
      }
      if (!IsLetter(next)) {
        if (overflow_depth_ == 0) ControlSymbol(next);
        i += 2;
        continue;
      }
      size_t j = i + 1;
      while (j < size && j - (i + 1) < kMaxControlLetters && IsLetter(p[j])) ++j;
      const std::string_view word(data + i + 1, j - (i + 1));
      bool negative = false;
      if (j + 1 < size && p[j] == '-' && IsDigit(p[j + 1])) {
        negative = true;
        ++j;
      }
      int64_t parameter = 0;
      size_t digits = 0;
      while (j < size && digits < kMaxParameterDigits && IsDigit(p[j])) {
        parameter = parameter * 10 + (p[j] - '0');
        ++digits;
        ++j;
      }
      if (negative) parameter = -parameter;
      if (j < size && p[j] == ' ') ++j;  // the delimiting space belongs to the word
      i = j;
      ControlWord(word, digits > 0, parameter);
      continue;
    }
    if (!started_) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      done_ = true;  // text before the outer group: no RTF document
      return i;
    }
    if (skipping) {
      size_t j = i + 1;
      while (j < size && !kSkipStops[p[j]]) ++j;
      i = j;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (kTextStops[c] || fallback_left_ > 0) {
      EmitByte(c);
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < size && !kTextStops[p[j]]) ++j;
    const size_t room = max_chars_ - std::min(max_chars_, text_.size());
    text_.append(data + i, std::min(room, j - i));
    i = j;
  }
  return Done() ? size : i;
}

// True when the input starts, after blanks, with "{\rtf".
bool LooksLikeRtf(std::string_view data) {
  size_t i = 0;
  while (i < data.size() &&
         (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
    ++i;
  return data.substr(i, 5) == "{\\rtf";
}

}  // namespace

std::string TRtfHandler::RtfToText(std::string_view rtf, size_t max_chars) {
  if (!LooksLikeRtf(rtf)) return {};
  TRtfReader reader(max_chars);
  reader.Consume(rtf.data(), rtf.size(), true);
  return reader.TakeText();
}

std::string TRtfHandler::RtfFileToText(const std::string& path, size_t max_chars) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  constexpr size_t kPiece = 256 * 1024;
  std::vector<char> buffer(kPiece + kLookAhead);
  size_t kept = 0;  // unconsumed bytes at the start of the buffer
  bool checked = false;
  bool at_end = false;
  TRtfReader reader(max_chars);
  std::string result;
  while (!at_end && !reader.Done()) {
    const ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    at_end = got == 0;
    const size_t size = kept + static_cast<size_t>(got);
    if (!checked && (size >= 64 || at_end)) {
      if (!LooksLikeRtf(std::string_view(buffer.data(), size))) {
        ::close(fd);
        return {};
      }
      checked = true;
    }
    if (!checked) {
      kept = size;
      continue;
    }
    const size_t used = reader.Consume(buffer.data(), size, at_end);
    kept = size - used;
    std::memmove(buffer.data(), buffer.data() + used, kept);
  }
  ::close(fd);
  return reader.TakeText();
}

void TRtfHandler::Index(TContentSink& sink, const TIndexContext& context,
                        const std::string& real_path, std::string_view /*ext*/) const {
  TTxtParser& parser = sink.Words();
  const size_t limit = static_cast<size_t>(std::max<int64_t>(0, parser.Settings.MaxReadBytes));
  const std::string text = RtfFileToText(real_path, limit);
  std::string parsed = text;
  parsed.push_back('\x01');
  parser.ParseText(parsed);
  sink.AddMailWords();
  if (context.StoreFileInfo()) {
    const size_t description_limit =
        static_cast<size_t>(std::max(0, parser.Settings.DescriptionLimit));
    const std::string_view description = std::string_view(text).substr(0, description_limit);
    if (!description.empty()) sink.StoreDescription(description);
  }
}

}  // namespace varnolis
