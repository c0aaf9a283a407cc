#include "search/u_SearchAid.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "catalogue/u_DiskManagement.h"
#include "catalogue_builder.h"
#include "platform/CacheFile.h"
#include "search/u_DiskPack.h"
#include "search/u_IndexerFinder.h"
#include "storage/u_IndexCodec.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::DiskBuilder;
using test::TestFile;

// The aid switch as a test leaves it: on.
class AidSwitch {
 public:
  explicit AidSwitch(bool on) { SetSearchAidEnabled(on); }
  ~AidSwitch() { SetSearchAidEnabled(true); }
};

// The disk pack's switch as a test leaves it: on.
class PackSwitch {
 public:
  explicit PackSwitch(bool on) { SetDiskPackEnabled(on); }
  ~PackSwitch() { SetDiskPackEnabled(true); }
};

// The search modes of the window and the command line.
struct Mode {
  const char* name;
  bool case_sensitive, prefix, total;
};
constexpr Mode kModes[] = {
    {"standard", false, true, false},
    {"whole word", false, false, false},
    {"whole word, case", true, false, false},
    {"standard, case", true, true, false},
    {"total", false, true, true},
    {"total, case", true, true, true},
};
TSearchSettings Settings(const Mode& mode) {
  TSearchSettings options;
  options.CaseSensitive = mode.case_sensitive;
  options.PrefixMatch = mode.prefix;
  options.TotalSearch = mode.total;
  return options;
}
struct Sources {
  const char* name;
  bool names, content, directories;
};
constexpr Sources kSources[] = {{"DFC", true, true, true},
                                {"F", true, false, false},
                                {"C", false, true, false},
                                {"D", false, false, true}};

// A catalogue of many small disks in a program home (HOME/INDEX), each disk entered in the aid
// as a finished run enters it.
class SearchAidTest : public ::testing::Test {
 protected:
  static constexpr int kDisks = 24;

  void SetUp() override {
    home_ = dir_.path().string() + "/home";
    catalogue_ = home_ + "/INDEX/";
    fs::create_directories(catalogue_);
    for (int d = 0; d < kDisks; ++d) {
      BuildDisk(Folder(d), d);
      NoteDiskChanged(Folder(d));
    }
    aid_path_ = SearchAidPath(catalogue_, catalogue_);
  }

  std::string Folder(int d) const { return catalogue_ + "disk" + std::to_string(100 + d) + "/"; }

  // Disk d: words that some disks hold and others do not, in names, folders and texts.
  static void BuildDisk(const std::string& folder, int d) {
    fs::create_directories(folder);
    DiskBuilder b(folder, "Disk " + std::to_string(d));
    std::vector<std::string> names = {"song" + std::to_string(d), "common", "txt"};
    if (d % 2 == 0) names.push_back("alpha");
    if (d % 3 == 0) names.push_back("Beta");
    if (d == 11) names.push_back("\xE8\xE1rka");  // "čárka" in Windows-1250
    std::vector<std::string> dirs = {"data"};
    if (d % 2 == 1) dirs.push_back("docs");
    if (d % 3 == 1) dirs.push_back("Music");
    std::vector<std::pair<std::string, int>> text = {{"common", d % 50}};
    if (d % 4 == 1) text.push_back({"lorem", 3});
    if (d % 5 == 2) text.push_back({"ipsum", 12});
    if (d == 7) text.push_back({"zeta", 0});
    if (d == 5) text.push_back({"jan@example.com", 4});
    if (d % 6 == 0) text.push_back({"2.5", 1});
    if (d % 7 == 3) text.push_back({"alpha", 9});
    for (int f = 0; f < 3; ++f) {
      TestFile file;
      file.path = "\\data\\f" + std::to_string(f) + "\\file" + std::to_string(d) + "." +
                  (f == 0   ? "txt"
                   : f == 1 ? "html"
                            : "mp3");
      file.size = static_cast<uint32_t>(500 * (d + 1) * (f + 1));
      file.date = {2000 + d % 8, 1 + f, 10, 12, 0, 0};
      file.names = names;
      file.dirs = dirs;
      file.content = text;
      file.flag = f == 0 ? '1' : '0';
      b.Add(file);
    }
    b.Save();
  }

  // Everything a search gives: its lines in order and its counters.
  std::string Search(const std::string& query, const Mode& mode, const Sources& sources,
                     int32_t limit = 1000, bool across = true) {
    TSearchRequest request;
    request.Disks.CatalogueFolder = catalogue_;
    request.Options.CaseSensitive = mode.case_sensitive;
    request.Options.PrefixMatch = mode.prefix;
    request.Options.TotalSearch = mode.total;
    request.Options.SearchNames = sources.names;
    request.Options.SearchContent = sources.content;
    request.Options.SearchDirectories = sources.directories;
    request.Options.LimitAcrossDisks = across;
    request.Options.ResultLimit = limit;
    request.Query = ParseQuery(query, request.Options.DateFormat);
    // As the command line searches: a disk list loaded a moment before, whose listing of the
    // folder and stamps of the headers the search takes.
    DiskList disks;
    if (listed_) {
      disks.Load(catalogue_, {});
      request.Disks.Disks = &disks;
      request.Disks.DisksLoadedJustNow = true;
    }
    TIndexerFinder finder;
    TResultList list;
    const TSearchReport report = finder.Search(request, list);
    std::string out = "raw " + std::to_string(report.RawHitCount) + " results " +
                      std::to_string(report.ResultCount) + "\n";
    for (const std::string& line : list.Lines()) out += line + "\n";
    return out;
  }
  std::string WithoutAid(const std::string& query, const Mode& mode = kModes[0],
                         const Sources& sources = kSources[0]) {
    AidSwitch off(false);
    return Search(query, mode, sources);
  }
  std::string WithAid(const std::string& query, const Mode& mode = kModes[0],
                      const Sources& sources = kSources[0]) {
    return Search(query, mode, sources);
  }
  std::optional<TSearchAid> Aid() const { return LoadSearchAid(aid_path_, catalogue_); }

  test::TempDir dir_;
  std::string home_, catalogue_, aid_path_;
  bool listed_ = false;  // searches take the folder's disks from a disk list loaded just now
};

TEST_F(SearchAidTest, EveryQueryGivesTheSameOutputWithAndWithoutTheAid) {
  ASSERT_TRUE(Aid().has_value());
  ASSERT_EQ(Aid()->DiskCount(), static_cast<size_t>(kDisks));
  const char* queries[] = {
      "alpha", "Beta", "beta", "BETA", "zeta", "nosuch", "alp", "lph", "eta", "ta", "song1", "song",
      "docs", "music", "lorem", "ipsum", "common", "\xE8\xE1rka", "\xE8\xE1r", "2.5",
      "jan@example.com", "al?ha", "?eta",
      // and / or / not, strictly left to right; words of one character look nothing up
      "alpha zeta", "alpha or zeta", "zeta or alpha", "nosuch or zeta", "zeta or nosuch",
      "alpha not lorem", "alpha -Beta", "nosuch not alpha", "a or zeta", "a b", "alpha or",
      "lorem ipsum or zeta", "nosuch alpha or zeta",
      // conditions
      "[EXTENSION txt] lorem", "[EXTENSION mp3]", "[FILE SIZE>2KB] common", "[FILE SIZE<1KB] alpha",
      "[FILE DATE>01.01.2004] alpha", "[EXTENSION htm] nosuch"};
  int compared = 0;
  for (const bool listed : {false, true}) {
    listed_ = listed;
    for (const char* query : queries) {
      for (const Mode& mode : kModes) {
        for (const Sources& sources : kSources) {
          const std::string without = [&] {
            AidSwitch off(false);
            return Search(query, mode, sources);
          }();
          EXPECT_EQ(Search(query, mode, sources), without)
              << "query \"" << query << "\", " << mode.name << ", sources " << sources.name
              << (listed ? ", disk list loaded just now" : "");
          ++compared;
        }
      }
    }
  }
  listed_ = false;
  // Limits: across disks and per disk, where the disks skipped change what the limit counts.
  for (const char* query : {"common", "alpha or zeta", "song"}) {
    for (const int32_t limit : {10, 11, 30}) {
      for (const bool across : {true, false}) {
        const std::string without = [&] {
          AidSwitch off(false);
          return Search(query, kModes[0], kSources[0], limit, across);
        }();
        EXPECT_EQ(Search(query, kModes[0], kSources[0], limit, across), without)
            << query << " limit " << limit << (across ? " across disks" : " per disk");
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

TEST_F(SearchAidTest, DisksThatCannotMatchAreNotOpened) {
  // A disk whose document table is no file fails when it is opened; passed over, it does not.
  const std::string broken = Folder(kDisks - 1);
  fs::remove(broken + "DOC_PLX.IDY");
  fs::create_directory(broken + "DOC_PLX.IDY");
  TSearchRequest request;
  request.Disks.CatalogueFolder = catalogue_;
  request.Options.ResultLimit = 1000;
  auto errors = [&](const std::string& query) {
    request.Query = ParseQuery(query, request.Options.DateFormat);
    TIndexerFinder finder;
    TResultList list;
    return finder.Search(request, list).DiskErrors;
  };
  EXPECT_EQ(errors("zeta"), 0);    // only disk 7 holds it
  EXPECT_EQ(errors("common"), 1);  // every disk may: the broken one is opened
  AidSwitch off(false);
  EXPECT_EQ(errors("zeta"), 1);
}

TEST_F(SearchAidTest, DecidesPerWordAndOperator) {
  const std::optional<TSearchAid> aid = Aid();
  ASSERT_TRUE(aid.has_value());
  auto disks = [&](const std::string& query, const Mode& mode) {
    TSearchSettings options;
    options.CaseSensitive = mode.case_sensitive;
    options.PrefixMatch = mode.prefix;
    options.TotalSearch = mode.total;
    const std::vector<uint8_t> may = aid->DisksThatMayMatch(ParseQuery(query, {}), options);
    std::vector<int> out;
    for (int d = 0; d < kDisks; ++d) {
      const int32_t n = aid->FindDisk("disk" + std::to_string(100 + d));
      if (n >= 0 && may[static_cast<size_t>(n)]) out.push_back(d);
    }
    return out;
  };
  const Mode standard = kModes[0], whole = kModes[1], total = kModes[4];
  EXPECT_EQ(disks("zeta", whole), std::vector<int>{7});
  EXPECT_EQ(disks("zet", whole), std::vector<int>{});
  EXPECT_EQ(disks("zet", standard), std::vector<int>{7});
  EXPECT_EQ(disks("eta", total), (std::vector<int>{0, 3, 6, 7, 9, 12, 15, 18, 21}));
  EXPECT_EQ(disks("zeta or song11", whole), (std::vector<int>{7, 11}));
  EXPECT_EQ(disks("zeta not zeta", whole), std::vector<int>{7});  // "not" never adds
  EXPECT_EQ(disks("nosuch or zeta", whole), std::vector<int>{7});
  EXPECT_EQ(disks("a or zeta", whole), std::vector<int>{7});
  // Words the aid cannot decide: '?' matches any byte, framing bytes included.
  EXPECT_EQ(disks("ze?a", whole).size(), static_cast<size_t>(kDisks));
}

// What the word-list reader finds, disk by disk, is never more than the aid lets through:
// random word lists (any bytes but the framing ones, capitals, '@' and '`'), random words
// cut from them, every mode.
TEST(SearchAidSoundness, TheReaderFindsNothingOnADiskTheAidPassesOver) {
  test::TempDir dir;
  const std::string catalogue = dir.path().string() + "/INDEX/";
  std::mt19937 random(20261213);
  const std::string alphabet = "abcABC@`xyz09.-_\xE8\xC8\xE1?";
  auto random_word = [&](size_t length) {
    std::string w;
    for (size_t i = 0; i < length; ++i) w.push_back(alphabet[random() % alphabet.size()]);
    return w;
  };
  constexpr int kDisks = 12;
  std::vector<std::string> words_used;
  std::vector<TAidDisk> entries;
  for (int d = 0; d < kDisks; ++d) {
    const std::string folder = catalogue + "d" + std::to_string(d) + "/";
    fs::create_directories(folder);
    DiskBuilder b(folder, "D" + std::to_string(d));
    TestFile file;
    file.path = "\\f.txt";
    // Enough words that word numbers hold letters: their bytes are runs a substring lookup
    // can match too.
    for (int w = 0; w < 400; ++w) {
      std::string word = random_word(2 + random() % 6);
      std::erase(word, '?');
      if (word.size() < 2) continue;
      file.content.push_back({word, w % 90});
      if (w % 9 == 0) words_used.push_back(word);
    }
    b.Add(file);
    b.Save();
    std::optional<TAidDisk> entry = ReadAidDisk(folder);
    ASSERT_TRUE(entry.has_value());
    entry->Folder = "d" + std::to_string(d);
    entries.push_back(std::move(*entry));
  }
  const std::optional<TSearchAid> aid =
      TSearchAid::Parse(std::string_view(TSearchAid::Encode(entries, catalogue)), catalogue);
  ASSERT_TRUE(aid.has_value());

  std::vector<std::string> queries;
  for (const std::string& w : words_used) {
    queries.push_back(w);
    queries.push_back(w.substr(0, 2));
    queries.push_back(w.substr(w.size() / 2));
    std::string upper = w;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    queries.push_back(upper);
  }
  for (int i = 0; i < 200; ++i) queries.push_back(random_word(2 + random() % 2));
  // The engine never looks up a word of one character.
  std::erase_if(queries, [](const std::string& q) { return q.size() < 2; });
  // The aid's answers, per mode and query: which stored disks may match.
  std::vector<std::vector<std::vector<uint8_t>>> may(std::size(kModes));
  for (size_t m = 0; m < std::size(kModes); ++m) {
    for (const std::string& query : queries) {
      TParsedQuery parsed;
      parsed.Terms.push_back({TQueryOperator::And, query});
      may[m].push_back(aid->DisksThatMayMatch(parsed, Settings(kModes[m])));
    }
  }
  TIndexerFinder finder;
  int found = 0, passed_over = 0;
  for (int d = 0; d < kDisks; ++d) {
    finder.OpenDisk(catalogue + "d" + std::to_string(d) + "/");
    finder.LoadDisk();
    const auto stored = static_cast<size_t>(aid->FindDisk("d" + std::to_string(d)));
    for (size_t m = 0; m < std::size(kModes); ++m) {
      for (size_t q = 0; q < queries.size(); ++q) {
        const bool allowed = may[m][q][stored] != 0;
        if (!finder.FindWordHits(queries[q], Settings(kModes[m])).empty()) {
          ++found;
          EXPECT_TRUE(allowed) << "\"" << queries[q] << "\" on disk " << d << ", "
                               << kModes[m].name;
        } else if (!allowed) {
          ++passed_over;
        }
      }
    }
  }
  ReadIndexBlock(std::string(), 0, 0);
  // Both sides of the question were asked many times.
  EXPECT_GT(found, 500);
  EXPECT_GT(passed_over, 5000);
}

TEST(SearchAidSoundness, ASubstringInsideAWordNumberStillFindsItsDisk) {
  // The reader's substring lookup matches raw bytes: "xy" inside the number bytes of "abc"
  // finds the number of the next word, "abd", and its hits.
  test::TempDir dir;
  const std::string catalogue = dir.path().string() + "/INDEX/";
  const std::string folder = catalogue + "d/";
  fs::create_directories(folder);
  {
    DiskBuilder b(folder, "D");
    b.Add({"\\f.txt", 1, {2003, 1, 1, 0, 0, 0}, {}, {}, {{"abc", 1}, {"abd", 2}}});
    b.Save();
  }
  std::string words = test::ReadFileBytes(folder + "KW_PLX.IDX");
  const size_t number = words.find(std::string("abc\x03", 4)) + 4;
  ASSERT_NE(number, std::string::npos + 4);
  words.replace(number, 3, "xyz");
  test::WriteFileBytes(folder + "KW_PLX.IDX", words);

  TSearchSettings options;
  options.CaseSensitive = false;
  options.TotalSearch = true;
  TIndexerFinder finder;
  finder.OpenDisk(folder);
  finder.LoadDisk();
  ASSERT_FALSE(finder.FindWordHits("xy", options).empty());
  ReadIndexBlock(std::string(), 0, 0);
  std::optional<TAidDisk> entry = ReadAidDisk(folder);
  ASSERT_TRUE(entry.has_value());
  entry->Folder = "d";
  const std::optional<TSearchAid> aid =
      TSearchAid::Parse(std::string_view(TSearchAid::Encode({*entry}, catalogue)), catalogue);
  ASSERT_TRUE(aid.has_value());
  TParsedQuery parsed;
  parsed.Terms.push_back({TQueryOperator::And, "XY"});
  EXPECT_EQ(aid->DisksThatMayMatch(parsed, options), std::vector<uint8_t>{1});
}

// ---- Staleness: every change of a disk is seen at the next search ------------------------

TEST_F(SearchAidTest, ChangesToDisksAreSeenAtOnce) {
  struct Change {
    const char* what;
    std::function<void()> make;
    const char* query;
  };
  const Change changes[] = {
      {"a disk folder copied in by hand",
       [&] { fs::copy(Folder(7), catalogue_ + "copied", fs::copy_options::recursive); }, "zeta"},
      {"a disk's files replaced by another disk's, header last, times kept",
       [&] {
         for (const char* f : {"KW_PLX.IDX", "KW_PLX.IDY", "DOC_PLX.IDX", "DOC_PLX.IDY",
                               "IDX_PLX.IDX", "IDX_PLX.IDY", "INDEX.IDX"}) {
           const fs::file_time_type time = fs::last_write_time(Folder(2) + f);
           fs::copy_file(Folder(7) + f, Folder(2) + f, fs::copy_options::overwrite_existing);
           fs::last_write_time(Folder(2) + f, time);
         }
       },
       "zeta"},
      {"a disk written by another program (no note to the aid)",
       [&] {
         const std::string folder = catalogue_ + "foreign/";
         fs::create_directories(folder);
         DiskBuilder b(folder, "Foreign");
         b.Add({"\\x\\zeta.txt", 1, {2003, 1, 1, 0, 0, 0}, {"zeta", "txt"}, {"x"}, {}});
         b.Save();
       },
       "zeta"},
      {"a disk renamed",
       [&] {
         TIndexInfo info;
         LoadIndexInfo(Folder(7) + "INDEX.IDX", info);
         info.IndexFilePath = Folder(7) + "INDEX.IDX";
         ASSERT_TRUE(RenameDisk(info, "Renamed", false));
         ASSERT_TRUE(MoveDiskToCategory(info, "Elsewhere", false));
       },
       "zeta"},
      {"a disk deleted",
       [&] {
         TIndexInfo info;
         LoadIndexInfo(Folder(7) + "INDEX.IDX", info);
         info.IndexFilePath = Folder(7) + "INDEX.IDX";
         ASSERT_TRUE(DeleteDiskIndex(info, {catalogue_}, false));
       },
       "zeta or alpha"},
      {"a disk re-indexed into a new folder, the old one deleted",
       [&] {
         BuildDisk(catalogue_ + "disk900/", 7);
         TIndexInfo renewed;
         LoadIndexInfo(catalogue_ + "disk900/INDEX.IDX", renewed);
         renewed.IndexFilePath = catalogue_ + "disk900/INDEX.IDX";
         ASSERT_TRUE(RenameDisk(renewed, "Disk 7 again", false));
         NoteDiskChanged(catalogue_ + "disk900/");
         TIndexInfo info;
         LoadIndexInfo(Folder(7) + "INDEX.IDX", info);
         info.IndexFilePath = Folder(7) + "INDEX.IDX";
         ASSERT_TRUE(DeleteDiskIndex(info, {catalogue_}, false));
       },
       "zeta"},
      {"a word list cut short", [&] { fs::resize_file(Folder(7) + "KW_PLX.IDX", 40); }, "zeta"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Each change starts from the catalogue of SetUp.
    fs::remove_all(catalogue_);
    fs::remove_all(home_ + "/CACHE");
    fs::create_directories(catalogue_);
    for (int d = 0; d < kDisks; ++d) {
      BuildDisk(Folder(d), d);
      NoteDiskChanged(Folder(d));
    }
    const std::string before = WithAid(change.query);
    // A window's disk list, loaded before the change: its stamps are not taken for now.
    DiskList window_list;
    window_list.Load(catalogue_, {});
    change.make();
    const std::string after = WithoutAid(change.query);
    EXPECT_NE(after, before);
    EXPECT_EQ(WithAid(change.query), after);
    for (const Mode& mode : kModes) EXPECT_EQ(WithAid("zeta", mode), WithoutAid("zeta", mode));
    {
      TSearchRequest request;
      request.Disks.CatalogueFolder = catalogue_;
      request.Disks.Disks = &window_list;
      request.Options.ResultLimit = 1000;
      request.Query = ParseQuery("zeta", request.Options.DateFormat);
      auto lines = [&] {
        TIndexerFinder finder;
        TResultList list;
        finder.Search(request, list);
        return list.Lines();
      };
      const std::vector<std::string> without = [&] {
        AidSwitch off(false);
        return lines();
      }();
      EXPECT_EQ(lines(), without) << "a disk list loaded before the change";
    }
    // The command line's way: the list loaded for the search, its stamps taken.
    listed_ = true;
    EXPECT_EQ(WithAid(change.query), WithoutAid(change.query));
    for (const Mode& mode : kModes) EXPECT_EQ(WithAid("zeta", mode), WithoutAid("zeta", mode));
    listed_ = false;
  }
}

TEST_F(SearchAidTest, DeleteAndAddKeepTheAidCurrent) {
  TIndexInfo info;
  LoadIndexInfo(Folder(3) + "INDEX.IDX", info);
  info.IndexFilePath = Folder(3) + "INDEX.IDX";
  ASSERT_TRUE(DeleteDiskIndex(info, {catalogue_}, false));
  ASSERT_TRUE(Aid().has_value());
  EXPECT_EQ(Aid()->FindDisk("disk103"), -1);
  EXPECT_EQ(Aid()->DiskCount(), static_cast<size_t>(kDisks - 1));

  BuildDisk(catalogue_ + "disk500/", 7);
  NoteDiskChanged(catalogue_ + "disk500/");
  const int32_t added = Aid()->FindDisk("disk500");
  ASSERT_GE(added, 0);
  EXPECT_EQ(Aid()->Stamp(added), *AidStamp(catalogue_ + "disk500/"));
  // The other disks keep their words through the rewrite.
  EXPECT_EQ(WithAid("alpha or ipsum"), WithoutAid("alpha or ipsum"));
}

// The aid's offsets are 32-bit: disks whose runs would take it past its size budget (here a
// small one stands in for the 2 GiB) are entered without runs and searched the normal way,
// never read again for the aid.
TEST_F(SearchAidTest, DisksPastTheSizeBudgetAreEnteredUnfilteredAndStillFound) {
  const std::optional<TSearchAid> old = Aid();
  ASSERT_TRUE(old.has_value());
  // Disk 7 alone holds "zeta": renewed into an aid with no room left for its runs (a budget
  // the kept disks' runs already exceed).
  std::optional<TAidDisk> seven = ReadAidDisk(Folder(7));
  ASSERT_TRUE(seven.has_value());
  seven->Folder = "disk107";
  const std::optional<std::string> full = TSearchAid::Update(
      &*old, [](std::string_view name) { return name != "disk107"; }, {*seven}, catalogue_, 1);
  ASSERT_TRUE(full.has_value());
  std::optional<TSearchAid> parsed = TSearchAid::Parse(std::string_view(*full), catalogue_);
  ASSERT_TRUE(parsed.has_value());
  const int32_t d = parsed->FindDisk("disk107");
  ASSERT_GE(d, 0);
  EXPECT_TRUE(parsed->Unfiltered(d));
  EXPECT_EQ(parsed->Stamp(d), seven->Stamp);  // current: not read again by the next search
  TSearchSettings whole;
  whole.PrefixMatch = false;
  const std::vector<uint8_t> may = parsed->DisksThatMayMatch(ParseQuery("nosuch", {}), whole);
  EXPECT_EQ(std::count(may.begin(), may.end(), 1), 1);

  // With room for it, the same disk is entered with its runs.
  const std::optional<std::string> roomy = TSearchAid::Update(
      &*old, [](std::string_view name) { return name != "disk107"; }, {*seven}, catalogue_);
  ASSERT_TRUE(roomy.has_value());
  EXPECT_FALSE(TSearchAid::Parse(std::string_view(*roomy), catalogue_)->Unfiltered(d));

  SaveSearchAid(aid_path_, *full);
  for (const Mode& mode : kModes) {
    for (const char* query : {"zeta", "alpha or zeta", "nosuch or zeta"})
      EXPECT_EQ(WithAid(query, mode), WithoutAid(query, mode)) << query << ", " << mode.name;
  }
  EXPECT_EQ(test::ReadFileBytes(aid_path_), *full);  // nothing was stale
}

TEST_F(SearchAidTest, ADamagedOrMissingAidIsIgnoredAndRewritten) {
  const std::string good = test::ReadFileBytes(aid_path_);
  const std::string expected = WithoutAid("zeta or Beta");
  // Word lists written less than two seconds ago are not entered by a search.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  struct Damage {
    const char* what;
    std::function<void()> make;
  };
  const Damage damages[] = {
      {"missing", [&] { fs::remove(aid_path_); }},
      {"empty", [&] { test::WriteFileBytes(aid_path_, ""); }},
      {"cut short", [&] { test::WriteFileBytes(aid_path_, good.substr(0, good.size() / 2)); }},
      {"a byte changed",
       [&] {
         std::string bad = good;
         bad[bad.size() - 3] = static_cast<char>(bad[bad.size() - 3] ^ 0x10);
         test::WriteFileBytes(aid_path_, bad);
       }},
      {"another version",
       [&] {
         std::string bad = good;
         bad[8] = 1;
         test::WriteFileBytes(aid_path_, bad);
       }},
      {"a folder in its place",
       [&] {
         fs::remove(aid_path_);
         fs::create_directory(aid_path_);
       }},
      {"a FIFO in its place",
       [&] {
         fs::remove(aid_path_);
         ASSERT_EQ(::mkfifo(aid_path_.c_str(), 0600), 0);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    damage.make();
    EXPECT_EQ(WithAid("zeta or Beta"), expected);
    if (fs::is_directory(aid_path_)) {
      fs::remove(aid_path_);
      continue;  // nothing can replace a folder; the search went on without the aid
    }
    const std::optional<TSearchAid> rewritten = Aid();
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_EQ(rewritten->DiskCount(), static_cast<size_t>(kDisks));
    EXPECT_EQ(WithAid("zeta or Beta"), expected);
  }
}

TEST_F(SearchAidTest, AProcessKilledWhileWritingLeavesTheOldAidOrTheNew) {
  // Two versions of the aid, written in turn by a child that is killed at random moments.
  std::vector<TAidDisk> small;
  small.push_back({"disk100", *AidStamp(Folder(0)), false, {"one"}});
  const std::string old_bytes = test::ReadFileBytes(aid_path_);
  std::vector<TAidDisk> large;
  for (int d = 0; d < 3000; ++d)
    large.push_back({"x" + std::to_string(d), {}, false, {"w" + std::to_string(d), "shared"}});
  const std::string large_bytes = TSearchAid::Encode(large, catalogue_);
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        SaveSearchAid(aid_path_, large_bytes);
        SaveSearchAid(aid_path_, old_bytes);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = test::ReadFileBytes(aid_path_);
    EXPECT_TRUE(now == old_bytes || now == large_bytes) << "round " << round;
  }
  // The killed writers' temporary files go with the next write.
  SaveSearchAid(aid_path_, old_bytes);
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(aid_path_).parent_path()))
    EXPECT_EQ(entry.path().string(), aid_path_);
}

// The disk pack: searches read the disks from it and give what they give from the disks'
// files; a changed disk is read from its files and packed again; a damaged pack or entry is
// passed over and rewritten.
class DiskPackTest : public SearchAidTest {
 protected:
  void SetUp() override {
    SearchAidTest::SetUp();
    pack_path_ = DiskPackPath(catalogue_, catalogue_);
    // Headers written less than two seconds ago are not packed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    WithAid("nosuch");
  }
  std::optional<TDiskPack> Pack() const { return TDiskPack::Open(pack_path_, catalogue_); }
  // Without the aid, so that every disk is read (from the pack when `pack`).
  std::string Read(const std::string& query, bool pack, const Mode& mode = kModes[0],
                   const Sources& sources = kSources[0]) {
    AidSwitch aid(false);
    PackSwitch on(pack);
    return Search(query, mode, sources);
  }
  std::string pack_path_;
};

TEST_F(DiskPackTest, EveryQueryGivesTheSameOutputFromThePackAsFromTheFiles) {
  ASSERT_TRUE(Pack().has_value());
  EXPECT_EQ(Pack()->DiskCount(), static_cast<size_t>(kDisks));
  const char* queries[] = {"alpha",
                           "Beta",
                           "zeta",
                           "nosuch",
                           "lph",
                           "song1",
                           "docs",
                           "lorem ipsum or zeta",
                           "alpha -Beta",
                           "\xE8\xE1rka",
                           "jan@example.com",
                           "2.5",
                           "[EXTENSION txt] lorem",
                           "[FILE SIZE>2KB] common"};
  for (const bool listed : {false, true}) {
    listed_ = listed;
    for (const char* query : queries) {
      for (const Mode& mode : kModes) {
        for (const Sources& sources : kSources) {
          EXPECT_EQ(Read(query, true, mode, sources), Read(query, false, mode, sources))
              << "query \"" << query << "\", " << mode.name << ", sources " << sources.name;
        }
      }
      // And with the aid passing over the disks that cannot match.
      const std::string neither = [&] {
        AidSwitch aid(false);
        PackSwitch pack(false);
        return Search(query, kModes[0], kSources[0]);
      }();
      EXPECT_EQ(WithAid(query), neither) << query;
    }
  }
  listed_ = false;
  for (const int32_t limit : {10, 11}) {
    for (const bool across : {true, false}) {
      const std::string from_files = [&] {
        PackSwitch pack(false);
        return Search("common", kModes[0], kSources[0], limit, across);
      }();
      EXPECT_EQ(Search("common", kModes[0], kSources[0], limit, across), from_files);
    }
  }
}

TEST_F(DiskPackTest, AChangedDiskIsReadFromItsFilesAndPackedAgain) {
  const THeaderStamp old_stamp = Pack()->Stamp(Pack()->Find("disk102"));
  const std::string before = Read("zeta", false);
  // Disk 2 re-indexed with disk 7's words: a new header.
  fs::remove_all(Folder(2));
  BuildDisk(Folder(2), 7);
  TIndexInfo renamed;
  LoadIndexInfo(Folder(2) + "INDEX.IDX", renamed);
  renamed.IndexFilePath = Folder(2) + "INDEX.IDX";
  ASSERT_TRUE(RenameDisk(renamed, "Disk 2 again", false));
  const std::string from_files = Read("zeta", false);
  EXPECT_GT(from_files.size(), before.size());  // disk 2 gives lines now
  EXPECT_EQ(Read("zeta", true), from_files);
  for (const Mode& mode : kModes) EXPECT_EQ(WithAid("zeta", mode), WithoutAid("zeta", mode));
  // Entered again once its header has settled; a deleted disk's entry goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  TIndexInfo info;
  LoadIndexInfo(Folder(5) + "INDEX.IDX", info);
  info.IndexFilePath = Folder(5) + "INDEX.IDX";
  ASSERT_TRUE(DeleteDiskIndex(info, {catalogue_}, false));
  EXPECT_EQ(Read("zeta", true), from_files);
  ASSERT_TRUE(Pack().has_value());
  EXPECT_EQ(Pack()->DiskCount(), static_cast<size_t>(kDisks - 1));
  EXPECT_EQ(Pack()->Find("disk105"), -1);
  EXPECT_NE(Pack()->Stamp(Pack()->Find("disk102")), old_stamp);
  EXPECT_EQ(Read("zeta", true), Read("zeta", false));
}

TEST_F(DiskPackTest, ADamagedPackOrEntryIsPassedOverAndRewritten) {
  const std::string good = test::ReadFileBytes(pack_path_);
  const std::string expected = Read("zeta or Beta or common", false);
  struct Damage {
    const char* what;
    std::function<void()> make;
  };
  auto changed = [&](size_t at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x10);
    test::WriteFileBytes(pack_path_, bad);
  };
  const Damage damages[] = {
      {"missing", [&] { fs::remove(pack_path_); }},
      {"empty", [&] { test::WriteFileBytes(pack_path_, ""); }},
      {"cut short", [&] { test::WriteFileBytes(pack_path_, good.substr(0, good.size() - 1)); }},
      {"a byte of the last disk's files changed", [&] { changed(good.size() - 3); }},
      {"a byte of the directory changed", [&] { changed(60); }},
      {"another version", [&] { changed(8); }},
      {"a longer file", [&] { test::WriteFileBytes(pack_path_, good + "x"); }},
      {"a FIFO in its place",
       [&] {
         fs::remove(pack_path_);
         ASSERT_EQ(::mkfifo(pack_path_.c_str(), 0600), 0);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    damage.make();
    EXPECT_EQ(Read("zeta or Beta or common", true), expected);
    // The search read every disk and rewrote the pack whole.
    ASSERT_TRUE(Pack().has_value());
    EXPECT_EQ(Pack()->DiskCount(), static_cast<size_t>(kDisks));
    EXPECT_EQ(test::ReadFileBytes(pack_path_).size(), good.size());
    EXPECT_EQ(Read("zeta or Beta or common", true), expected);
  }
  // Each entry reads back what the disk's files hold.
  const std::optional<TDiskPack> pack = Pack();
  for (int d = 0; d < kDisks; ++d) {
    const std::optional<TPackedFiles> files =
        pack->Read(pack->Find("disk" + std::to_string(100 + d)));
    ASSERT_TRUE(files.has_value());
    for (size_t f = 0; f < kPackedFileNames.size(); ++f)
      EXPECT_EQ(files->Files[f], test::ReadFileBytes(Folder(d) + kPackedFileNames[f]));
  }
}

// The fuzz target's seeds are whole pack files, so that fuzzing starts past the checksum.
TEST(DiskPackPlace, FuzzSeedsArePackFiles) {
  const fs::path seeds = fs::path(VARNOLIS_SOURCE_DIR) / "fuzz/corpus/disk_pack_fuzz";
  int parsed = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(seeds)) {
    const std::string bytes = test::ReadFileBytes(entry.path());
    ASSERT_GE(bytes.size(), 48u);
    const std::string folder = bytes.substr(48, static_cast<unsigned char>(bytes[16]));
    const std::optional<TDiskPack> pack = TDiskPack::Parse(bytes, folder);
    ASSERT_TRUE(pack.has_value()) << entry.path();
    for (size_t d = 0; d < pack->DiskCount(); ++d)
      EXPECT_TRUE(pack->Read(static_cast<int32_t>(d)).has_value()) << entry.path();
    ++parsed;
  }
  EXPECT_GE(parsed, 2);
}

// The lookups rely on the runs being sorted and distinct: a file whose checksum holds but whose
// runs are out of order or repeated is refused.
TEST(SearchAidPlace, RunsOutOfOrderOrRepeatedAreRefused) {
  const std::string folder = "/h/INDEX/";
  const std::string good = TSearchAid::Encode({{"disk1", {}, false, {"ab", "ac"}}}, folder);
  ASSERT_TRUE(TSearchAid::Parse(std::string_view(good), folder).has_value());
  const size_t text = good.find("abac");
  ASSERT_NE(text, std::string::npos);
  for (const char* runs : {"acab", "abab"}) {
    std::string bad = good;
    bad.replace(text, 4, runs);
    const uint64_t sum = platform::CacheChecksum64(std::string_view(bad).substr(40));
    for (int i = 0; i < 8; ++i) bad[32 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    EXPECT_FALSE(TSearchAid::Parse(std::string_view(bad), folder).has_value()) << runs;
  }
}

TEST(SearchAidPlace, LivesInTheHomeOfAnIndexFolderOnly) {
  const std::string path = SearchAidPath("/h/INDEX/", "/h/INDEX/");
  EXPECT_TRUE(path.starts_with("/h/CACHE/AID_")) << path;
  EXPECT_NE(SearchAidPath("/h/INDEX", "/elsewhere/disks/"), path);
  EXPECT_TRUE(SearchAidPath("/h/INDEX", "/elsewhere/disks/").starts_with("/h/CACHE/"));
  EXPECT_EQ(SearchAidPath("/tmp/catalogue/", "/tmp/catalogue/"), "");
  EXPECT_EQ(SearchAidPath("", "/x/"), "");
  // A file made for one folder is not taken for another's.
  const std::string bytes = TSearchAid::Encode({}, "/h/INDEX/");
  EXPECT_TRUE(TSearchAid::Parse(std::string_view(bytes), "/h/INDEX/").has_value());
  EXPECT_FALSE(TSearchAid::Parse(std::string_view(bytes), "/g/INDEX/").has_value());
}

// The fuzz target's seeds are whole aid files (one, two and no disks), so that fuzzing starts
// past the checksum.
TEST(SearchAidPlace, FuzzSeedsAreAidFiles) {
  const fs::path seeds = fs::path(VARNOLIS_SOURCE_DIR) / "fuzz/corpus/search_aid_fuzz";
  int parsed = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(seeds)) {
    const std::string bytes = test::ReadFileBytes(entry.path());
    ASSERT_GE(bytes.size(), 40u);
    const std::string folder = bytes.substr(40, static_cast<unsigned char>(bytes[20]));
    EXPECT_TRUE(TSearchAid::Parse(std::string_view(bytes), folder).has_value()) << entry.path();
    ++parsed;
  }
  EXPECT_GE(parsed, 3);
}

}  // namespace
}  // namespace varnolis
