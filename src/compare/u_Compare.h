// Comparing a real folder with the stored index of a disk: which files were added, changed
// (date-time or size) or deleted since the disk was catalogued.
//
// The comparison is a sorting merge, so it is right whatever order the file system lists
// entries in now or listed them in when the disk was indexed. Both sides are brought into one
// order, folder by folder (a folder's files sorted by their lower-cased names, sub-folders by
// their names, a folder's files before the files of its sub-folders):
//  - the disk side is walked in that order, one folder listed and sorted at a time;
//  - the index side is read from the document list in two passes: the first notes which byte
//    ranges of the file hold the records of each folder (memory grows with the number of
//    folders, not of files), the second reads one folder's records at a time, in folder order.
// Index records left after the last folder of the disk are reported as Deleted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "grid/u_ResultLine.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

class DiskList;

// The kinds of difference, passed as the product of the factors of the kinds wanted.
inline constexpr int kCompareAdded = 2;    // on the disk, not in the index
inline constexpr int kCompareChanged = 5;  // in both; date-time or size differ
inline constexpr int kCompareDeleted = 7;  // in the index, not on the disk
inline constexpr int kCompareAllKinds = kCompareAdded * kCompareChanged * kCompareDeleted;

// One reported file.
struct TCompareRow {
  // Catalogue form (Windows-1250, '\'): the folder of its side (the compared folder for Added
  // and Changed, the index path for Deleted) + the path below it, with the file's own name.
  std::string Path;
  uint32_t DosTime = 0;  // DOS date-time stamp of that side
  uint64_t Size = 0;     // size in bytes of that side (an index keeps 32 bits)

  friend bool operator==(const TCompareRow&, const TCompareRow&) = default;
};

// What a comparison found.
struct TCompareResult {
  std::vector<TCompareRow> Added;
  std::vector<TCompareRow> Changed;
  std::vector<TCompareRow> Deleted;
  int64_t DiskFiles = 0;     // files of the disk taken into the comparison
  int64_t IndexRecords = 0;  // records of the index taken into the comparison
  bool Stopped = false;      // the stop flag ended the comparison early

  bool Equal() const { return Added.empty() && Changed.empty() && Deleted.empty(); }
  void Clear() { *this = TCompareResult(); }
};

// The shares of a network server mounted here, as pairs of remote name ("\\server\share")
// and mount point (UTF-8 Linux path).
using TServerShares =
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string& server)>;
// The shares the mount table holds (platform NetworkShares and ShareMountPoint).
TServerShares MountedServerShares();

// One folder of the disk side and the part of the index it is compared with.
struct TCompareFolderPair {
  std::string DiskFolder;    // UTF-8 Linux path
  std::string IndexSubPath;  // catalogue form below the disk's RootDir; empty: RootDir itself

  friend bool operator==(const TCompareFolderPair&, const TCompareFolderPair&) = default;
};

// The folder pairs a chosen folder stands for. A bare network server ("//server" or
// "\\server", a trailing separator allowed) gives one pair per share of it mounted here: the
// share's mount point with the index folder named after the share, as a disk catalogued from
// a whole server holds each share below its name (none when no share is mounted). A share
// path ("//server/share/dir") is taken where the share is mounted. Any other folder is one
// pair with the disk's root.
std::vector<TCompareFolderPair> CompareFolderPairs(const std::string& folder,
                                                   const TServerShares& shares);

// How one comparison runs besides its two sides.
struct TCompareOptions {
  // Set from any thread to end the comparison; the rows found so far stay.
  const std::atomic<bool>* Stop = nullptr;
  // Called with each folder (UTF-8 Linux path with '/') before it is listed.
  std::function<void(const std::string& folder)> OnFolder;
  // Catalogue paths (upper-cased, each with a trailing '\') whose files are never taken from
  // the disk: the program's own INDEX and TEMP folders, which the indexer skips as well.
  std::vector<std::string> SkipFoldersUpper;
  // The disk's excluded paths (catalogue form, as stored in its header), tested on the index
  // path of each disk file: the indexer left them out, so they are no difference.
  std::vector<std::string> Restrictions;
  // A server's mounted shares (CompareDisk of a bare server); empty: MountedServerShares().
  TServerShares Shares;
};

// Compares the disk folder `disk_folder` (UTF-8 Linux path) with the records of the document
// list `doc_list_path` whose catalogue path begins with `index_path` (catalogue form with a
// trailing '\'). Files of 0 bytes, archive members and records without a file name are left
// out; names are compared lower-cased, folders exactly. Appends the rows of the kinds in
// `kinds` (a product of the factors above) to `result`. A folder that cannot be listed (it
// vanished, it is unreadable) counts as empty; the walk never follows links to folders and
// stays on the volume of `disk_folder`. Throws FileError when `disk_folder` is no folder or
// the document list cannot be read.
void CompareFolder(const std::string& doc_list_path, const std::string& index_path,
                   const std::string& disk_folder, int kinds, TCompareResult& result,
                   const TCompareOptions& options = {});

// CompareFolder of a catalogued disk: its document list and RootDir, with its stored excluded
// paths and the INDEX and TEMP folders of `home` (may be empty) skipped. `disk_folder` may
// name a network server or share (CompareFolderPairs): each pair is compared in turn, until
// the stop flag is set. Throws FileError as CompareFolder, and when a server has no share
// mounted here. This is the comparison of both the compare window and the command line.
void CompareDisk(const TIndexInfo& record, const std::string& disk_folder, int kinds,
                 const std::string& home, TCompareResult& result, TCompareOptions options = {});

// Where the disk's root is found now: its RootDir on the present volume of the same medium
// (DiskList::MapVolume), as a Linux path without a trailing '/'; the folder a comparison
// starts from by default.
std::string PresentDiskFolder(const DiskList& disks, const TIndexInfo& record);

// The texts of a result row as the result lists show them: the path with the file name
// lower-cased, the date-time in the user's format, the size with thousands separators + " B".
std::string CompareRowPathText(const TCompareRow& row);
std::string CompareRowDateText(const TCompareRow& row, const TDateFormat& format);
std::string CompareRowSizeText(const TCompareRow& row);

// The path texts of the rows of the chosen lists, Added first, then Changed, then Deleted,
// one per line (CR LF), as "Export file list" writes them; UTF-8 Linux paths.
std::string CompareFileList(const TCompareResult& result, bool added, bool changed, bool deleted);

}  // namespace varnolis
