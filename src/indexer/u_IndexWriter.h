// The index writer of one indexing run: the five writers of a disk's index files (document
// list, word list, postings, contents, images), the run's journal, the lock of the index
// folder, the pacing of saves and the header written with each save.
//
// Receives what the run produces (document records, words and postings, descriptions,
// thumbnails and e-mail lists) and knows nothing of the walk or the handlers. One object per
// run, used by the thread that runs the walk; Saving and PostingsAdded may be read from any
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/U_SimpleIndexerCreator.h"
#include "storage/u_ContentIndexerCreator.h"
#include "storage/u_DoubleIndexerCreator.h"
#include "storage/u_ImageCreator.h"
#include "storage/u_IndexInfo.h"
#include "storage/u_IndexJournal.h"
#include "storage/u_WordListCreator.h"

namespace varnolis {

namespace platform {
class IndexFolderLock;
}

// The run's counters that a save records in the header and the journal.
struct TIndexCounts {
  int32_t FilesCount = 0;   // files catalogued with content handling
  int32_t TotalFiles = 0;   // files that passed the folder tests
  int64_t TotalSize = 0;    // bytes of those files
  int64_t IndexedSize = 0;  // bytes of the content-handled files, each at most MaxReadBytes
};

class TIndexWriter {
 public:
  // What the run tells the writer once, before Open.
  struct TSettings {
    bool CompressPostings = true;   // "Create compressed indexes" of the run
    std::string IndexedExtensions;  // ".ext;" list the header names (up to 765 bytes)
    bool AddImages = false;         // the header's thumbnail flag
    // The medium type, label (Windows-1250) and serial the header names; with an empty type
    // they are read from the root's volume at the first save.
    std::string MediumType, MediumLabel, MediumSerial;
    // With a medium type set: the medium's capacity in KiB (an audio CD, which has no free
    // space); -1: the capacity and free space of the root's volume.
    int32_t MediumSizeKb = -1;
    std::vector<std::string> Restrictions;  // excluded catalogue paths kept beside the header
    // Postings held before the first merge of the word list and postings into their files.
    int64_t MinWordFlush = int64_t{1} << 24;
    // Called at the steps of a save: "journal" (the journal holds the save), "words" (the word
    // list and postings are written), "header" (the header counts the save). For tests that
    // end a run at such a point.
    std::function<void(std::string_view step)> OnSaveStep;
  };

  TIndexWriter();
  ~TIndexWriter();
  TIndexWriter(const TIndexWriter&) = delete;
  TIndexWriter& operator=(const TIndexWriter&) = delete;

  // Locks the index folder for this run, opens the five writers on its files (KW_PLX and
  // DOC_PLX with `number_width`, the other three with 4) and creates the journal. Throws
  // FileError when the folder is locked by another run or cannot be opened.
  void Open(const std::string& index_dir, int number_width, TSettings settings);

  // Appends a document record (DocumentRecord's text); returns its document number.
  int32_t AddDocument(std::string_view record) { return document_list_.AddDocument(record); }
  // Documents recorded so far, saved or not.
  int32_t Documents() const { return document_list_.Total() + document_list_.PendingCount(); }

  // The number of a word in the word list, adding it (and journalling it) when it is new.
  int32_t AddWord(std::string_view word) {
    const int32_t words = word_list_.Count();
    const int32_t number = word_list_.AddWord(word);
    if (number == words) journal_.NewWord(word);
    return number;
  }
  // Files one posting (kind << 24 | document) under a word number; returns the postings added
  // by the run so far.
  int32_t AddPosting(int32_t number, uint32_t value) {
    postings_.AddPosting(number, value);
    journal_.Posting(number, value);
    return ++postings_added_;
  }
  int32_t PostingsAdded() const { return postings_added_; }

  // A document's description in the content file.
  void AddDescription(int32_t document, std::string_view text) {
    contents_.AddContent(document, text);
  }
  // A document's JPEG thumbnail in the image file. Throws FileError.
  void AddThumbnail(int32_t document, std::string_view jpeg) { images_.AddImage(document, jpeg); }
  // A document's e-mail list (";a;b;") in the image file.
  void AddMailList(int32_t document, std::string_view list) { images_.AddText(document, list); }

  // The periodic save, called between files with the counts before the next file: saves every
  // 1000 content files, and at least every 10,000 files or 30 seconds; the word list and the
  // postings are merged only when the pending postings have grown geometrically past the
  // written ones. Throws FileError.
  void SaveIfDue(TIndexInfo& header, const TIndexCounts& counts);
  // Saves everything: the writers (the word list and postings too) and the journal, then fills
  // `header` (counts, extensions, date, medium) and writes it with the restrictions. Does
  // nothing while a save runs. Throws FileError.
  void Save(TIndexInfo& header, const TIndexCounts& counts);
  // After the run's last save: the journal is no longer needed.
  void Finish();
  // After a failed run: closes the journal, which the next open of the disk replays.
  void Abandon();

  // True while a save runs ("Saving data, please wait").
  bool Saving() const { return saving_flag_; }

 private:
  void SaveWriters(TIndexInfo& header, const TIndexCounts& counts, bool flush_words);
  void FillHeader(TIndexInfo& header, const TIndexCounts& counts);
  // The counters and file lengths of the save now running, for the journal.
  TJournalCommit CommitState(const TIndexCounts& counts) const;
  void Step(std::string_view step) const {
    if (settings_.OnSaveStep) settings_.OnSaveStep(step);
  }

  TWordListCreator word_list_;           // KW_PLX writer
  TSimpleIndexerCreator document_list_;  // DOC_PLX writer
  TDoubleIndexerCreator postings_;       // IDX_PLX writer
  TImageCreator images_;                 // IDX_IMG writer
  TContentIndexerCreator contents_;      // IDX_CON writer
  TIndexJournal journal_;                // INDEX.JNL: the words and postings each save counts
  std::unique_ptr<platform::IndexFolderLock> lock_;  // held for the whole run
  TSettings settings_;                               // given to Open
  std::string index_dir_;                            // the index folder, trailing '/'
  bool saving_ = false;                              // a save is running
  std::atomic<bool> saving_flag_{false};             // mirror of saving_ for other threads
  std::atomic<int32_t> postings_added_{0};           // postings added by the run
  int32_t files_count_at_save_ = -1;                 // FilesCount at the last periodic save
  int32_t total_files_at_save_ = 0;                  // TotalFiles at the last periodic save
  int64_t words_at_flush_ = 0;                       // postings written by the last word flush
  std::chrono::steady_clock::time_point saved_at_;   // when the last periodic save ended
  std::string medium_type_;   // medium type of the root, found at the first save
  std::string medium_label_;  // its volume label (Windows-1250)
  std::string medium_sn_;     // its serial as 8 hex digits
};

}  // namespace varnolis
