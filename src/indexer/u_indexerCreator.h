// The indexing run: the loop that takes the files of a walk (TDiskWalk) one by one, gives
// every catalogued file a document record, feeds file names, directories and contents through
// the tokenizer and the handlers, and hands what they produce to the index writer
// (TIndexWriter), which saves periodically and writes the index header with the counts.
//
// One object per run. The run may execute on a worker thread: Stop, Pause, Resume and
// Progress are safe to call from any other thread while it runs; everything else belongs to
// the thread that runs the walk.
//
// Paths: the walk reads the disk through ordinary UTF-8 Linux paths ("real" paths); what the
// index stores is the catalogue path, the Windows form of the same path in Windows-1250
// (/media/cd/x.txt is stored as \media\cd\x.txt).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/handlers/u_ContentSink.h"
#include "indexer/handlers/u_FileHandler.h"
#include "indexer/u_IndexWriter.h"
#include "indexer/u_txtParser.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

class TConverterPool;
class TDiskWalk;

// A snapshot of the run's counters for a progress display.
struct TIndexerProgress {
  int32_t TotalFiles = 0;     // files that passed the folder tests
  int32_t FilesCount = 0;     // files catalogued with content handling
  int32_t WordsAdded = 0;     // postings added
  int64_t ScannedSize = 0;    // bytes of the files the walk found (archive members excluded)
  int64_t DocumentsSize = 0;  // bytes of the content-handled files
  int64_t IndexedSize = 0;    // the same, each file counted at most MaxReadBytes
  int64_t TotalSize = 0;      // bytes of all files that passed the folder tests
  bool Saving = false;        // a save is running ("Saving data, please wait")
  bool Paused = false;        // the run waits at its next file
  std::string CurrentFile;    // catalogue path of the file last shown (Windows-1250)
};

// Most documents one disk can hold: document numbers fill the low 24 bits of a posting.
inline constexpr int32_t kMaxDocuments = 1 << 24;

// Posting kinds of name words (content words use their position 0..99).
inline constexpr uint32_t kFileNameWord = 100;
inline constexpr uint32_t kDirectoryWord = 101;

// Types whose records carry the stored-text flag (tested as a substring search for ".ext;").
extern const std::string_view kStoredTextTypes;

// Where the run stands inside archives. The archive handlers change it only through the
// content sink: entering and leaving an archive, handing a member back, unpacking a .tar from
// a gzip file.
struct TArchiveScope {
  bool InArchive = false;   // an extracted archive member is being added
  std::string MemberPath;   // catalogue path of that member
  std::string TarInGzPath;  // catalogue path of a .tar unpacked from a .tgz

  // Marks the run as inside an archive; returns the state to hand back to Leave.
  TArchiveState Enter() {
    TArchiveState saved{InArchive, MemberPath};
    InArchive = true;
    return saved;
  }
  void Leave(const TArchiveState& saved) {
    InArchive = saved.InArchive;
    MemberPath = saved.MemberPath;
  }
};

class TIndexerCreator {
 public:
  // Sets the initial values, recomputes MaxReadBytes and PositionDivisor and wires the
  // tokenizer to AddWord and StoreDescription.
  TIndexerCreator();
  ~TIndexerCreator();
  TIndexerCreator(const TIndexerCreator&) = delete;
  TIndexerCreator& operator=(const TIndexerCreator&) = delete;

  // Where the program lives: its INDEX and TEMP folders are skipped by the walk, the scan log
  // Varn.log is written there, and `temp_dir` (the process's own TEMP folder, created by the
  // caller) receives extracted files. Call before OpenIndex.
  void SetProgramHome(const std::string& home, const std::string& temp_dir);

  // Opens the index writer on the folder (KW_PLX and DOC_PLX with `number_width`, the other
  // three with 4) with the run's options set so far, which it keeps for the run. Deletes the
  // scan log when LogFiles is set. Throws FileError when the folder is locked by another run
  // or cannot be opened.
  void OpenIndex(const std::string& index_dir, int number_width);

  // The whole run over Linux roots (each a folder, walked recursively): one save at the
  // start, the walks, and a final save, also when a walk fails (the error then propagates).
  // A run that ends without an error deletes its journal; otherwise the journal stays and
  // the next open of the disk brings it back to its last complete save.
  void Run(const std::vector<std::string>& roots);

  // Walks one root folder (TDiskWalk) and adds its files in walk order, emptying TEMP between
  // folders when a handler used it. A root on a pseudo file system is not walked.
  void IndexTree(const std::string& root, bool recurse);

  // Adds one file. `real_path` is where it can be read, `path` its catalogue path (for an
  // archive member AddArchiveMember sets the archive scope). `dos_time` is its MS-DOS
  // date-time, `size` its size in bytes.
  void AddFile(const std::string& real_path, const std::string& path, uint32_t dos_time,
               uint64_t size, bool name_only);
  // Adds an archive member under `catalogue_path`: with content handling from the extracted
  // copy at `real_path`, or by name only, like a file outside the archive, when it is empty.
  void AddArchiveMember(const std::string& real_path, const std::string& catalogue_path,
                        uint32_t dos_time, uint64_t size);

  // The tokenizer's word callback: files the word under CurrentDocument.
  void AddWord(std::string_view word, int32_t position);
  // The tokenizer's description callback: stores the text under CurrentDocument.
  void StoreDescription(std::string_view text);
  // Indexes the addresses of the tokenizer's MailList and files the list in the image file.
  void AddMailWords();
  // Files a JPEG thumbnail under CurrentDocument in the image file. Throws FileError.
  void AddThumbnail(std::string_view jpeg);

  // True when the file's type is indexed with content handling (path may be either form); with
  // ReadUntypedText a file without extension is, until its first block shows it is no text.
  bool IsIndexedType(std::string_view path) const;
  // The handler class of a catalogue path as AddFile chooses it (kNone: name only); `ext`
  // receives the lower-case ".ext;" (".txt;" for README and INSTALL).
  THandlerClass ClassOf(std::string_view path, std::string& ext) const;

  // The look-ahead of the walk: calls `visit` with the Linux path and handler class of each
  // of the next `count` files the walk will add after the current one (the rest of the
  // current folder, then the folders listed next), in walk order, until it returns false.
  // The converter handlers start their conversions from it.
  void ForEachUpcomingFile(
      size_t count, const std::function<bool(const std::string&, THandlerClass)>& visit) const;
  // True when records of the type (".ext;") carry the stored-text flag.
  static bool HasStoredText(std::string_view ext);

  // Saves all writers (the word list and postings too) and writes the header. Does nothing
  // while a save runs. Throws FileError.
  void SaveIndex();

  void Stop() { stop_requested_ = true; }
  void Pause() { paused_ = true; }
  void Resume() { paused_ = false; }
  bool StopRequested() const { return stop_requested_; }
  // A consistent copy of the counters.
  TIndexerProgress Progress() const;

  // Why the run ended early, empty when it did not (the document limit, ...).
  std::string StopReason() const;
  // Stops the run for a reason the user is told (a handler's fatal condition, such as a
  // full temporary disk); the run then saves what it collected.
  void StopWithReason(const std::string& reason);

  TTxtParser& Parser() { return parser_; }
  const std::string& TempDir() const { return temp_dir_; }
  // Notes that a handler put files into TempDir, so that the next folder empties it.
  void MarkTempUsed() { temp_used_ = true; }
  // Called by slow handlers before a long conversion: the progress text and a checkpoint.
  void ShowProcessing(const std::string& path);
  // Appends a time-stamped line to the scan log Varn.log in the program home (best effort).
  void Log(std::string_view message);
  // The program home given to SetProgramHome, without a trailing '/'.
  const std::string& ProgramHome() const { return home_; }
  // Where the run stands inside archives (changed through the content sink).
  TArchiveScope& Archive() { return archive_; }
  const TArchiveScope& Archive() const { return archive_; }

  // Options of the run, set before OpenIndex/Run.
  TIndexInfo Header;                     // becomes INDEX.IDX; IndexName, RootDir, ... preset
  std::string IndexedExtensions;         // ".ext;" entries indexed with content handling
  bool StoreFileInfo = true;             // descriptions go to the content file
  bool ScanCatalogueDir = false;         // files below the program's INDEX folder are taken
  bool NumberFilter = true;              // word filter variant and word letters
  bool AddImages = false;                // thumbnails for image files
  int32_t ThumbWidth = 100;              // thumbnail box width in pixels
  int32_t ThumbHeight = 100;             // thumbnail box height in pixels
  int32_t MinImageWidth = 0;             // smaller images get no thumbnail (when > 0)
  int32_t MinImageHeight = 0;            // likewise for the height
  int JpegQuality = 50;                  // JPEG quality of thumbnails
  bool LogFiles = false;                 // every added file goes to the scan log
  std::string Restrictions;              // CR LF framed excluded catalogue paths, or empty
  bool CompressPostings = true;          // "Create compressed indexes" of the run
  int32_t MaxDocuments = kMaxDocuments;  // the run stops here (the format's limit; tests lower it)
  // The medium the header names; empty: the root's volume (TIndexWriter::TSettings).
  std::string MediumType, MediumLabel, MediumSerial;
  int32_t MediumSizeKb = -1;  // its capacity with a type set; -1: that of the root's volume
  // A file without extension is read as plain text when its first block is text (the indexed
  // depths); without this only README and INSTALL are.
  bool ReadUntypedText = false;

  // Converter handlers (PDF, office, help and DVD files).
  std::string DocumentCodePage = "cp1252";  // code page name handed to the office converter
  int32_t ConverterTimeoutMs = 60000;       // a converter running longer is killed
  std::string ConverterFolder;     // holds varnolis-convert and the second DLL/; empty: ours
  int32_t ConverterProcesses = 0;  // converter runners working ahead; 0: one per core
  // The converter runners, started by the first conversion and ended with the run.
  std::unique_ptr<TConverterPool> ConverterPool;

  int32_t CurrentDocument = 0;  // document that words and descriptions are filed under

  // The index writer's save pacing, handed to it by OpenIndex like the options above: postings
  // held before the first merge of the word list and postings (tests lower it so that short
  // runs merge).
  int64_t MinWordFlush = int64_t{1} << 24;
  // Called at the steps of a save: "journal" (the journal holds the save), "words" (the word
  // list and postings are written), "header" (the header counts the save) and "finished"
  // (the run's last save is done). For tests that end a run at such a point.
  std::function<void(std::string_view step)> OnSaveStep;

 private:
  void WaitWhilePaused();
  void ShowProgress(const std::string& text);
  void AddNameWords(std::string_view path);
  bool Restricted(std::string_view path) const;
  // The counters a save records.
  TIndexCounts Counts() const;
  void EmptyTemp();
  int32_t AddRecord(const std::string& path, uint32_t dos_time, uint64_t size, char flag);

  TTxtParser parser_;               // tokenizer wired to AddWord / StoreDescription
  TIndexWriter writer_;             // the five writers, the journal, saves and the header
  TArchiveScope archive_;           // where the run stands inside archives
  std::string home_;                // program home (Linux)
  std::string temp_dir_;            // this process's TEMP folder, trailing '/'
  std::string temp_root_;           // home/TEMP/, the guard of EmptyTemp
  std::string index_folder_upper_;  // catalogue form of home/INDEX + '\', upper case
  std::string temp_folder_upper_;   // catalogue form of home/TEMP + '\', upper case
  std::string log_path_;            // home/Varn.log
  bool temp_used_ = false;          // TempDir may hold files
  bool name_words_ = false;         // name words are being added
  bool directory_words_ = false;    // directory words are being added
  int32_t progress_every_ = 200;    // progress text every this-many files
  int32_t pump_every_ = 100;        // checkpoint every this-many words
  bool slow_medium_ = false;        // root on a network or removable medium

  // The directory words of the last file, replayed for the next files of the same folder.
  bool recording_directory_ = false;        // AddWord notes word numbers in directory_numbers_
  bool directory_cached_ = false;           // directory_numbers_ hold cached_directory_'s words
  std::string cached_directory_;            // directory (catalogue form) whose words are held
  std::vector<int32_t> directory_numbers_;  // its word numbers, in parse order
  int32_t directory_word_count_ = 0;        // the parser's WordCount after parsing it

  std::atomic<bool> stop_requested_{false};  // Stop was called, or the run must end
  std::atomic<bool> paused_{false};          // Pause was called
  std::atomic<int32_t> total_files_{0};      // TotalFiles
  std::atomic<int32_t> files_count_{0};      // FilesCount
  std::atomic<int64_t> scanned_size_{0};     // ScannedSize
  std::atomic<int64_t> documents_size_{0};   // DocumentsSize
  std::atomic<int64_t> indexed_size_{0};     // IndexedSize
  std::atomic<int64_t> total_size_{0};       // TotalSize
  mutable std::mutex text_mutex_;            // guards current_file_ and stop_reason_
  std::string current_file_;                 // last file shown
  std::string stop_reason_;                  // why the run ended early
  TDiskWalk* walk_ = nullptr;                // the walk being added, for the look-ahead
};

// The driver as the content handlers see it: the sink for the current document and a
// read-only view of the run. A thin view over the driver, made for each handler call.
class TDriverContent final : public TContentSink, public TIndexContext {
 public:
  explicit TDriverContent(TIndexerCreator& driver) : d_(driver) {}

  TTxtParser& Words() override { return d_.Parser(); }
  void StoreDescription(std::string_view text) override { d_.StoreDescription(text); }
  void AddMailWords() override { d_.AddMailWords(); }
  void AddThumbnail(std::string_view jpeg) override { d_.AddThumbnail(jpeg); }
  TArchiveState EnterArchive() override { return d_.Archive().Enter(); }
  void LeaveArchive(const TArchiveState& saved) override { d_.Archive().Leave(saved); }
  void AddArchiveMember(const std::string& real_path, const std::string& catalogue_path,
                        uint32_t dos_time, uint64_t size) override {
    d_.AddArchiveMember(real_path, catalogue_path, dos_time, size);
  }
  void SetTarInGzPath(std::string path) override { d_.Archive().TarInGzPath = std::move(path); }
  TConverterPool& StartConverterPool(TConverterPool::TSettings settings) override {
    TIndexerCreator& driver = d_;
    settings.Stop = [&driver] { return driver.StopRequested(); };
    d_.ConverterPool = std::make_unique<TConverterPool>(std::move(settings));
    return *d_.ConverterPool;
  }
  void StopWithReason(const std::string& reason) override { d_.StopWithReason(reason); }
  void MarkTempUsed() override { d_.MarkTempUsed(); }
  void ShowProcessing(const std::string& path) override { d_.ShowProcessing(path); }
  void Log(std::string_view message) override { d_.Log(message); }

  bool StoreFileInfo() const override { return d_.StoreFileInfo; }
  bool StopRequested() const override { return d_.StopRequested(); }
  const TTxtParserSettings& WordSettings() const override { return d_.Parser().Settings; }
  const std::string& TempDir() const override { return d_.TempDir(); }
  const std::string& ProgramHome() const override { return d_.ProgramHome(); }
  int32_t ThumbWidth() const override { return d_.ThumbWidth; }
  int32_t ThumbHeight() const override { return d_.ThumbHeight; }
  int32_t MinImageWidth() const override { return d_.MinImageWidth; }
  int32_t MinImageHeight() const override { return d_.MinImageHeight; }
  int JpegQuality() const override { return d_.JpegQuality; }
  const std::string& DocumentCodePage() const override { return d_.DocumentCodePage; }
  int32_t ConverterTimeoutMs() const override { return d_.ConverterTimeoutMs; }
  const std::string& ConverterFolder() const override { return d_.ConverterFolder; }
  int32_t ConverterProcesses() const override { return d_.ConverterProcesses; }
  TConverterPool* ConverterPool() const override { return d_.ConverterPool.get(); }
  void ForEachUpcomingFile(
      size_t count,
      const std::function<bool(const std::string&, THandlerClass)>& visit) const override {
    d_.ForEachUpcomingFile(count, visit);
  }
  bool InArchive() const override { return d_.Archive().InArchive; }
  const std::string& MemberPath() const override { return d_.Archive().MemberPath; }
  const std::string& TarInGzPath() const override { return d_.Archive().TarInGzPath; }
  bool IsIndexedType(std::string_view path) const override { return d_.IsIndexedType(path); }

 private:
  TIndexerCreator& d_;
};

}  // namespace varnolis
