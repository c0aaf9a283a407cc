#include "indexer/handlers/u_TextHandler.h"

#include "indexer/handlers/u_ContentSink.h"
#include "indexer/u_txtParser.h"

namespace varnolis {

void TPlainTextHandler::Index(TContentSink& sink, const TIndexContext& /*context*/,
                              const std::string& real_path, std::string_view /*ext*/) const {
  sink.Words().ParseFile(real_path);  // never throws; an unreadable file gives nothing
  sink.AddMailWords();
}

}  // namespace varnolis
