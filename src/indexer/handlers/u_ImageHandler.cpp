#include "indexer/handlers/u_ImageHandler.h"

#include <exception>

#include "indexer/u_Thumbnail.h"
#include "indexer/u_indexerCreator.h"

namespace varnolis {

void TImageHandler::Index(TIndexerCreator& driver, const std::string& real_path,
                          std::string_view ext) const {
  if (ext.empty() || kThumbnailTypes.find(ext) == std::string_view::npos) return;
  TThumbnailOptions options;
  options.BoxWidth = driver.ThumbWidth;
  options.BoxHeight = driver.ThumbHeight;
  options.Quality = driver.JpegQuality;
  options.MinWidth = driver.MinImageWidth;
  options.MinHeight = driver.MinImageHeight;
  try {
    const std::string jpeg = MakeThumbnailOfFile(real_path, options);
    if (!jpeg.empty()) driver.AddThumbnail(jpeg);
  } catch (const std::exception&) {
    // A thumbnail that cannot be filed is left out; the file keeps its record.
  }
}

}  // namespace varnolis
