#include "indexer/handlers/u_TextHandler.h"

#include "indexer/u_indexerCreator.h"

namespace varnolis {

void TPlainTextHandler::Index(TIndexerCreator& driver, const std::string& real_path,
                              std::string_view /*ext*/) const {
  driver.Parser().ParseFile(real_path);  // never throws; an unreadable file gives nothing
  driver.AddMailWords();
}

}  // namespace varnolis
