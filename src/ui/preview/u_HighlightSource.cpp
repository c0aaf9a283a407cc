/*
 * Turns a file's text into an HTML fragment and then a whole preview page. HighlighterFor maps the
 * path's extension to a Source-highlight language file. TextToHtml runs that highlighter, or falls
 * back to escaping the text by hand when there is no language or the highlighter throws.
 * BuildTextPage wraps the fragment in a page with fixed background and text colours. It then
 * rewrites any font colour equal to the background, so highlighted text stays readable in both the
 * normal and the inverted scheme.
 */
#include "ui/preview/u_HighlightSource.h"

#include <srchilite/sourcehighlight.h>

#include <cctype>
#include <mutex>
#include <sstream>

namespace varnolis::ui {

namespace {

struct THighlighterList {
  const char* Extensions;  // ".ext;" entries, lower case
  const char* Language;    // Source-highlight language file; "" shows the text plain
};

// In lookup order: when several lists hold an extension, the last one wins.
constexpr THighlighterList kHighlighters[] = {
    {".pas;.dpk;.dpr;.~pa;", "pascal.lang"},
    {".c;.cpp;.h;", "cpp.lang"},
    {".java;.java~;", "java.lang"},
    {".pl;.pm;.cgi;", "perl.lang"},
    {".vbs;", "vbscript.lang"},
    {".py;", "python.lang"},
    {".sql;", "sql.lang"},
    {".tcl;", "tcl.lang"},
    {".bat;.cmd;", "bat.lang"},
    {".asm;", "asm.lang"},
    {".ini;", "desktop.lang"},
    {".bas;", "vbscript.lang"},
    {".php;.php3;.php4;.phtml;", "php.lang"},
    {".css;", "css.lang"},
    {".js;", "javascript.lang"},
    {".prg;", "clipper.lang"},
    {".for;.f;", "fortran.lang"},
    {".w;.p;.i;", ""},  // Progress: no language file, shown plain
    {".xsd;.xsl;.xslt;.dtd;", "xml.lang"},
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only a dot after the last slash or backslash counts, and case is kept. For example "a\\b.TXT"
// gives ".TXT", "dir.v2/readme" gives "" and "file." gives ".".
std::string ExtensionOfPath(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

// Escapes the four HTML-special characters and turns each line end into one <br>. A CR LF pair is
// one break, and a lone CR or LF is one break too, so "a\r\nb" becomes "a<br>b". The reserve of an
// eighth extra only avoids early reallocations for escapes.
std::string PlainHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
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
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "<br>";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Source-highlight keeps language definitions in caches shared by its objects.
std::mutex& HighlighterMutex() {
  // Being a function-local static, it is built once on first use in a thread-safe way, and every
  // TextToHtml call locks this same mutex.
  static std::mutex mutex;
  return mutex;
}

// Replaces, regardless of case, every `font color="<background>"` by the text colour.
void RecolourInvisibleText(std::string& page, std::string_view background, std::string_view text) {
  const std::string key = "font color=";
  const std::string lower_background = Lower(background);
  // The search runs on a lower-cased copy so that the case is ignored, and that copy is kept in
  // step with each replacement so its positions keep matching the page.
  std::string lower = Lower(page);
  size_t at = 0;
  while ((at = lower.find(key, at)) != std::string::npos) {
    size_t value = at + key.size();
    const bool quoted = value < page.size() && page[value] == '"';
    if (quoted) ++value;
    // A quoted value must be the whole value up to the closing quote. For example, with background
    // "#FFFFFF", `font color="#ffffff"` matches and becomes "#000000".
    if (lower.compare(value, lower_background.size(), lower_background) == 0 &&
        (!quoted || (value + lower_background.size() < page.size() &&
                     page[value + lower_background.size()] == '"'))) {
      page.replace(value, background.size(), text);
      lower.replace(value, background.size(), Lower(text));
    }
    // The search goes on from the value's start. A replaced value no longer matches, so the loop
    // still ends.
    at = value;
  }
}

}  // namespace

std::string HighlighterFor(std::string_view extension) {
  if (extension.empty()) return {};
  // The trailing ";" stops a short extension matching the start of a longer one. For example
  // ".CPP" becomes ".cpp;", which is found only in the C/C++ list and gives "cpp.lang".
  const std::string key = Lower(extension) + ";";
  std::string language;
  for (const THighlighterList& list : kHighlighters)
    if (std::string_view(list.Extensions).find(key) != std::string_view::npos)
      language = list.Language;
  return language;
}

std::string TextToHtml(std::string_view utf8_text, std::string_view extension,
                       bool highlight_source) {
  const std::string language = highlight_source ? HighlighterFor(extension) : std::string();
  // The text is escaped by hand when highlighting is off, the extension is unknown, or its list
  // has an empty language, as ".w" does.
  if (language.empty()) return PlainHtml(utf8_text);
  try {
    // The lock covers the highlighter's whole life because its language caches are shared.
    std::lock_guard lock(HighlighterMutex());
    srchilite::SourceHighlight highlighter("html.outlang");
    // Only a fragment is produced, with no html/head/body, so BuildTextPage can place it inside
    // its own body.
    highlighter.setGenerateEntireDoc(false);
    highlighter.setTitle("Varnolis");
    std::istringstream in{std::string(utf8_text)};
    std::ostringstream out;
    highlighter.highlight(in, out, language);
    return out.str();
  } catch (...) {
    // A missing or broken language file: the text is still shown, without colours.
    return PlainHtml(utf8_text);
  }
}

std::string BuildTextPage(std::string_view utf8_text, std::string_view path,
                          const TPageOptions& options) {
  // The two colours swap under Invert. RecolourInvisibleText then changes any font colour equal to
  // the background into the text colour.
  const std::string background = options.Invert ? "#000000" : "#FFFFFF";
  const std::string text_colour = options.Invert ? "#FFFFFF" : "#000000";
  std::string page =
      "<html><head><title>Varnolis</title><meta http-equiv=\"Content-Type\" "
      "content=\"text/html; charset=" +
      options.Charset + "\"></head><body bgcolor=\"" + background + "\" text=\"" + text_colour +
      "\"><font face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"-2\">";
  page += TextToHtml(utf8_text, ExtensionOfPath(path), options.HighlightSource);
  page += "</font><br><hr noshade align=\"center\" width=\"500\" size=\"1\"></body></html>";
  RecolourInvisibleText(page, background, text_colour);
  return page;
}

}  // namespace varnolis::ui
