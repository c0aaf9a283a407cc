// Writer of the postings file IDX_PLX.IDX and its block table IDX_PLX.IDY (format in
// u_DoubleIndexer.h).
//
// Postings are collected in memory between saves as flat 32-bit values per word number. The
// first save of a run writes the pair; every later save merges the file with the postings
// collected since, streaming the old file once. Both write the "_TEMP" pair first and
// rename it over the old pair only when it is complete, so a failed save leaves the old pair
// and the collected postings as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varnolis {

class TDoubleIndexerStream;

class TDoubleIndexerCreator {
 public:
  // Names the data file (the companion is derived from it); `width` is the byte width of
  // word numbers in records (4 in every catalogue; other values than 2..4 are taken as 4).
  // Postings are always stored as 4 bytes.
  void SetFile(const std::string& path, int width);
  // "Create compressed indexes" of the run: lists longer than 1000 bytes are stored as LH5
  // containers of their byte planes when that makes them shorter. Off by default.
  void SetCompressed(bool on);
  // Adds one occurrence; value = source << 24 | document. A repeated file-name or directory
  // posting of the document is dropped; a repeated content posting lowers the stored rank by
  // one (not below 0). REQUIRES: all postings of a document are added before those of the
  // next; a word's number is at most the number of word slots held (new words come in order).
  void AddPosting(int32_t word, uint32_t value);
  // Writes all word slots to the file (first save) or merges them into it (later saves),
  // then empties every list while keeping the word slots. Throws FileError; then the files
  // on disk and the collected postings are unchanged.
  void Save();

  // Word slots held (the count written by the next save).
  int32_t WordCount() const { return static_cast<int32_t>(lists_.size()); }
  // Postings held since the last save.
  int64_t PendingCount() const { return pending_; }
  // Word slots written by the last successful save.
  int32_t WordsInFile() const { return words_in_file_; }

 private:
  // The postings of one word since the last save, kept in a chain of blocks of the arena:
  // blocks hold 2, 2, 4, 8, ... up to kMaxBlock postings, so a block's place in the chain
  // follows from the count and the whole entry stays 16 bytes (one cache line holds four).
  struct WordList {
    uint32_t count = 0;                    // postings held
    uint32_t tail = 0;                     // arena index of the last block's first posting
    uint32_t last_document = kNoDocument;  // document of the last posting appended
    uint32_t spare = 0;                    // keeps entries at 16 bytes
  };
  static constexpr uint32_t kNoDocument = 0xFFFFFFFFu;
  static constexpr uint32_t kMaxBlock = 16384;  // postings in the largest blocks
  static constexpr uint32_t kPageBits = 22;     // arena pages of 4 Mi values
  static constexpr uint32_t kPageSize = uint32_t{1} << kPageBits;

  // Index of the first posting of the block that holds posting i.
  static uint32_t BlockStart(uint32_t i);
  // The arena value at `index`.
  uint32_t* At(uint32_t index) {
    return pages_[index >> kPageBits].get() + (index & (kPageSize - 1));
  }
  const uint32_t* At(uint32_t index) const {
    return pages_[index >> kPageBits].get() + (index & (kPageSize - 1));
  }
  // Appends one posting to a word's chain.
  void Append(WordList& list, uint32_t value);
  // Calls f(pointer, count) for the blocks of a list, first block first.
  template <class F>
  void ForEachBlock(const WordList& list, F&& f);
  // Pointer to posting i of a list. REQUIRES: i < list.count.
  uint32_t* PostingAt(const WordList& list, uint32_t i);
  // Records that the postings now being added belong to document `document`.
  void EnterDocument(uint32_t document);
  // Writes the complete "_TEMP" pair: every word's old list (from `old`, when merging)
  // followed by its collected list. Throws FileError.
  void WriteTempPair(const std::string& data_path, const std::string& companion_path,
                     TDoubleIndexerStream* old);
  // Empties every list after a save.
  void EmptyLists();

  std::string path_;             // IDX_PLX.IDX
  int width_ = 4;                // byte width of word numbers in records
  bool compressed_ = false;      // compress long lists at the next save
  std::vector<WordList> lists_;  // postings since the last save, by word number
  struct FreePage {
    void operator()(uint32_t* page) const;
  };
  std::vector<std::unique_ptr<uint32_t[], FreePage>> pages_;  // the arena holding the postings
  uint32_t arena_used_ = 1;                           // next free arena index (0 means "no block")
  std::vector<std::pair<uint32_t, uint32_t>> chain_;  // scratch: (block, first posting)
  int64_t pending_ = 0;                               // postings held in the lists
  int64_t last_document_ = -10000;                    // document of the previous posting added
  int64_t max_document_ = -1;                         // highest document added since the last save
  // Documents arrived in rising order since the last save, so a document's postings in any
  // list are the list's tail and the duplicate tests look at the tail only.
  bool documents_rising_ = true;
  bool first_save_ = true;        // no save of this run has written the file yet
  int32_t words_in_file_ = 0;     // word slots written by the last save
  bool file_compressed_ = false;  // the compression setting of the last save
};

}  // namespace varnolis
