// The text files of Linux: the text types after the built-in file types, files without an
// extension read when they start as text, and man pages inside gzip files, through whole
// indexing runs read back with the storage readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "indexer/handlers/u_FileHandler.h"
#include "indexer/indexer_fixture.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexerKeyWords.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;
using namespace std::string_literals;

const std::string kManPage =
    ".TH LS 1\n.SH NAME\nls \\- list directory contents\n.SH COPYRIGHT\n"
    "License GPLv3+: GNU GPL version 3 or later.\n.SH SEE ALSO\ndir(1)\n";

class LinuxTextTest : public test::IndexerTest {
 protected:
  // Indexes the tree at `depth` with the default file types; returns the index folder.
  std::string Index(TIndexDepth depth, TFileTypeChoice types = TFileTypeChoice::kAll) {
    TIndexOptions options;
    ApplyDepth(options, depth);
    options.FileTypes = types;
    return IndexerTest::Index(options);
  }

  // Relative path (catalogue form) -> record, for every record of the index.
  std::map<std::string, std::string> Records(const std::string& folder) const {
    std::map<std::string, std::string> out;
    for (const std::string& r : test::DocumentRecords(folder))
      out[Relative(r.substr(0, r.rfind('*')))] = r.substr(r.rfind('*') + 1);
    return out;
  }
  // The relative paths of the documents whose contents hold `word` (name words left out).
  std::set<std::string> ContentDocs(const std::string& folder, const std::string& word) const {
    return DocsOf(folder, word, true);
  }
};

using Docs = std::set<std::string>;

TEST(TextBlockTest, TextAndBinaryStarts) {
  const struct {
    const char* what;
    std::string bytes;
    bool text;
  } cases[] = {
      {"plain lines", "GPL-2+\nCopyright 2020\r\n\tindented\f", true},
      {"high bytes of a code page", "\xE8\xE1ry a \xE8\xE1rky\n", true},
      {"formatted manual: overstrike and colours", "N\bNA\bAM\bME\bE \x1B[1mls\x1B[0m\n", true},
      {"a NUL byte", "text\0text"s, false},
      {"control bytes of a binary format", "\x01\x02\x03\x04 header", false},
      {"one stray control byte in a hundred", std::string(99, 'a') + "\x1A", true},
      {"two stray control bytes in a hundred", std::string(98, 'a') + "\x1A\x1A", false},
      {"UTF-16 with its byte-order mark", "\xFF\xFEG\0P\0L\0"s, true},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTextBlock(c.bytes), c.text) << c.what;
}

// The first block decides; what follows it is not looked at.
TEST(TextBlockTest, OnlyTheFirstBlockOfAFileCounts) {
  TempDir tmp;
  WriteFileBytes(tmp.file("late"), std::string(kTextProbeBytes, 'a') + std::string(8, '\0'));
  WriteFileBytes(tmp.file("early"), std::string(8, '\0') + std::string(kTextProbeBytes, 'a'));
  EXPECT_TRUE(StartsAsText(tmp.file("late")));
  EXPECT_FALSE(StartsAsText(tmp.file("early")));
  EXPECT_FALSE(StartsAsText(tmp.file("missing")));
  EXPECT_FALSE(StartsAsText(tmp.path().string()));  // a folder
}

TEST_F(LinuxTextTest, ExtensionlessTextManPagesInGzipAndNewTypesAreRead) {
  Write("doc/copyright", "Files: *\nLicense: GPL-2+\n This package is free software.\n");
  Write("doc/changelog", "pkg (1.0) unstable; urgency=low\n  * Relicensed under the GPL.\n");
  Write("man/ls.1.gz", test::GzipBytes(kManPage));
  Write("doc/README.md", "# Title\nReleased under the GPL.\n");
  Write("etc/app.conf", "license = GPL\n");
  // A program without extension that holds the word among binary bytes keeps its name only.
  Write("bin/tool",
        "\x7F"
        "ELF\x02\x01\x01\0\0\0 GPL GPL GPL "s +
            std::string(300, '\0'));
  const std::string folder = Index(TIndexDepth::kFull);
  EXPECT_EQ(ContentDocs(folder, "GPL"),
            (Docs{"doc\\copyright", "doc\\changelog", "man\\ls.1.gz*\\ls.1", "doc\\README.md",
                  "etc\\app.conf"}));

  const std::map<std::string, std::string> records = Records(folder);
  ASSERT_TRUE(records.contains("bin\\tool"));
  EXPECT_EQ(records.at("bin\\tool").back(), '0');
  // Text read from a file without extension is stored for the preview like any text file's.
  ASSERT_TRUE(records.contains("doc\\copyright"));
  EXPECT_EQ(records.at("doc\\copyright").back(), '1');
  TContentIndexer contents;
  contents.SetFile(folder + "IDX_CON.IDX", 4);
  EXPECT_NE(contents
                .GetContent(
                    test::DocumentOf(folder, platform::EncodeCatalogPath(tree_ + "/doc/copyright")))
                .find("License: GPL-2+"),
            std::string::npos);

  // "text files" reads the same types; the two shallow depths read no file without extension.
  EXPECT_EQ(ContentDocs(Index(TIndexDepth::kSmall, TFileTypeChoice::kText), "GPL"),
            (Docs{"doc\\copyright", "doc\\changelog", "man\\ls.1.gz*\\ls.1", "doc\\README.md",
                  "etc\\app.conf"}));
  EXPECT_EQ(ContentDocs(Index(TIndexDepth::kSimple), "GPL"), Docs{});
}

// A file without extension inside an archive is read or named like one on the disk.
TEST_F(LinuxTextTest, ExtensionlessGzipMembersAreReadOrNamed) {
  Write("changelog.gz", test::GzipBytes("Moved to the GPL.\n"));
  Write("data.gz", test::GzipBytes("GPL\0\0\0\0"s + std::string(100, '\x01')));
  const std::string folder = Index(TIndexDepth::kMedium);
  EXPECT_EQ(ContentDocs(folder, "GPL"), Docs{"changelog.gz*\\changelog"});
  const std::map<std::string, std::string> records = Records(folder);
  EXPECT_TRUE(records.contains("data.gz*\\data"));
}

TEST(LinuxTypesTest, TickedByDefaultReadAsTextAndKeptByTheHeader) {
  const std::vector<TFileTypeEntry> list = DefaultFileTypes();
  ASSERT_GT(list.size(), kBuiltInFileTypes);
  TIndexOptions options;
  ApplyDepth(options, TIndexDepth::kFull);
  const std::string all = IndexedExtensionsFor(options);
  options.FileTypes = TFileTypeChoice::kText;
  const std::string text = IndexedExtensionsFor(options);
  // The header keeps 765 characters of the list; an update reads the types it holds.
  EXPECT_LE(all.size(), 765u);
  for (size_t i = kBuiltInFileTypes; i < list.size(); ++i) {
    const std::string ext = ExtensionList({list[i]}, false);
    SCOPED_TRACE(ext);
    EXPECT_TRUE(list[i].Checked);
    EXPECT_NE(all.find(ext), std::string::npos);
    EXPECT_NE(text.find(ext), std::string::npos);
    EXPECT_EQ(ClassifyFile(ext, "x" + ext.substr(0, ext.size() - 1), false),
              THandlerClass::kPlainText);
    EXPECT_TRUE(TIndexerCreator::HasStoredText(ext));
  }
  for (const char* ext : {".md;", ".json;", ".yaml;", ".1;", ".8;", ".conf;", ".rs;", ".sh;"})
    EXPECT_NE(LinuxTextExtensions().find(ext), std::string::npos) << ext;
}

// An update takes the depth from the header, which keeps the list and the word count only.
TEST(LinuxTypesTest, UpdateFindsTheDepthInTheHeader) {
  const struct {
    TIndexDepth made;
    TFileTypeChoice types;
  } cases[] = {
      {TIndexDepth::kFileNames, TFileTypeChoice::kAll},
      {TIndexDepth::kSimple, TFileTypeChoice::kAll},
      {TIndexDepth::kSmall, TFileTypeChoice::kText},
      {TIndexDepth::kMedium, TFileTypeChoice::kAll},
      {TIndexDepth::kFull, TFileTypeChoice::kSelected},
  };
  for (const auto& c : cases) {
    TIndexOptions options;
    ApplyDepth(options, c.made);
    options.FileTypes = c.types;
    const std::string list = IndexedExtensionsFor(options);
    TIndexInfo header;
    header.Extensions = list.substr(0, 255);
    header.Extensions2 = list.size() > 255 ? list.substr(255, 255) : "";
    header.Extensions3 = list.size() > 510 ? list.substr(510, 255) : "";
    header.MaxWordsCount = std::stoi(options.MaxWords);
    EXPECT_EQ(OptionsFromHeader(header).Depth, c.made) << static_cast<int>(c.made);
  }
}

}  // namespace
}  // namespace varnolis
