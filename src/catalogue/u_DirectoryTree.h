// The directory tree builder. A catalogued disk keeps no directory table: its folders exist
// only in the full paths of the records of its document list (DOC_PLX.IDX). These functions
// rebuild the hierarchy on demand by scanning the raw file for the records whose catalogue
// path begins with a directory path ("E:\DOCS\", "\media\ann\CD\", always with a trailing
// backslash, compared byte for byte and case-sensitively).
//
// Every scan reads the file in pieces of kDirectoryScanPiece bytes through ReadIndexBlock, so
// memory stays bounded whatever the size of the list, and finds every record exactly once.
// A document list that cannot be opened or read raises FileError. Records cut short (no field
// mark) are skipped.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace varnolis {

// Bytes read from the document list per piece.
inline constexpr int64_t kDirectoryScanPiece = 1000000;
// Marks a listed subdirectory that has subdirectories of its own.
inline constexpr char kHasSubdirectoriesMark = '\x01';

// The listing of one directory.
struct DirectoryListing {
  // Names of the immediate subdirectories (one path component); a name ending in '*' is an
  // archive; kHasSubdirectoriesMark is appended to names that have subdirectories. Sorted
  // with CollateCompare, no duplicates.
  std::vector<std::string> Directories;
  // Record texts of the files directly in the directory, each followed by "@@@" and the
  // decimal document number + 1. Sorted with CollateCompare, no duplicates.
  std::vector<std::string> Files;

  friend bool operator==(const DirectoryListing&, const DirectoryListing&) = default;
};

// The listings made since the last reload of the disk list, so that selecting or expanding a
// directory again does not rescan the document list. Holds at most kMaxEntries + 1 listings:
// when an insertion finds more than kMaxEntries, the entry at position kDropPosition is
// dropped first, so the first listings since the last reset stay. Thread-safe.
class ListingCache {
 public:
  static constexpr size_t kMaxEntries = 100;
  static constexpr size_t kDropPosition = 50;

  // The cache key of a listing: document list path + "***" + directory path.
  static std::string Key(const std::string& doc_list_path, const std::string& directory);

  // Copies the listing cached under `key` into `out`; false when there is none.
  bool Lookup(const std::string& key, DirectoryListing& out) const;
  // Adds a listing under `key` (dropping one old entry when the cache is full).
  void Insert(const std::string& key, const DirectoryListing& listing);
  // Empties the cache.
  void Reset();
  // Number of cached listings.
  size_t Size() const;
  // The cached keys, oldest first.
  std::vector<std::string> Keys() const;

 private:
  struct Entry {
    std::string key;           // document list path + "***" + directory path
    DirectoryListing listing;  // the listing made for that key
  };
  mutable std::mutex mutex_;    // guards entries_
  std::vector<Entry> entries_;  // in insertion order, keys compared exactly
};

// The cache the program's windows share; emptied by ResetListingCache.
ListingCache& ProgramListingCache();
// Empties the program's listing cache (when the disk list is reloaded).
void ResetListingCache();

// Lists the immediate subdirectories and files of `directory` in the document list at
// `doc_list_path`, answering from `cache` when it holds the listing. An empty directory path
// gives an empty listing. Throws FileError (nothing is cached then).
DirectoryListing ListDirectory(const std::string& doc_list_path, const std::string& directory,
                               ListingCache& cache);
// The same with the program's listing cache.
DirectoryListing ListDirectory(const std::string& doc_list_path, const std::string& directory);

// Every directory below `directory` that directly holds at least one record, relative to it
// and without a trailing backslash, in the order first met. An archive with members appears as
// its name ending in '*', a folder inside it as that name + '\' + the folder path.
std::vector<std::string> CollectDirectoryList(const std::string& doc_list_path,
                                              const std::string& directory);

// One line per file (archive members included) below `directory`: its catalogue path,
// `separator`, its date-time text ("dd.mm.yyyy hh:nn:ss", "-" when the stored time is no
// date), `separator`, its size in bytes. In document order.
std::vector<std::string> CollectFileList(const std::string& doc_list_path,
                                         const std::string& directory,
                                         const std::string& separator);

// Totals of the files below a directory.
struct DirectoryTotalsResult {
  int64_t FileCount = 0;           // files outside archives
  int64_t ArchiveMemberCount = 0;  // members of archives (their sizes are not added)
  uint64_t TotalBytes = 0;         // sum of the sizes of the files outside archives
};
DirectoryTotalsResult DirectoryTotals(const std::string& doc_list_path,
                                      const std::string& directory);

// The separator of exported lists for the "EXPORT_SEPARATOR" option: "TAB" and the empty text
// mean a tab character, anything else is taken as it is.
std::string ExportSeparator(const std::string& option_value);

}  // namespace varnolis
