// HTML files: the first MaxReadBytes bytes decoded into Windows-1250 (UTF-8, UTF-16 or a
// declared character set), the five basic entities replaced, tags stripped with a line break
// where a block ends, numeric character references decoded; the words go to the tokenizer and
// the text, with blank lines squeezed, becomes the description.
#pragma once

#include <string>
#include <string_view>

#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

class THtmlHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;

  // The Windows-1250 text of a page's bytes: a byte-order mark decides; else well-formed
  // UTF-8 with a character above U+007F is UTF-8; else a character set declared by a meta tag
  // or an XML declaration (other than UTF-8 and Windows-1250) is converted when the C library
  // knows it; anything else is taken as the code page's bytes.
  static std::string DecodeHtml(std::string bytes);
  // The text of an HTML page: "&nbsp;", "&amp;", "&lt;", "&gt;" and "&quot;" replaced (any
  // case, in this order, so escaped tags are stripped too); then tags and comments dropped.
  // '<' opens a tag only before a letter, '/', '!' or '?'; a tag ends at the first '>' outside
  // a quoted attribute value, a comment at "-->". The tags of block elements (p, br, div, li,
  // td, title, ...) and comments end a word: a line break is put before the next visible
  // character unless its line holds nothing visible yet. Last, "&#N;" and "&#xH;" become
  // the Windows-1250 character ('?' when the code page lacks it).
  static std::string StripHtml(std::string_view html);
  // The description of a stripped text: lines of spaces only and runs of empty lines removed.
  static std::string SqueezeLines(std::string text);
};

}  // namespace varnolis
