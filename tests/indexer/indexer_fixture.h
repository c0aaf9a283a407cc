// Whole indexing runs over a small tree, read back through the storage readers: a program home
// (INDEX/, TEMP/, its own settings folder) and a tree in a private temporary folder, the run
// itself, and what the index files say about the tree's files afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexerKeyWords.h"
#include "support/test_support.h"

namespace varnolis::test {

class IndexerFixture {
 public:
  // Points the settings at a folder of the test's own and makes home/INDEX, home/TEMP and the
  // tree.
  IndexerFixture() {
    setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
    home_ = (tmp_.path() / "home").string();
    tree_ = (tmp_.path() / "tree").string();
    std::filesystem::create_directories(home_ + "/INDEX");
    std::filesystem::create_directories(home_ + "/TEMP");
    std::filesystem::create_directories(tree_);
  }

  // Runs a whole indexing of options.Root into home/INDEX as the commands start one, with the
  // extension list the options give, or `extensions` when set. Throws std::runtime_error when
  // the options are refused. Returns the index folder (trailing '/').
  static std::string RunIndexing(TIndexerCreator& driver, TIndexOptions options,
                                 const std::string& home,
                                 const std::optional<std::string>& extensions = {}) {
    std::string message, validated;
    if (!ValidateOptions(options, message, validated)) throw std::runtime_error(message);
    return StartIndexing(driver, options, extensions ? *extensions : validated, home,
                         home + "/TEMP", home + "/INDEX");
  }

  // Indexes the tree with `options` (name "Disk<n>" of the n-th run and category "Tests" unless
  // set) through `driver`; see RunIndexing.
  std::string Index(TIndexOptions options, TIndexerCreator& driver,
                    const std::optional<std::string>& extensions = {}) {
    options.Root = tree_;
    if (options.IndexName.empty()) options.IndexName = "Disk" + std::to_string(++runs_);
    if (options.Category.empty()) options.Category = "Tests";
    return RunIndexing(driver, std::move(options), home_, extensions);
  }
  // The same with a driver of its own.
  std::string Index(TIndexOptions options) {
    TIndexerCreator driver;
    return Index(std::move(options), driver);
  }

  // Writes a file below the tree, making its folders.
  void Write(const std::string& relative, std::string_view bytes) const {
    const std::filesystem::path p = std::filesystem::path(tree_) / relative;
    std::filesystem::create_directories(p.parent_path());
    WriteFileBytes(p, bytes);
  }

  // The catalogue path of a path below the tree.
  std::string Cat(const std::string& relative) const {
    return platform::EncodeCatalogPath(tree_ + "/" + relative);
  }
  // A catalogue path made relative to the tree (unchanged when it lies elsewhere).
  std::string Relative(std::string path) const {
    const std::string root = platform::EncodeCatalogPath(tree_ + "/");
    if (path.starts_with(root)) path.erase(0, root.size());
    return path;
  }
  // The record paths of an index, relative to the tree, in document order.
  std::vector<std::string> RelativePaths(const std::string& folder) const {
    std::vector<std::string> out;
    for (const std::string& r : DocumentRecords(folder))
      out.push_back(Relative(r.substr(0, r.rfind('*'))));
    return out;
  }

  // The postings of a word (document -> kinds: positions 0..99 for content words, 100 and 101
  // for file name and directory words); empty when the word is not in the index.
  static std::map<int32_t, std::vector<int>> Postings(const std::string& folder,
                                                      const std::string& word) {
    TSimpleIndexerKeyWords words;
    words.SetFile(folder + "KW_PLX.IDX", 3);
    words.Load();
    int64_t position = 1;
    const int32_t number = words.FindWord(position, word, true, false);
    std::map<int32_t, std::vector<int>> out;
    if (number < 0) return out;
    TDoubleIndexer postings;
    postings.SetFile(folder + "IDX_PLX.IDX", 4);
    postings.Load();
    const std::string bytes = postings.GetPostings(number);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      const uint32_t v = static_cast<uint32_t>(BinToInt(bytes.data() + i, 4));
      out[static_cast<int32_t>(v & 0xFFFFFF)].push_back(static_cast<int>(v >> 24));
    }
    return out;
  }
  // The files (relative to the tree) a word was filed under: by any posting, or with
  // `content_only` by content postings alone.
  std::set<std::string> DocsOf(const std::string& folder, const std::string& word,
                               bool content_only = false) const {
    const std::vector<std::string> paths = RelativePaths(folder);
    std::set<std::string> out;
    for (const auto& [doc, kinds] : Postings(folder, word)) {
      if (doc < 0 || static_cast<size_t>(doc) >= paths.size()) continue;
      for (const int kind : kinds)
        if (!content_only || kind < static_cast<int>(kFileNameWord)) {
          out.insert(paths[static_cast<size_t>(doc)]);
          break;
        }
    }
    return out;
  }

 protected:
  TempDir tmp_;       // holds the home, the tree and the settings
  std::string home_;  // program home with INDEX and TEMP
  std::string tree_;  // the catalogued folder
  int runs_ = 0;      // runs of Index that named their disk
};

// The fixture for TEST_F.
class IndexerTest : public ::testing::Test, public IndexerFixture {};

}  // namespace varnolis::test
