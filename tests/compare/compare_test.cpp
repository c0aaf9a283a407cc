// CompareFolder against document lists written byte by byte: the merge must pair every file
// with its record whatever order either side lists them in, and report what differs.
#include "compare/u_Compare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/doc_list_bytes.h"
#include "platform/CatalogPath.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::RecordText;
using test::WriteDocList;
using test::WriteFileBytes;

// Both Put and Record default to kWhen, so a file and its record agree on the date unless a test
// passes kLater; the date-only change in ReportsAddedChangedAndDeletedFiles depends on that
// difference.
const TDateTime kWhen{2020, 5, 17, 10, 20, 30};
const TDateTime kLater{2021, 1, 2, 3, 4, 6};

// The index path the records of these tests are stored under: a disk catalogued on another
// machine's drive, so that every test also shows the compared folder may lie anywhere.
const std::string kIndexRoot = "E:\\";

// Keeps the rows in order, so the EXPECT_EQ checks against these lists also test the order in
// which the comparison reports rows.
std::vector<std::string> Paths(const std::vector<TCompareRow>& rows) {
  std::vector<std::string> out;
  for (const TCompareRow& row : rows) out.push_back(row.Path);
  return out;
}

class CompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is made here, so tests that put no file at all, like EmptyTreeAndEmptyIndex,
    // still have a folder to walk.
    fs::create_directories(disk_);
    // Added and Changed rows carry disk paths in this catalogue form, while Deleted rows keep the
    // index path below E:\; expectations build the disk paths from disk_prefix_.
    disk_prefix_ = platform::EncodeCatalogPath(disk_.string()) + "\\";
  }

  // A file of the disk with `bytes` and the modification time `when` (local time).
  void Put(const std::string& relative, const std::string& bytes, const TDateTime& when = kWhen) {
    const fs::path file = disk_ / relative;
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, bytes);
    // The time is filled in as broken-down local time and turned into a time_t by mktime, so the
    // file's modification time reads back as the same wall-clock fields.
    std::tm local{};
    local.tm_year = when.Year - 1900;
    local.tm_mon = when.Month - 1;
    local.tm_mday = when.Day;
    local.tm_hour = when.Hour;
    local.tm_min = when.Minute;
    local.tm_sec = when.Second;
    // -1 lets mktime decide whether summer time applies on that date, so the result is the given
    // local time in either season.
    local.tm_isdst = -1;
    const utimbuf times{std::mktime(&local), std::mktime(&local)};
    // An ASSERT inside a void helper ends only Put, not the test, but a failed utime still marks
    // the test failed.
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
  }

  // The record of a file stored below kIndexRoot ('/' in `relative` becomes '\').
  static std::string Record(const std::string& relative, uint32_t size,
                            const TDateTime& when = kWhen) {
    std::string path = relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    // Example: Record("sub/c.txt", 4) gives the record of E:\sub\c.txt, 4 bytes, dated kWhen.
    return RecordText(kIndexRoot + path, when.ToDos(), size);
  }

  TCompareResult Compare(const std::vector<std::string>& records, int kinds = kCompareAllKinds,
                         const TCompareOptions& options = {}) {
    // The list is rewritten on every call, so one test can compare the same disk against several
    // lists, as the ordering test does three times.
    WriteDocList(doc_list_, records);
    TCompareResult result;
    // Each call fills a new, empty TCompareResult.
    CompareFolder(doc_list_, kIndexRoot, disk_.string(), kinds, result, options);
    return result;
  }

  // Declared first because disk_ and doc_list_ are initialised from dir_, and members are
  // initialised in declaration order.
  test::TempDir dir_;
  fs::path disk_ = dir_.path() / "disk";
  std::string doc_list_ = dir_.file("DOC_PLX.IDX");
  std::string disk_prefix_;  // the disk folder in catalogue form, trailing '\'
};

TEST_F(CompareTest, PairsEveryFileWithItsRecordWhateverOrderEitherSideHas) {
  Put("a.txt", "aaa");
  Put("Zeta.TXT", "zz");
  Put("b c.txt", "bc");
  Put("sub/c.txt", "cccc");
  Put("sub/deep/d.txt", "d");
  Put("sub b/e.txt", "ee");
  Put("sub!/f.txt", "f");
  // Zeta.TXT is recorded as zeta.txt, so the pairing has to ignore case. Names with a space or '!'
  // sort before '\' byte by byte, so the records of "sub b" and "sub!" come ahead of those below
  // sub, although a walk may meet those folders in another order.
  const std::vector<std::string> walk = {Record("a.txt", 3),          Record("zeta.txt", 2),
                                         Record("b c.txt", 2),        Record("sub/c.txt", 4),
                                         Record("sub/deep/d.txt", 1), Record("sub b/e.txt", 2),
                                         Record("sub!/f.txt", 1)};
  // The reversed list puts every record out of the walk's order, with the deepest folder even
  // ahead of its parent.
  std::vector<std::string> reversed(walk.rbegin(), walk.rend());
  // One folder's records split by another's: the merge must still take them together.
  const std::vector<std::string> interleaved = {walk[3], walk[0], walk[4], walk[1],
                                                walk[6], walk[2], walk[5]};
  // All three orders must give the same result: 7 files on disk, 7 records, and nothing added or
  // deleted.
  for (const auto& records : {walk, reversed, interleaved}) {
    const TCompareResult result = Compare(records);
    // On failure the message shows which paths went unpaired.
    EXPECT_TRUE(result.Equal()) << ::testing::PrintToString(Paths(result.Added))
                                << ::testing::PrintToString(Paths(result.Deleted));
    EXPECT_EQ(result.DiskFiles, 7);
    EXPECT_EQ(result.IndexRecords, 7);
  }
}

// Expectations here are in path order: the records list size.txt before date.txt, yet Changed must
// list date.txt first.
TEST_F(CompareTest, ReportsAddedChangedAndDeletedFiles) {
  Put("a.txt", "aaa");
  // m.txt falls between the records gone.txt and size.txt, so the merge meets an added file in the
  // middle of the list.
  Put("m.txt", "new between two indexed files");
  // Ten bytes on disk against 3 in its record.
  Put("size.txt", "longer now");
  // Same 4 bytes as its record but dated kLater, so only the date differs.
  Put("date.txt", "same", kLater);
  Put("sub/kept.txt", "k");
  Put("new folder/x.txt", "x");
  const TCompareResult result = Compare({
      Record("a.txt", 3), Record("gone.txt", 5),  // missing between two present files
      Record("size.txt", 3), Record("date.txt", 4), Record("sub/kept.txt", 1),
      Record("sub/old.txt", 9),
      Record("zzz/after the last folder.txt", 7),  // after every file of the disk
  });
  EXPECT_EQ(Paths(result.Added),
            (std::vector<std::string>{disk_prefix_ + "m.txt", disk_prefix_ + "new folder\\x.txt"}));
  ASSERT_EQ(Paths(result.Changed),
            (std::vector<std::string>{disk_prefix_ + "date.txt", disk_prefix_ + "size.txt"}));
  // Changed rows show the disk's values.
  EXPECT_EQ(result.Changed[0].DosTime, kLater.ToDos());
  // Changed[1] is size.txt; 10 is the length of "longer now", while the record said 3.
  EXPECT_EQ(result.Changed[1].Size, 10u);
  ASSERT_EQ(Paths(result.Deleted),
            (std::vector<std::string>{"E:\\gone.txt", "E:\\sub\\old.txt",
                                      "E:\\zzz\\after the last folder.txt"}));
  // Deleted rows come from the records, so gone.txt keeps the size 5 that only its record holds.
  EXPECT_EQ(result.Deleted[0].Size, 5u);
  // No stop flag was given, so the run goes to the end.
  EXPECT_FALSE(result.Stopped);
}

TEST_F(CompareTest, ReportsOnlyTheKindsOfTheProduct) {
  Put("added.txt", "a");
  Put("changed.txt", "changed");
  // changed.txt differs in size (7 bytes against 1), added.txt has no record and deleted.txt has
  // no file, so each kind has exactly one candidate row.
  const std::vector<std::string> records = {Record("changed.txt", 1), Record("deleted.txt", 1)};
  const TCompareResult deleted_only = Compare(records, kCompareDeleted);
  EXPECT_TRUE(deleted_only.Added.empty());
  EXPECT_TRUE(deleted_only.Changed.empty());
  EXPECT_EQ(deleted_only.Deleted.size(), 1u);
  // Kinds are combined by multiplying their constants; this product asks for added and changed
  // rows but not deleted ones.
  const TCompareResult added_and_changed = Compare(records, kCompareAdded * kCompareChanged);
  EXPECT_EQ(added_and_changed.Added.size(), 1u);
  EXPECT_EQ(added_and_changed.Changed.size(), 1u);
  EXPECT_TRUE(added_and_changed.Deleted.empty());
}

TEST_F(CompareTest, LeavesOutEmptyFilesArchiveMembersAndRecordsOutsideTheIndexPath) {
  Put("pack.zip", "zip bytes");
  // Written without Put, so it gets no set date; being empty, it must not show as added either
  // way.
  WriteFileBytes(disk_ / "empty.txt", "");
  const TCompareResult result = Compare({
      Record("pack.zip", 9), Record("pack.zip*/inner.txt", 4),
      Record("pack.zip*/folder/deeper.txt", 4), RecordText("F:\\elsewhere.txt", kWhen.ToDos(), 3),
      Record("sub/", 3),  // a record without a file name
  });
  EXPECT_TRUE(result.Equal()) << ::testing::PrintToString(Paths(result.Deleted));
}

TEST_F(CompareTest, DiskLeavesOutTheProgramsFoldersAndItsExcludedPaths) {
  Put("a.txt", "a");
  Put("home/INDEX/Disk/DOC_PLX.IDX", "index bytes");
  // These lie below the folder passed as the program's home, whose INDEX and TEMP folders are left
  // out of the walk; home/notes.txt is outside both and has a record.
  Put("home/TEMP/scratch.txt", "scratch");
  Put("home/notes.txt", "n");
  Put("private/secret.txt", "s");
  // It shares the prefix "private" with the excluded folder but is not below it, so it is the one
  // file reported as added.
  Put("private.txt", "not below the excluded folder");
  const fs::path index = dir_.path() / "index";
  fs::create_directories(index);
  TIndexInfo record;
  record.RootDir = kIndexRoot;
  record.IndexFilePath = (index / "INDEX.IDX").string();
  SaveIndexInfo(record.IndexFilePath, record);
  // The restriction is written in index form under kIndexRoot and must exclude the disk's private
  // folder.
  SaveRestrictions(record.IndexFilePath, {"E:\\private\\"});
  // The list is written beside INDEX.IDX, where CompareDisk is expected to find it from
  // record.IndexFilePath.
  WriteDocList((index / "DOC_PLX.IDX").string(), {Record("a.txt", 1), Record("home/notes.txt", 1)});
  TCompareResult result;
  CompareDisk(record, disk_.string(), kCompareAllKinds, (disk_ / "home").string(), result);
  EXPECT_EQ(Paths(result.Added), (std::vector<std::string>{disk_prefix_ + "private.txt"}));
  EXPECT_TRUE(result.Deleted.empty());
  EXPECT_TRUE(result.Changed.empty());
}

TEST_F(CompareTest, EmptyTreeAndEmptyIndex) {
  // With no files on disk every record is deleted, in record order.
  const TCompareResult all_deleted = Compare({Record("a.txt", 1), Record("s/b.txt", 2)});
  EXPECT_EQ(Paths(all_deleted.Deleted), (std::vector<std::string>{"E:\\a.txt", "E:\\s\\b.txt"}));
  EXPECT_TRUE(all_deleted.Added.empty());

  Put("a.txt", "a");
  Put("s/b.txt", "bb");
  // An empty list makes every file on disk added.
  const TCompareResult all_added = Compare({});
  EXPECT_EQ(all_added.Added.size(), 2u);
  EXPECT_TRUE(all_added.Deleted.empty());
}

TEST_F(CompareTest, FolderVanishingMidwayCountsAsEmpty) {
  Put("a.txt", "a");
  Put("sub/b.txt", "bb");
  Put("sub/deeper/c.txt", "c");
  Put("tail/d.txt", "d");
  TCompareOptions options;
  // OnFolder gets each folder path with a trailing '/'; removing sub when it is reached means the
  // walk finds the folder gone before reading its files.
  options.OnFolder = [this](const std::string& folder) {
    if (folder == (disk_ / "sub").string() + "/") fs::remove_all(disk_ / "sub");
  };
  const TCompareResult result = Compare({Record("a.txt", 1), Record("sub/b.txt", 2),
                                         Record("sub/deeper/c.txt", 1), Record("tail/d.txt", 1)},
                                        kCompareAllKinds, options);
  EXPECT_TRUE(result.Added.empty());
  EXPECT_EQ(Paths(result.Deleted),
            (std::vector<std::string>{"E:\\sub\\b.txt", "E:\\sub\\deeper\\c.txt"}));
}

TEST_F(CompareTest, TruncatedDocumentListReportsTheLostRecordsAsAdded) {
  Put("a.txt", "a");
  Put("b.txt", "bb");
  Put("c.txt", "c");
  WriteDocList(doc_list_, {Record("a.txt", 1), Record("b.txt", 2), Record("c.txt", 1)});
  const std::string bytes = test::ReadFileBytes(doc_list_);
  // Cut inside the record of b.txt: its text loses its tail and field mark.
  WriteFileBytes(doc_list_, bytes.substr(0, bytes.find("b.txt") + 3));
  TCompareResult result;
  CompareFolder(doc_list_, kIndexRoot, disk_.string(), kCompareAllKinds, result);
  // The partial record yields nothing, so b.txt and c.txt have no record and show as added, and no
  // deleted row comes from the fragment.
  EXPECT_EQ(Paths(result.Added),
            (std::vector<std::string>{disk_prefix_ + "b.txt", disk_prefix_ + "c.txt"}));
  EXPECT_TRUE(result.Deleted.empty());
  EXPECT_TRUE(result.Changed.empty());
}

TEST_F(CompareTest, DamagedListWithoutFieldMarksIsReadInOnePass) {
  // Three million bytes of record starts that never end: read once, they give no record.
  std::string bytes = test::DocListBytes({Record("a.txt", 1)});
  // Each piece looks like the start of a record below kIndexRoot, and no field mark ever closes
  // one.
  for (int i = 0; i < 600000; ++i) bytes += "\x01\x04" + kIndexRoot + "x";
  WriteFileBytes(doc_list_, bytes);
  Put("a.txt", "a");
  TCompareResult result;
  CompareFolder(doc_list_, kIndexRoot, disk_.string(), kCompareAllKinds, result);
  EXPECT_TRUE(result.Equal());
  // The record written before the damaged tail is still read, and the tail adds no record.
  EXPECT_EQ(result.IndexRecords, 1);
}

TEST_F(CompareTest, LargeListsAcrossReadPiecesAndAStopFlag) {
  // Enough records that the document list is read in several pieces; one folder's records
  // lie at both ends of the file.
  std::vector<std::string> records = {Record("first.txt", 1)};
  // Thirty thousand records below bulk/, a folder absent from disk, with 40-character names so the
  // list spans several read pieces.
  for (int i = 0; i < 30000; ++i)
    records.push_back(Record("bulk/" + std::string(40, 'x') + std::to_string(i) + ".dat", 1));
  records.push_back(Record("last.txt", 1));
  Put("first.txt", "1");
  Put("last.txt", "1");
  TCompareResult result = Compare(records);
  // first.txt and last.txt pair even though bulk's records separate them, and every bulk record is
  // deleted.
  EXPECT_EQ(result.Deleted.size(), 30000u);
  EXPECT_TRUE(result.Added.empty());

  // Stop takes a pointer to this flag; the callback sets it at the first folder the walk reaches.
  std::atomic<bool> stop{false};
  TCompareOptions options;
  options.Stop = &stop;
  options.OnFolder = [&stop](const std::string&) { stop = true; };
  result = Compare(records, kCompareAllKinds, options);
  EXPECT_TRUE(result.Stopped);
  // A stopped run is marked Stopped and reports no deleted rows, although bulk's records were
  // never paired.
  EXPECT_TRUE(result.Deleted.empty());
}

TEST_F(CompareTest, FolderThatIsNotThereIsAnError) {
  WriteDocList(doc_list_, {});
  TCompareResult result;
  // A folder that does not exist throws FileError instead of reporting every record as deleted.
  EXPECT_THROW(CompareFolder(doc_list_, kIndexRoot, dir_.file("absent"), kCompareAllKinds, result),
               FileError);
  fs::create_directories(disk_);
  // A missing document list throws too, once the folder exists.
  EXPECT_THROW(
      CompareFolder(dir_.file("no list"), kIndexRoot, disk_.string(), kCompareAllKinds, result),
      FileError);
}

// A disk catalogued from a whole server holds each share below the share's name; comparing
// with the bare server pairs each share mounted here with that part of the index.
TEST_F(CompareTest, BareServerComparesEachMountedShareWithItsIndexFolder) {
  Put("music/song.mp3", "la la");
  Put("music/new.mp3", "new");
  Put("photos/cat.jpg", "meow");
  const fs::path index = dir_.path() / "index";
  fs::create_directories(index);
  TIndexInfo record;
  record.RootDir = "\\\\nas\\";
  // The index was catalogued from the bare server, so every record lies below a share name.
  record.IndexFilePath = (index / "INDEX.IDX").string();
  SaveIndexInfo(record.IndexFilePath, record);
  // Example: server_record("Music\\song.mp3", 5) is the record of \\nas\Music\song.mp3, 5 bytes.
  auto server_record = [](const std::string& path, uint32_t size) {
    return RecordText("\\\\nas\\" + path, kWhen.ToDos(), size);
  };
  WriteDocList((index / "DOC_PLX.IDX").string(),
               {server_record("Music\\song.mp3", 5), server_record("Photos\\cat.jpg", 4),
                server_record("Photos\\dog.jpg", 4), server_record("Backup\\old.tar", 9)});
  TCompareOptions options;
  std::vector<std::string> asked;
  // Shares returns, for a server, each share's name paired with the local folder it is mounted on;
  // asked keeps the server names it was called with.
  options.Shares = [&](const std::string& server) {
    asked.push_back(server);
    return std::vector<std::pair<std::string, std::string>>{
        {"\\\\nas\\Music", (disk_ / "music").string()},
        {"\\\\nas\\Photos", (disk_ / "photos").string()}};
  };
  // The slash form and the backslash form with a trailing separator must both name the same
  // server.
  for (const std::string server : {"//nas", "\\\\nas\\"}) {
    SCOPED_TRACE(server);
    TCompareResult result;
    CompareDisk(record, server, kCompareAllKinds, "", result, options);
    EXPECT_EQ(Paths(result.Added), (std::vector<std::string>{disk_prefix_ + "music\\new.mp3"}));
    // The share that is not mounted here is not compared at all.
    EXPECT_EQ(Paths(result.Deleted), (std::vector<std::string>{"\\\\nas\\Photos\\dog.jpg"}));
    EXPECT_TRUE(result.Changed.empty());
    // Three records: Backup's record is not counted, since its share is not compared.
    EXPECT_EQ(result.IndexRecords, 3);
  }
  // Each call asked for the server as \\nas, without a trailing separator, whichever form was
  // given.
  EXPECT_EQ(asked, (std::vector<std::string>{"\\\\nas", "\\\\nas"}));

  // With no shares mounted there is nothing to compare, and CompareDisk throws.
  options.Shares = [](const std::string&) {
    return std::vector<std::pair<std::string, std::string>>{};
  };
  TCompareResult result;
  EXPECT_THROW(CompareDisk(record, "//nas", kCompareAllKinds, "", result, options), FileError);
}

TEST(CompareFolderPairsTest, FoldersSharesAndServers) {
  // Answers only for \\nas, with two of its shares mounted below /mnt.
  const TServerShares shares = [](const std::string& server) {
    return server == "\\\\nas"
               ? std::vector<std::pair<std::string, std::string>>{{"\\\\nas\\Music", "/mnt/music"},
                                                                  {"\\\\nas\\Docs", "/mnt/docs"}}
               : std::vector<std::pair<std::string, std::string>>{};
  };
  const struct {
    std::string folder;
    std::vector<TCompareFolderPair> pairs;
  } cases[] = {
      {"/media/ann/CD", {{"/media/ann/CD", ""}}},
      {"/", {{"/", ""}}},
      {"//nas", {{"/mnt/music", "Music"}, {"/mnt/docs", "Docs"}}},
      {"//nas/", {{"/mnt/music", "Music"}, {"/mnt/docs", "Docs"}}},
      {"//nas/music", {{"/mnt/music", ""}}},  // share names compare ignoring case
      {"\\\\nas\\Docs\\2024\\", {{"/mnt/docs/2024", ""}}},
      {"//nas/Video/x", {{"//nas/Video/x", ""}}},  // not mounted: left for the walk to refuse
      {"//other", {}},
  };
  // Each pair is a local folder plus the part of the index path below the given folder: empty when
  // the folder maps onto the given path itself, and the share name when a bare server is expanded.
  // A path deeper than a share maps into its mount, an unmounted share comes back unchanged, and
  // an unknown server gives no pairs.
  for (const auto& c : cases) EXPECT_EQ(CompareFolderPairs(c.folder, shares), c.pairs) << c.folder;
}

TEST(CompareRowTextTest, PathLowerCasedSizeWithThousands) {
  const TCompareRow row{"E:\\Docs\\ReadMe.TXT", kWhen.ToDos(), 1234567};
  // Only the file name is lower-cased; the folders keep their case.
  EXPECT_EQ(CompareRowPathText(row), "E:\\Docs\\readme.txt");
  // Thousands are grouped with commas, and the unit follows after a space.
  EXPECT_EQ(CompareRowSizeText(row), "1,234,567 B");
  EXPECT_EQ(CompareRowSizeText({"x", 0, 999}), "999 B");
  // The default TDateFormat gives day.month.year and a 24-hour time.
  EXPECT_EQ(CompareRowDateText(row, TDateFormat{}), "17.05.2020 10:20:30");
  TCompareResult result;
  result.Added = {row};
  result.Deleted = {{"\\tmp\\Gone.txt", 0, 1}};
  // Paths are listed with '/' in place of '\' and CR LF after each. With these flags the first
  // list holds the added row alone, and the second adds the deleted one.
  EXPECT_EQ(CompareFileList(result, true, true, false), "E:/Docs/readme.txt\r\n");
  // The deleted path's name is lower-cased too, so Gone.txt becomes gone.txt.
  EXPECT_EQ(CompareFileList(result, true, false, true), "E:/Docs/readme.txt\r\n/tmp/gone.txt\r\n");
}

}  // namespace
}  // namespace varnolis
