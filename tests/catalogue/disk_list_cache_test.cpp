/*
 * Tests the disk list cache, a file that holds each disk's header record together with a stamp of
 * its header file, so that a later DiskList::Load can take a record without reading the header.
 * The fixture writes eight disks under HOME/INDEX and one in an additional folder. Most checks
 * compare a Snapshot of a list loaded with the cache on against one loaded with it off. Settle
 * waits until headers just written may be entered, so the order of writes, Settle and Load calls
 * decides what the cache holds. Other tests damage the cache file, hand-build entries with Encode,
 * and check the cache path and the Parse round trip.
 */
#include "catalogue/u_DiskListCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The cache switch as a test leaves it: on.
class CacheSwitch {
 public:
  // SetDiskListCacheEnabled takes no object, so the switch is shared; the destructor turns it back
  // on so that a Load(false) never leaves the next load running without the cache.
  explicit CacheSwitch(bool on) { SetDiskListCacheEnabled(on); }
  ~CacheSwitch() { SetDiskListCacheEnabled(true); }
};

// Everything a loaded list holds, one line per record and per damaged folder.
std::string Snapshot(const DiskList& list) {
  // Builds one string from every field, so a single EXPECT_EQ on two snapshots catches a
  // difference in any field, in the damaged folders or in the totals.
  std::string out;
  for (size_t i = 0; i < list.Size(); ++i) {
    const TIndexInfo& r = list.At(i);
    // The '|' after each text keeps neighbouring fields apart, so moving text from one field to
    // the next still changes the string.
    for (const std::string* text : {&r.IndexName, &r.RootDir, &r.Version, &r.MediumLabel,
                                    &r.MediumType, &r.MediumSN, &r.Extensions, &r.Extensions2,
                                    &r.Extensions3, &r.Category, &r.Description, &r.IndexFilePath})
      out += *text + "|";
    // The numbers are listed under their names as declared; each is widened through
    // std::to_string.
    for (const int32_t number :
         {r.FilesCount, r.TotalFilesCount, r.IndexedFileSize, r.TotalFileSize, r.FileTypes,
          r.MinWordLen, r.MaxWordLen, r.AddAllFiles, r.MaxWordsCount, r.ComressedIndex,
          r.VolumeSize, r.VolumeFree, r.StoreFileInfo, r.AddImages})
      out += std::to_string(number) + "|";
    out += r.CreateDate.Format() + "\n";
  }
  // A header that becomes damaged leaves the records and shows up only here.
  for (const DiskList::DamagedDisk& d : list.Damaged()) out += "damaged " + d.Folder + "\n";
  // The totals are sums over the records, so a cached record with wrong counts would also change
  // this line.
  const DiskList::Totals& t = list.GetTotals();
  out += std::to_string(t.FilesCount) + " " + std::to_string(t.TotalFilesCount) + " " +
         std::to_string(t.IndexedFileSize) + " " + std::to_string(t.TotalFileSize) + "\n";
  return out;
}

// A catalogue of disks in a program home (HOME/INDEX) with one additional catalogue folder,
// their headers written through SaveIndexInfo as the indexer writes them.
class DiskListCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The catalogue must sit in a folder named INDEX: DiskListCachePath gives an empty path, so no
    // cache, for any other folder (see LivesInTheHomeOfAnIndexFolderOnly).
    catalogue_ = dir_.path().string() + "/home/INDEX/";
    extra_ = dir_.path().string() + "/more/";
    for (int d = 0; d < 8; ++d) WriteDisk(catalogue_ + "disk" + std::to_string(d) + "/", d);
    // n = 50 keeps the additional disk's fields apart from disk0..disk7, so a record from the
    // wrong cache file would show.
    WriteDisk(extra_ + "far/", 50);
    // The second argument is the folder the list covers; extra_ gets a path of its own, checked
    // later through LoadDiskListCache.
    cache_path_ = DiskListCachePath(catalogue_, catalogue_);
  }

  // Fields depend on n through small moduli so that neighbouring disks differ; for n = 3: "CDROM
  // Disk", empty Extensions2, Category "cat 3", FileTypes 0.
  static void WriteDisk(const std::string& folder, int n) {
    fs::create_directories(folder);
    TIndexInfo info;
    info.IndexName = "Disk " + std::to_string(n);
    info.RootDir = "\\media\\d" + std::to_string(n) + "\\";
    info.Version = "1.0";
    info.MediumLabel = "LABEL" + std::to_string(n);
    info.MediumType = n % 2 ? "CDROM Disk" : "Fixed Disk";
    info.MediumSN = "0000ABC" + std::to_string(n % 10);
    info.Extensions = ".TXT;.DOC;";
    info.Extensions2 = n % 3 ? "" : ".X" + std::to_string(n) + ";";
    info.FilesCount = n * 3;
    info.TotalFilesCount = n * 10 + 1;
    info.IndexedFileSize = n * 100;
    // Each total is near two thousand million, so the sum over the nine disks passes the range of
    // a 32-bit integer.
    info.TotalFileSize = 2000000000 - n;
    info.CreateDate = TDateTime{2020, 1 + n % 12, 1 + n, 10, n, 59};
    info.FileTypes = n % 3;
    info.MinWordLen = 2 + n % 3;
    info.Category = n % 4 ? "cat " + std::to_string(n % 4) : "";
    info.Description = "disk number " + std::to_string(n);
    info.VolumeSize = 700000 + n;
    info.VolumeFree = n;
    info.AddImages = n % 2;
    // Written through SaveIndexInfo, the header is byte for byte what the indexer would leave, so
    // the stamps and sizes are realistic.
    SaveIndexInfo(folder + "INDEX.IDX", info);
  }

  // A new DiskList on each call, so nothing carries over between loads except the cache file
  // itself.
  std::string Load(bool with_cache) const {
    CacheSwitch on(with_cache);
    DiskList list;
    list.Load(catalogue_, {extra_});
    return Snapshot(list);
  }

  // The list read with the cache (twice: once to renew it, once through it) equals the list
  // read from the headers alone.
  void ExpectSameAsWithout(const char* what) {
    SCOPED_TRACE(what);
    // The plain load comes first and is the reference; the first cached load may rewrite the cache
    // file, and the second reads back what was written.
    const std::string without = Load(false);
    EXPECT_EQ(Load(true), without);
    EXPECT_EQ(Load(true), without);
  }

  // 2.1 seconds: after this, headers already written count as settled and the next cached load
  // enters them; before it, the cache file is not even created.
  static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

  TempDir dir_;
  std::string catalogue_, extra_, cache_path_;
};

TEST_F(DiskListCacheTest, ListIsTheSameWithAndWithoutTheCacheThroughEveryChange) {
  // Headers just written are not entered yet.
  ExpectSameAsWithout("fresh headers");
  // Fresh headers are not entered, and with nothing to enter no cache file is written.
  EXPECT_FALSE(fs::exists(cache_path_));
  Settle();
  ExpectSameAsWithout("settled headers");
  ASSERT_TRUE(fs::exists(cache_path_));
  const std::optional<TDiskListCache> cache = LoadDiskListCache(cache_path_, catalogue_);
  ASSERT_TRUE(cache.has_value());
  // Only the eight main-folder disks: the additional folder's disk goes to its own file.
  EXPECT_EQ(cache->Size(), 8u);
  EXPECT_TRUE(LoadDiskListCache(DiskListCachePath(catalogue_, extra_), extra_).has_value());

  // Each change comes less than a clock tick's worth of settling after the cache was written,
  // so every changed disk must be noticed by its stamp alone.
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The changes are cumulative, and none waits for Settle, so each one must be caught by comparing
  // the header's stamp against its entry.
  const Change changes[] = {
      {"a disk added", [&] { WriteDisk(catalogue_ + "disk8/", 8); }},
      {"renamed, same header size",
       [&] {
         TIndexInfo info;
         LoadIndexInfo(catalogue_ + "disk2/INDEX.IDX", info);
         // "Disk 2" and "Disk X" are the same length, so the header keeps its size and only the
         // stamp's other parts can show the change.
         info.IndexName = "Disk X";
         SaveIndexInfo(catalogue_ + "disk2/INDEX.IDX", info);
       }},
      {"a disk deleted", [&] { fs::remove_all(catalogue_ + "disk3"); }},
      {"a disk folder copied in by hand, times kept",
       [&] {
         // cp -a keeps times, so disk9's header matches disk4's; entries are found by folder name,
         // and disk9 has none.
         ASSERT_EQ(std::system(("cp -a " + catalogue_ + "disk4 " + catalogue_ + "disk9").c_str()),
                   0);
       }},
      {"a header written over by another disk's, its times kept (same inode)",
       [&] {
         // cp -p gives disk4's header disk6's times while it stays the same file, so the
         // modification time alone cannot tell it from the cached entry.
         ASSERT_EQ(std::system(
                       ("cp -p " + catalogue_ + "disk6/INDEX.IDX " + catalogue_ + "disk4/INDEX.IDX")
                           .c_str()),
                   0);
       }},
      {"a header edited in place",
       [&] {
         std::string bytes = ReadFileBytes(catalogue_ + "disk5/INDEX.IDX");
         // Same length again, written over the existing file.
         bytes.replace(bytes.find("Disk 5"), 6, "Disk Y");
         WriteFileBytes(catalogue_ + "disk5/INDEX.IDX", bytes);
       }},
      {"a damaged header",
       [&] { WriteFileBytes(catalogue_ + "disk1/INDEX.IDX", "IndexName=a\r\nIndexName=b\r\n"); }},
      {"a header gone", [&] { fs::remove(catalogue_ + "disk7/INDEX.IDX"); }},
      {"the additional folder's disk renamed",
       [&] {
         TIndexInfo info;
         LoadIndexInfo(extra_ + "far/INDEX.IDX", info);
         info.IndexName = "Far away";
         SaveIndexInfo(extra_ + "far/INDEX.IDX", info);
       }},
  };
  for (const Change& change : changes) {
    // The cached load before the change renews the cache, so the change meets an up-to-date cache
    // file.
    const std::string before = Load(true);
    change.make();
    const std::string after = Load(false);
    // Checks that the change is visible at all, or the comparison that follows would prove
    // nothing.
    EXPECT_NE(after, before) << change.what;
    ExpectSameAsWithout(change.what);
  }
  // Once the changes have settled they are entered, and the list is still the same.
  Settle();
  ExpectSameAsWithout("changes settled");
  // Counts only the main folder's file.
  EXPECT_EQ(LoadDiskListCache(cache_path_, catalogue_)->Size(), 7u);  // disk0..disk9 less 1, 3, 7
}

TEST_F(DiskListCacheTest, ADamagedCacheIsIgnoredAndRewritten) {
  Settle();
  const std::string expected = Load(false);
  EXPECT_EQ(Load(true), expected);
  // Later damage is measured against these bytes, so a rewritten cache must come out identical.
  const std::string good = ReadFileBytes(cache_path_);
  struct Damage {
    const char* what;
    std::function<void()> make;
  };
  const Damage damages[] = {
      {"missing", [&] { fs::remove(cache_path_); }},
      {"empty", [&] { WriteFileBytes(cache_path_, ""); }},
      {"cut short", [&] { WriteFileBytes(cache_path_, good.substr(0, good.size() - 7)); }},
      {"a byte changed",
       [&] {
         std::string bad = good;
         // Flips one bit near the end; the file keeps its length, so only a check over its
         // contents rejects it.
         bad[bad.size() - 30] = static_cast<char>(bad[bad.size() - 30] ^ 0x04);
         WriteFileBytes(cache_path_, bad);
       }},
      {"another version",
       [&] {
         std::string bad = good;
         bad[8] = 9;
         WriteFileBytes(cache_path_, bad);
       }},
      {"made for another folder",
       [&] {
         // A well-formed file, but made for another folder, so Parse must turn it down for
         // catalogue_.
         WriteFileBytes(cache_path_,
                        TDiskListCache::Encode(std::vector<TDiskListEntry>{}, "/elsewhere/"));
       }},
      {"a folder in its place",
       [&] {
         fs::remove(cache_path_);
         // A folder cannot be opened as the cache file or replaced by it, so the load must fall
         // back to the headers.
         fs::create_directory(cache_path_);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    damage.make();
    EXPECT_EQ(Load(true), expected);
    if (fs::is_directory(cache_path_)) {
      fs::remove(cache_path_);
      continue;  // nothing can replace a folder; the list was read from the headers
    }
    // With the headers unchanged and settled, the renewed file has the same entries and must match
    // the good bytes exactly.
    EXPECT_EQ(ReadFileBytes(cache_path_), good);
    EXPECT_EQ(Load(true), expected);
  }
}

// An entry whose stamp matches is taken without reading the header (here an entry made to
// differ from it shows that it was taken); one whose stamp differs is not.
TEST_F(DiskListCacheTest, AnEntryIsTakenOnlyWhileItsHeaderKeepsItsStamp) {
  std::vector<TDiskListEntry> entries;
  for (int d = 0; d < 2; ++d) {
    const std::string folder = "disk" + std::to_string(d);
    struct stat st {};
    // stat gives the real stamp, so disk0's entry matches its header unless something changes.
    ASSERT_EQ(::stat((catalogue_ + folder + "/INDEX.IDX").c_str(), &st), 0);
    TDiskListEntry entry{folder, THeaderStamp::Of(st), {}};
    LoadIndexInfo(catalogue_ + folder + "/INDEX.IDX", entry.Info);
    // Cleared on purpose: the load must set IndexFilePath from the folder, as the check on disk0
    // shows.
    entry.Info.IndexFilePath.clear();
    entry.Info.IndexName = "from the cache";
    // One nanosecond is enough: disk1's entry no longer matches and its header is read instead.
    if (d == 1) ++entry.Stamp.ChangedNs;
    entries.push_back(entry);
  }
  // No cached load has run yet, so the CACHE folder may not exist.
  fs::create_directories(fs::path(cache_path_).parent_path());
  WriteFileBytes(cache_path_, TDiskListCache::Encode(entries, catalogue_));
  DiskList list;
  list.Load(catalogue_, {});
  // The six disks without entries are read from their headers.
  ASSERT_EQ(list.Size(), 8u);
  EXPECT_EQ(list.At(0).IndexName, "from the cache");
  EXPECT_EQ(list.At(0).IndexFilePath, catalogue_ + "disk0/INDEX.IDX");
  EXPECT_EQ(list.At(1).IndexName, "Disk 1");
}

TEST(DiskListCachePlace, LivesInTheHomeOfAnIndexFolderOnly) {
  const std::string path = DiskListCachePath("/h/INDEX/", "/h/INDEX/");
  // The cache goes into the CACHE folder beside INDEX, as a DISKS_*.VDL file.
  EXPECT_TRUE(path.starts_with("/h/CACHE/DISKS_")) << path;
  EXPECT_TRUE(path.ends_with(".VDL")) << path;
  EXPECT_NE(DiskListCachePath("/h/INDEX", "/elsewhere/disks/"), path);
  // A catalogue folder not named INDEX has no cache.
  EXPECT_EQ(DiskListCachePath("/tmp/catalogue/", "/tmp/catalogue/"), "");
  // Entries round-trip, and a file is taken for its own folder only.
  TDiskListEntry entry{"d", {1, 2, 3, 4}, {}};
  // 32 characters is the most the header reader keeps for a name; the extra character makes
  // too_long one over.
  entry.Info.IndexName = std::string(32, 'n');
  // RootDir filled up to kRootDirCapacity, the edge of what an entry may hold.
  entry.Info.RootDir = std::string(kRootDirCapacity, '\\');
  entry.Info.MinWordLen = -7;
  entry.Info.CreateDate = TDateTime{9999, 12, 31, 23, 59, 59};
  TDiskListEntry too_long = entry;
  too_long.Folder = "long";
  too_long.Info.IndexName += "x";  // more than the header reader keeps: never stored
  const std::string bytes = TDiskListCache::Encode({entry, too_long}, "/h/INDEX/");
  std::optional<TDiskListCache> cache = TDiskListCache::Parse(bytes, "/h/INDEX/");
  ASSERT_TRUE(cache.has_value());
  // Only the entry that fits survives; too_long is dropped and the rest of the file stays usable.
  ASSERT_EQ(cache->Size(), 1u);
  const TDiskListEntry* back = cache->Find("d");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Stamp, entry.Stamp);
  EXPECT_EQ(back->Info.IndexName, entry.Info.IndexName);
  EXPECT_EQ(back->Info.RootDir, entry.Info.RootDir);
  EXPECT_EQ(back->Info.MinWordLen, -7);
  EXPECT_EQ(back->Info.CreateDate, entry.Info.CreateDate);
  EXPECT_EQ(cache->Find("long"), nullptr);
  // The same bytes parsed for another folder are rejected.
  EXPECT_FALSE(TDiskListCache::Parse(bytes, "/g/INDEX/").has_value());
}

// The fuzz target's seeds are whole cache files, so that fuzzing starts past the checksum.
TEST(DiskListCachePlace, FuzzSeedsAreCacheFiles) {
  const fs::path seeds = fs::path(VARNOLIS_SOURCE_DIR) / "fuzz/corpus/disk_list_cache_fuzz";
  int parsed = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(seeds)) {
    const std::string bytes = ReadFileBytes(entry.path());
    // Any seed must at least reach offset 40, where the folder text begins.
    ASSERT_GE(bytes.size(), 40u);
    // The folder is taken from the seed itself: its length is the byte at offset 16 and the text
    // starts at offset 40.
    const std::string folder = bytes.substr(40, static_cast<unsigned char>(bytes[16]));
    EXPECT_TRUE(TDiskListCache::Parse(bytes, folder).has_value()) << entry.path();
    ++parsed;
  }
  // An empty corpus folder would otherwise pass.
  EXPECT_GE(parsed, 2);
}

}  // namespace
}  // namespace varnolis
