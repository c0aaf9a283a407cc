// A catalogue that someone else could have touched: header texts holding line breaks, and
// index files that are not files. Each is met through the core calls behind the commands
// (list, ls, show, search, add, rename, move), which must stay in charge: a text value never
// adds a header line, and a FIFO or a device in place of an index file makes its disk
// "damaged" instead of hanging the program or reading without end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "catalogue/u_DirectoryTree.h"
#include "catalogue/u_DiskList.h"
#include "catalogue/u_DiskManagement.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "search/u_DiskSelection.h"
#include "search/u_SearchRun.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_IndexInfo.h"
#include "storage/u_SimpleIndexer.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// One disk catalogued by the indexer from a small tree, with stored texts and e-mail lists,
// so that every one of its eleven files is read by one command or another.
class HostileIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
    fs::create_directories(catalogue_);
    fs::create_directories(home_ + "/TEMP");
    fs::create_directories(tree_ + "/sub");
    WriteFileBytes(tree_ + "/a.txt", "hello alphaword mail john@example.com\n");
    WriteFileBytes(tree_ + "/sub/page.html",
                   "<html><title>hello</title>tea jan@example.com</html>");
  }

  // Catalogues the tree with `options` (name, category, description) and returns its header.
  TIndexInfo Add(TIndexOptions options = {}) {
    options.Root = tree_;
    if (options.IndexName.empty()) options.IndexName = "Disk";
    if (options.Category.empty()) options.Category = "Tests";
    ApplyDepth(options, TIndexDepth::kSmall);
    std::string message, extensions;
    EXPECT_TRUE(ValidateOptions(options, message, extensions)) << message;
    TIndexerCreator driver;
    const std::string folder =
        StartIndexing(driver, options, extensions, home_, home_ + "/TEMP", catalogue_);
    TIndexInfo header;
    LoadIndexInfo(folder + "INDEX.IDX", header);
    return header;
  }

  // The header file's lines, without their CR LF ends.
  static std::vector<std::string> HeaderLines(const TIndexInfo& disk) {
    std::vector<std::string> lines;
    const std::string bytes = ReadFileBytes(disk.IndexFilePath);
    for (size_t at = 0; at < bytes.size();) {
      const size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) break;
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  TempDir tmp_;
  std::string home_ = (tmp_.path() / "home").string();
  std::string catalogue_ = home_ + "/INDEX/";
  std::string tree_ = (tmp_.path() / "tree").string();
};

// Names, categories and descriptions with line breaks, tabs and '=' reach the header through
// every path that writes one; each stays on its own line, and the root and counts stay the
// indexer's.
TEST_F(HostileIndexTest, TextValuesNeverAddHeaderLines) {
  TIndexOptions options;
  options.IndexName = "Evil\r\nRootDir=\\tmp\\o\\";
  options.Category = "Cat\nFilesCount=99";
  options.Description = "Desc\r\nTotalFilesCount=1\tand=more";
  TIndexInfo disk = Add(options);
  const TIndexInfo original = disk;
  EXPECT_EQ(disk.IndexName, "Evil  RootDir=\\tmp\\o\\");
  EXPECT_EQ(disk.Category, "Cat FilesCount=99");
  EXPECT_EQ(disk.Description, "Desc  TotalFilesCount=1 and=more");
  ASSERT_EQ(disk.TotalFilesCount, 2);

  struct Change {
    const char* what;
    std::function<void(TIndexInfo&)> apply;
    std::string TIndexInfo::*field;
    std::string want;
  };
  const Change changes[] = {
      {"rename", [](TIndexInfo& d) { RenameDisk(d, "X\r\nRootDir=\\tmp\\o\\", false); },
       &TIndexInfo::IndexName, "X  RootDir=\\tmp\\o\\"},
      {"move", [](TIndexInfo& d) { MoveDiskToCategory(d, "C\rTotalFilesCount=7", false); },
       &TIndexInfo::Category, "C TotalFilesCount=7"},
      {"rename category",
       [this](TIndexInfo&) {
         DiskList disks;
         disks.Load(catalogue_, {});
         ASSERT_EQ(disks.Size(), 1u);
         RenameCategory(disks, disks.At(0).Category, "K\nFilesCount=99", false);
       },
       &TIndexInfo::Category, "K FilesCount=99"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply(disk);
    // The record in memory (what the list shows) holds what the header holds.
    if (std::string(change.what) != "rename category") {
      EXPECT_EQ(disk.*change.field, change.want);
    }
    const std::vector<std::string> lines = HeaderLines(disk);
    EXPECT_EQ(lines.size(), 26u);
    TIndexInfo back;
    ASSERT_NO_THROW(LoadIndexInfo(disk.IndexFilePath, back));
    EXPECT_EQ(back.*change.field, change.want);
    EXPECT_EQ(back.RootDir, original.RootDir);
    EXPECT_EQ(back.FilesCount, original.FilesCount);
    EXPECT_EQ(back.TotalFilesCount, original.TotalFilesCount);
  }
}

// What each command's core calls report for a disk with one damaged file.
struct Reports {
  std::set<std::string> damaged;  // the commands that reported the disk damaged
  std::string other;              // any other failure
};

// A FIFO, and a link to /dev/zero, in place of each index file: every command returns (an
// alarm ends the test program instead of hanging the suite), and exactly the commands that
// read the file report the disk damaged; the others work as before.
TEST_F(HostileIndexTest, FilesThatAreNoFilesMakeTheDiskDamaged) {
  const TIndexInfo disk = Add();
  const std::string folder = disk.IndexFolder();

  const auto is_damaged = [](const std::exception& e) {
    return std::string(e.what()).find("damaged") != std::string::npos;
  };
  // The core calls of list, ls, show and search, each run once.
  const auto run_commands = [&] {
    Reports reports;
    const auto call = [&](const char* command, const std::function<void()>& body) {
      try {
        body();
      } catch (const std::exception& e) {
        if (is_damaged(e))
          reports.damaged.insert(command);
        else
          reports.other += std::string(command) + ": " + e.what() + "\n";
      }
    };
    call("list", [&] {
      DiskList disks;
      disks.Load(catalogue_, {});
      if (!disks.Damaged().empty()) {
        EXPECT_EQ(disks.Size(), 0u);
        EXPECT_EQ(disks.Damaged()[0].Folder, folder);
        throw FileError(disks.Damaged()[0].Reason);
      }
      EXPECT_EQ(disks.Size(), 1u);
    });
    call("ls", [&] {
      ListingCache cache;
      const DirectoryListing listing = ListDirectory(DocListPath(disk), disk.RootDir, cache);
      EXPECT_EQ(listing.Files.size(), 1u);
      EXPECT_EQ(listing.Directories.size(), 1u);
    });
    call("show", [&] {
      TSimpleIndexer documents;
      documents.SetFile(folder + "DOC_PLX.IDX", 3);
      documents.Load();
      size_t texts = 0, payloads = 0;
      for (int32_t doc = 0; doc < 10; ++doc) {
        if (documents.GetRecord(doc).empty()) break;
        TContentIndexer contents;
        contents.SetFile(folder + "IDX_CON.IDX", 4);
        texts += !contents.GetContent(doc).empty();
        TImageFinder images;
        images.SetFile(folder + "IDX_IMG.IDX", 4);
        payloads += !images.GetImage(doc).empty();
      }
      EXPECT_GE(texts, 1u);
      EXPECT_GE(payloads, 1u);
    });
    call("search", [&] {
      DiskList disks;
      disks.Load(catalogue_, {});
      TSearchOptions options;
      options.Query = "hello";
      const TDiskSelection selection;
      TSearchDisks searched;
      searched.CatalogueFolder = catalogue_;
      searched.Disks = &disks;
      searched.Selection = &selection;
      TSearchGridSink sink(options.ContentFirst);
      const TSearchReport report = RunSearch(MakeSearchRequest(options, std::move(searched)), sink);
      if (report.DiskErrors > 0) throw FileError("a disk is damaged");
      EXPECT_EQ(report.ResultCount, 2);
    });
    ReadIndexBlock(std::string(), 0, 0);
    return reports;
  };

  const Reports sound = run_commands();
  ASSERT_TRUE(sound.damaged.empty() && sound.other.empty()) << sound.other;

  using Set = std::set<std::string>;
  const std::pair<const char*, Set> readers[] = {
      {"INDEX.IDX", {"list", "search"}},   {"KW_PLX.IDX", {"search"}},
      {"KW_PLX.IDY", {"search"}},          {"DOC_PLX.IDX", {"ls", "show", "search"}},
      {"DOC_PLX.IDY", {"show", "search"}}, {"IDX_PLX.IDX", {"search"}},
      {"IDX_PLX.IDY", {"search"}},         {"IDX_CON.IDX", {"show"}},
      {"IDX_CON.IDY", {"show"}},           {"IDX_IMG.IDX", {"show"}},
      {"IDX_IMG.IDY", {"show"}},
  };
  ASSERT_EQ(std::size(readers), std::size(kIndexFileNames));
  for (const auto& [name, want] : readers) {
    const std::string file = folder + name;
    fs::rename(file, file + ".sound");
    for (const char* kind : {"FIFO", "link to /dev/zero"}) {
      SCOPED_TRACE(std::string(name) + " replaced by a " + kind);
      if (kind[0] == 'F')
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      else
        fs::create_symlink("/dev/zero", file);
      ::alarm(20);
      const Reports reports = run_commands();
      ::alarm(0);
      EXPECT_EQ(reports.damaged, want);
      EXPECT_EQ(reports.other, "");
      fs::remove(file);
    }
    fs::rename(file + ".sound", file);
  }
}

}  // namespace
}  // namespace varnolis
