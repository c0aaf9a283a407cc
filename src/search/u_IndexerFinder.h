// The search engine: answers one query against the stored indexes of the catalogued disks.
//
// A query is one line of single-byte Windows-1250 text: words joined by and / or / not (also
// "+" and "-"), combined strictly left to right, optionally with bracketed conditions on the
// extension, size and date ("[EXTENSION mp3]", "[FILE SIZE>1MB]", "[FILE DATE<01.02.2003]").
// For every disk folder of the catalogue folders that the disk selection accepts, the engine
// looks each word up in the word list, turns the matching words into hit lists through the
// postings, combines them, filters the hits and appends one result line per accepted hit to
// a sorted result list.
//
// Hits are 32-bit values: document number in bits 0-23, source byte in bits 24-31 (0-99
// content rank, lower is stronger; 100 file name; 101 directory). Hit lists are vectors of
// them, sorted in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/u_ResultLine.h"
#include "search/u_DiskPack.h"
#include "search/u_SearchAid.h"
#include "search/u_SearchRequest.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

class TSimpleIndexerKeyWords;
class TSimpleIndexer;
class TDoubleIndexer;

using THit = uint32_t;
using THitList = std::vector<THit>;

// The hits gathered for one query word stop growing past this many bytes (4 per hit).
inline constexpr size_t kMaxWordHitBytes = 320000;

inline int32_t HitDocument(THit h) {
  return static_cast<int32_t>(h & 0xFFFFFFu);
}
inline uint8_t HitSource(THit h) {
  return static_cast<uint8_t>(h >> 24);
}
inline THit MakeHit(int32_t doc, uint8_t source) {
  return (static_cast<uint32_t>(source) << 24) | (static_cast<uint32_t>(doc) & 0xFFFFFFu);
}

// ---- Hit-list operations -------------------------------------------------------------------

// Sorts by document number (ascending); hits of one document end up ordered by source byte.
void SortHits(THitList& list);
// Sorts and keeps each document once, with the largest source byte of its hits.
void MergeHits(THitList& list);
// The documents of a or b, each once with its largest source byte.
THitList OrHits(const THitList& a, const THitList& b);
// One hit per pairing of a hit of `a` with a hit of `b` on the same document (adjacent in
// document-and-source order), with the combined source byte (CombineSources). In document
// order. Documents found in only one of the lists never pass, even when that list names
// them several times.
THitList AndHits(const THitList& a, const THitList& b);
// The hits of `a` (sorted by document) whose document does not occur in `b`.
THitList AndNotHits(const THitList& a, const THitList& b);
// The source byte of a document found by two and-joined words with sources a and b.
uint8_t CombineSources(uint8_t a, uint8_t b);

// ---- Query text operations -----------------------------------------------------------------

// Takes one "[<key>value]" condition out of `query` (key matched regardless of letter case)
// and returns its value trimmed and upper-cased, "*." deleted and one leading "." dropped;
// empty (query unchanged) when the key is absent or the value is empty.
std::string TakeCondition(std::string& query, std::string_view key);
// Keeps points that follow a digit (2.5 stays one word); unless `keep_points`, every other
// point becomes a space.
void ProtectDecimalPoints(std::string& query, bool keep_points);
// Reads the next word and the operator joining it to the words before it, removing what it
// read from `query`. The word is empty when the query holds no further word.
std::string NextQueryWord(std::string& query, TQueryOperator& op);
// True when the text holds an e-mail address whose top-level domain is a known one.
bool ContainsEmailAddress(std::string_view query);
// Compares `text` with `mask` from the left; succeeds once the mask is used up. Mask
// characters: * any run, ? any one, # digit, @ ASCII letter, $ letter or digit, ~ neither
// space nor digit nor letter; others match themselves (case-sensitively).
bool MatchMask(std::string_view text, std::string_view mask);

// ---- Result list ---------------------------------------------------------------------------

// The sorted result list: ordered without regard to letter case by the program's collation;
// of lines equal up to case only the one added first is kept. Lines are collected as they
// come and sorted when the list is read (one sort instead of a tree insertion per line).
class TResultList {
 public:
  // Adds the result; a line equal (ignoring case) to one added earlier is dropped.
  void Add(TResultLine result);
  // The number of distinct lines.
  size_t Count() const;
  // Deletes lines from the end until at most `count` remain.
  void TrimTo(size_t count);
  // The lines in order.
  std::vector<std::string> Lines() const;
  // The results in order.
  std::vector<TResultLine> Results() const;
  // The results in order, moved out; the list is empty afterwards.
  std::vector<TResultLine> TakeResults();
  void Clear();

 private:
  // Sorts the entries added since the last call in among the others and drops duplicates.
  void Settle() const;

  // Entries by position: [0, settled_) sorted and distinct, then new ones.
  mutable std::vector<std::string> keys_;     // each line in capitals, its sort key
  mutable std::vector<TResultLine> results_;  // the results
  mutable size_t settled_ = 0;                // entries sorted so far
};

// ---- The engine ----------------------------------------------------------------------------

class TIndexerFinder {
 public:
  TIndexerFinder();
  ~TIndexerFinder();
  TIndexerFinder(const TIndexerFinder&) = delete;
  TIndexerFinder& operator=(const TIndexerFinder&) = delete;

  // Runs the request over every catalogue folder of its disks; results go to `list`, which
  // is trimmed to the result limit after each folder. Errors of single disks are counted
  // and swallowed. `sink`, when given, hears of each searched disk and its stop flag is read
  // at every checkpoint; its OnResults is not called (RunSearch does that).
  TSearchReport Search(const TSearchRequest& request, TResultList& list,
                       TSearchSink* sink = nullptr);

  // Points the three readers at the files of a disk folder and loads its header.
  // REQUIRES: `folder` ends with '/'.
  void OpenDisk(const std::string& folder);
  // Loads the three readers of the opened disk.
  void LoadDisk();
  // The hits of every index word of the opened disk that the word matches in the mode of
  // `options`, filtered by the enabled sources.
  THitList FindWordHits(std::string_view word, const TSearchSettings& options);
  // Index words of the selected disks of the main catalogue folder that begin with `prefix`
  // (at most 10 per disk), sorted, each once regardless of case.
  std::vector<std::string> ListKeywords(std::string_view prefix, const TSearchDisks& disks);

  const TIndexInfo& Header() const { return header_; }

 private:
  // What searching one disk gives before the disks searched before it are counted.
  struct TDiskResult {
    size_t raw_hits = 0;             // hits of the combined words, before the filters
    std::vector<TResultLine> lines;  // lines that passed the filters, in hit order, at most
                                     // ResultLimit + 1
    bool stopped = false;            // the stop flag ended it before its results
    std::exception_ptr error;        // the damage that ended it early, if any
  };

  bool SourceEnabled(uint8_t source, bool pass_unknown) const;
  // The stop flag of the running search's sink.
  bool StopRequested() const { return stop_ != nullptr && stop_->load(); }
  // FindWordHits over the given readers; reads the search settings only, so that loading
  // threads may run it on their own disks.
  THitList WordHits(std::string_view word, TSimpleIndexerKeyWords& words,
                    TDoubleIndexer& postings) const;
  // Runs the query over one disk's readers: its hits, filtered, as result lines. Never throws;
  // a damaged file ends it with what it found so far. Reads the search settings only.
  TDiskResult CollectDiskResults(TSimpleIndexerKeyWords& words, TDoubleIndexer& postings,
                                 TSimpleIndexer& documents, const std::string& disk_name,
                                 int32_t disk_number) const;
  void CollectInto(TDiskResult& result, TSimpleIndexerKeyWords& words, TDoubleIndexer& postings,
                   TSimpleIndexer& documents, const std::string& disk_name,
                   int32_t disk_number) const;
  // Adds what one disk gave to the list and the counters, in the order of the disks: the
  // limit across disks counts the lines of the disks before it.
  void AddDiskResult(TDiskResult&& result, TResultList& list, TSearchSink* sink);
  // Searches every disk folder of one catalogue folder; false when the search must end.
  bool SearchFolder(const std::string& folder, TResultList& list, TSearchSink* sink);
  // Rewrites the search aid of a catalogue folder after its search when some of its entries
  // were stale (`stale`: positions in `selected`) or name folders that are gone.
  static void RefreshAid(const std::string& aid_path, const std::string& folder,
                         const std::vector<std::string>& subfolders,
                         const std::optional<TSearchAid>& aid,
                         const std::vector<std::string>& selected,
                         const std::vector<size_t>& stale);
  // Rewrites the disk pack of a catalogue folder after its search when some disks had no
  // current entry (`unpacked`: positions in `selected`) or entries name folders that are gone.
  static void RefreshPack(const std::string& pack_path, const std::string& folder,
                          const std::vector<std::string>& subfolders,
                          const std::optional<TDiskPack>& pack,
                          const std::vector<std::string>& selected,
                          const std::vector<size_t>& unpacked);
  struct TLoadedDisk;
  class TDiskLoader;
  // Makes a loaded disk the opened one.
  void Adopt(TLoadedDisk&& disk);

  // The running search: what it was asked (valid during Search only) and its counters.
  const TParsedQuery* query_ = nullptr;
  TSearchSettings options_;
  const TSearchDisks* disks_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
  TSearchReport report_;

  std::unique_ptr<TSimpleIndexerKeyWords> words_;  // word list reader (KW_PLX)
  std::unique_ptr<TSimpleIndexer> documents_;      // document list reader (DOC_PLX)
  std::unique_ptr<TDoubleIndexer> postings_;       // postings reader (IDX_PLX)
  TIndexInfo header_;                              // header of the opened disk
  std::unique_ptr<char[]> packed_;  // the opened disk's files from the disk pack, if read so
};

}  // namespace varnolis
