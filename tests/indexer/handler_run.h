// Runs the whole indexing driver over a tree of a few files with every file type indexed and
// reads back what a content handler left in the index: the content words of a file and its
// stored description.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "indexer/indexer_fixture.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "storage/u_ContentIndexer.h"
#include "support/test_support.h"

namespace varnolis::test {

class HandlerRun : public IndexerFixture {
 public:
  void Copy(const std::string& fixture, const std::string& name) {
    std::filesystem::copy_file(Fixture(fixture), std::filesystem::path(tree_) / name);
  }

  // Catalogues the tree with every file type indexed; `configure` may set driver fields.
  void Index(bool store_file_info = true,
             const std::function<void(TIndexerCreator&)>& configure = {}) {
    TIndexOptions options;
    options.IndexName = "Handlers";
    ApplyDepth(options, TIndexDepth::kFull);
    options.FileTypes = TFileTypeChoice::kAll;
    options.StoreFileInfo = store_file_info;
    TIndexerCreator driver;
    if (configure) configure(driver);
    folder_ = IndexerFixture::Index(options, driver);
  }

  // The program home of the runs (holds INDEX/, TEMP/ and the scan log Varn.log).
  const std::string& Home() const { return home_; }
  // The index folder of the last run, with '/'.
  const std::string& Folder() const { return folder_; }

  // Document number of a file of the tree, -1 when it has no record.
  int32_t Document(const std::string& name) const {
    return DocumentOf(folder_, platform::EncodeCatalogPath(tree_ + "/" + name));
  }

  // True when `word` (Windows-1250) is a content word of the file.
  bool HasWord(const std::string& name, const std::string& word) const {
    const auto postings = Postings(folder_, word);
    const auto found = postings.find(Document(name));
    if (found == postings.end()) return false;
    for (const int kind : found->second)
      if (kind < static_cast<int>(kFileNameWord)) return true;
    return false;
  }

  // The stored description of the file, empty when there is none.
  std::string Description(const std::string& name) const {
    TContentIndexer contents;
    contents.SetFile(folder_ + "IDX_CON.IDX", 4);
    return contents.GetContent(Document(name));
  }

 private:
  std::string folder_;  // the index folder of the last run, with '/'
};

}  // namespace varnolis::test
