// Tracker music modules (.mod, .s3m, .xm, .669 and the other module types of the classification
// table): the title read from a fixed place of the file goes to the tokenizer and becomes the
// description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

// Where a module type keeps its title.
struct TModuleTitlePlace {
  uint32_t offset = 0;  // byte offset of the title in the file
  uint32_t length = 0;  // bytes read from there
};

class TModuleHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;

  // The title place of a module type given as the lower-case ".ext;"; {0, 0} for a type
  // that is no tracker module.
  static TModuleTitlePlace TitlePlace(std::string_view ext);

  // The title bytes of a module file: `length` bytes from `offset`, fewer when the file
  // ends earlier; empty when it cannot be read.
  static std::string ReadTitle(const std::string& path, TModuleTitlePlace place);

  // The description of title bytes: zero bytes become blanks, trailing blanks are dropped,
  // and the text is cut to `limit` characters.
  static std::string TitleDescription(std::string_view title, size_t limit);
};

}  // namespace varnolis
