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
// Segment layout (all numbers little-endian): "VJS1", payload length (4 bytes), CRC-32 of the
// payload (4 bytes), then the payload: the commit (TJournalCommit, fixed fields) followed by
// the operations since the previous segment. Each operation starts with a variable-length
// number x: x & 1 == 0 is a posting of word x >> 1 to the current document, followed by its
// source byte; x & 3 == 1 makes document x >> 2 the current one; x & 3 == 3 is a new word of
// x >> 2 bytes, which follow (new words take the next word numbers in order).
#pragma once

#include <cstdint>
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
    PutNumber((static_cast<uint64_t>(word.size()) << 2) | 3);
    ops_.append(word);
  }
  // Records one posting (value = source << 24 | document).
  void Posting(int32_t word, uint32_t value) {
    if (fd_ < 0) return;
    const uint32_t document = value & 0xFFFFFF;
    if (document != document_) {
      document_ = document;
      PutNumber((static_cast<uint64_t>(document) << 2) | 1);
    }
    PutNumber(static_cast<uint64_t>(static_cast<uint32_t>(word)) << 1);
    ops_.push_back(static_cast<char>(value >> 24));
  }
  // Appends one segment with `commit` and the operations recorded since the last one. Throws
  // FileError; the journal is then cut back to its last complete segment, the operations are
  // kept for the next commit, and a journal that cannot be cut back fails every later commit.
  void Commit(const TJournalCommit& commit);
  // Deletes the journal (the run's files are complete). Quiet when there is none.
  void Remove();
  // Closes the journal and leaves it in place (the run did not end normally).
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  void PutNumber(uint64_t x) {
    while (x >= 0x80) {
      ops_.push_back(static_cast<char>((x & 0x7F) | 0x80));
      x >>= 7;
    }
    ops_.push_back(static_cast<char>(x));
  }

  std::string path_;                 // the journal
  int fd_ = -1;                      // open journal, -1 when none
  uint64_t length_ = 0;              // bytes of complete segments
  bool broken_ = false;              // a failed commit could not be cut back
  uint32_t document_ = 0xFFFFFFFFu;  // the current document of the operations
  std::string ops_;                  // operations since the last commit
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
