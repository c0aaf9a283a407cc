/*
 * Tests the search layer at two levels. The unit tests cover hit-list algebra, query-text helpers,
 * date formats, ParseQuery and TResultList ordering. The fixture tests run TIndexerFinder::Search
 * over catalogues that DiskBuilder writes into a temporary folder. FinderTest::SetUp builds disks
 * Alpha and Beta under catalogue_ and sets default options in request_. Search re-parses the query
 * and stores the report in report_, and Run turns the results into "Disk:path:source" strings.
 * Tests change request_ options between runs, so a changed option stays in effect for later runs
 * in the same test unless it is reset.
 */
#include "search/u_IndexerFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "catalogue/u_DiskList.h"
#include "catalogue_builder.h"
#include "search/u_DiskSelection.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::DiskBuilder;
using test::TestFile;

// ---- Hit lists -------------------------------------------------------------------------------

std::vector<std::pair<int, int>> Pairs(const THitList& list) {
  // Turns hits into (document, source) pairs in list order, so whole lists can be compared with
  // EXPECT_EQ.
  std::vector<std::pair<int, int>> out;
  for (THit h : list) out.emplace_back(HitDocument(h), HitSource(h));
  return out;
}

TEST(HitLists, MergeKeepsEachDocumentOnceWithItsLargestSource) {
  THitList list = {MakeHit(5, 3), MakeHit(2, 100), MakeHit(5, 101), MakeHit(2, 7), MakeHit(9, 0)};
  // Document 5 has sources 3 and 101 and keeps 101; document 2 has 100 and 7 and keeps 100; the
  // merged list comes out ordered by document: 2, 5, 9.
  MergeHits(list);
  EXPECT_EQ(Pairs(list), (std::vector<std::pair<int, int>>{{2, 100}, {5, 101}, {9, 0}}));
}

TEST(HitLists, CombinedSources) {
  // Two content ranks combine to a lower rank (10 with 11 gives 3, 5 with 10 gives 3). A content
  // rank against 100 or 101 keeps the content rank (7 with 100 gives 7). 100 with 101 gives 100.
  struct Case {
    int a, b, combined;
  } cases[] = {{10, 11, 3},     {0, 1, 0},       {5, 10, 3},  {4, 4, 0},       {3, 3, 1},
               {100, 100, 100}, {101, 101, 101}, {7, 100, 7}, {100, 101, 100}, {99, 101, 99}};
  // Arguments are cast to uint8_t because a source must fit in one byte; the table never goes
  // above 101.
  for (const Case& c : cases) {
    EXPECT_EQ(CombineSources(static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b)), c.combined)
        << c.a << " and " << c.b;
  }
}

TEST(HitLists, AndOrNot) {
  const THitList a = {MakeHit(1, 10), MakeHit(3, 100), MakeHit(7, 0)};
  const THitList b = {MakeHit(7, 1), MakeHit(1, 11), MakeHit(4, 100)};
  // Only documents 1 and 7 are in both lists. Their sources combine as in the table above: 10 with
  // 11 gives 3, and 0 with 1 gives 0.
  EXPECT_EQ(Pairs(AndHits(a, b)), (std::vector<std::pair<int, int>>{{1, 3}, {7, 0}}));
  // Or keeps every document. A document found in both lists keeps the larger source: document 1
  // gets 11 from 10 and 11, and document 7 gets 1 from 0 and 1.
  EXPECT_EQ(Pairs(OrHits(a, b)),
            (std::vector<std::pair<int, int>>{{1, 11}, {3, 100}, {4, 100}, {7, 1}}));
  // AndNot keeps only the documents of the first list that are missing from the second list.
  EXPECT_EQ(Pairs(AndNotHits(a, b)), (std::vector<std::pair<int, int>>{{3, 100}}));
  // With an empty right-hand list, And returns nothing and AndNot keeps all three hits of the left
  // list.
  EXPECT_TRUE(AndHits(a, {}).empty());
  EXPECT_EQ(AndNotHits(a, {}).size(), 3u);
}

TEST(HitLists, AndNeverPairsTwoHitsOfTheSameList) {
  // A case-sensitive whole-word lookup keeps one hit per source: document 2 holds the first
  // word as name and as content, but not the second word.
  const THitList a = {MakeHit(2, 100), MakeHit(2, 4), MakeHit(6, 100)};
  const THitList b = {MakeHit(6, 5)};
  // Document 2 is in the first list twice but not in the second, so it drops out. Document 6
  // combines name source 100 with content rank 5 and gives 5, like the {7, 100, 7} case.
  EXPECT_EQ(Pairs(AndHits(a, b)), (std::vector<std::pair<int, int>>{{6, 5}}));
  // Both hits of document 2 survive unmerged, and the one with the smaller source comes first.
  EXPECT_EQ(Pairs(AndNotHits(a, b)), (std::vector<std::pair<int, int>>{{2, 4}, {2, 100}}));
}

// ---- Query text --------------------------------------------------------------------------

TEST(QueryText, NextQueryWordReadsWordsAndOperators) {
  struct Case {
    const char* query;
    // Expected results: the first word is tagged And. "or", "not" and "-" set the operator of the
    // word that follows, and "+" forces And. In "+-" the later sign wins. A trailing "or" with
    // nothing after it becomes a word, and so does a lone "-".
    std::vector<std::pair<std::string, TQueryOperator>> words;
  } cases[] = {
      {"a or b", {{"a", TQueryOperator::And}, {"b", TQueryOperator::Or}}},
      {"a   OR   b", {{"a", TQueryOperator::And}, {"b", TQueryOperator::Or}}},
      {"x not y", {{"x", TQueryOperator::And}, {"y", TQueryOperator::Not}}},
      {"x -y", {{"x", TQueryOperator::And}, {"y", TQueryOperator::Not}}},
      {"x - y", {{"x", TQueryOperator::And}, {"y", TQueryOperator::Not}}},
      {"x +y", {{"x", TQueryOperator::And}, {"y", TQueryOperator::And}}},
      {"x +-y", {{"x", TQueryOperator::And}, {"y", TQueryOperator::Not}}},
      {"a or", {{"a", TQueryOperator::And}, {"or", TQueryOperator::And}}},
      {"- x", {{"x", TQueryOperator::Not}}},
      {"-", {{"-", TQueryOperator::And}}},
  };
  for (const Case& c : cases) {
    std::string q = c.query;
    std::vector<std::pair<std::string, TQueryOperator>> got;
    TQueryOperator op;
    // Each call removes one word from q and sets op for that word. An empty return ends the loop,
    // so an empty expected word would end it early.
    for (std::string w = NextQueryWord(q, op); !w.empty(); w = NextQueryWord(q, op))
      got.emplace_back(w, op);
    EXPECT_EQ(got, c.words) << c.query;
  }
}

TEST(QueryText, TakeCondition) {
  struct Case {
    // Expected results: the key matches regardless of case. The value is uppercased and loses
    // "*.". The value ends at the first space or ']'. A space between key and comparison means no
    // match, and the query is left as it was.
    const char* query;
    const char* key;
    const char* value;
    const char* rest;
  } cases[] = {
      {"song [EXTENSION mp3] x", "EXTENSION ", "MP3", "song x"},
      {"[extension *.htm]", "EXTENSION ", "HTM", ""},
      {"a [FILE SIZE>1MB] b", "FILE SIZE", ">1MB", "a b"},
      {"a [FILE SIZE>1 MB] b", "FILE SIZE", ">1", "a  MB] b"},
      {"a [FILE SIZE >1MB]", "FILE SIZE", "", "a [FILE SIZE >1MB]"},
      {"a [FILE DATE=01.02.2003]", "FILE DATE", "=01.02.2003", "a "},
      {"[FILE SIZE>]", "FILE SIZE", ">", ""},
      {"no condition", "FILE DATE", "", "no condition"},
  };
  for (const Case& c : cases) {
    std::string q = c.query;
    // In "a [FILE SIZE>1 MB] b" only "[FILE SIZE>1" is cut out, leaving "a  MB] b". A whole
    // bracket takes one following space with it, so "song [EXTENSION mp3] x" becomes "song x".
    EXPECT_EQ(TakeCondition(q, c.key), c.value) << c.query;
    EXPECT_EQ(q, c.rest) << c.query;
  }
}

TEST(QueryText, DecimalPointsStayAfterDigits) {
  std::string q = "1.5 readme.txt v2.0.1 .x";
  // With the flag off, a point stays only between digits ("1.5", "v2.0.1"). Any other point
  // becomes a space, so ".x" turns into " x" and leaves two spaces in a row.
  ProtectDecimalPoints(q, false);
  EXPECT_EQ(q, "1.5 readme txt v2.0.1  x");
  q = "a.b";
  // With the flag on, a point between letters is kept as well.
  ProtectDecimalPoints(q, true);
  EXPECT_EQ(q, "a.b");
}

TEST(QueryText, EmailAddresses) {
  struct Case {
    const char* query;
    bool email;
  } cases[] = {{"jan@example.com", true},
               {"write to Jan.Novak@mail.cz please", true},
               {"jan@example.zzz", false},
               {"@example.com", false},
               {"jan@ab", false},
               {"a@b.c", false},
               {"a@b.cz", true},
               {"a.b@cz", false},
               {"x", false}};
  for (const Case& c : cases) EXPECT_EQ(ContainsEmailAddress(c.query), c.email) << c.query;
  // A 120-character part before '@' is rejected, even though the rest of the address would pass on
  // its own.
  EXPECT_FALSE(ContainsEmailAddress(std::string(120, 'a') + "@example.com"));
}

TEST(QueryText, MatchMask) {
  struct Case {
    const char* text;
    const char* mask;
    bool match;
  } cases[] = {{".HTML|", ".HTM", true}, {".HTM|", ".HTML", false}, {".MP3|", ".MP?", true},
               {".MP3|", ".MP#", true},  {".MPX|", ".MP#", false},  {".ABC|", ".*C", true},
               {".ABC|", ".*X", false},  {".A1|", ".@$", true},     {".A1|", ".$@", false},
               {".-|", ".~", true},      {". |", ".~", false},      {".mp3|", ".MP3", false},
               {".X|", "*", true},       {"", "*", true},           {"", "?", false}};
  for (const Case& c : cases)
    EXPECT_EQ(MatchMask(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
}

TEST(DateFormat, ReadsTheUserFormatAndTheDottedForm) {
  TDateFormat us;
  us.ShortDate = "m/d/yyyy";
  TDateTime d;
  // With the short format "m/d/yyyy", "2/1/2003" is read as 1 February 2003.
  ASSERT_TRUE(us.ParseDateTime("2/1/2003", d));
  EXPECT_EQ(d, (TDateTime{2003, 2, 1, 0, 0, 0}));
  // The dotted day.month.year form, with an optional time, is accepted as well, even when the user
  // format is different.
  ASSERT_TRUE(us.ParseDateTime("01.02.2003 13:45", d));
  EXPECT_EQ(d, (TDateTime{2003, 2, 1, 13, 45, 0}));
  const TDateFormat dotted;
  // A default TDateFormat rejects out-of-range days and hours, dates with missing parts and dates
  // with extra parts.
  for (const char* bad : {"", "xx", "32.01.2003", "1.2", "01.02.2003 25:00", "1.2.3.4"}) {
    EXPECT_FALSE(dotted.ParseDateTime(bad, d)) << bad;
  }
  // Midnight is written without a time. Other times are zero-padded to hh:mm:ss, and an empty
  // TDateTime is written as "".
  EXPECT_EQ(dotted.FormatDateTime({2003, 2, 1, 0, 0, 0}), "01.02.2003");
  EXPECT_EQ(dotted.FormatDateTime({2003, 2, 1, 9, 5, 7}), "01.02.2003 09:05:07");
  EXPECT_EQ(dotted.FormatDateTime(TDateTime()), "");
}

// ---- Searches over a built catalogue -----------------------------------------------------

class FinderTest : public ::testing::Test {
 protected:
  // Alpha holds five files and Beta one. Files with flag '1' end their result lines in "|1|".
  // "hello" appears as Alpha content (readme 5, report 11), as Alpha's directory "Hello" (source
  // 101), and in Beta's hello.doc as both a name word (100) and a content word (7).
  void SetUp() override {
    // catalogue_ has to be set before MakeFolder runs, because MakeFolder builds its paths under
    // it.
    catalogue_ = dir_.path().string() + "/INDEX/";
    {
      DiskBuilder a(MakeFolder("alpha"), "Alpha");
      // The aggregate fields are path, size, date, names, dirs and content. The flag stays '0',
      // and song.mp3 has no content words at all.
      a.Add({"\\data\\music\\song.mp3",
             2097152,
             {2003, 2, 1, 10, 0, 0},
             {"song", "mp3"},
             {"data", "music"},
             {}});
      a.Add({"\\data\\docs\\readme.txt",
             500,
             {2003, 2, 1, 0, 0, 0},
             {"readme", "txt"},
             {"data", "docs"},
             {{"hello", 5}, {"world", 10}, {"2.5", 3}},
             '1'});
      a.Add({"\\data\\docs\\report.html",
             1048576,
             {2003, 2, 1, 23, 59, 58},
             {"report", "html"},
             {"data", "docs"},
             {{"hello", 11}, {"Report", 0}},
             '1'});
      a.Add({"\\data\\web\\index.htm",
             1500,
             {2004, 5, 5, 12, 0, 0},
             {"index", "htm"},
             {"data", "web"},
             {{"world", 1}, {"jan@example.com", 2}},
             '1'});
      a.Add({"\\data\\Hello\\notes.txt",
             2000,
             {2005, 1, 1, 0, 0, 0},
             {"notes", "txt"},
             {"data", "Hello"},
             {{"other", 0}},
             '1'});
      a.Save();
    }
    {
      DiskBuilder b(MakeFolder("beta"), "Beta", "CDROM Disk");
      b.Add({"\\b\\hello.doc",
             30000,
             {2006, 6, 6, 6, 6, 6},
             {"hello", "doc"},
             {"b"},
             {{"hello", 7}},
             '1'});
      b.Save();
    }
    // Defaults for every fixture test: no case sensitivity, prefix matching, and one limit of 1000
    // results shared by all disks.
    request_.Disks.CatalogueFolder = catalogue_;
    request_.Options.CaseSensitive = false;
    request_.Options.PrefixMatch = true;
    request_.Options.LimitAcrossDisks = true;
    request_.Options.ResultLimit = 1000;
  }

  std::string MakeFolder(const std::string& name) {
    // The trailing '/' is what DiskBuilder expects, because it appends file names straight onto
    // the folder.
    const std::string folder = catalogue_ + name + "/";
    fs::create_directories(folder);
    return folder;
  }

  // Runs the query with the request's options and disks.
  void Search(const std::string& query, TResultList& list, TSearchSink* sink = nullptr) {
    // The query is parsed again on each run with the current date format, and report_ is
    // overwritten by the latest search.
    request_.Query = ParseQuery(query, request_.Options.DateFormat);
    report_ = finder_.Search(request_, list, sink);
  }

  // "Disk:path:source" of each result, in result order.
  std::vector<std::string> Run(const std::string& query, TSearchSink* sink = nullptr) {
    TResultList list;
    Search(query, list, sink);
    std::vector<std::string> out;
    for (const TResultLine& r : list.Results())
      out.push_back(r.DiskName + ":" + r.Path + ":" + std::to_string(r.Source));
    return out;
  }

  static std::set<std::string> Set(const std::vector<std::string>& v) {
    // The comparison ignores order, and identical strings are collapsed.
    return {v.begin(), v.end()};
  }

  test::TempDir dir_;
  std::string catalogue_;
  TIndexerFinder finder_;
  TSearchRequest request_;
  TSearchReport report_;
};

TEST_F(FinderTest, QueriesInStandardSearch) {
  // In these cases, "hello world" combines readme's ranks 5 and 10 into 3. "hello or world" keeps
  // the larger rank, 10. Operators are applied from left to right, so "song or hello world" means
  // (song or hello) and world, and only readme is left.
  struct Case {
    // "readme.txt" splits into two name words. "2.5" stays one word. An extension alone becomes
    // the query word MP3. Bracketed conditions are combined with each other and with the words.
    const char* query;
    // "[FILE SIZE>1MB]" lets through song (2097152 bytes) but not report, which is exactly 1048576
    // bytes. "=1KB" matched readme's 500 bytes but not 1500 or 2000. "=01.02.2003" covers the
    // whole day, 00:00 to 23:59:58. Unreadable conditions are dropped.
    std::set<std::string> results;
  } cases[] = {
      {"hello",
       {"Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\docs\\report.html:11",
        "Alpha:\\data\\Hello\\notes.txt:101", "Beta:\\b\\hello.doc:100"}},
      {"hel",
       {"Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\docs\\report.html:11",
        "Alpha:\\data\\Hello\\notes.txt:101", "Beta:\\b\\hello.doc:100"}},
      {"hello world", {"Alpha:\\data\\docs\\readme.txt:3"}},
      {"hello and world", {"Alpha:\\data\\docs\\readme.txt:3"}},
      {"hello or world",
       {"Alpha:\\data\\docs\\readme.txt:10", "Alpha:\\data\\docs\\report.html:11",
        "Alpha:\\data\\web\\index.htm:1", "Alpha:\\data\\Hello\\notes.txt:101",
        "Beta:\\b\\hello.doc:100"}},
      {"hello not world",
       {"Alpha:\\data\\docs\\report.html:11", "Alpha:\\data\\Hello\\notes.txt:101",
        "Beta:\\b\\hello.doc:100"}},
      {"hello -world",
       {"Alpha:\\data\\docs\\report.html:11", "Alpha:\\data\\Hello\\notes.txt:101",
        "Beta:\\b\\hello.doc:100"}},
      {"hello - world",
       {"Alpha:\\data\\docs\\report.html:11", "Alpha:\\data\\Hello\\notes.txt:101",
        "Beta:\\b\\hello.doc:100"}},
      {"a or world", {"Alpha:\\data\\docs\\readme.txt:10", "Alpha:\\data\\web\\index.htm:1"}},
      {"a world", {}},
      {"a b c", {}},
      {"", {}},
      {"   ", {}},
      {"and or", {}},
      {"+ - or", {}},
      {"hello world or song",
       {"Alpha:\\data\\docs\\readme.txt:3", "Alpha:\\data\\music\\song.mp3:100"}},
      {"song or hello world", {"Alpha:\\data\\docs\\readme.txt:3"}},
      {"2.5", {"Alpha:\\data\\docs\\readme.txt:3"}},
      {"readme.txt", {"Alpha:\\data\\docs\\readme.txt:100"}},
      {"data\\music/song*", {"Alpha:\\data\\music\\song.mp3:100"}},
      {"((hello", {}},
      {"[EXTENSION mp3]", {"Alpha:\\data\\music\\song.mp3:100"}},
      {"hello [EXTENSION *.htm]", {"Alpha:\\data\\docs\\report.html:11"}},
      {"hello [extension txt] [EXTENSION doc]",
       {"Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\Hello\\notes.txt:101",
        "Beta:\\b\\hello.doc:100"}},
      {"data [FILE SIZE>1MB]", {"Alpha:\\data\\music\\song.mp3:101"}},
      {"data [FILE SIZE<1KB]", {}},
      {"data [FILE SIZE=1KB]", {"Alpha:\\data\\docs\\readme.txt:101"}},
      {"data [FILE SIZE>1000KB] [FILE SIZE<3000000]",
       {"Alpha:\\data\\docs\\report.html:101", "Alpha:\\data\\music\\song.mp3:101"}},
      {"hello [FILE SIZE>]",
       {"Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\docs\\report.html:11",
        "Alpha:\\data\\Hello\\notes.txt:101", "Beta:\\b\\hello.doc:100"}},
      {"[FILE SIZE>]", {}},
      {"hello [FILE DATE=01.02.2003]",
       {"Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\docs\\report.html:11"}},
      {"hello [FILE DATE>01.02.2003]",
       {"Alpha:\\data\\Hello\\notes.txt:101", "Beta:\\b\\hello.doc:100"}},
      {"hello [FILE DATE<2.2.2003] [FILE DATE>31.1.2003]",
       {"Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\docs\\report.html:11"}},
      {"hello [FILE DATE=nodate]",
       {"Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\docs\\report.html:11",
        "Alpha:\\data\\Hello\\notes.txt:101", "Beta:\\b\\hello.doc:100"}},
      {"jan@example.com", {"Alpha:\\data\\web\\index.htm:2"}},
      {"jan@example.zzz", {}},
  };
  // Each query runs through Run, so every case searches both Alpha and Beta with the defaults set
  // in SetUp.
  for (const Case& c : cases) EXPECT_EQ(Set(Run(c.query)), c.results) << "query: " << c.query;
}

TEST_F(FinderTest, MatchModesAndCase) {
  struct Case {
    bool case_sensitive, prefix, total;
    const char* query;
    // Case notes: with prefix matching off, "hel" finds nothing. Case-sensitive "Hello" finds only
    // Alpha's directory word. With total search on, "ELL" matches inside words, but not
    // case-sensitively. For "eport", report.html's name 100 and content 0 merge to 100.
    std::vector<std::string> results;  // in result order
  } cases[] = {
      {false, false, false, "hel", {}},
      {false,
       false,
       false,
       "HELLO",
       {"Alpha:\\data\\docs\\readme.txt:5", "Beta:\\b\\hello.doc:100",
        "Alpha:\\data\\docs\\report.html:11", "Alpha:\\data\\Hello\\notes.txt:101"}},
      {true, false, false, "Hello", {"Alpha:\\data\\Hello\\notes.txt:101"}},
      // One index word's hits are not merged: the file is listed once per source.
      {true,
       false,
       false,
       "hello",
       {"Alpha:\\data\\docs\\readme.txt:5", "Beta:\\b\\hello.doc:7",
        "Alpha:\\data\\docs\\report.html:11", "Beta:\\b\\hello.doc:100"}},
      {true,
       true,
       false,
       "hel",
       {"Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\docs\\report.html:11",
        "Beta:\\b\\hello.doc:100"}},
      {false,
       false,
       true,
       "ELL",
       {"Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\docs\\report.html:11",
        "Beta:\\b\\hello.doc:100", "Alpha:\\data\\Hello\\notes.txt:101"}},
      {true, false, true, "ELL", {}},
      {false, true, true, "eport", {"Alpha:\\data\\docs\\report.html:100"}},
      {false,
       false,
       false,
       "h?llo",
       {"Alpha:\\data\\docs\\readme.txt:5", "Beta:\\b\\hello.doc:100",
        "Alpha:\\data\\docs\\report.html:11", "Alpha:\\data\\Hello\\notes.txt:101"}},
  };
  // Each case sets all three options, so no case depends on what the case before it left behind.
  for (const Case& c : cases) {
    request_.Options.CaseSensitive = c.case_sensitive;
    request_.Options.PrefixMatch = c.prefix;
    request_.Options.TotalSearch = c.total;
    std::vector<std::string> got = Run(c.query);
    // Results are compared as sets, so the order does not matter but a distinct source does:
    // hello.doc:7 and hello.doc:100 count separately.
    EXPECT_EQ(Set(got), Set(c.results))
        << c.query << " cs=" << c.case_sensitive << " prefix=" << c.prefix << " total=" << c.total;
  }
}

TEST_F(FinderTest, SourcesTypeFilterAndResultLine) {
  // With content search off, only name and directory hits remain, and hello.doc keeps 100 instead
  // of its content rank 7.
  request_.Options.SearchContent = false;
  EXPECT_EQ(Set(Run("hello")), (std::set<std::string>{"Alpha:\\data\\Hello\\notes.txt:101",
                                                      "Beta:\\b\\hello.doc:100"}));
  request_.Options.SearchContent = true;
  request_.Options.SearchDirectories = false;
  request_.Options.SearchNames = false;
  // Only content is searched now. notes.txt holds "hello" only as a directory, and the .TXT|.DIZ|
  // filter drops report.html and hello.doc.
  request_.Options.TypeFilter = ".TXT|.DIZ|";
  EXPECT_EQ(Run("hello"), (std::vector<std::string>{"Alpha:\\data\\docs\\readme.txt:5"}));

  request_.Options.TypeFilter.clear();
  DiskList disks;
  // A loaded disk list numbers the disks. FindDiskByFolder counts from zero, and the result line
  // shows that number plus one.
  disks.Load(catalogue_, {});
  request_.Disks.Disks = &disks;
  const std::string alpha = std::to_string(disks.FindDiskByFolder(catalogue_ + "alpha/") + 1);
  const std::string beta = std::to_string(disks.FindDiskByFolder(catalogue_ + "beta/") + 1);
  TResultList list;
  Search("hello", list);
  const std::vector<std::string> lines = list.Lines();
  ASSERT_EQ(lines.size(), 3u);
  // Content ranks first, then by path; the time is left out at midnight.
  EXPECT_EQ(lines[0], "00005\\data\\docs\\readme.txt|5|01.02.2003|500|Alpha|2|" + alpha + "|1|");
  EXPECT_EQ(lines[1], "00007\\b\\hello.doc|7|06.06.2006 06:06:06|30000|Beta|1|" + beta + "|1|");
  EXPECT_EQ(lines[2], "00011\\data\\docs\\report.html|11|01.02.2003 23:59:58|1048576|Alpha|3|" +
                          alpha + "|1|");
  // Only the three content hits are counted; directory and name hits are off in this part.
  EXPECT_EQ(report_.RawHitCount, 3);  // hits of the enabled sources, before the type filter
  EXPECT_EQ(report_.ResultCount, 3);
  // Without a disk list the disks are numbered 0.
  request_.Disks.Disks = nullptr;
  list.Clear();
  Search("hello", list);
  // Beta's line is unchanged except that the disk-number field is 0.
  EXPECT_EQ(list.Lines().at(1), "00007\\b\\hello.doc|7|06.06.2006 06:06:06|30000|Beta|1|0|1|");
}

TEST_F(FinderTest, LimitAcrossDisksAndPerDisk) {
  for (const char* name : {"many1", "many2"}) {
    // The three-digit file numbers 100 to 129 make path order equal to the order of addition.
    DiskBuilder d(MakeFolder(name), name);
    for (int i = 0; i < 30; ++i) {
      d.Add({"\\m\\file" + std::to_string(100 + i) + ".txt",
             10,
             {2003, 1, 1, 0, 0, 0},
             {"many"},
             {},
             {}});
    }
    d.Save();
  }
  request_.Options.ResultLimit = 10;
  TResultList list;
  Search("many", list);
  // Only the list is kept at 10 lines; ResultCount counts past it.
  EXPECT_EQ(list.Count(), 10u);
  EXPECT_EQ(report_.ResultCount, 11);  // one beyond the limit, then the search ends
  EXPECT_EQ(report_.RawHitCount, 30);  // the second disk was not searched
  // Both lines end in "|0|" because the flag stays '0', and the disk number is 0 because there is
  // no disk list. Rows are ordered by path, and file109 is the tenth file added.
  EXPECT_EQ(list.Lines().front(), "00100\\m\\file100.txt|100|01.01.2003|10|many1|1|0|0|");
  EXPECT_EQ(list.Lines().back(), "00100\\m\\file109.txt|100|01.01.2003|10|many1|10|0|0|");

  request_.Options.LimitAcrossDisks = false;
  list.Clear();
  Search("many", list);
  EXPECT_EQ(list.Count(), 10u);
  // With a limit per disk, each of the two disks stops at 11, giving 22. Both disks are read in
  // full (2 × 30 raw hits), and the list is still cut to 10 lines.
  EXPECT_EQ(report_.ResultCount, 22);
  EXPECT_EQ(report_.RawHitCount, 60);
}

TEST_F(FinderTest, DiskRowsArriveDiskByDiskAndStayWithinTheLimit) {
  for (const char* name : {"many1", "many2"}) {
    // Both disks name each file "hello", so a search for "hello" finds 3 hits in Alpha, 1 in Beta
    // and 30 on each of the new disks: 64 in all.
    DiskBuilder d(MakeFolder(name), name);
    for (int i = 0; i < 30; ++i)
      d.Add({"\\m\\" + std::string(name) + std::to_string(100 + i) + ".txt",
             10,
             {2003, 1, 1, 0, 0, 0},
             {"many", "hello"},
             {},
             {}});
    d.Save();
  }
  struct RowSink : TSearchSink {
    // Returning true asks the finder to send each disk's rows to OnDiskRows during the search.
    bool WantsDiskRows() const override { return true; }
    void OnDiskRows(std::span<const TResultLine> rows) override {
      EXPECT_FALSE(rows.empty());
      ++batches;
      for (const TResultLine& r : rows) {
        sequences.push_back(r.Sequence);
        lines.push_back(r.Line);
      }
    }
    void OnDiskSearched(const TSearchProgress&) override { ++disks; }
    void OnResults(std::vector<TResultLine>, const TSearchReport&) override {}
    std::vector<std::string> lines;
    std::vector<int32_t> sequences;
    int batches = 0;
    int disks = 0;
  };
  struct Case {
    int32_t limit;
    bool across;
    size_t interim;  // rows handed over before the end
  };
  for (const Case& c :
       {Case{1000, true, 64}, Case{10, true, 10}, Case{10, false, 10}, Case{40, false, 40}}) {
    SCOPED_TRACE(testing::Message() << c.limit << (c.across ? " across disks" : " per disk"));
    request_.Options.ResultLimit = c.limit;
    request_.Options.LimitAcrossDisks = c.across;
    RowSink sink;
    TResultList list;
    Search("hello", list, &sink);
    EXPECT_EQ(sink.lines.size(), c.interim);
    // No searched disk sends more than one batch of rows.
    EXPECT_LE(sink.batches, sink.disks);
    // The rows handed over are numbered 0, 1, ...; a final line numbered below their count is
    // that row, and at the limit a line never handed over may sort into the final list.
    for (size_t i = 0; i < sink.sequences.size(); ++i)
      EXPECT_EQ(sink.sequences[i], static_cast<int32_t>(i));
    const std::vector<TResultLine> results = list.Results();
    for (const TResultLine& r : results) {
      ASSERT_GE(r.Sequence, 0);
      // A final line whose Sequence is below the number of rows handed over must be exactly the
      // row sent under that number.
      if (r.Sequence < static_cast<int32_t>(sink.lines.size())) {
        EXPECT_EQ(r.Line, sink.lines[static_cast<size_t>(r.Sequence)]);
      }
    }
    // Taking the results gives the same lines and empties the list.
    const std::vector<TResultLine> taken = list.TakeResults();
    ASSERT_EQ(taken.size(), results.size());
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].Line, results[i].Line);
    EXPECT_EQ(list.Count(), 0u);
    if (c.limit == 1000) {
      // No limit reached and no duplicates: the same rows as the final list, in another order.
      std::vector<std::string> final_lines;
      for (const TResultLine& r : results) final_lines.push_back(r.Line);
      std::sort(final_lines.begin(), final_lines.end());
      std::sort(sink.lines.begin(), sink.lines.end());
      EXPECT_EQ(sink.lines, final_lines);
      // One batch per disk with hits.
      EXPECT_EQ(sink.batches, 4);  // alpha, beta, many1, many2
    }
  }
}

TEST_F(FinderTest, DuplicateLinesAreListedOnce) {
  DiskBuilder copy(MakeFolder("alpha-copy"), "Alpha");
  // The copy has the same path, size, date and name words, and no disk list is loaded, so its line
  // matches Alpha's song line.
  copy.Add({"\\data\\music\\song.mp3", 2097152, {2003, 2, 1, 10, 0, 0}, {"song", "mp3"}, {}, {}});
  copy.Save();
  TResultList list;
  Search("song", list);
  EXPECT_EQ(list.Count(), 1u);
  // Both hits are counted, but the identical line is stored only once.
  EXPECT_EQ(report_.ResultCount, 2);
}

TEST_F(FinderTest, DamagedAndHalfWrittenDisksAreSkipped) {
  // Random bytes in every file, a header alone, truncated files, and a folder without header.
  const std::string junk = MakeFolder("junk");
  std::string noise;
  // A fixed byte pattern that is the same on every run, so a failure can be repeated.
  for (int i = 0; i < 5000; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
  for (const char* f : {"KW_PLX.IDX", "KW_PLX.IDY", "DOC_PLX.IDX", "DOC_PLX.IDY", "IDX_PLX.IDX",
                        "IDX_PLX.IDY", "INDEX.IDX"})
    test::WriteFileBytes(junk + f, noise);
  const std::string zeros = MakeFolder("zeros");
  for (const char* f :
       {"KW_PLX.IDX", "KW_PLX.IDY", "DOC_PLX.IDX", "DOC_PLX.IDY", "IDX_PLX.IDX", "IDX_PLX.IDY"})
    test::WriteFileBytes(zeros + f, std::string(4096, '\0'));
  // An empty INDEX.IDX means the disk has no header at all.
  test::WriteFileBytes(zeros + "INDEX.IDX", "");
  const std::string half = MakeFolder("half");
  {
    DiskBuilder h(half, "Half");
    h.Add({"\\h\\hello.txt", 1, {2003, 1, 1, 0, 0, 0}, {"hello"}, {}, {}});
    h.Save();
  }
  // Three of Half's files are cut to half their length after a complete save.
  for (const char* f : {"DOC_PLX.IDX", "IDX_PLX.IDX", "KW_PLX.IDY"}) {
    const std::string bytes = test::ReadFileBytes(half + f);
    test::WriteFileBytes(half + f, bytes.substr(0, bytes.size() / 2));
  }
  // A catalogue folder that holds no index files.
  MakeFolder("empty");
  const std::set<std::string> hello = {
      "Alpha:\\data\\docs\\readme.txt:5", "Alpha:\\data\\docs\\report.html:11",
      "Alpha:\\data\\Hello\\notes.txt:101", "Beta:\\b\\hello.doc:100"};
  std::set<std::string> got = Set(Run("hello"));
  got.erase("Half:\\h\\hello.txt:100");  // a truncated disk may still answer in part
  EXPECT_EQ(got, hello);
  request_.Options.TotalSearch = true;
  // Total search reads the word lists differently from prefix search, so the damaged disks are
  // tried a second time through that path.
  got = Set(Run("ell"));
  got.erase("Half:\\h\\hello.txt:100");
  EXPECT_EQ(got, hello);
}

TEST_F(FinderTest, SelectionExtraFoldersAndStop) {
  TDiskSelection beta;
  // Only Beta is searched while this selection is set.
  beta.SelectDisk(catalogue_ + "beta/INDEX.IDX");
  request_.Disks.Selection = &beta;
  EXPECT_EQ(Run("hello"), (std::vector<std::string>{"Beta:\\b\\hello.doc:100"}));
  request_.Disks.Selection = nullptr;

  const std::string extra = dir_.path().string() + "/EXTRA/";
  fs::create_directories(extra + "gamma");
  {
    DiskBuilder g(extra + "gamma/", "Gamma");
    g.Add({"\\g\\hello.txt", 1, {2003, 1, 1, 0, 0, 0}, {"hello"}, {}, {}});
    g.Save();
  }
  // This path does not exist, so the search still finds just Alpha's three hits and Beta's one.
  request_.Disks.ExtraCatalogueFolders = {extra + "-"};
  EXPECT_EQ(Run("hello").size(), 4u);
  // Adding Gamma's folder raises the count to five.
  request_.Disks.ExtraCatalogueFolders = {extra};
  EXPECT_EQ(Run("hello").size(), 5u);

  struct StopAfterFirstDisk : TSearchSink {
    int disks = 0;
    void OnDiskSearched(const TSearchProgress&) override {
      // The flag is set while the first disk is being reported, and the finder checks it before
      // opening the next disk.
      if (++disks == 1) StopRequested = true;
    }
    void OnResults(std::vector<TResultLine>, const TSearchReport&) override {}
  } sink;
  EXPECT_EQ(Run("hello", &sink).size(), 3u);  // Alpha only: the stop arrives before the next disk
  // Gamma is in this search too, and its hit is still missing from the results.
  EXPECT_TRUE(report_.Stopped);
  EXPECT_EQ(sink.disks, 1);
}

TEST_F(FinderTest, ListKeywords) {
  // The extra folders are cleared, so Gamma's words cannot appear in the lists below.
  request_.Disks.ExtraCatalogueFolders = {};
  // Alpha's directory word "Hello" adds no second entry next to "hello".
  EXPECT_EQ(finder_.ListKeywords("he", request_.Disks), (std::vector<std::string>{"hello"}));
  const std::vector<std::string> d = finder_.ListKeywords("d", request_.Disks);
  // Words from both disks, with no duplicates and in sorted order: Alpha gives data and docs, and
  // Beta gives doc.
  EXPECT_EQ(d, (std::vector<std::string>{"data", "doc", "docs"}));
  TDiskSelection beta;
  beta.SelectDisk(catalogue_ + "beta/INDEX.IDX");
  request_.Disks.Selection = &beta;
  EXPECT_EQ(finder_.ListKeywords("d", request_.Disks), (std::vector<std::string>{"doc"}));
}

TEST(FindWordHits, StopsTakingWordsPast320000Bytes) {
  // 200 index words "cap000".."cap199", each found in the same 500 files: after 161 words the
  // hits exceed 80000 and no further word is taken.
  test::TempDir dir;
  const std::string folder = dir.path().string() + "/disk/";
  fs::create_directories(folder);
  TSimpleIndexerCreator docs;
  TWordListCreator words;
  TDoubleIndexerCreator postings;
  docs.SetFile(folder + "DOC_PLX.IDX", 3);
  words.SetFile(folder + "KW_PLX.IDX", 3);
  postings.SetFile(folder + "IDX_PLX.IDX", 4);
  std::vector<int32_t> numbers;
  for (int w = 0; w < 200; ++w) {
    // 1000 + w gives "1000" to "1199". The first digit is replaced with 'p', and the "ca" in front
    // makes "cap000" to "cap199".
    std::string word = std::to_string(1000 + w);
    word[0] = 'p';
    numbers.push_back(words.AddWord("ca" + word));
  }
  for (int d = 0; d < 500; ++d) {
    // Same document layout as DiskBuilder::Add: path, '*', date code, size code, flag.
    docs.AddDocument("\\f" + std::to_string(d) + "*" + IntToCode6(0) + IntToCode6(1) + "0");
    // The postings are bare document numbers, so every hit has source 0.
    for (int32_t n : numbers) postings.AddPosting(n, static_cast<uint32_t>(d));
  }
  docs.Save();
  words.Save();
  postings.Save();
  SaveIndexInfo(folder + "INDEX.IDX", TIndexInfo());
  TIndexerFinder finder;
  TSearchSettings options;
  options.CaseSensitive = false;
  options.PrefixMatch = true;
  // The disk is opened and then loaded before any word lookup.
  finder.OpenDisk(folder);
  finder.LoadDisk();
  // 160 words give exactly 80000 hits, which is not yet over the cap. The 161st word is taken
  // whole, giving 80500, and the cap is checked only between words.
  EXPECT_EQ(finder.FindWordHits("cap", options).size(), 161u * 500u);
  // "cap0" matches cap000 to cap099, which is 100 words and 50000 hits, below the cap.
  EXPECT_EQ(finder.FindWordHits("cap0", options).size(), 100u * 500u);
  options.TotalSearch = true;
  // Total search finds "ap1" inside cap100 to cap199, again 100 words.
  EXPECT_EQ(finder.FindWordHits("ap1", options).size(), 100u * 500u);
}

TEST(ParseQuery, TermsOperatorsAndTypedConditions) {
  const TParsedQuery q = ParseQuery(
      "Hello -world or x [FILE SIZE>2KB] [file size=junk] [FILE DATE<2.2.2003] [FILE DATE=nodate] "
      "[EXTENSION *.mp?]",
      TDateFormat());
  std::vector<std::pair<TQueryOperator, std::string>> terms;
  for (const TQueryTerm& t : q.Terms) terms.emplace_back(t.Operator, t.Word);
  // Words keep their case ("Hello"), and each word carries the operator written before it.
  EXPECT_EQ(terms,
            (std::vector<std::pair<TQueryOperator, std::string>>{{TQueryOperator::And, "Hello"},
                                                                 {TQueryOperator::Not, "world"},
                                                                 {TQueryOperator::Or, "x"}}));
  ASSERT_EQ(q.Sizes.size(), 1u);  // a size without digits is dropped
  EXPECT_EQ(q.Sizes[0].Compare, '>');
  EXPECT_EQ(q.Sizes[0].Number, 2);
  EXPECT_EQ(q.Sizes[0].Unit, TSizeCondition::KB);
  ASSERT_EQ(q.Dates.size(), 1u);  // a date that cannot be read is dropped
  EXPECT_EQ(q.Dates[0].Compare, '<');
  // The extension is uppercased and kept both as one '|'-joined filter and as a list of masks,
  // with '?' kept as it is.
  EXPECT_EQ(q.Extensions, ".MP?|");
  EXPECT_EQ(q.ExtensionMasks, (std::vector<std::string>{".MP?"}));
  EXPECT_FALSE(q.EmailQuery);

  // Extensions alone are the words; an e-mail address keeps its points and '@'.
  const TParsedQuery only = ParseQuery("[EXTENSION txt] [EXTENSION doc]", TDateFormat());
  ASSERT_EQ(only.Terms.size(), 2u);
  // The query has no words, so the uppercased extensions become the terms.
  EXPECT_EQ(only.Terms[0].Word, "TXT");
  EXPECT_EQ(only.Terms[1].Word, "DOC");
  const TParsedQuery mail = ParseQuery("jan@example.com", TDateFormat());
  EXPECT_TRUE(mail.EmailQuery);
  ASSERT_EQ(mail.Terms.size(), 1u);
  // The address stays one word; it is not split at its points or at '@'.
  EXPECT_EQ(mail.Terms[0].Word, "jan@example.com");
}

TEST(ResultList, IgnoresCaseAndSortsBySourceThenPath) {
  TResultList list;
  auto add = [&](const char* line, int32_t document) {
    TResultLine r;
    r.Line = line;
    r.Document = document;
    list.Add(r);
  };
  add("00100\\b.txt|", 1);
  add("00005\\z.txt|", 2);
  // Lines are compared regardless of case. Document 1's line stays and document 3's line is
  // dropped.
  add("00100\\B.TXT|", 3);  // equal up to case: the line added first stays
  add("00101\\a.txt|", 4);
  EXPECT_EQ(list.Count(), 3u);
  // The five-digit source at the front of each line makes ordering by line text the same as
  // ordering by source first and path second.
  EXPECT_EQ(list.Lines(),
            (std::vector<std::string>{"00005\\z.txt|", "00100\\b.txt|", "00101\\a.txt|"}));
  EXPECT_EQ(list.Results()[1].Document, 1);
  // Lines added after a read are sorted in among the others; a duplicate of an earlier line
  // is still dropped, and so is one repeated among the new lines.
  add("00100\\B.txt|", 5);
  add("00050\\m.txt|", 6);
  add("00050\\M.TXT|", 7);
  add("00200\\a.txt|", 8);
  EXPECT_EQ(list.Lines(),
            (std::vector<std::string>{"00005\\z.txt|", "00050\\m.txt|", "00100\\b.txt|",
                                      "00101\\a.txt|", "00200\\a.txt|"}));
  EXPECT_EQ(list.Results()[1].Document, 6);
  EXPECT_EQ(list.Results()[2].Document, 1);
  // TrimTo keeps only the first lines in sorted order.
  list.TrimTo(1);
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"00005\\z.txt|"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}

// Many lines, with case variants, read at random moments: the list keeps, in order, the first
// added of each line equal up to case, as a plain stable sort of everything added would (the
// lines differ only in digits at the same places, so any collation orders them alike).
TEST(ResultList, KeepsTheFirstOfEqualLinesInOrderAcrossManyReads) {
  // A fixed seed makes every run add the same lines.
  std::mt19937 random(7);
  TResultList list;
  std::vector<std::pair<std::string, int32_t>> added;
  for (int32_t n = 0; n < 3000; ++n) {
    // Lines run from "00100" to "00102", then "\f" and a three-digit number, so only digit
    // positions differ between lines.
    std::string line = "00" + std::to_string(100 + random() % 3) + "\\f" +
                       std::to_string(100 + random() % 700) + ".txt|";
    // Position 6 is the 'f' after the backslash; changing it to 'F' makes a case variant of the
    // same line.
    if (random() % 2) line[6] = 'F';
    TResultLine r;
    r.Line = line;
    r.Document = n;
    list.Add(r);
    added.emplace_back(line, n);
    // Count reads the list at random moments, which mixes sorted and unsorted additions.
    if (random() % 400 == 0) list.Count();
  }
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  // A stable sort on the uppercased text keeps lines that are equal up to case in the order they
  // were added. unique then keeps the first of each, which is the behaviour the list must match.
  std::stable_sort(added.begin(), added.end(),
                   [&](const auto& a, const auto& b) { return upper(a.first) < upper(b.first); });
  added.erase(
      std::unique(added.begin(), added.end(),
                  [&](const auto& a, const auto& b) { return upper(a.first) == upper(b.first); }),
      added.end());
  const std::vector<TResultLine> results = list.TakeResults();
  ASSERT_EQ(results.size(), added.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].Line, added[i].first) << i;
    // Matching Document proves the kept line is the first one added, not just an equal line.
    EXPECT_EQ(results[i].Document, added[i].second) << i;
  }
}

}  // namespace
}  // namespace varnolis
