// Plain and source text files: the tokenizer reads the start of the file, decodes UTF-8 and
// UTF-16 contents into the code page, makes its description (when the record carries the
// stored-text flag) and parses the words.
#pragma once

#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

class TPlainTextHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};

}  // namespace varnolis
