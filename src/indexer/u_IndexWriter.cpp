#include "indexer/u_IndexWriter.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "platform/IndexFolderLock.h"
#include "platform/TextCodec.h"
#include "storage/u_DateTime.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

// Postings the run may hold in memory (4 bytes each) before the word list and postings are
// merged into their files, at the most (the least is MinWordFlush, 16 Mi). Between the two the
// merge waits until the pending postings are kFlushGrowth times the written ones, so the file grows
// geometrically from merge to merge and the total bytes rewritten stay within 4/3 of the
// final size. (A fixed interval of 5000 files made 1,000,000 files cost 200 full rewrites;
// merging from 1 Mi postings on, with growth 1, spent a seventh of a names-only run of
// 1,000,000 files, ten million postings, in merges that the final save redoes anyway.)
constexpr int64_t kMaxPendingPostings = 1 << 25;
constexpr int64_t kFlushGrowth = 3;
// A save comes at least every this many files and this many seconds, so a run that is killed
// loses at most that much (the journal keeps the words and postings of each save).
constexpr int32_t kSaveEveryFiles = 10000;
constexpr auto kSaveEvery = std::chrono::seconds(30);

int32_t ClampKiB(int64_t bytes) {
  return static_cast<int32_t>(std::min<int64_t>(bytes / 1024, INT32_MAX));
}

}  // namespace

TIndexWriter::TIndexWriter() = default;
TIndexWriter::~TIndexWriter() = default;

void TIndexWriter::Open(const std::string& index_dir, int number_width, TSettings settings) {
  std::string dir = index_dir;
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  auto lock = std::make_unique<platform::IndexFolderLock>(dir);
  if (!lock->TryLock()) throw FileError(lock->Error());
  lock_ = std::move(lock);
  settings_ = std::move(settings);
  if (!settings_.MediumType.empty()) {
    medium_type_ = settings_.MediumType;
    medium_label_ = settings_.MediumLabel.substr(0, 64);
    medium_sn_ = settings_.MediumSerial;
  }
  index_dir_ = dir;
  total_files_at_save_ = 0;
  word_list_.SetFile(dir + "KW_PLX.IDX", number_width);
  document_list_.SetFile(dir + "DOC_PLX.IDX", number_width);
  postings_.SetFile(dir + "IDX_PLX.IDX", 4);
  postings_.SetCompressed(settings_.CompressPostings);
  contents_.SetFile(dir + "IDX_CON.IDX", 4);
  images_.SetFile(dir + "IDX_IMG.IDX", 4);
  journal_.Create(dir, number_width);
  saved_at_ = std::chrono::steady_clock::now();
}

void TIndexWriter::SaveIfDue(TIndexInfo& header, const TIndexCounts& counts) {
  const int32_t files = counts.FilesCount;
  const int32_t n = files + 1;
  const int32_t since_save = counts.TotalFiles + 1 - total_files_at_save_;
  const bool content_due =
      (n % 1000 == 0 || (since_save > 10000 && n % 100 == 0)) && files != files_count_at_save_;
  if (!content_due && since_save < kSaveEveryFiles &&
      (since_save % 64 != 0 || std::chrono::steady_clock::now() - saved_at_ < kSaveEvery))
    return;
  const int64_t written = words_at_flush_;
  const int64_t pending = postings_added_ - written;
  const bool flush_words = pending >= std::max(kFlushGrowth * written, settings_.MinWordFlush) ||
                           pending >= kMaxPendingPostings;
  SaveWriters(header, counts, flush_words);
  files_count_at_save_ = files;
  total_files_at_save_ = counts.TotalFiles;
  saved_at_ = std::chrono::steady_clock::now();
}

void TIndexWriter::Save(TIndexInfo& header, const TIndexCounts& counts) {
  SaveWriters(header, counts, true);
}

void TIndexWriter::SaveWriters(TIndexInfo& header, const TIndexCounts& counts, bool flush_words) {
  if (saving_) return;
  saving_ = true;
  saving_flag_ = true;
  struct Guard {
    TIndexWriter* self;
    ~Guard() { self->saving_ = false, self->saving_flag_ = false; }
  } guard{this};
  // The word list and the postings are separate files written from separate structures:
  // when they are flushed, the word list is sorted and written on a second thread while the
  // other writers save and the postings merge, which halves the wait of a large run's last save.
  std::exception_ptr word_list_error;
  std::thread word_list_thread;
  if (flush_words)
    word_list_thread = std::thread([this, &word_list_error] {
      try {
        word_list_.Save();
      } catch (...) {
        word_list_error = std::current_exception();
      }
    });
  try {
    document_list_.Save();
    contents_.Save();
    images_.Save();
    // The journal takes this save's words and postings before the header counts them.
    if (journal_.IsOpen()) journal_.Commit(CommitState(counts));
    Step("journal");
    if (flush_words) postings_.Save();
  } catch (...) {
    if (word_list_thread.joinable()) word_list_thread.join();
    throw;
  }
  if (word_list_thread.joinable()) word_list_thread.join();
  if (word_list_error) std::rethrow_exception(word_list_error);
  if (flush_words) {
    words_at_flush_ = postings_added_;
    Step("words");
  }
  FillHeader(header, counts);
  const std::string header_path = index_dir_ + "INDEX.IDX";
  SaveIndexInfo(header_path, header);
  if (!settings_.Restrictions.empty()) SaveRestrictions(header_path, settings_.Restrictions);
  Step("header");
}

void TIndexWriter::Finish() {
  Step("finished");
  // The last save flushed everything the journal held.
  journal_.Remove();
}

void TIndexWriter::Abandon() {
  journal_.Close();
}

TJournalCommit TIndexWriter::CommitState(const TIndexCounts& counts) const {
  TJournalCommit c;
  c.FilesCount = counts.FilesCount;
  c.TotalFilesCount = counts.TotalFiles;
  c.IndexedFileSize = ClampKiB(counts.IndexedSize);
  c.TotalFileSize = ClampKiB(counts.TotalSize);
  c.Documents = document_list_.Total();
  const char* names[6] = {"DOC_PLX.IDX", "DOC_PLX.IDY", "IDX_CON.IDX",
                          "IDX_CON.IDY", "IDX_IMG.IDX", "IDX_IMG.IDY"};
  int64_t* lengths[6] = {&c.DocData,      &c.DocTable,  &c.ContentData,
                         &c.ContentTable, &c.ImageData, &c.ImageTable};
  for (int i = 0; i < 6; ++i) {
    struct stat st {};
    *lengths[i] = ::stat((index_dir_ + names[i]).c_str(), &st) == 0 ? st.st_size : -1;
  }
  return c;
}

void TIndexWriter::FillHeader(TIndexInfo& header, const TIndexCounts& counts) {
  const std::string& extensions = settings_.IndexedExtensions;
  header.Version = "1.0";
  header.Extensions = extensions.substr(0, std::min<size_t>(255, extensions.size()));
  header.Extensions2 = extensions.size() > 255 ? extensions.substr(255, 255) : "";
  header.Extensions3 = extensions.size() > 510 ? extensions.substr(510, 255) : "";
  header.FilesCount = counts.FilesCount;
  header.TotalFilesCount = counts.TotalFiles;
  header.TotalFileSize = ClampKiB(counts.TotalSize);
  header.IndexedFileSize = ClampKiB(counts.IndexedSize);
  header.AddImages = settings_.AddImages ? 1 : 0;
  header.CreateDate = TDateTime::Now();
  if (header.RootDir.empty()) return;
  const std::string root = platform::DecodeCatalogPath(header.RootDir);
  if (medium_type_.empty()) {
    medium_type_ = platform::MediumType(root);
    if (medium_type_.empty()) medium_type_ = platform::kUnknownType;
    if (medium_type_ != platform::kNoDrive) {
      const platform::TVolumeInfo volume = platform::VolumeInfo(platform::VolumeOf(root));
      medium_label_ = platform::Utf8To1250(volume.VolumeLabel).substr(0, 64);
      medium_sn_ = platform::SerialText(volume.SerialNumber);
    }
  }
  header.MediumType = medium_type_.substr(0, 64);
  if (medium_type_ == platform::kNoDrive) {
    header.MediumLabel = "----";
    header.MediumSN = "----";
    return;
  }
  header.MediumLabel = medium_label_;
  header.MediumSN = medium_sn_;
  // A medium of its own (an audio CD) has its own capacity and nothing free on it.
  if (!settings_.MediumType.empty() && settings_.MediumSizeKb >= 0) {
    header.VolumeSize = settings_.MediumSizeKb;
    header.VolumeFree = 0;
    return;
  }
  // A failed size query leaves the values of the last successful one.
  struct statvfs vfs {};
  if (::statvfs(root.c_str(), &vfs) == 0) {
    header.VolumeSize = platform::VolumeSize(root);
    header.VolumeFree = platform::VolumeFree(root);
  }
}

}  // namespace varnolis
