// Pictures: a JPEG thumbnail of the picture, fitted into the driver's thumbnail box, goes to
// the image file under the current document. Types the decoders cannot read, unreadable and
// oversized pictures, and pictures below the minimum size get none; no words are produced.
#pragma once

#include <string>
#include <string_view>

#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

class TImageHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};

}  // namespace varnolis
