// A root as long as the header can hold is catalogued whole and browsed and updated like any
// other; a longer one is refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalogue/u_DirectoryTree.h"
#include "catalogue/u_DiskList.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

// A folder below `base` whose catalogue form, with its trailing backslash, is `length` bytes
// long, made of `letter` (UTF-8 text of one Windows-1250 byte) in names of at most 100 letters.
std::string RootOfLength(const std::string& base, size_t length, const std::string& letter) {
  std::string root = base;
  size_t left = length - 1 - platform::EncodeCatalogPath(base).size();  // '/' and letters
  while (left > 0) {
    // Each name costs its separator and its letters; no name is left with none.
    size_t letters = std::min<size_t>(left - 1, 100);
    if (left - 1 - letters == 1) --letters;
    root += "/";
    for (size_t i = 0; i < letters; ++i) root += letter;
    left -= 1 + letters;
  }
  return root;
}

TEST(LongRoot, RootsTheHeaderCannotHoldAreRefusedTheOthersKeptWhole) {
  test::TempDir tmp;
  setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  const std::string home = (tmp.path() / "home").string();
  fs::create_directories(home + "/INDEX");
  fs::create_directories(home + "/TEMP");
  const std::string base = (tmp.path() / "t").string();

  struct Case {
    const char* what;
    size_t length;       // bytes of the catalogue root with its trailing backslash
    std::string letter;  // what its names are made of
    bool accepted;
  };
  const Case cases[] = {
      {"as long as the header holds", kRootDirCapacity, "a", true},
      {"one byte longer", kRootDirCapacity + 1, "b", false},
      {"far longer", 600, "c", false},
      // Two UTF-8 bytes, one code page byte: the header's bytes count.
      {"longer in UTF-8 than in the code page", kRootDirCapacity, "\xC5\xBE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = RootOfLength(base + std::to_string(c.length), c.length, c.letter);
    ASSERT_EQ(platform::EncodeCatalogPath(root).size() + 1, c.length);
    fs::create_directories(root + "/inner");
    test::WriteFileBytes(root + "/file.txt", "words");
    test::WriteFileBytes(root + "/inner/deeper.txt", "words");

    TIndexOptions options;
    options.Root = root;
    options.IndexName = "Long";
    options.Category = "Tests";
    std::string message, extensions;
    EXPECT_EQ(ValidateOptions(options, message, extensions), c.accepted) << message;
    if (!c.accepted) {
      EXPECT_NE(message.find("too long"), std::string::npos) << message;
      continue;
    }
    TIndexerCreator driver;
    const std::string folder =
        StartIndexing(driver, options, extensions, home, home + "/TEMP", home + "/INDEX");
    TIndexInfo header;
    LoadIndexInfo(folder + "INDEX.IDX", header);
    // Kept whole: the update opens the very folder, and browsing starts at its records.
    EXPECT_EQ(header.RootDir, platform::EncodeCatalogPath(root) + "\\");
    EXPECT_EQ(OptionsFromHeader(header).Root, root + "/");
    ListingCache cache;
    const DirectoryListing listing = ListDirectory(DocListPath(header), header.RootDir, cache);
    EXPECT_EQ(listing.Files.size(), 1u);
    EXPECT_EQ(listing.Directories.size(), 1u);
  }
}

}  // namespace
}  // namespace varnolis
