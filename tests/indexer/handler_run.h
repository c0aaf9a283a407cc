// Runs the whole indexing driver over a tree of a few files and reads back what a content
// handler left in the index: the content words of a file and its stored description.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"
#include "storage/u_SimpleIndexerKeyWords.h"
#include "support/test_support.h"

namespace varnolis::test {

class HandlerRun {
 public:
  HandlerRun() {
    setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
    home_ = (tmp_.path() / "home").string();
    tree_ = (tmp_.path() / "tree").string();
    std::filesystem::create_directories(home_ + "/INDEX");
    std::filesystem::create_directories(home_ + "/TEMP");
    std::filesystem::create_directories(tree_);
  }

  void Write(const std::string& name, std::string_view bytes) {
    WriteFileBytes(std::filesystem::path(tree_) / name, bytes);
  }
  void Copy(const std::string& fixture, const std::string& name) {
    std::filesystem::copy_file(Fixture(fixture), std::filesystem::path(tree_) / name);
  }

  // Catalogues the tree with every file type indexed; `configure` may set driver fields.
  void Index(bool store_file_info = true,
             const std::function<void(TIndexerCreator&)>& configure = {}) {
    TIndexOptions options;
    options.Root = tree_;
    options.IndexName = "Handlers";
    options.Category = "Tests";
    ApplyDepth(options, TIndexDepth::kFull);
    options.FileTypes = TFileTypeChoice::kAll;
    options.StoreFileInfo = store_file_info;
    std::string message, extensions;
    ASSERT_TRUE(ValidateOptions(options, message, extensions)) << message;
    TIndexerCreator driver;
    if (configure) configure(driver);
    folder_ = StartIndexing(driver, options, extensions, home_, home_ + "/TEMP", home_ + "/INDEX");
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
    const int32_t doc = Document(name);
    TSimpleIndexerKeyWords words;
    words.SetFile(folder_ + "KW_PLX.IDX", 3);
    words.Load();
    int64_t position = 1;
    const int32_t number = words.FindWord(position, word, true, false);
    if (number < 0 || doc < 0) return false;
    TDoubleIndexer postings;
    postings.SetFile(folder_ + "IDX_PLX.IDX", 4);
    postings.Load();
    const std::string bytes = postings.GetPostings(number);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      const uint32_t v = static_cast<uint32_t>(BinToInt(bytes.data() + i, 4));
      if (static_cast<int32_t>(v & 0xFFFFFF) == doc && (v >> 24) < 100) return true;
    }
    return false;
  }

  // The stored description of the file, empty when there is none.
  std::string Description(const std::string& name) const {
    TContentIndexer contents;
    contents.SetFile(folder_ + "IDX_CON.IDX", 4);
    return contents.GetContent(Document(name));
  }

 private:
  TempDir tmp_;         // holds the home and the tree
  std::string home_;    // program home with INDEX and TEMP
  std::string tree_;    // the catalogued folder
  std::string folder_;  // the index folder of the last run, with '/'
};

}  // namespace varnolis::test
