// The run journal INDEX.JNL: what an indexing run has added to a disk since it began, so that a
// run killed at any moment (or stopped by a full disk) leaves a disk whose header counts only
// what can be found.
//
// The word list and the postings are rewritten whole when they are saved, so the run saves
// them only now and then (their total cost stays near linear); the document list, the content
// and image files and the header are saved every few thousand files. Between two saves of the
// words the journal holds the words and postings the header already counts: at every save the
// run appends one segment to it, then writes the header. A run that ends normally deletes the
// journal after its last header; the files are then exactly those a run without a journal
// writes.
//
// A journal found when a disk is opened (and no run holds the folder's lock) means the run
// that wrote it ended abnormally. RecoverIndexFolder rebuilds the word list and the postings
// from the segments the header covers, cuts the appended files back to the sizes of that save
// and deletes the journal: the disk is then what the run had saved last.
//
// Segment layout (all numbers little-endian): "VJS1", payload length (4 bytes), checksum of the
// payload (4 bytes; a multiplicative hash over its 8-byte words, cheaper than a CRC on the
// run's hot path), then the payload: the operations since the previous segment followed by
// the commit (TJournalCommit, fixed fields). The payload is written first and the segment's
// head last, so a segment whose head is missing or whose checksum fails was never completed. Each
// operation starts with a variable-length number x: x & 1 == 0 is a posting of word x >> 1 to the
// current document, followed by its source byte; x & 3 == 1 makes document x >> 2 the current one;
// x & 3 == 3 is a new word of x >> 2 bytes, which follow (new words take the next word numbers in
// order).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace varnolis {

// The journal's file name in an index folder.
inline constexpr std::string_view kJournalName = "INDEX.JNL";

// The state one save left on disk: the header's counters and the lengths of the files the
// save appended to (-1 for a file that did not exist).
struct TJournalCommit {
  int32_t FilesCount = 0;
  int32_t TotalFilesCount = 0;
  int32_t IndexedFileSize = 0;
  int32_t TotalFileSize = 0;
  int32_t Documents = 0;  // records in DOC_PLX.IDX
  int64_t DocData = -1, DocTable = -1;
  int64_t ContentData = -1, ContentTable = -1;
  int64_t ImageData = -1, ImageTable = -1;
};

class TIndexJournal {
 public:
  TIndexJournal() = default;
  ~TIndexJournal();
  TIndexJournal(const TIndexJournal&) = delete;
  TIndexJournal& operator=(const TIndexJournal&) = delete;

  // Creates the journal of index folder `dir` (with a trailing '/'), empty, replacing any
  // old one; `width` is the word list's number width. Throws FileError.
  void Create(const std::string& dir, int width);
  // Records a word that took the next word number.
  void NewWord(std::string_view word) {
    if (fd_ < 0) return;
    if (word.size() + kMaxOp > kBufferBytes - used_) Spill(false);
    if (word.size() + kMaxOp > kBufferBytes - used_) return Append(word, true);
    char* p = Put32(buffer_.get() + used_, static_cast<uint32_t>(word.size()) << 2 | 3);
    std::memcpy(p, word.data(), word.size());
    used_ = static_cast<size_t>(p - buffer_.get()) + word.size();
  }
  // Records one posting (value = source << 24 | document). Fixed-width codes written through a
  // local pointer keep this to a few stores: it runs for every word of every file.
  void Posting(int32_t word, uint32_t value) {
    if (fd_ < 0) return;
    if (kBufferBytes - used_ < kMaxOp) Spill(false);
    char* p = buffer_.get() + used_;
    const uint32_t document = value & 0xFFFFFF;
    if (document != document_) {
      document_ = document;
      p = Put32(p, document << 2 | 1);
    }
    p = Put32(p, static_cast<uint32_t>(word) << 2);
    *p++ = static_cast<char>(value >> 24);
    used_ = static_cast<size_t>(p - buffer_.get());
  }
  // Completes the open segment with `commit` after the operations recorded since the last one.
  // Throws FileError when the journal could not be written (then or when operations were
  // written ahead); the journal then keeps its complete segments and fails every later commit.
  void Commit(const TJournalCommit& commit);
  // Deletes the journal (the run's files are complete). Quiet when there is none.
  void Remove();
  // Closes the journal and leaves it in place (the run did not end normally).
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  // Operations are gathered in a buffer and written ahead into the open segment whenever it
  // fills, so a run's journal costs a fixed amount of memory however long the run saves nothing.
  static constexpr size_t kBufferBytes = 1 << 20;
  static constexpr size_t kMaxOp = 16;  // bytes one posting takes at the most (and a word's code)

  // Stores `x` little-endian at `p`; returns the byte after it.
  static char* Put32(char* p, uint32_t x) {
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap32(x);
    std::memcpy(p, &x, 4);
    return p + 4;
  }
  // Writes the buffer into the open segment: all of it when `last`, else its whole 8-byte
  // words (the rest moves to its start), so the checksum sees the payload in whole words.
  void Spill(bool last);
  // Records `bytes` (a long word with its code when `word`) through the file.
  void Append(std::string_view bytes, bool word);

  std::string path_;                 // the journal
  int fd_ = -1;                      // open journal, -1 when none
  uint64_t length_ = 0;              // bytes of complete segments
  uint64_t written_ = 0;             // bytes of the open segment's payload in the file
  uint64_t sum_ = 0;                 // checksum of those bytes (PayloadSum)
  bool broken_ = false;              // a write failed: no later segment can be trusted
  uint32_t document_ = 0xFFFFFFFFu;  // the current document of the operations
  std::unique_ptr<char[]> buffer_;   // operations not yet written
  size_t used_ = 0;                  // bytes of `buffer_` in use
};

// True when index folder `dir` (with a trailing '/') holds a journal: a run that wrote it has
// not ended normally (the files of an interrupted save are left only with a journal).
bool NeedsRecovery(const std::string& dir);

// Brings index folder `dir` back to the last save its header counts: rebuilds the word list
// and postings from the journal, cuts the appended files back, corrects the header's counters
// when they differ, deletes the journal and the "_TEMP" and ".tmp" files of interrupted
// rewrites. The caller holds the folder's
// lock. A folder without a header is left alone. Throws FileError when a file cannot be
// written; the journal then stays for the next attempt.
void RecoverIndexFolder(const std::string& dir);

}  // namespace varnolis
