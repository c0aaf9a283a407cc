// The HTML page a text preview is shown in: the text as HTML (coloured by GNU Source-highlight
// when its extension names a language), inside a page with the preview colours. The search
// window and the catalogue window show text previews through it.
#pragma once

#include <string>
#include <string_view>

namespace varnolis::ui {

// The Source-highlight language file for a file extension (".cpp", any case): the last list
// that holds the extension wins; "" when none does (or the language has no file, Progress).
std::string HighlighterFor(std::string_view extension);

// The text (UTF-8) as an HTML fragment: escaped, with <br> line breaks; coloured by the
// extension's highlighter when `highlight_source` is on and there is one. A highlighter that
// fails gives the plain form.
std::string TextToHtml(std::string_view utf8_text, std::string_view extension,
                       bool highlight_source);

struct TPageOptions {
  bool HighlightSource = true;    // "Highlight source codes (C, PAS, JAVA, ...)" (USE_IE8)
  bool Invert = false;            // "Invert colors" (USE_IE9): white text on black
  std::string Charset = "utf-8";  // the charset the page declares
};

// The whole page of a text preview: title "Varnolis", the preview colours, the fragment of
// TextToHtml for the path's extension, a closing rule. A "font color" of the background
// colour is given the text colour, so no text is drawn invisible.
std::string BuildTextPage(std::string_view utf8_text, std::string_view path,
                          const TPageOptions& options);

}  // namespace varnolis::ui
