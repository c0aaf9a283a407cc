#include "indexer/handlers/u_HtmlHandler.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>

#include "indexer/handlers/u_ContentSink.h"
#include "indexer/u_txtParser.h"
#include "platform/TextCodec.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

// Decodes "&#N;" and "&#xH;" references; anything malformed stays as it is.
std::string DecodeNumericReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&' && i + 2 < text.size() && text[i + 1] == '#') {
      size_t j = i + 2;
      const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
      if (hex) ++j;
      uint32_t code = 0;
      size_t digits = 0;
      while (j < text.size() && digits < 8) {
        const char c = text[j];
        int d = -1;
        if (c >= '0' && c <= '9')
          d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          d = c - 'A' + 10;
        if (d < 0) break;
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        ++digits;
        ++j;
      }
      if (digits > 0 && j < text.size() && text[j] == ';') {
        // Control characters other than line breaks and tabs would only disturb the text.
        unsigned char byte = '?';
        if (code == 9 || code == 10 || code == 13 || (code >= 32 && code <= 0x10FFFF))
          byte = platform::CodePointTo1250(static_cast<char32_t>(code));
        out.push_back(static_cast<char>(byte));
        i = j + 1;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Blanks that may stand between a block's end and the next line without making a line.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Elements whose tags, opening or closing, end a word and a line of the description. Inline
// elements (b, i, span, a, font, ...) are left out, so that W<b>or</b>d stays one word.
bool IsBlockElement(std::string_view name) {
  static constexpr std::string_view kBlockElements[] = {
      "address",  "article",    "aside",    "blockquote", "body",    "br",    "caption",
      "center",   "dd",         "details",  "dir",        "div",     "dl",    "dt",
      "fieldset", "figcaption", "figure",   "footer",     "form",    "frame", "frameset",
      "h1",       "h2",         "h3",       "h4",         "h5",      "h6",    "head",
      "header",   "hr",         "html",     "iframe",     "legend",  "li",    "main",
      "menu",     "nav",        "noscript", "ol",         "option",  "p",     "pre",
      "script",   "section",    "select",   "style",      "summary", "table", "tbody",
      "td",       "textarea",   "tfoot",    "th",         "thead",   "title", "tr",
      "ul",
  };
  if (name.empty() || name.size() > 10) return false;
  char lower[10];
  for (size_t i = 0; i < name.size(); ++i) lower[i] = LowerAscii(name[i]);
  const std::string_view key(lower, name.size());
  return std::binary_search(std::begin(kBlockElements), std::end(kBlockElements), key);
}

// One past the '>' that ends a tag whose name ends at `from` (the text's end when none does).
// A quoted attribute value (a quote right after '=') may hold '>'; a quote that is never
// closed is an ordinary character, so that one typing error does not swallow the page.
size_t TagEnd(std::string_view text, size_t from) {
  bool after_equals = false;
  for (size_t k = from; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '>') return k + 1;
    if ((c == '"' || c == '\'') && after_equals) {
      const size_t close = text.find(c, k + 1);
      if (close != std::string_view::npos) {
        k = close;
        after_equals = false;
        continue;
      }
    }
    if (c == '=')
      after_equals = true;
    else if (!IsBlank(c) && c != '\n')
      after_equals = false;
  }
  return text.size();
}

// The character set named by the first meta tag of the page's head that names one (<meta
// charset="x"> or <meta http-equiv="Content-Type" content="text/html; charset=x">), or by an
// XML declaration's encoding; lower case, empty when there is none.
std::string DeclaredCharset(std::string_view bytes) {
  std::string head(bytes.substr(0, 4096));
  for (char& c : head) c = LowerAscii(c);
  // The value after "key", blanks, '=', blanks and an optional quote, up to its end.
  auto value_after = [](std::string_view tag, std::string_view key) -> std::string {
    size_t k = tag.find(key);
    if (k == std::string_view::npos) return {};
    k += key.size();
    while (k < tag.size() && (IsBlank(tag[k]) || tag[k] == '\n')) ++k;
    if (k >= tag.size() || tag[k] != '=') return {};
    ++k;
    while (k < tag.size() && (IsBlank(tag[k]) || tag[k] == '\n' || tag[k] == '"' || tag[k] == '\''))
      ++k;
    size_t end = k;
    while (end < tag.size() &&
           std::string_view(" \t\r\n\"';>/?").find(tag[end]) == std::string_view::npos)
      ++end;
    return std::string(tag.substr(k, end - k));
  };
  if (head.starts_with("<?xml")) {
    const std::string encoding =
        value_after(std::string_view(head).substr(0, head.find("?>")), "encoding");
    if (!encoding.empty()) return encoding;
  }
  for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    const size_t end = head.find('>', at);
    const std::string charset = value_after(
        std::string_view(head).substr(at, end == std::string::npos ? std::string::npos : end - at),
        "charset");
    if (!charset.empty()) return charset;
  }
  return {};
}

}  // namespace

std::string THtmlHandler::DecodeHtml(std::string bytes) {
  // A byte-order mark, then well-formed UTF-8, beat any label: pages saved as UTF-8 by an
  // editor often keep the declaration of the code page they were written in, and code page
  // text with accents is almost never well-formed UTF-8.
  platform::TTextEncoding found = platform::TTextEncoding::kCodePage;
  std::string text = platform::DecodeContents(std::move(bytes), &found);
  // ASCII reads the same in every set a label could name.
  if (found != platform::TTextEncoding::kCodePage || platform::CheckUtf8(text).well_formed)
    return text;
  // Other declared sets go through the C library's converters. A label readable as ASCII
  // cannot stand in a UTF-16 or UTF-32 file, and UTF-8 and Windows-1250 labels need nothing.
  const std::string charset = DeclaredCharset(text);
  if (!charset.empty() && !platform::EncodingOfCharset(charset) && !charset.starts_with("utf-16") &&
      !charset.starts_with("utf-32") && !charset.starts_with("ucs")) {
    if (auto converted = platform::CharsetTo1250(text, charset)) return std::move(*converted);
  }
  return text;
}

std::string THtmlHandler::StripHtml(std::string_view html) {
  std::string text(html);
  ReplaceText(text, "&nbsp;", " ", true);
  ReplaceText(text, "&amp;", "&", true);
  ReplaceText(text, "&lt;", "<", true);
  ReplaceText(text, "&gt;", ">", true);
  ReplaceText(text, "&quot;", "\"", true);
  const size_t n = text.size();
  std::string stripped;
  stripped.reserve(n);
  // A block's tag asks for a line break, written before the next visible character unless
  // the line holds nothing visible yet; so a page written on one line gets its lines, and a
  // page with its own line ends gets no extra blank lines.
  bool pending_break = false;
  bool at_line_start = true;  // nothing but blanks written since the last line end
  size_t comment_close = 0;   // the next "-->" at or after the last comment's start, or npos
  // Text between tags is copied as whole runs (found with memchr), and only the ends of a
  // run are looked at for the line logic: html_bench went from 114 back to about 150 MB/s.
  const auto append_text = [&](std::string_view run) {
    const size_t first = run.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
      stripped.append(run);
      return;
    }
    if (pending_break && run[first] != '\n') {
      stripped.append(run.substr(0, first));
      if (!at_line_start) stripped.push_back('\n');
      run.remove_prefix(first);
    }
    pending_break = false;  // written, or a line end of the page's own stands for it
    stripped.append(run);
    at_line_start = run[run.find_last_not_of(" \t\r")] == '\n';
  };
  size_t i = 0;
  while (i < n) {
    const size_t lt = std::min(text.find('<', i), n);
    if (lt > i) append_text(std::string_view(text).substr(i, lt - i));
    i = lt;
    if (i >= n) break;
    // '<' opens a tag only before a letter, '/', '!' or '?', as browsers read it: "a < b"
    // and "x<3" are text.
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (!(IsAsciiLetter(next) || next == '/' || next == '!' || next == '?')) {
      append_text(std::string_view(text).substr(i, 1));
      ++i;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      if (comment_close != std::string::npos && comment_close < i + 4)
        comment_close = text.find("-->", i + 4);
      // A comment never closed ends at the next '>' instead of hiding the rest of the page.
      i = comment_close != std::string::npos ? comment_close + 3 : TagEnd(text, i + 4);
      pending_break = true;
      continue;
    }
    size_t name = i + 1;
    if (text[name] == '/') ++name;
    size_t name_end = name;
    while (name_end < n &&
           (IsAsciiLetter(text[name_end]) || (text[name_end] >= '0' && text[name_end] <= '9')))
      ++name_end;
    if (IsBlockElement(std::string_view(text).substr(name, name_end - name))) pending_break = true;
    i = TagEnd(text, name_end);
  }
  return DecodeNumericReferences(stripped);
}

std::string THtmlHandler::SqueezeLines(std::string text) {
  // CR LF + n spaces + CR LF becomes CR LF, for n = 1 .. 50, one pass per n. A pass only ever
  // leaves CR LF where such a run ended, so a run of n spaces between line ends exists in a
  // later pass only if it was in the text from the start: one scan finds the passes that can
  // change anything, and the others are skipped (they cost a whole scan each).
  std::array<bool, 51> present{};
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
    size_t end = at + 2;
    while (end < text.size() && text[end] == ' ' && end - at - 2 < 51) ++end;
    const size_t spaces = end - at - 2;
    if (spaces >= 1 && spaces <= 50 && text.compare(end, 2, "\r\n") == 0) present[spaces] = true;
  }
  std::string pattern = "\r\n";
  for (int n = 1; n <= 50; ++n) {
    pattern.push_back(' ');
    if (present[static_cast<size_t>(n)]) ReplaceText(text, pattern + "\r\n", "\r\n", false);
  }
  // Ten passes of both blank-line rules; once no two line ends meet, none can come back.
  for (int pass = 0; pass < 10; ++pass) {
    if (text.find("\r\n\r\n") == std::string::npos) break;
    ReplaceText(text, "\r\n\r\n\r\n", "\r\n", false);
    ReplaceText(text, "\r\n\r\n", "\r\n", false);
  }
  return text;
}

void THtmlHandler::Index(TContentSink& sink, const TIndexContext& context,
                         const std::string& real_path, std::string_view /*ext*/) const {
  TTxtParser& parser = sink.Words();
  const std::string text = StripHtml(DecodeHtml(parser.ReadLimited(real_path)));
  std::string parsed = text;
  parsed.push_back('\x01');
  parser.ParseText(parsed);
  sink.AddMailWords();
  if (context.StoreFileInfo()) {
    std::string description = SqueezeLines(text);
    const size_t limit = static_cast<size_t>(std::max(0, parser.Settings.DescriptionLimit));
    if (description.size() > limit) description.resize(limit);
    if (!description.empty()) sink.StoreDescription(description);
  }
}

}  // namespace varnolis
