/*
 * Keeps a run journal of the words and postings an indexing run adds, and replays it after an
 * abnormal end. TIndexJournal gathers fixed-width 4-byte operation codes in a memory buffer. Spill
 * writes whole 8-byte words of that buffer ahead into the open segment's payload and extends the
 * running PayloadSum. Commit appends the encoded counters and file lengths, then writes the
 * segment head in the room left before the payload. Create must run first, since recording does
 * nothing while no file is open. RecoverIndexFolder reads segments up to the first bad one,
 * replays those up to the last save the header counts, cuts the appended files back and deletes
 * the journal.
 */
#include "storage/u_IndexJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/LittleEndian.h"
#include "storage/U_SimpleIndexerCreator.h"
#include "storage/u_DoubleIndexerCreator.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_IndexInfo.h"
#include "storage/u_WordListCreator.h"

namespace varnolis {

namespace {

using platform::GetU32;
using platform::GetU64;
using platform::PutU32;
using platform::PutU64;

// The file starts with this magic and the word list's number width (4 bytes). A journal without
// the magic yields no segments, so recovery only deletes it.
constexpr std::string_view kFileMagic = "VJNL";
constexpr std::string_view kSegmentMagic = "VJS1";
constexpr size_t kFileHeader = 8;      // magic, word number width
// The third field holds FoldSum of PayloadSum over the payload, which recovery recomputes and
// compares.
constexpr size_t kSegmentHeader = 12;  // magic, payload length, CRC-32
// 5 counters of 4 bytes plus 6 lengths of 8 bytes make 68 bytes closing every payload. A shorter
// payload ends the reading of the journal.
constexpr size_t kCommitBytes = 5 * 4 + 6 * 8;
// Files the run appends to (their lengths are part of each commit), in commit order.
constexpr const char* kAppendedFiles[6] = {"DOC_PLX.IDX", "DOC_PLX.IDY", "IDX_CON.IDX",
                                           "IDX_CON.IDY", "IDX_IMG.IDX", "IDX_IMG.IDY"};
// The content table's closing entry names this document.
constexpr uint32_t kContentClosingDocument = 268435455;

// Checksum of a segment's payload, fed in pieces whose lengths are whole 8-byte words (but for
// the last): each word, little-endian, is mixed in with one multiplication; a last piece of a
// few bytes counts as a word padded with zeros.
uint64_t PayloadSum(uint64_t sum, std::string_view bytes) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const auto mix = [&](uint64_t word) {
    sum = (sum ^ word) * kMultiplier;
    sum ^= sum >> 32;
  };
  for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
    uint64_t word;
    std::memcpy(&word, bytes.data(), 8);
    // Swapping on big-endian hosts makes every host read the payload as the same little-endian
    // words, so a sum checks wherever the journal is read.
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    mix(word);
  }
  // Bytes a, b, c give the word a | b << 8 | c << 16. Spill(false) passes only multiples of 8, so
  // this padding happens once per segment, on the final piece.
  if (!bytes.empty()) {
    uint64_t word = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
      word |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    mix(word);
  }
  return sum;
}
uint32_t FoldSum(uint64_t sum) {
  return static_cast<uint32_t>(sum ^ (sum >> 32));
}

// The order matches kAppendedFiles, so index i pairs a file with its length in both encoding and
// recovery.
int64_t* CommitLength(TJournalCommit& c, int i) {
  int64_t* fields[6] = {&c.DocData,      &c.DocTable,  &c.ContentData,
                        &c.ContentTable, &c.ImageData, &c.ImageTable};
  return fields[i];
}

std::string EncodeCommit(const TJournalCommit& c) {
  std::string out;
  for (const int32_t v :
       {c.FilesCount, c.TotalFilesCount, c.IndexedFileSize, c.TotalFileSize, c.Documents})
    PutU32(out, static_cast<uint32_t>(v));
  // CommitLength takes a non-const commit, hence the copy.
  TJournalCommit copy = c;
  for (int i = 0; i < 6; ++i) PutU64(out, static_cast<uint64_t>(*CommitLength(copy, i)));
  return out;
}

TJournalCommit DecodeCommit(const char* p) {
  TJournalCommit c;
  int32_t* ints[5] = {&c.FilesCount, &c.TotalFilesCount, &c.IndexedFileSize, &c.TotalFileSize,
                      &c.Documents};
  for (int i = 0; i < 5; ++i) *ints[i] = static_cast<int32_t>(GetU32(p + 4 * i));
  // The lengths start at byte 20, after the five counters.
  for (int i = 0; i < 6; ++i) *CommitLength(c, i) = static_cast<int64_t>(GetU64(p + 20 + 8 * i));
  return c;
}

// Length of the file at `path`, -1 when there is none (or it is no regular file).
int64_t FileLength(const std::string& path) {
  struct stat st {};
  // lstat makes a symbolic link count as no file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// The names of the "_TEMP" files an interrupted save left in `dir`.
std::vector<std::string> TempFiles(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    // Only names longer than their suffix match, so a file named just "_TEMP" stays.
    const bool temp = (name.size() > 5 && name.substr(name.size() - 5) == "_TEMP") ||
                      (name.size() > 4 && name.substr(name.size() - 4) == ".tmp");
    if (temp) names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// Cuts an appended file back to `length` (-1: the save had not made it, so it goes).
void CutBack(const std::string& path, int64_t length) {
  const int64_t now = FileLength(path);
  // A failed unlink is tolerated only when the file has already vanished.
  if (length < 0) {
    if (now >= 0 && ::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw FileError("Cannot delete file \"" + path + "\": " + std::strerror(errno));
    return;
  }
  // This only shortens; a file already at or below `length` is left as it is.
  if (now > length && ::truncate(path.c_str(), static_cast<off_t>(length)) != 0)
    throw FileError("Cannot write file \"" + path + "\": " + std::strerror(errno));
}

void WriteAtPath(const std::string& path, std::string_view bytes, uint64_t offset) {
  platform::TFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  // The close result is checked through release(), so a failed close is also reported.
  if (fd.get() < 0 || !WriteAllAt(fd.get(), bytes, offset) || ::close(fd.release()) != 0)
    throw FileError("Cannot write file \"" + path + "\": " + std::strerror(errno));
}

}  // namespace

TIndexJournal::~TIndexJournal() {
  Close();
}

void TIndexJournal::Create(const std::string& dir, int width) {
  Close();
  path_ = dir + std::string(kJournalName);
  // O_TRUNC replaces any journal left by an earlier run.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) throw FileError("Cannot create file \"" + path_ + "\": " + std::strerror(errno));
  std::string head(kFileMagic);
  PutU32(head, static_cast<uint32_t>(width));
  // After a failed head the file is removed, so NeedsRecovery will not find a journal that holds
  // nothing.
  if (!WriteAllAt(fd_, head, 0)) {
    const int err = errno;
    Close();
    ::unlink(path_.c_str());
    throw FileError("Cannot write file \"" + path_ + "\": " + std::strerror(err));
  }
  length_ = head.size();
  written_ = 0;
  sum_ = 0;
  broken_ = false;
  // No document number matches this value, so the first posting always writes a document code
  // first.
  document_ = 0xFFFFFFFFu;
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferBytes);
  used_ = 0;
}

void TIndexJournal::Spill(bool last) {
  // With used_ 21 and last false, n is 16 and 5 bytes move to the buffer's start.
  const size_t n = last ? used_ : used_ & ~size_t{7};
  const std::string_view bytes(buffer_.get(), n);
  // Once broken_, bytes still leave the buffer so it keeps room, but nothing more is written or
  // summed.
  if (!broken_ && !bytes.empty()) {
    // The payload goes after room for the segment's head, which is written when it completes.
    if (WriteAllAt(fd_, bytes, length_ + kSegmentHeader + written_)) {
      sum_ = PayloadSum(sum_, bytes);
      written_ += n;
    } else {
      broken_ = true;
    }
  }
  std::memmove(buffer_.get(), buffer_.get() + n, used_ - n);
  used_ -= n;
}

void TIndexJournal::Append(std::string_view bytes, bool word) {
  if (word) {
    // Makes room for the word's 4-byte code before its bytes are copied.
    if (kBufferBytes - used_ < kMaxOp) Spill(false);
    used_ = static_cast<size_t>(
        Put32(buffer_.get() + used_, static_cast<uint32_t>(bytes.size()) << 2 | 3) - buffer_.get());
  }
  while (!bytes.empty()) {
    if (used_ == kBufferBytes) Spill(false);
    const size_t n = std::min(bytes.size(), kBufferBytes - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void TIndexJournal::Commit(const TJournalCommit& commit) {
  if (fd_ < 0) return;
  Append(EncodeCommit(commit), false);
  Spill(true);
  // The payload length must fit the head's 4-byte field.
  if (broken_ || written_ > UINT32_MAX) {
    broken_ = true;
    throw FileError("Cannot write file \"" + path_ + "\"");
  }
  std::string head(kSegmentMagic);
  PutU32(head, static_cast<uint32_t>(written_));
  PutU32(head, FoldSum(sum_));
  // The head is written only after the whole payload, so a crash before this leaves a segment that
  // recovery rejects.
  if (!WriteAllAt(fd_, head, length_)) {
    const int err = errno;
    broken_ = true;
    throw FileError("Cannot write file \"" + path_ + "\": " + std::strerror(err));
  }
  // The next segment's payload begins after this head and payload.
  length_ += kSegmentHeader + written_;
  written_ = 0;
  sum_ = 0;
  // The next segment names its first document again: a reader may start from any segment.
  document_ = 0xFFFFFFFFu;
}

void TIndexJournal::Remove() {
  if (path_.empty()) return;
  Close();
  ::unlink(path_.c_str());
  path_.clear();
}

void TIndexJournal::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Freeing the buffer here means Create always allocates a fresh one.
  buffer_.reset();
  used_ = 0;
}

bool NeedsRecovery(const std::string& dir) {
  struct stat st {};
  // Any entry with the journal's name counts, even a link.
  return ::lstat((dir + std::string(kJournalName)).c_str(), &st) == 0;
}

void RecoverIndexFolder(const std::string& dir) {
  const std::string header_path = dir + "INDEX.IDX";
  if (FileLength(header_path) < 0) return;  // no disk yet: nothing was saved
  const std::string journal_path = dir + std::string(kJournalName);
  // The files of an interrupted rewrite are never complete ones: the journal rebuilds them.
  ReadIndexBlock(std::string(), 0, 0);  // the block reader may hold a file of this folder
  for (const std::string& name : TempFiles(dir)) ::unlink((dir + name).c_str());

  if (FileLength(journal_path) >= 0) {
    TIndexInfo header;
    LoadIndexInfo(header_path, header);
    const std::string bytes = ReadWholeFile(journal_path);
    std::vector<std::pair<TJournalCommit, std::string_view>> segments;
    int width = 3;
    // A width of 3 is used only when no magic is found, and then no segment is replayed.
    if (bytes.size() >= kFileHeader && std::string_view(bytes).substr(0, 4) == kFileMagic) {
      width = static_cast<int>(GetU32(bytes.data() + 4));
      size_t pos = kFileHeader;
      while (bytes.size() - pos >= kSegmentHeader &&
             std::string_view(bytes).substr(pos, 4) == kSegmentMagic) {
        const uint32_t length = GetU32(bytes.data() + pos + 4);
        const uint32_t sum = GetU32(bytes.data() + pos + 8);
        // A length past the file's end or below kCommitBytes ends the scan; later segments are
        // ignored.
        if (length < kCommitBytes || bytes.size() - pos - kSegmentHeader < length) break;
        const char* payload = bytes.data() + pos + kSegmentHeader;
        if (FoldSum(PayloadSum(0, std::string_view(payload, length))) != sum) break;
        // The commit is the payload's last 68 bytes; the operations come before it.
        segments.emplace_back(DecodeCommit(payload + length - kCommitBytes),
                              std::string_view(payload, length - kCommitBytes));
        pos += kSegmentHeader + length;
      }
    }
    // The header is written after its segment: the last segment it covers is its save (a
    // segment past it belongs to a save that did not finish).
    size_t last = segments.size();
    // Example: header 5000 and segments with 2000, 4000, 6000 files give last = 1. The third
    // belongs to an unfinished save.
    for (size_t i = 0; i < segments.size(); ++i)
      if (segments[i].first.TotalFilesCount <= header.TotalFilesCount) last = i;
    // When no segment is covered, nothing is rebuilt, but the journal is still deleted.
    if (last < segments.size()) {
      TWordListCreator words;
      TDoubleIndexerCreator postings;
      words.SetFile(dir + "KW_PLX.IDX", width);
      postings.SetFile(dir + "IDX_PLX.IDX", 4);
      postings.SetCompressed(header.ComressedIndex != 0);
      for (size_t i = 0; i <= last; ++i) {
        const std::string_view ops = segments[i].second;
        // Postings before any document code go to document 0.
        uint32_t document = 0;
        size_t pos = 0;
        while (ops.size() - pos >= 4) {
          const uint32_t x = GetU32(ops.data() + pos);
          pos += 4;
          if ((x & 3) == 0) {
            // A posting code must be followed by its source byte.
            if (pos >= ops.size()) break;
            const auto source = static_cast<unsigned char>(ops[pos++]);
            const uint32_t word = x >> 2;
            // Only words added by earlier operations can be posted to.
            if (word >= static_cast<uint32_t>(words.Count())) break;  // damaged: no such word
            postings.AddPosting(static_cast<int32_t>(word),
                                static_cast<uint32_t>(source) << 24 | document);
          } else if ((x & 3) == 1) {
            // A document number keeps 24 bits, matching the value's low bits in Posting.
            document = (x >> 2) & 0xFFFFFF;
          } else if ((x & 3) == 3) {
            const uint32_t length = x >> 2;
            // A zero-length word or one running past the operations ends this segment's replay.
            if (length == 0 || length > ops.size() - pos) break;
            words.AddWord(ops.substr(pos, length));
            pos += length;
          } else {
            break;  // damaged: no such operation
          }
        }
      }
      words.Save();
      postings.Save();

      const TJournalCommit& commit = segments[last].first;
      TJournalCommit lengths = commit;
      // Files absent at that save (-1) are deleted; longer ones are truncated to the saved length.
      for (int i = 0; i < 6; ++i) CutBack(dir + kAppendedFiles[i], *CommitLength(lengths, i));
      if (commit.DocData >= 0) {
        // The document list's head is rewritten with that save's record count.
        WriteAtPath(dir + "DOC_PLX.IDX", DocumentListHeader(commit.Documents), 0);
      }
      if (commit.ContentTable >= 8 && commit.ContentData >= 0) {
        std::string closing;
        PutU32(closing, kContentClosingDocument);
        PutU32(closing, static_cast<uint32_t>(commit.ContentData));
        // The content table's last 8 bytes are rewritten as the closing entry, pointing at the
        // saved content data length.
        WriteAtPath(dir + "IDX_CON.IDY", closing, static_cast<uint64_t>(commit.ContentTable - 8));
      }
      // The header is rewritten only when its counters differ from the chosen save's.
      if (header.FilesCount != commit.FilesCount ||
          header.TotalFilesCount != commit.TotalFilesCount ||
          header.IndexedFileSize != commit.IndexedFileSize ||
          header.TotalFileSize != commit.TotalFileSize) {
        header.FilesCount = commit.FilesCount;
        header.TotalFilesCount = commit.TotalFilesCount;
        header.IndexedFileSize = commit.IndexedFileSize;
        header.TotalFileSize = commit.TotalFileSize;
        SaveIndexInfo(header_path, header);
      }
    }
    // The journal goes last, so a FileError thrown earlier leaves it for the next attempt.
    if (::unlink(journal_path.c_str()) != 0 && errno != ENOENT)
      throw FileError("Cannot delete file \"" + journal_path + "\": " + std::strerror(errno));
  }
}

}  // namespace varnolis
