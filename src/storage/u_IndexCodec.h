// The pieces every index file is built from: little-endian number codecs, the six-character
// code of document records, record framing bytes, companion file names, the byte-string
// search functions the readers locate records with, and the shared block reader.
//
// Byte strings are std::string (any byte 0-255, explicit length). Positions passed to and
// returned by FindText, FindBytes and BinToInt are 1-based, as everywhere in the index code;
// 0 means "not found".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnolis {

// Record framing bytes.
inline constexpr char kRecordStart = '\x04';
inline constexpr char kFieldMark = '\x03';
inline constexpr char kDataMark = '\x02';
inline constexpr char kRecordEnd = '\x01';

// A file of the index could not be created, opened, positioned, read or written.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the `width` low bytes of `value`, least significant first, into `out`. For a width
// other than 2, 3 or 4, `out` is left as it was.
void IntToBin(int32_t value, int width, std::string& out);
// Same as above, returning the bytes (empty for a width other than 2, 3 or 4).
std::string IntToBin(int32_t value, int width);
// Appends the `width` (1..4) low bytes of `value` to `out`; the writers' fast path.
inline void AppendBin(std::string& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads `width` (1..4) bytes at p, least significant first, zero-extended.
// REQUIRES: the bytes exist.
inline int32_t BinToInt(const char* p, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<int32_t>(v);
}
// Reads `width` bytes at 1-based position `pos` of `bytes`. Bytes past the end of the string
// count as zero, so untrusted positions never read outside it.
int32_t BinToInt(std::string_view bytes, size_t pos, int width);

// The six-character code of dates and sizes in document records.
std::string IntToCode6(int32_t value);
// Decodes a six-character code; a text shorter than 6 gives 0, characters outside the
// alphabet are skipped.
int32_t Code6ToInt(std::string_view text);

// The companion of an index data file: the same path with its last character replaced by 'Y'.
std::string CompanionName(std::string_view path);
// The path with a '\' appended unless it is empty or already ends with one.
std::string IncludeBackslash(std::string_view path);

// 1-based position of the first occurrence of `pattern` in `haystack` at or after |start|,
// or 0. A '?' in the pattern matches any byte. A negative start makes ASCII letters match
// regardless of case. 0 when either string is empty, start is 0 or |start| lies beyond the
// haystack.
size_t FindText(std::string_view haystack, std::string_view pattern, int64_t start);
// 1-based position of the first exact occurrence at or after start (>= 1), or 0.
size_t FindBytes(std::string_view haystack, std::string_view pattern, size_t start);
// Replaces every non-overlapping occurrence of `search` (FindText semantics: '?' matches any
// byte, ASCII case folded when `ignore_case`) from left to right; returns the count.
int ReplaceText(std::string& text, std::string_view search, std::string_view replacement,
                bool ignore_case);
// Inserts `pad` at the front until the text is `width` long; longer texts stay unchanged.
void PadLeft(std::string& text, char pad, size_t width);

// Opens an index file for reading and returns its descriptor, with its size in `size`; -1
// when nothing is there. Only a regular file (or a link to one) is opened, and the open itself
// never waits: a FIFO, a device or a folder in place of an index file would make a reader
// hang or read without end, so any of them makes the disk damaged. Every reader of index files
// opens them here. Throws FileError when the path names something else than a regular file or
// the file cannot be opened. With `keep_nonblocking` the descriptor keeps O_NONBLOCK (one call
// less); its reader must then call ReadAgainBlocking when a read fails with EAGAIN.
int OpenIndexFileForReading(const std::string& path, int64_t& size, bool keep_nonblocking = false);
// Clears O_NONBLOCK on `fd` after a read said EAGAIN; false when it was not set (or cannot be
// cleared), so the read must not be tried again.
bool ReadAgainBlocking(int fd);

// Reads up to `count` bytes of the file at `path`, starting at 0-based offset `offset` - 2
// when offset > 2 and at `offset` otherwise; shorter when the file ends first, empty for a
// negative count or an offset past the end. The file stays open (one per thread) until a
// call names another path; an empty path just closes it. A writer that replaces a file this
// thread may hold must close the cache first.
// Throws FileError when the file cannot be opened or read.
std::string ReadIndexBlock(const std::string& path, int64_t offset, int64_t count);
// One index file held open by its reader for block reads, so that a reader moving between
// files (a search alternates the word list, postings and document list of each disk) opens
// each of them once.
class TIndexFile {
 public:
  TIndexFile() = default;
  ~TIndexFile();
  TIndexFile(TIndexFile&& other) noexcept;
  TIndexFile& operator=(TIndexFile&& other) noexcept;
  TIndexFile(const TIndexFile&) = delete;
  TIndexFile& operator=(const TIndexFile&) = delete;

  // Opens the file at `path` (OpenIndexFileForReading), closing the one held before. False
  // when there is no file there; throws FileError when something else than a regular file is
  // there or it cannot be opened.
  bool Open(const std::string& path);
  // Takes `bytes` as the file's contents instead of opening one (a disk's packed copy in
  // CACHE/, see search/u_DiskPack): reads give what they would give of a file holding these
  // bytes. `path` is for messages; the bytes must outlive the reads.
  void OpenBytes(std::string_view bytes, const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0 || in_memory_; }
  // The file's size when it was opened or last read past; -1 when it is not open.
  int64_t Size() const { return size_; }
  // ReadIndexBlock on this file. Throws FileError when it is not open or a read fails.
  std::string ReadBlock(int64_t offset, int64_t count);

 private:
  std::string path_;        // the file's path, for messages
  int fd_ = -1;             // its descriptor, or -1
  int64_t size_ = -1;       // its size at the last fstat; refreshed when a read reaches far past it
  std::string_view bytes_;  // the contents given to OpenBytes
  bool in_memory_ = false;  // open over bytes_, not a descriptor
};

// Where an index reader's two files (the data file and its companion table) come from: the
// files at the reader's path (nothing held), or bytes held in memory, which must outlive the
// reader's use of them.
struct TIndexBytes {
  bool Held = false;
  std::string_view Data;       // the data file's bytes (KW_PLX.IDX, ...)
  std::string_view Companion;  // its companion table's (KW_PLX.IDY, ...)
};
// Opens `file` as a reader's Load does: the data file at `path` (false when there is none)
// or the held bytes; then gives the companion table whole in `companion` (ReadWholeFile of
// the companion of `path`, or the held bytes). Throws as TIndexFile::Open and ReadWholeFile.
bool OpenIndexPair(TIndexFile& file, const std::string& path, std::string_view companion_path,
                   const TIndexBytes& held, std::string& companion);

// The largest file ReadWholeFile takes. It reads companion tables, whose entries are bounded
// by the 2^24 documents of a disk (the largest, the thumbnail table, stays under 200 MiB); a
// larger file (a sparse one, say) is damaged and costs no memory.
inline constexpr int64_t kMaxWholeFileBytes = int64_t{1} << 30;
// The whole file as far as the size found at its opening, or empty when it does not exist.
// Throws FileError as OpenIndexFileForReading, when the file is larger than
// kMaxWholeFileBytes, and when a read fails.
std::string ReadWholeFile(const std::string& path);
// Writes all of `bytes` at `offset` of `fd` (short writes and interruptions retried); false,
// with errno set, when a write fails.
bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset);

}  // namespace varnolis
