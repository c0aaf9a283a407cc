// What the search window previews for a result row: the real file's text while it is
// present, the stored text with "..." under a caption naming the disk once it is not.
#include "jobs/u_RowPreview.h"

#include <gtest/gtest.h>

#include "catalogue/u_DiskList.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "platform/ProgramHome.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

// The real file's text a preview reads: text types only, at most 60,000 bytes.
TEST(RowPreviewTest, RealFilesAreReadUpToTheLimitAndOnlyWhenTheyAreText) {
  test::TempDir tmp;
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;  // "" nothing read
  };
  const Case cases[] = {
      {"big.txt", std::string(100000, 'x'), std::string(kPreviewTextLimit, 'x') + "..."},
      {"program.exe", std::string("MZ\x90\0text", 8), ""},
      {"noext", "plain words", ""},
      {"utf8.txt", "zelen\xC3\xA1", "zelen\xE1"},  // UTF-8 decoded into the code page
      {"cp.txt", "zelen\xE1", "zelen\xE1"},        // the code page as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.file(c.name);
    test::WriteFileBytes(path, c.bytes);
    EXPECT_EQ(ReadFileText(path), c.expected);
  }
}

TEST(RowPreviewTest, StoredTextWithDotsOnceTheFileIsGone) {
  test::TempDir tmp;
  setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  const std::string home = (tmp.path() / "home").string();
  const std::string tree = (tmp.path() / "tree").string();
  fs::create_directories(home + "/TEMP");
  fs::create_directories(tree);
  test::WriteFileBytes(tree + "/note.txt", "stored words here\n");
  test::WriteFileBytes(tree + "/blob.bin", std::string("\0\1\2\3", 4));
  TIndexOptions options;
  ApplyDepth(options, TIndexDepth::kFull);
  options.Root = tree;
  options.IndexName = "Shelf";
  options.Category = "Tests";
  std::string message, extensions;
  ASSERT_TRUE(ValidateOptions(options, message, extensions)) << message;
  TIndexerCreator driver;
  StartIndexing(driver, options, extensions, home, home + "/TEMP",
                platform::CatalogueFolderPath(home));
  DiskList disks;
  disks.Load(platform::CatalogueFolderPath(home), {});
  ASSERT_EQ(disks.Size(), 1u);
  const std::string note = platform::EncodeCatalogPath(tree + "/note.txt");
  const int32_t doc = test::DocumentOf(disks.At(0).IndexFolder(), note);
  ASSERT_GE(doc, 0);

  const TRowPreview present = SearchRowPreview(disks.At(0), doc, note);
  EXPECT_TRUE(present.Preview.FromMedium);
  EXPECT_EQ(present.Preview.Text, "stored words here\n");
  EXPECT_EQ(present.Caption, note);

  fs::remove(tree + "/note.txt");
  const TRowPreview absent = SearchRowPreview(disks.At(0), doc, note);
  EXPECT_FALSE(absent.Preview.FromMedium);
  const std::string& text = absent.Preview.Text;
  EXPECT_EQ(text.substr(0, 17), "stored words here");
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  EXPECT_EQ(absent.Caption, "Shelf " + note);

  // A binary file has no text to show, from the file or the index.
  const std::string blob = platform::EncodeCatalogPath(tree + "/blob.bin");
  const int32_t blob_doc = test::DocumentOf(disks.At(0).IndexFolder(), blob);
  EXPECT_EQ(SearchRowPreview(disks.At(0), blob_doc, blob).Preview.What,
            TFilePreview::Kind::Nothing);
}

}  // namespace
}  // namespace varnolis
