#include "indexer/handlers/u_HtmlHandler.h"

#include <algorithm>
#include <array>
#include <string>

#include "indexer/u_indexerCreator.h"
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

}  // namespace

std::string THtmlHandler::StripHtml(std::string_view html) {
  std::string text(html);
  ReplaceText(text, "&nbsp;", " ", true);
  ReplaceText(text, "&amp;", "&", true);
  ReplaceText(text, "&lt;", "<", true);
  ReplaceText(text, "&gt;", ">", true);
  ReplaceText(text, "&quot;", "\"", true);
  std::string stripped;
  stripped.reserve(text.size());
  int depth = 0;
  for (char c : text) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    } else if (depth <= 0) {
      depth = 0;
      stripped.push_back(c);
    }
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

void THtmlHandler::Index(TIndexerCreator& driver, const std::string& real_path,
                         std::string_view /*ext*/) const {
  TTxtParser& parser = driver.Parser();
  const std::string text = StripHtml(parser.ReadLimited(real_path));
  std::string parsed = text;
  parsed.push_back('\x01');
  parser.ParseText(parsed);
  driver.AddMailWords();
  if (driver.StoreFileInfo) {
    std::string description = SqueezeLines(text);
    const size_t limit = static_cast<size_t>(std::max(0, parser.Settings.DescriptionLimit));
    if (description.size() > limit) description.resize(limit);
    if (!description.empty()) driver.StoreDescription(description);
  }
}

}  // namespace varnolis
