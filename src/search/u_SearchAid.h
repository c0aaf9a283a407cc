// The search aid: one file per catalogue folder, kept in the program home's CACHE folder,
// that lets a search skip every disk whose word list cannot match the query without opening
// any of its files. The eleven files of a disk are never touched; the aid is derived from
// each disk's word list (KW_PLX.IDX) and header alone and can be deleted at any time.
//
// What it holds. The word-list reader finds words by matching bytes anywhere in the file's
// sections (exact and prefix lookups match "01 04 word [03]", substring lookups match the text
// anywhere), so the aid keeps, per disk, every maximal run of bytes of KW_PLX.IDX that holds
// none of the framing bytes 01-04: the words, and also the stray pieces (word numbers, the
// word count) that a substring lookup can match as well. A query word without framing bytes
// and without '?' can only match inside one such run, so a disk none of whose runs equals,
// begins with or contains the word (in the lookup's mode, ASCII case folded) gives that word
// no hits. Runs are folded the way the reader folds case: A-Z as a-z, and '`' as '@'.
//
// The runs of all disks are merged into one sorted list, each run with the numbers of the disks
// that hold it: an exact word is one binary search, a prefix one range, a substring one scan of
// the distinct runs (few, since disks share most words).
//
// When it is current. Each disk's entry carries the stamp of its header, INDEX.IDX (inode,
// size, modification and change times in nanoseconds), as it was while the word list was read:
// every save (add, update, a save during a run, rename, move, import) writes the header last,
// by rename, so a header that keeps its stamp has had no save since. A search compares the
// stamp with the header's stamp now, which the disk list has just taken when it was loaded for
// the search; any difference (a new run, an update, a disk copied in by hand or written by
// another program) makes the entry stale, and a stale or missing disk is searched as it would
// be without the aid, then its entry is rebuilt. A word list changed by hand without its
// header is not noticed. The aid is written to a temporary file and renamed into place, so a
// reader, or a process killed while writing, sees the old aid or the new one. A file that
// fails its checksum or its checks is ignored and rewritten.
//
// Format: docs/FORMAT.md, "CACHE/ — the search aid".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CacheFile.h"
#include "search/u_SearchRequest.h"

namespace varnolis {

using platform::HeaderSettled;
using platform::THeaderStamp;

// The stamp of a disk folder's INDEX.IDX; nothing when it is missing or no regular file.
std::optional<THeaderStamp> AidStamp(const std::string& disk_folder);
// The same for the disk folder `name` of the catalogue folder open as `catalogue_dir` (an
// O_PATH descriptor): a search stats every disk's header that the disk list did not, and a
// short path walks faster.
std::optional<THeaderStamp> AidStampAt(int catalogue_dir, std::string_view name);

// One disk's entry: its folder name in the catalogue folder, the stamp of the word list it was
// made from, and its runs (folded, sorted, distinct).
struct TAidDisk {
  std::string Folder;             // the disk folder's name (no '/')
  THeaderStamp Stamp;             // of INDEX.IDX while the runs were read
  bool Unfiltered = false;        // the word list holds a run too long to keep: never skipped
  std::vector<std::string> Runs;  // empty for Unfiltered disks
};

// Reads a disk folder's KW_PLX.IDX (folder ends with '/') into an entry stamped with its
// INDEX.IDX. Nothing when either file is missing, is no regular file, cannot be read, or
// changed while the word list was read.
std::optional<TAidDisk> ReadAidDisk(const std::string& disk_folder);

// The bytes of an aid file, in memory that is not zeroed first (the file is read over it).
class TAidBuffer {
 public:
  TAidBuffer() = default;
  explicit TAidBuffer(size_t size);
  ~TAidBuffer();
  TAidBuffer(TAidBuffer&& other) noexcept;
  TAidBuffer& operator=(TAidBuffer&& other) noexcept;
  TAidBuffer(const TAidBuffer&) = delete;
  TAidBuffer& operator=(const TAidBuffer&) = delete;

  char* data() { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;  // malloc'd, or aligned to 2 MiB pages when large
  size_t size_ = 0;       // bytes held
};

// The disks of an aid file, as stored.
class TSearchAid {
 public:
  // Parses the bytes of an aid file made for `catalogue_folder`; nothing when the bytes are
  // not such a file (wrong magic, version, folder, checksum, or a table that fails its
  // checks).
  static std::optional<TSearchAid> Parse(TAidBuffer bytes, std::string_view catalogue_folder);
  static std::optional<TSearchAid> Parse(std::string_view bytes, std::string_view catalogue_folder);
  // Encodes disks (any order; each Folder once) as an aid file for `catalogue_folder`.
  static std::string Encode(const std::vector<TAidDisk>& disks, std::string_view catalogue_folder);
  // Encodes the disks of `old` (may be null) for which `keep` (given the folder name) is true,
  // then `fresh` (whose folders `keep` must refuse), without taking the old file apart into
  // disks. Nothing when a list of disk numbers of `old` is damaged.
  //
  // The file's offsets are 32-bit and a reader refuses files past 2 GiB, so the runs and disk
  // lists may take at most `budget` bytes (kAidBudgetBytes unless a test asks for less): a
  // fresh disk whose runs would go past it is entered Unfiltered, without runs, and so is
  // searched the normal way without being read again at every search.
  static std::optional<std::string> Update(const TSearchAid* old,
                                           const std::function<bool(std::string_view)>& keep,
                                           const std::vector<TAidDisk>& fresh,
                                           std::string_view catalogue_folder,
                                           uint64_t budget = kAidBudgetBytes);
  // The most bytes the runs, their offsets and their disk lists may take together in a file.
  static constexpr uint64_t kAidBudgetBytes = (uint64_t{1} << 31) - (uint64_t{1} << 24);

  size_t DiskCount() const { return disk_count_; }
  // The number of the disk stored for `folder` (a folder name), or -1.
  int32_t FindDisk(std::string_view folder) const;
  std::string_view Folder(int32_t disk) const { return folders_[static_cast<size_t>(disk)]; }
  const THeaderStamp& Stamp(int32_t disk) const { return stamps_[static_cast<size_t>(disk)]; }
  bool Unfiltered(int32_t disk) const { return unfiltered_[static_cast<size_t>(disk)] != 0; }

  // Which stored disks may give the query any hit under `options`: one flag per disk. Disks
  // marked Unfiltered always may. Every flag is set when the aid cannot decide for this
  // query (a word with '?' or a framing byte, or a damaged list of disk numbers).
  std::vector<uint8_t> DisksThatMayMatch(const TParsedQuery& query,
                                         const TSearchSettings& options) const;

  // All disks with their runs, for rewriting the file. Empty when a list of disk numbers is
  // damaged.
  std::optional<std::vector<TAidDisk>> Disks() const;

 private:
  // The disks (flags set) whose runs the word matches in the mode of `options`; false when
  // the aid cannot decide for it.
  bool MarkWord(std::string_view word, const TSearchSettings& options,
                std::vector<uint8_t>& disks) const;
  // Sets the flag of every disk of run `run`; false when its list is damaged.
  bool MarkRun(size_t run, std::vector<uint8_t>& disks) const;
  // Calls visit(disk) for each disk of run `run`; false when its list is damaged.
  template <typename Visit>
  bool ForEachDisk(size_t run, Visit&& visit) const;
  std::string_view Run(size_t run) const;
  // The first run not less than `text`.
  size_t LowerBound(std::string_view text) const;

  TAidBuffer bytes_;                       // the whole file
  size_t disk_count_ = 0;                  // disks stored
  std::vector<std::string_view> folders_;  // per disk: its folder name, within bytes_
  std::vector<THeaderStamp> stamps_;       // per disk: its header's stamp
  std::vector<uint8_t> unfiltered_;        // per disk: 1 when never skipped
  size_t run_count_ = 0;                   // distinct runs
  std::string_view run_offsets_;           // (run_count_ + 1) x u32: where each run begins
  std::string_view list_offsets_;          // (run_count_ + 1) x u32: where its disk list begins
  std::string_view run_text_;              // the runs back to back
  std::string_view lists_;                 // the disk lists back to back
  std::vector<std::pair<std::string_view, int32_t>> by_folder_;  // folder name -> disk, sorted
};

// Where the aid of a catalogue folder lives: "<home>/CACHE/" + a name made from the folder's
// path, with home the parent of `main_catalogue_folder` when that folder is the home's INDEX
// folder. Empty when there is no such home (a catalogue folder of another layout, as tests
// make): then no aid is read or written.
std::string SearchAidPath(const std::string& main_catalogue_folder,
                          const std::string& catalogue_folder);

// True when the aid at `path` can be written: its CACHE folder is writable, or does not exist
// yet and the home is.
bool SearchAidWritable(const std::string& path);

// Reads the aid file at `path` made for `catalogue_folder`; nothing when it is missing or
// damaged.
std::optional<TSearchAid> LoadSearchAid(const std::string& path,
                                        const std::string& catalogue_folder);

// Writes `bytes` (an encoded aid) at `path`: a temporary file beside it, renamed into place.
// Creates the CACHE folder inside an existing home. Failures (a read-only home) leave the old
// file and are otherwise ignored: the aid only saves time.
void SaveSearchAid(const std::string& path, const std::string& bytes);
// The aid of `catalogue_folder` at `path` with its entries for which `keep` (given the folder
// name) is true, and `fresh` entries: encoded from `old` when it can be, else from `fresh`
// alone; then saved as SaveSearchAid does.
void UpdateSearchAid(const std::string& path, const std::string& catalogue_folder,
                     const TSearchAid* old, const std::function<bool(std::string_view)>& keep,
                     const std::vector<TAidDisk>& fresh);

// Brings the entry of one disk folder up to date in the aid of its catalogue folder (the
// folder's parent), after an operation that wrote its index (add, update); drops the entry
// when the disk is gone (delete). Does nothing when the catalogue folder has no aid home.
// Never throws.
void NoteDiskChanged(const std::string& disk_folder);

// Whether searches use the aid and NoteDiskChanged keeps it (default: yes, unless the
// environment sets VARNOLIS_SEARCH_AID=0). Tests and benchmarks compare the program with and
// without it.
bool SearchAidEnabled();
void SetSearchAidEnabled(bool enabled);

}  // namespace varnolis
