// The indexing driver over real trees in a temporary folder, read back through the storage
// readers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "catalogue/u_DiskList.h"
#include "indexer/handlers/u_FileHandler.h"
#include "indexer/handlers/u_HtmlHandler.h"
#include "indexer/indexer_fixture.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexerKeyWords.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

// One indexed disk: the home, the tree and the index folder of a finished run.
class DriverTest : public test::IndexerTest {
 protected:
  // Runs a whole indexing of the tree with `options` (named "Disk:1/2" unless set) and returns
  // the index folder.
  std::string Index(TIndexOptions options, TIndexerCreator* driver = nullptr) {
    if (options.IndexName.empty()) options.IndexName = "Disk:1/2";
    TIndexerCreator local;
    return IndexerTest::Index(std::move(options), driver ? *driver : local);
  }

  // The records of the index, in document order.
  static std::vector<std::string> Records(const std::string& folder) {
    return test::DocumentRecords(folder);
  }
  // Record paths without the date, size and flag.
  static std::vector<std::string> Paths(const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& r : Records(folder)) out.push_back(r.substr(0, r.rfind('*')));
    return out;
  }
};

TEST_F(DriverTest, FilesBeforeFoldersRecordsWordsAndHeader) {
  Write("b/inner.txt", "inner words here\n");
  Write("a.txt", "hello alphaword betaword mail john@example.com\n");
  Write("data.bin", "binary");
  Write("empty.txt", "");
  Write("README", "readme content wordy\n");
  Write("b/c/page.html", "<html><b>Caf&#233;</b> &amp; tea &lt;i&gt;x</html>");
  TIndexOptions options;
  ApplyDepth(options, TIndexDepth::kSmall);
  const std::string folder = Index(options);
  EXPECT_EQ(fs::path(folder).parent_path().filename(), "Disk_1_2");

  const std::vector<std::string> paths = Paths(folder);
  ASSERT_EQ(paths.size(), 5u);  // the empty file is nowhere
  // The three files of the root come first (in directory order), then b, then b/c.
  std::vector<std::string> root_files(paths.begin(), paths.begin() + 3);
  std::sort(root_files.begin(), root_files.end());
  EXPECT_EQ(root_files, (std::vector<std::string>{Cat("README"), Cat("a.txt"), Cat("data.bin")}));
  EXPECT_EQ(paths[3], Cat("b/inner.txt"));
  EXPECT_EQ(paths[4], Cat("b/c/page.html"));

  std::map<std::string, int32_t> doc;
  std::map<std::string, char> flag;
  const std::vector<std::string> records = Records(folder);
  for (size_t i = 0; i < records.size(); ++i) {
    doc[paths[i]] = static_cast<int32_t>(i);
    flag[paths[i]] = records[i].back();
    EXPECT_EQ(records[i].size(), paths[i].size() + 14);
  }
  EXPECT_EQ(flag[Cat("a.txt")], '1');
  EXPECT_EQ(flag[Cat("data.bin")], '0');  // not an indexed type: name only

  // Content words carry a rank below 100, file name words 100, directory words 101.
  EXPECT_EQ(Postings(folder, "alphaword")[doc[Cat("a.txt")]], std::vector<int>{0});
  EXPECT_EQ(Postings(folder, "wordy").count(doc[Cat("README")]), 1u);
  EXPECT_EQ(Postings(folder, "data.bin")[doc[Cat("data.bin")]], std::vector<int>{100});
  EXPECT_EQ(Postings(folder, "tea").count(doc[Cat("b/c/page.html")]), 1u);
  EXPECT_TRUE(Postings(folder, "binary").empty());
  const auto dir_words = Postings(folder, "c");
  ASSERT_EQ(dir_words.count(doc[Cat("b/c/page.html")]), 1u);
  EXPECT_EQ(dir_words.at(doc[Cat("b/c/page.html")]).back(), 101);

  TContentIndexer contents;
  contents.SetFile(folder + "IDX_CON.IDX", 4);
  EXPECT_EQ(contents.GetContent(doc[Cat("b/c/page.html")]), "Caf\xE9 & tea x");
  TImageFinder images;
  images.SetFile(folder + "IDX_IMG.IDX", 4);
  EXPECT_EQ(images.GetImage(doc[Cat("a.txt")]), ";john@example.com;");

  TIndexInfo header;
  LoadIndexInfo(folder + "INDEX.IDX", header);
  EXPECT_EQ(header.TotalFilesCount, 5);
  EXPECT_EQ(header.FilesCount, 4);
  EXPECT_EQ(header.IndexName, "Disk:1/2");
  EXPECT_EQ(header.RootDir, platform::EncodeCatalogPath(tree_) + "\\");
  EXPECT_EQ(header.Version, "1.0");
}

// The directory words of a folder are parsed once and filed again for each of its files; a
// folder listed while the one before it is still being indexed keeps its own words.
TEST_F(DriverTest, EveryFileOfEveryFolderGetsItsOwnDirectoryWords) {
  const std::vector<std::string> files = {"alpha/one.txt",        "alpha/two.txt",
                                          "alpha/beta/three.txt", "gamma/four.txt",
                                          "gamma/five.txt",       "gamma/alpha/six.txt"};
  for (const std::string& f : files) Write(f, "x");
  TIndexOptions options;
  ApplyDepth(options, TIndexDepth::kFileNames);
  const std::string folder = Index(options);
  const std::vector<std::string> paths = Paths(folder);
  ASSERT_EQ(paths.size(), files.size());
  std::map<std::string, int32_t> doc;
  for (size_t i = 0; i < paths.size(); ++i) doc[paths[i]] = static_cast<int32_t>(i);
  // Word -> the files whose directory holds it.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"alpha", {"alpha/one.txt", "alpha/two.txt", "alpha/beta/three.txt", "gamma/alpha/six.txt"}},
      {"beta", {"alpha/beta/three.txt"}},
      {"gamma", {"gamma/four.txt", "gamma/five.txt", "gamma/alpha/six.txt"}},
      {"tree", files}};
  for (const auto& [word, holders] : expected) {
    std::map<int32_t, std::vector<int>> want;
    for (const std::string& f : holders) want[doc.at(Cat(f))] = {101};
    EXPECT_EQ(Postings(folder, word), want) << word;
  }
}

TEST_F(DriverTest, ExclusionsLinksFifosAndOddNames) {
  Write("keep.txt", "keep");
  Write("skipdir/deep/x.txt", "gone");
  Write("skipfile.txt", "gone");
  Write("skipfile.txt.bak", "kept: only the exact path is excluded");
  fs::create_directory_symlink("..", fs::path(tree_) / "skipdir" / "loop");
  fs::create_directory_symlink(tree_, fs::path(tree_) / "loop2");
  fs::create_symlink(fs::path(tree_) / "keep.txt", fs::path(tree_) / "link.txt");
  ASSERT_EQ(mkfifo((tree_ + "/pipe.txt").c_str(), 0644), 0);
  Write(std::string("bad\xFFname.txt"), "x");
  Write("\xE6\x97\xA5\xC4\x8D.txt", "x");  // a CJK letter (not in the code page) and c-caron
  TIndexOptions options;
  options.Exclusions = {tree_ + "/skipdir/", tree_ + "/skipfile.txt"};
  const std::string folder = Index(options);
  std::vector<std::string> paths = Paths(folder);
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> expected = {Cat("keep.txt"), Cat("link.txt"), Cat("skipfile.txt.bak"),
                                       platform::EncodeCatalogPath(tree_) + "\\bad?name.txt",
                                       platform::EncodeCatalogPath(tree_) + "\\?\xE8.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(LoadRestrictions(folder + "INDEX.IDX").size(), 2u);
}

// A link to a file is read as that file only when the file lies inside the root: a stick
// holding "notes.txt -> /etc/shadow" must not bring the target's text into the catalogue.
TEST_F(DriverTest, LinksLeavingTheRootAreCataloguedByNameOnly) {
  Write("inside.txt", "insideword");
  const fs::path outside = tmp_.path() / "outside" / "secret.txt";
  fs::create_directories(outside.parent_path());
  WriteFileBytes(outside, "secretword");
  fs::create_symlink(outside, fs::path(tree_) / "notes.txt");
  fs::create_symlink("../tree/inside.txt", fs::path(tree_) / "near.txt");   // back inside
  fs::create_symlink("/proc/self/status", fs::path(tree_) / "status.txt");  // another volume
  TIndexOptions options;
  ApplyDepth(options, TIndexDepth::kSmall);
  const std::string folder = Index(options);
  std::map<std::string, std::string> flags;  // path -> content flag
  for (const std::string& r : Records(folder))
    flags[r.substr(0, r.rfind('*'))] = r.substr(r.size() - 1);
  EXPECT_EQ(flags.size(), 4u);
  EXPECT_EQ(flags.count(Cat("notes.txt")), 1u);  // its own record, by name
  EXPECT_EQ(flags.count(Cat("status.txt")), 1u);
  EXPECT_TRUE(Postings(folder, "secretword").empty());
  EXPECT_EQ(Postings(folder, "insideword").size(), 2u);  // inside.txt and near.txt
  EXPECT_EQ(Postings(folder, "notes").size(), 1u);
}

TEST_F(DriverTest, FilesOfTheCatalogueAndTempFoldersAreSkipped) {
  // The tree is the home itself: its INDEX and TEMP folders are not catalogued.
  tree_ = home_;
  Write("INDEX/old/file.txt", "x");
  Write("TEMP/scratch.txt", "x");
  Write("mine.txt", "x");
  const std::string folder = Index(TIndexOptions{});
  EXPECT_EQ(Paths(folder), std::vector<std::string>{Cat("mine.txt")});
}

TEST_F(DriverTest, StopLeavesAValidShorterIndexWhoseHeaderMatches) {
  for (int i = 0; i < 3000; ++i)
    Write(std::string("d")
              .append(std::to_string(i % 30))
              .append("/f")
              .append(std::to_string(i))
              .append(".txt"),
          "some words in file");
  TIndexerCreator driver;
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done && driver.Progress().TotalFiles < 500) std::this_thread::yield();
    driver.Stop();
  });
  TIndexOptions options;
  ApplyDepth(options, TIndexDepth::kSmall);
  const std::string folder = Index(options, &driver);
  done = true;
  stopper.join();
  TIndexInfo header;
  LoadIndexInfo(folder + "INDEX.IDX", header);
  const size_t records = Records(folder).size();
  // The stopper saw 500 files counted; the last of them may have been in flight and is then
  // left out, counts and all.
  EXPECT_GE(records, 499u);
  EXPECT_LT(records, 3000u);
  EXPECT_EQ(static_cast<size_t>(header.TotalFilesCount), records);
  EXPECT_EQ(static_cast<size_t>(header.FilesCount), records);
  // The words of the last record made it into the word list and the postings.
  EXPECT_EQ(Postings(folder, "words").size(), records);
}

TEST_F(DriverTest, SecondRunOnTheSameIndexFolderIsRefused) {
  const std::string folder = home_ + "/INDEX/locked/";
  fs::create_directories(folder);
  TIndexerCreator first, second;
  first.SetProgramHome(home_, home_ + "/TEMP");
  second.SetProgramHome(home_, home_ + "/TEMP");
  first.OpenIndex(folder, 3);
  EXPECT_THROW(second.OpenIndex(folder, 3), FileError);
}

TEST(IndexOptionsTest, ValidationCorrectsAndRefusesInOrder) {
  struct Case {
    std::string max_words, min_word, max_word;
    bool ok;
    std::string want_max_words, want_min, want_max;
  } cases[] = {
      {"2000", "3", "4", true, "2000", "3", "15"},
      {"2000", "12", "15", true, "2000", "10", "15"},
      {"2000", "10", "8", true, "2000", "10", "20"},
      {"0", "3", "40", true, "1", "3", "30"},
      {"99999999", "3", "15", true, "10000000", "3", "15"},
      {"abc", "3", "15", false, "", "", ""},
      {"2000", "", "15", false, "", "", ""},
  };
  for (const Case& c : cases) {
    TIndexOptions o;
    o.Root = "/x";
    o.IndexName = "n";
    o.Category = "c";
    o.MaxWords = c.max_words, o.MinWord = c.min_word, o.MaxWord = c.max_word;
    std::string message, ext;
    EXPECT_EQ(ValidateOptions(o, message, ext), c.ok) << c.max_words << " " << c.min_word;
    if (!c.ok) {
      EXPECT_EQ(message, "Please correct value");
      continue;
    }
    EXPECT_EQ(o.MaxWords, c.want_max_words);
    EXPECT_EQ(o.MinWord, c.want_min);
    EXPECT_EQ(o.MaxWord, c.want_max);
  }
  TIndexOptions o;
  std::string message, ext;
  EXPECT_FALSE(ValidateOptions(o, message, ext));
  EXPECT_EQ(message, "Please select Root directory");
  o.Root = "/x";
  EXPECT_FALSE(ValidateOptions(o, message, ext));
  EXPECT_EQ(message, "Please enter index name");
}

TEST(IndexOptionsTest, IndexedExtensionsByDepthAndTypes) {
  TIndexOptions o;
  ApplyDepth(o, TIndexDepth::kFileNames);
  EXPECT_EQ(IndexedExtensionsFor(o), ".zip;.jar;.war;.rar;.ace;.gz;.tar.gz;.z;.txz;.tgz;.tar;");
  EXPECT_FALSE(o.StoreFileInfo);
  ApplyDepth(o, TIndexDepth::kFull);
  EXPECT_EQ(o.MaxWords, "2000000");
  o.FileTypes = TFileTypeChoice::kText;
  EXPECT_NE(IndexedExtensionsFor(o).find("*.ppt;"), std::string::npos);
  o.FileTypes = TFileTypeChoice::kSelected;
  CheckExtensions(o.FileTypeList, ".txt;.xyz;");
  EXPECT_EQ(IndexedExtensionsFor(o), ".txt;.xyz;");
  EXPECT_EQ(o.FileTypeList.back().Text, ".XYZ (unknown)");
  o.FileTypes = TFileTypeChoice::kAll;
  EXPECT_EQ(IndexedExtensionsFor(o).substr(0, 10), ".ace;.jar;");
  EXPECT_EQ(DefaultFileTypes()[kBuiltInFileTypes - 1].Text, ".TCL (TCL source)");
}

TEST(IndexOptionsTest, PresetRoundTrip) {
  TempDir tmp;
  TIndexOptions o;
  ApplyDepth(o, TIndexDepth::kMedium);
  o.MinWord = "4";
  o.AddImages = true;
  SavePreset(tmp.file("p.vrn"), o, ".txt;.abc;");
  TIndexOptions loaded;
  LoadPreset(tmp.file("p.vrn"), loaded);
  EXPECT_EQ(loaded.Depth, TIndexDepth::kMedium);
  EXPECT_EQ(loaded.MaxWords, "10000");
  EXPECT_EQ(loaded.MinWord, "4");
  EXPECT_TRUE(loaded.AddImages);
  EXPECT_EQ(ExtensionList(loaded.FileTypeList, true), ".txt;.abc;");
}

TEST(HandlerTest, ClassificationOrder) {
  const struct {
    const char* ext;
    const char* name;
    bool images;
    THandlerClass want;
  } cases[] = {
      {".mp2;", "x.mp2", false, THandlerClass::kMpegAudio},
      {".c;", "x.c", false, THandlerClass::kPlainText},
      {".tgz;", "x.tgz", false, THandlerClass::kGzipArchive},
      {".gz;", "x.tar.gz", false, THandlerClass::kGzipArchive},
      {".html;", "x.html", false, THandlerClass::kHtml},
      {".cda;", "track07.cda", false, THandlerClass::kCdTrack},
      {".cda;", "other.cda", false, THandlerClass::kPlainText},
      {".jpg;", "x.jpg", true, THandlerClass::kImage},
      {".jpg;", "x.jpg", false, THandlerClass::kPlainText},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyFile(c.ext, c.name, c.images), c.want) << c.name;
}

TEST(HandlerTest, HtmlStripping) {
  EXPECT_EQ(THtmlHandler::StripHtml("<p>a&nbsp;b</p>"), "a b");
  EXPECT_EQ(THtmlHandler::StripHtml("x &LT;b&gt;bold&lt;/b> y"), "x bold y");
  EXPECT_EQ(THtmlHandler::StripHtml("<a href='<x>'>t</a>"), "t");
  EXPECT_EQ(THtmlHandler::StripHtml("&#x10D;&#268;&#9731;&#bad;"), "\xE8\xC8?&#bad;");
  EXPECT_EQ(THtmlHandler::StripHtml("<b></b>&lt;i&gt;"), "");
  EXPECT_EQ(THtmlHandler::SqueezeLines("a\r\n   \r\n\r\n\r\nb"), "a\r\nb");
}

// Block tags and comments end a word and a line; inline tags do not. '<' before anything but
// a letter, '/', '!' or '?' is text, and a quote or comment never closed swallows little.
TEST(HandlerTest, HtmlBlocksEndWordsAndLines) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<title>t</title></head><body><p>tangerine &amp; pomelo</p><p>write",
       "t\ntangerine & pomelo\nwrite"},
      {"W<b>or</b>d <span>sp</span>an <a href=x>li</a>nk", "Word span link"},
      {"one<br>two<BR/>three<hr>four", "one\ntwo\nthree\nfour"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><TD>c</td></table>", "a\nb\nc"},
      {"<ul><li>x<li>y</ul><h2>z</h2><div>w</div>", "x\ny\nz\nw"},
      {"x<!-- a > b <p> -->y", "x\ny"},
      // The page's own line ends stand; no blank line is added after a block.
      {"<p>one</p>\r\n<p>two</p>\n<p>three</p>", "one\r\ntwo\nthree"},
      {"<p>one</p>  <p>two", "one  \ntwo"},
      {"a < b and x<3 > 2", "a < b and x<3 > 2"},
      {"<p>unclosed <b>tags<li>still<p>words", "unclosed tags\nstill\nwords"},
      {"<a href=\"x>broken quote</a> rest", "broken quote rest"},
      {"<a title='1 > 0'>quoted</a>", "quoted"},
      {"text<!-- never closed> more", "text \nmore"},
      {"tail <b class=", "tail "},
  };
  for (const Case& c : cases) EXPECT_EQ(THtmlHandler::StripHtml(c.html), c.text) << c.html;
}

// A page's bytes become Windows-1250: a byte-order mark, then well-formed UTF-8, then a
// declared character set decide; anything else stays as read.
TEST(HandlerTest, HtmlEncodings) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string html;
    std::string text;  // after stripping
  };
  const Case cases[] = {
      {"UTF-8", "<p>zelen\xC3\xA1 m\xC5\x99\xC3\xAD\xC5\xBEka", "zelen\xE1 m\xF8\xED\x9Eka"},
      {"UTF-8 under a code page label", "<meta charset=\"windows-1250\"><p>zelen\xC3\xA1",
       "zelen\xE1"},
      {"Windows-1250", "<META CHARSET=windows-1250><p>zelen\xE1 les", "zelen\xE1 les"},
      {"ISO-8859-2 in http-equiv",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\">"
       "<p>\xB9koda",
       "\x9Akoda"},
      {"XML declaration", "<?xml version=\"1.0\" encoding='iso-8859-2'?><html>\xB9", "\x9A"},
      {"windows-1252", "<meta charset='windows-1252'>na\xEFve \x80", "na?ve \x80"},
      {"no label", "<p>zelen\xE1 les", "zelen\xE1 les"},
      {"unknown label", "<meta charset=x-bogus><p>zelen\xE1 les", "zelen\xE1 les"},
      {"UTF-16 label on ASCII", "<meta charset=utf-16><p>zelen\xE1 les", "zelen\xE1 les"},
      {"UTF-16 LE with its mark", "\xFF\xFE<\0p\0>\0\xE1\0"s, "\xE1"},
      {"UTF-8 mark", "\xEF\xBB\xBF<p>x", "x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(THtmlHandler::StripHtml(THtmlHandler::DecodeHtml(c.html)), c.text) << c.what;
}

// The description's blank-line squeezing skips passes that cannot change the text; it must
// give what every pass run in turn gives, for runs of spaces of every length between breaks.
TEST(HandlerTest, SqueezeLinesEqualsEveryPassInTurn) {
  const auto every_pass = [](std::string text) {
    std::string pattern = "\r\n";
    for (int n = 1; n <= 50; ++n) {
      pattern.push_back(' ');
      ReplaceText(text, pattern + "\r\n", "\r\n", false);
    }
    for (int pass = 0; pass < 10; ++pass) {
      ReplaceText(text, "\r\n\r\n\r\n", "\r\n", false);
      ReplaceText(text, "\r\n\r\n", "\r\n", false);
    }
    return text;
  };
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int pieces = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < pieces; ++i) {
      switch (random() % 5) {
        case 0:
          text += "\r\n";
          break;
        case 1:
          text.append(random() % 4 == 0 ? 40 + random() % 20 : 1 + random() % 4, ' ');
          break;
        case 2:
          text += "word";
          break;
        case 3:
          text.push_back('\r');
          break;
        default:
          text.push_back('\n');
          break;
      }
    }
    ASSERT_EQ(THtmlHandler::SqueezeLines(text), every_pass(text)) << round;
  }
}

// The document limit of the format stops the run with a message; the index stays valid and
// its header counts match its records.
TEST_F(DriverTest, DocumentLimitStopsTheRunAndKeepsAValidIndex) {
  for (int i = 0; i < 12; ++i) Write("f" + std::to_string(i) + ".txt", "limit words here");
  TIndexerCreator driver;
  driver.MaxDocuments = 5;
  TIndexOptions options;
  options.IndexName = "limit";
  const std::string folder = Index(options, &driver);
  EXPECT_NE(driver.StopReason().find("16,777,216"), std::string::npos);
  EXPECT_EQ(Records(folder).size(), 5u);
  TIndexInfo header;
  LoadIndexInfo(folder + "INDEX.IDX", header);
  EXPECT_EQ(header.TotalFilesCount, 5);
  EXPECT_EQ(Postings(folder, "limit").size(), 5u);
}

// A file listed by the walk may vanish or shrink before it is read: it keeps its record and
// name words, and reading stops at the bytes that are there.
TEST_F(DriverTest, VanishedAndShrunkFilesKeepTheirRecords) {
  Write("small.txt", "alpha gamma omega");
  TIndexerCreator driver;
  driver.SetProgramHome(home_, home_ + "/TEMP");
  const std::string folder = MakeIndexFolder(home_ + "/INDEX", "faults");
  driver.Header.IndexName = "faults";
  driver.Header.RootDir = Cat("");
  driver.IndexedExtensions = ".txt;";
  driver.OpenIndex(folder, 3);
  const uint32_t dos = TDateTime{2020, 1, 2, 3, 4, 6}.ToDos();
  driver.AddFile(tree_ + "/gone.txt", Cat("gone.txt"), dos, 5000, false);
  driver.AddFile(tree_ + "/small.txt", Cat("small.txt"), dos, 1000000, false);
  driver.SaveIndex();
  EXPECT_EQ(Paths(folder), (std::vector<std::string>{Cat("gone.txt"), Cat("small.txt")}));
  EXPECT_EQ(Postings(folder, "gone").size(), 1u);
  const auto omega = Postings(folder, "omega");  // read up to the end that is there
  ASSERT_EQ(omega.count(1), 1u);
  EXPECT_LT(omega.at(1).front(), 100);  // a content posting
}

// A full disk under the catalogue makes saves fail: the run reports it, and the disk left
// behind counts only what its words cover once it is opened again.
TEST_F(DriverTest, FullDiskDuringARunLeavesAListableCatalogue) {
  for (int i = 0; i < 400; ++i)
    Write(std::string("d")
              .append(std::to_string(i % 20))
              .append("/file")
              .append(std::to_string(i))
              .append(".txt"),
          std::string(3000, 'x') + " word" + std::to_string(i) + " more text in the file");
  TIndexOptions options;
  options.IndexName = "full";
  bool failed = false;
  std::string folder;
  {
    const test::FileSizeLimit limit(20000);  // every file written meanwhile stops at 20 KB
    try {
      TIndexerCreator driver;
      folder = Index(options, &driver);
    } catch (const std::exception&) {
      failed = true;
    }
  }
  EXPECT_TRUE(failed || !folder.empty());
  // Opened again with room to write, the disk is what its last complete save held: the header
  // counts exactly the records there, and every counted file is found by its word.
  DiskList disks;
  disks.Load(home_ + "/INDEX", {}, nullptr);
  ASSERT_EQ(disks.Size(), 1u);
  const TIndexInfo& header = disks.At(0);
  const std::string dir = FolderOf(header.IndexFilePath);
  EXPECT_FALSE(fs::exists(dir + "INDEX.JNL"));
  const auto records = Records(dir);
  EXPECT_EQ(static_cast<int>(records.size()), header.TotalFilesCount);
  for (size_t doc = 0; doc < records.size(); ++doc) {
    const std::string& r = records[doc];
    const size_t at = r.rfind("file") + 4;
    const std::string word = "word" + r.substr(at, r.find(".txt") - at);
    EXPECT_EQ(Postings(dir, word).count(static_cast<int32_t>(doc)), 1u) << word;
  }
}

}  // namespace
}  // namespace varnolis
