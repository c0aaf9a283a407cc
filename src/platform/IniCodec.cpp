#include "platform/IniCodec.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace varnolis::platform::ini {

namespace {

// ---------------------------------------------------------------------------------------------
// Text: the file is UTF-8, QSettings works on UTF-16 strings. Values are kept in UTF-16 so that
// what QSettings can express (unpaired surrogates from \x escapes included) is written back as
// QSettings would write it.

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// One character decoded from the start of UTF-8 bytes, judged as Qt's decoder judges it.
struct Decoded {
  enum class Status {
    kOk,        // `code_point` took `length` bytes
    kError,     // not a valid sequence
    kCutShort,  // the start of a sequence the bytes end within
  };
  Status status = Status::kError;
  size_t length = 0;
  char32_t code_point = 0;
};

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

Decoded DecodeOne(std::string_view bytes) {
  using Status = Decoded::Status;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Status::kOk, 1, lead};
  size_t need = 0;
  char32_t min = 0;
  char32_t cp = 0;
  if (lead <= 0xC1 || lead >= 0xF5) return {};
  if (lead < 0xE0) {
    need = 2, min = 0x80, cp = lead & 0x1F;
  } else if (lead < 0xF0) {
    need = 3, min = 0x800, cp = lead & 0x0F;
  } else {
    need = 4, min = 0x10000, cp = lead & 0x07;
  }
  const size_t available = bytes.size() - 1;
  if (available < need - 1) {
    for (size_t k = 1; k <= available; ++k) {
      if (!IsContinuation(bytes[k])) return {};
    }
    return {Status::kCutShort, 0, 0};
  }
  for (size_t k = 1; k < need; ++k) {
    if (!IsContinuation(bytes[k])) return {};
    cp = (cp << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
  }
  if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {};
  return {Status::kOk, need, cp};
}

// Appends the ASCII bytes at the start of `bytes` and removes them from it: most of a settings
// file is ASCII, and this keeps the character-by-character decoding off its path.
void TakeAsciiRun(std::u16string& out, std::string_view& bytes) {
  size_t n = 0;
  while (n < bytes.size() && static_cast<unsigned char>(bytes[n]) < 0x80) ++n;
  out.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  bytes.remove_prefix(n);
}

// Appends `bytes` decoded as UTF-8 (QString::fromUtf8): each byte that does not start a
// valid sequence becomes U+FFFD on its own.
void AppendUtf8(std::u16string& out, std::string_view bytes) {
  for (TakeAsciiRun(out, bytes); !bytes.empty(); TakeAsciiRun(out, bytes)) {
    const Decoded d = DecodeOne(bytes);
    if (d.status == Decoded::Status::kOk) {
      AppendCodePoint(out, d.code_point);
      bytes.remove_prefix(d.length);
    } else {
      out.push_back(kReplacement);
      bytes.remove_prefix(1);
    }
  }
}

// Qt's stateful UTF-8 decoder, as QSettings feeds it the plain runs of one value (the parts
// between escapes and quotes). A sequence cut at the end of a run waits for the next run and is
// dropped when none comes; when the next run does not complete it, it becomes U+FFFD and the
// run's first byte is lost with it; a byte order mark as the first character is dropped.
class RunDecoder {
 public:
  void Append(std::u16string& out, std::string_view run) {
    using Status = Decoded::Status;
    if (!held_.empty() || !header_done_) {
      const size_t held = held_.size();
      std::string first = held_;
      first.append(run.substr(0, std::min(4 - held, run.size())));
      const Decoded d = DecodeOne(first);
      if (d.status == Status::kCutShort) {
        held_ = std::move(first);
        return;
      }
      if (d.status == Status::kError) {
        out.push_back(kReplacement);
        run.remove_prefix(1);
      } else {
        if (header_done_ || d.code_point != 0xFEFF) AppendCodePoint(out, d.code_point);
        run.remove_prefix(d.length - held);
      }
      header_done_ = true;
      held_.clear();
    }
    for (TakeAsciiRun(out, run); !run.empty(); TakeAsciiRun(out, run)) {
      const Decoded d = DecodeOne(run);
      if (d.status == Status::kOk) {
        AppendCodePoint(out, d.code_point);
        run.remove_prefix(d.length);
      } else if (d.status == Status::kCutShort) {
        held_.assign(run);
        return;
      } else {
        out.push_back(kReplacement);
        run.remove_prefix(1);
      }
    }
  }

 private:
  bool header_done_ = false;  // the first character was decoded
  std::string held_;          // the start of a sequence cut at the end of the last run
};

}  // namespace

// QString::fromUtf8, which also drops a byte order mark at the start.
std::u16string FromUtf8(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::u16string out;
  out.reserve(bytes.size());
  AppendUtf8(out, bytes);
  return out;
}

namespace {

// Appends `text` as UTF-8; an unpaired surrogate becomes '?', as QString::toUtf8 writes it.
void AppendUtf16(std::string& out, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        out.push_back('?');
        continue;
      }
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendUtf16(out, text);
  return out;
}

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

char HexUpper(unsigned v) {
  return "0123456789ABCDEF"[v & 0xF];
}

bool StartsWith(std::u16string_view s, std::string_view ascii) {
  if (s.size() < ascii.size()) return false;
  for (size_t i = 0; i < ascii.size(); ++i) {
    if (s[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view ascii) {
  if (a.size() != ascii.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ascii[i]) return false;
  }
  return true;
}

// Blanks as QByteArray::trimmed sees them.
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Keys. A key is "name" (kept in the [General] section) or "group/name" (kept in [group]).

}  // namespace

// The key as QSettings normalises it: no leading, trailing or doubled slashes.
std::string NormalizedKey(std::string_view key) {
  std::string out;
  size_t i = 0;
  while (i < key.size()) {
    if (key[i] == '/') {
      ++i;
      continue;
    }
    const size_t end = std::min(key.find('/', i), key.size());
    if (!out.empty()) out.push_back('/');
    out.append(key.substr(i, end - i));
    i = end;
  }
  return out;
}

namespace {

// A key or section name as the file spells it: ASCII letters, digits, '_', '-' and '.' as they
// are, '/' as '\', other characters up to U+00FF as %XX and the rest as %UXXXX per UTF-16 unit.
void AppendEscapedKey(std::string& out, std::u16string_view key) {
  for (const char16_t ch : key) {
    if (ch == '/') {
      out.push_back('\\');
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '-' || ch == '.') {
      out.push_back(static_cast<char>(ch));
    } else if (ch <= 0xFF) {
      out.push_back('%');
      out.push_back(HexUpper(ch >> 4));
      out.push_back(HexUpper(ch));
    } else {
      out += "%U";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HexUpper(ch >> shift));
    }
  }
}

// The inverse of AppendEscapedKey for a key read from the file (UTF-8); a '%' that does not
// start a complete escape stays a '%'.
void AppendUnescapedKey(std::u16string& out, std::string_view bytes) {
  const std::u16string key = FromUtf8(bytes);
  if (key.find_first_of(u"%\\") == std::u16string::npos) {
    out += key;  // the usual key: nothing escaped
    return;
  }
  const size_t size = key.size();
  size_t i = 0;
  while (i < size) {
    const char16_t ch = key[i];
    if (ch == '\\') {
      out.push_back('/');
      ++i;
      continue;
    }
    if (ch != '%' || i == size - 1) {
      out.push_back(ch);
      ++i;
      continue;
    }
    size_t first = i + 1;
    size_t digits = 2;
    if (key[i + 1] == 'U') {
      ++first;
      digits = 4;
    }
    unsigned value = 0;
    bool ok = first + digits <= size;
    for (size_t k = 0; ok && k < digits; ++k) {
      const int d = HexDigit(key[first + k]);
      ok = d >= 0;
      value = value * 16 + static_cast<unsigned>(d);
    }
    if (!ok) {
      out.push_back('%');
      ++i;
      continue;
    }
    out.push_back(static_cast<char16_t>(value));
    i = first + digits;
  }
}

// ---------------------------------------------------------------------------------------------
// Values.

// Number of arguments QSettings finds in "@Rect(a b c d)" and the like: it ends one at each
// blank and at each ')' after the '(' at `open`.
size_t TypedArgumentCount(std::u16string_view s, size_t open) {
  size_t count = 0;
  for (size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == ' ' || s[i] == ')') ++count;
  }
  return count;
}

// One unescaped value string as QSettings types it.
Value TypedValue(std::u16string s) {
  Value v;
  if (!s.empty() && s[0] == '@') {
    if (s.back() == ')') {
      if (StartsWith(s, "@String(")) {
        v.text = s.substr(8, s.size() - 9);
        return v;
      }
      const bool typed = StartsWith(s, "@ByteArray(") || StartsWith(s, "@Variant(") ||
                         StartsWith(s, "@DateTime(") ||
                         (StartsWith(s, "@Rect(") && TypedArgumentCount(s, 5) == 4) ||
                         (StartsWith(s, "@Size(") && TypedArgumentCount(s, 5) == 2) ||
                         (StartsWith(s, "@Point(") && TypedArgumentCount(s, 6) == 2) ||
                         s == u"@Invalid()";
      if (typed) {
        v.kind = Value::Kind::kTyped;
        v.text = std::move(s);
        return v;
      }
    }
    if (s.size() >= 2 && s[1] == '@') s.erase(0, 1);
  }
  v.text = std::move(s);
  return v;
}

// Removes blanks and tabs at the end of `s`, but none of its first `limit` characters.
void ChopTrailingBlanks(std::u16string& s, size_t limit) {
  while (s.size() > limit && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

int OctalDigit(char c) {
  return c >= '0' && c <= '7' ? c - '0' : -1;
}

// The text after '=' of one line: quoted parts, backslash escapes, and a list when an unquoted
// comma is present. Blanks around unquoted parts are dropped.
Value UnescapedValue(std::string_view s) {
  std::u16string current;
  std::vector<std::u16string> items;
  bool is_list = false;
  bool in_quotes = false;
  bool quoted = false;      // the current element had a quoted part
  bool chop_at_end = true;  // the text did not end inside an escape
  RunDecoder decoder;       // the plain runs, decoded as Qt decodes them
  const size_t n = s.size();
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  skip_blanks();
  size_t chop_limit = current.size();
  while (i < n) {
    const char c = s[i];
    if (c == '\\') {
      ++i;
      if (i >= n) {
        chop_at_end = false;
        break;
      }
      const char e = s[i++];
      static constexpr char kSimple[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                            {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                            {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
      bool simple = false;
      for (const auto& code : kSimple) {
        if (e == code[0]) {
          current.push_back(static_cast<char16_t>(code[1]));
          simple = true;
          break;
        }
      }
      if (!simple) {
        int radix_bits = 0;  // 4 for \x, 3 for octal; 0 when no number follows
        uint16_t number = 0;
        if (e == 'x') {
          if (i >= n) {
            chop_at_end = false;
            break;
          }
          if (HexDigit(static_cast<unsigned char>(s[i])) >= 0) radix_bits = 4;
        } else if (OctalDigit(e) >= 0) {
          radix_bits = 3;
          number = static_cast<uint16_t>(OctalDigit(e));
        } else if (e == '\n' || e == '\r') {
          // A line continuation; "\r\n" and "\n\r" count as one line end.
          if (i < n && (s[i] == '\n' || s[i] == '\r') && s[i] != e) ++i;
        }
        // Any other escaped character is dropped.
        if (radix_bits != 0) {
          while (i < n) {
            const int d =
                radix_bits == 4 ? HexDigit(static_cast<unsigned char>(s[i])) : OctalDigit(s[i]);
            if (d < 0) break;
            number = static_cast<uint16_t>((number << radix_bits) + d);
            ++i;
          }
          current.push_back(number);
          if (i >= n) {
            chop_at_end = false;
            break;
          }
        }
      }
      chop_limit = current.size();
      continue;
    }
    if (c == '"') {
      ++i;
      quoted = true;
      in_quotes = !in_quotes;
      if (!in_quotes) {
        skip_blanks();
        chop_limit = current.size();
      }
      continue;
    }
    if (c == ',' && !in_quotes) {
      if (!quoted) ChopTrailingBlanks(current, chop_limit);
      is_list = true;
      items.push_back(std::move(current));
      current.clear();
      quoted = false;
      ++i;
      skip_blanks();
      chop_limit = 0;
      continue;
    }
    size_t j = i + 1;
    while (j < n && s[j] != '\\' && s[j] != '"' && s[j] != ',') ++j;
    decoder.Append(current, s.substr(i, j - i));
    i = j;
  }
  if (chop_at_end && !quoted) ChopTrailingBlanks(current, chop_limit);
  if (!is_list) return TypedValue(std::move(current));
  items.push_back(std::move(current));
  Value v;
  v.kind = Value::Kind::kList;
  v.items = std::move(items);
  return v;
}

}  // namespace

// The text QSettings::value(key).toString() gives for the value (lists joined with ", " as
// QStringList::join does), or nothing when it is not text.
std::optional<std::string> ValueText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kText:
      return ToUtf8(v.text);
    case Value::Kind::kList: {
      std::u16string joined;
      for (size_t k = 0; k < v.items.size(); ++k) {
        std::u16string_view item = v.items[k];
        if (!item.empty() && item[0] == '@') {
          // A bare '@' element makes the whole value a list of variants, which is not text.
          if (item.size() < 2 || item[1] != '@') return std::nullopt;
          item.remove_prefix(1);
        }
        if (k != 0) joined += u", ";
        joined += item;
      }
      return ToUtf8(joined);
    }
    case Value::Kind::kTyped:
      if (StartsWith(v.text, "@ByteArray(")) {
        // The bytes are the Latin-1 form of the characters; as text they are read as UTF-8.
        std::string bytes;
        for (size_t k = 11; k + 1 < v.text.size(); ++k) {
          const char16_t ch = v.text[k];
          bytes.push_back(ch > 0xFF ? '?' : static_cast<char>(ch));
        }
        return ToUtf8(FromUtf8(bytes));
      }
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// QString::toInt as it reads "@Rect(...)" arguments: blanks around the number are ignored, a
// NUL ends the text, anything else that is not a decimal int gives 0.
int ArgumentToInt(std::u16string_view arg) {
  arg = arg.substr(0, arg.find(u'\0'));
  std::string text;
  for (const char16_t c : arg) text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  const std::string_view trimmed = Trimmed(text);
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
  int value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last ? value : 0;
}

// The string QSettings stores for a value before escaping (its variantToString).
std::u16string StoredForm(const Value& v) {
  if (v.kind == Value::Kind::kText) {
    if (v.text.find(u'\0') != std::u16string::npos) return u"@String(" + v.text + u")";
    if (!v.text.empty() && v.text[0] == '@') return u"@" + v.text;
    return v.text;
  }
  const std::u16string& s = v.text;
  if (StartsWith(s, "@ByteArray(")) {
    std::u16string out = s;
    for (size_t k = 11; k + 1 < out.size(); ++k) {
      if (out[k] > 0xFF) out[k] = '?';
    }
    return out;
  }
  const size_t open = StartsWith(s, "@Rect(") || StartsWith(s, "@Size(") ? 5
                      : StartsWith(s, "@Point(")                         ? 6
                                                                         : 0;
  if (open == 0) return s;  // @Variant, @DateTime, @Invalid: kept as they are
  // Geometry is written back from the numbers QSettings read.
  std::u16string out = s.substr(0, open + 1);
  std::u16string item;
  bool first = true;
  auto flush = [&] {
    if (!first) out.push_back(' ');
    first = false;
    const std::string number = std::to_string(ArgumentToInt(item));
    out.append(number.begin(), number.end());
  };
  for (size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == ')') {
      flush();
    } else if (s[i] == ' ') {
      flush();
      item.clear();
    } else {
      item.push_back(s[i]);
    }
  }
  out.push_back(')');
  return out;
}

// One string as QSettings writes it after '=': control characters, '"' and '\' escaped,
// quotes around it when it holds ';', ',' or '=' or begins or ends with a blank.
void AppendEscapedString(std::string& out, std::u16string_view str) {
  const bool as_utf8 = !(StartsWith(str, "@ByteArray(") || StartsWith(str, "@Variant(") ||
                         StartsWith(str, "@DateTime("));
  const size_t start = out.size();
  bool needs_quotes = false;
  bool escape_next_if_digit = false;  // after a numeric escape a hex digit must not follow
  auto append_hex_escape = [&](unsigned ch) {
    char buffer[8];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, ch, 16);
    (void)ec;
    out += "\\x";
    out.append(buffer, end);
  };
  for (size_t i = 0; i < str.size(); ++i) {
    const char16_t ch = str[i];
    if (ch == ';' || ch == ',' || ch == '=') needs_quotes = true;
    if (escape_next_if_digit && HexDigit(ch) >= 0) {
      append_hex_escape(ch);
      continue;
    }
    escape_next_if_digit = false;
    switch (ch) {
      case '\0':
        out += "\\0";
        escape_next_if_digit = true;
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
      case '\\':
        out.push_back('\\');
        out.push_back(static_cast<char>(ch));
        break;
      default:
        if (ch <= 0x1F || (ch >= 0x7F && !as_utf8)) {
          append_hex_escape(ch);
          escape_next_if_digit = true;
        } else if (as_utf8) {
          // A surrogate pair is one character of UTF-8.
          size_t len = 1;
          if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < str.size() && str[i + 1] >= 0xDC00 &&
              str[i + 1] <= 0xDFFF) {
            len = 2;
          }
          AppendUtf16(out, str.substr(i, len));
          i += len - 1;
        } else {
          out.push_back(static_cast<char>(ch));
        }
    }
  }
  if (needs_quotes || (out.size() > start && (out[start] == ' ' || out.back() == ' '))) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), '"');
    out.push_back('"');
  }
}

void AppendValue(std::string& out, const Value& v) {
  if (v.kind != Value::Kind::kList) {
    AppendEscapedString(out, StoredForm(v));
    return;
  }
  if (v.items.empty()) {
    out += "@Invalid()";
    return;
  }
  for (size_t k = 0; k < v.items.size(); ++k) {
    if (k != 0) out += ", ";
    AppendEscapedString(out, StoredForm(TypedValue(v.items[k])));
  }
}

// ---------------------------------------------------------------------------------------------
// The INI file.

constexpr unsigned char kSpace = 1;    // skipped before a line
constexpr unsigned char kSpecial = 2;  // ends a run of plain characters in a line

unsigned char CharTraits(char c) {
  switch (c) {
    case '\t':
    case ' ':
      return kSpace;
    case '\n':
    case '\r':
      return kSpace | kSpecial;
    case '"':
    case ';':
    case '=':
    case '\\':
      return kSpecial;
    default:
      return 0;
  }
}

// Finds the next logical line of `data` from `pos`: blank lines and ';' comments are skipped, a
// quoted part or a backslash carries the line over a line end, an unquoted ';' ends it. Sets
// the line's start and length and the position of its first unquoted '=' (npos when none).
// False at the end of the data.
bool ReadIniLine(std::string_view data, size_t& pos, size_t& line_start, size_t& line_length,
                 size_t& equals) {
  const size_t n = data.size();
  bool in_quotes = false;
  equals = std::string_view::npos;
  line_start = pos;
  while (line_start < n && (CharTraits(data[line_start]) & kSpace)) ++line_start;
  size_t i = line_start;
  while (i < n) {
    while (i < n && !(CharTraits(data[i]) & kSpecial)) ++i;
    if (i == n) break;
    const char ch = data[i++];
    if (ch == '=') {
      if (!in_quotes && equals == std::string_view::npos) equals = i - 1;
    } else if (ch == '\n' || ch == '\r') {
      if (i == line_start + 1) {
        ++line_start;
      } else if (!in_quotes) {
        --i;
        break;
      }
    } else if (ch == '\\') {
      if (i < n) {
        const char escaped = data[i++];
        if (i < n) {
          const char next = data[i];
          if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
        }
      }
    } else if (ch == '"') {
      in_quotes = !in_quotes;
    } else {  // ';'
      if (i == line_start + 1) {
        while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < n && (CharTraits(data[i]) & kSpace)) ++i;
        line_start = i;
      } else if (!in_quotes) {
        --i;
        break;
      }
    }
  }
  pos = i;
  line_length = i - line_start;
  return line_length > 0;
}

// Adds the "key=value" lines of one section to `keys`, each key prefixed with `prefix`. Lines
// without '=' are ignored; a later line for the same key wins.
void ReadIniSection(std::u16string_view prefix, std::string_view data, KeyMap& keys) {
  size_t pos = 0, line_start = 0, line_length = 0, equals = 0;
  while (ReadIniLine(data, pos, line_start, line_length, equals)) {
    if (equals == std::string_view::npos) continue;
    const std::string_view line = data.substr(line_start, line_length);
    equals -= line_start;
    std::u16string key(prefix);
    AppendUnescapedKey(key, Trimmed(line.substr(0, equals)));
    keys.insert_or_assign(std::move(key), UnescapedValue(line.substr(equals + 1)));
  }
}

}  // namespace

// Every key of an INI text. Sections are gathered first (a section named twice is one
// section) and read in the order of their names, as QSettings does.
KeyMap ParseIni(std::string_view data) {
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  std::map<std::u16string, std::string> sections;  // "" or "group/" -> the section's lines
  std::u16string current;                          // the section being read
  size_t current_start = 0;
  size_t pos = 0, line_start = 0, line_length = 0, equals = 0;
  auto flush = [&](size_t end) {
    std::string& text = sections[current];
    if (!text.empty()) text.push_back('\n');
    if (end > current_start) text.append(data.substr(current_start, end - current_start));
  };
  while (ReadIniLine(data, pos, line_start, line_length, equals)) {
    const std::string_view line = data.substr(line_start, line_length);
    if (line[0] != '[') continue;
    flush(line_start);
    const size_t close = std::min(line.find(']'), line.size());
    const std::string_view name = Trimmed(line.substr(1, close - 1));
    if (EqualsIgnoringCase(name, "general")) {
      current.clear();
    } else {
      current.clear();
      if (EqualsIgnoringCase(name, "%general")) {
        for (const char c : name.substr(1)) current.push_back(static_cast<unsigned char>(c));
      } else {
        AppendUnescapedKey(current, name);
      }
      current.push_back('/');
    }
    current_start = pos;
  }
  flush(data.size());
  KeyMap keys;
  for (const auto& [prefix, text] : sections) ReadIniSection(prefix, text, keys);
  return keys;
}

// The INI text QSettings writes for `keys`: sections in name order ([General] for keys without
// a group comes first), keys in name order within each, a blank line between sections.
std::string WriteIni(const KeyMap& keys) {
  std::map<std::u16string, std::map<std::u16string_view, const Value*>> sections;
  for (const auto& [key, value] : keys) {
    const size_t slash = key.find('/');
    std::u16string_view view = key;
    if (slash == std::u16string::npos) {
      sections[std::u16string()][view] = &value;
    } else {
      sections[key.substr(0, slash)][view.substr(slash + 1)] = &value;
    }
  }
  std::string out;
  bool first = true;
  for (const auto& [name, entries] : sections) {
    std::string header;
    AppendEscapedKey(header, name);
    if (header.empty()) {
      header = "[General]";
    } else if (EqualsIgnoringCase(header, "general")) {
      header = "[%General]";
    } else {
      header = "[" + header + "]";
    }
    if (!first) out.push_back('\n');
    first = false;
    out += header;
    out.push_back('\n');
    for (const auto& [key, value] : entries) {
      AppendEscapedKey(out, key);
      out.push_back('=');
      AppendValue(out, *value);
      out.push_back('\n');
    }
  }
  return out;
}

}  // namespace varnolis::platform::ini
