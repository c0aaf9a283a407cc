// HTML files: the first MaxReadBytes bytes with the five basic entities replaced, tags
// stripped, numeric character references decoded to Windows-1250; the words go to the
// tokenizer and the text, with blank lines squeezed, becomes the description.
#pragma once

#include <string>
#include <string_view>

#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

class THtmlHandler : public TFileHandler {
 public:
  void Index(TIndexerCreator& driver, const std::string& real_path,
             std::string_view ext) const override;

  // The text of an HTML page: "&nbsp;", "&amp;", "&lt;", "&gt;" and "&quot;" replaced (any
  // case, in this order, so escaped tags are stripped too), then everything between '<' and
  // the matching '>' dropped (nesting counted), then "&#N;" and "&#xH;" turned into the
  // Windows-1250 character ('?' when the code page lacks it).
  static std::string StripHtml(std::string_view html);
  // The description of a stripped text: lines of spaces only and runs of empty lines removed.
  static std::string SqueezeLines(std::string text);
};

}  // namespace varnolis
