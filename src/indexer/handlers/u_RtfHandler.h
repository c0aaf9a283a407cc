// RTF documents: our own reader renders the document's text (groups, control words, "\'hh"
// code page bytes, "\uN" with its fallback, paragraph and table separators; font tables,
// pictures, objects, document properties and every "{\* ...}" group skipped). The first
// MaxReadBytes characters go to the tokenizer and their start becomes the description.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

class TRtfHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;

  // The text of an RTF document in Windows-1250, at most `max_chars` characters: "\par",
  // "\line", "\row", "\page" and "\sect" end a line (LF), "\tab" and "\cell" give a tab.
  // Characters of other code pages or outside Windows-1250 become '?'. Input that does not
  // begin with "{\rtf" (after blanks) gives an empty text. Linear in the input, nesting
  // capped, never reads past the input whatever "\binN" claims.
  static std::string RtfToText(std::string_view rtf, size_t max_chars);

  // The same for a file, read in pieces until `max_chars` characters are out or the
  // document ends; empty when the file cannot be read or is no RTF document.
  static std::string RtfFileToText(const std::string& path, size_t max_chars);
};

}  // namespace varnolis
