/*
 * Makes a thumbnail for a picture: it checks the extension, fills the options from the context's
 * box, quality and minimum sizes, and passes any non-empty JPEG to the sink.
 */
#include "indexer/handlers/u_ImageHandler.h"

#include <exception>

#include "indexer/handlers/u_ContentSink.h"
#include "indexer/u_Thumbnail.h"
#include "indexer/u_txtParser.h"

namespace varnolis {

void TImageHandler::Index(TContentSink& sink, const TIndexContext& context,
                          const std::string& real_path, std::string_view ext) const {
  // An empty ext would be found at position 0 of any string, so it is rejected first.
  if (ext.empty() || kThumbnailTypes.find(ext) == std::string_view::npos) return;
  TThumbnailOptions options;
  options.BoxWidth = context.ThumbWidth();
  options.BoxHeight = context.ThumbHeight();
  options.Quality = context.JpegQuality();
  options.MinWidth = context.MinImageWidth();
  options.MinHeight = context.MinImageHeight();
  try {
    const std::string jpeg = MakeThumbnailOfFile(real_path, options);
    if (!jpeg.empty()) sink.AddThumbnail(jpeg);
  } catch (const std::exception&) {
    // A thumbnail that cannot be filed is left out; the file keeps its record.
  }
}

}  // namespace varnolis
