/*
 * Turns document texts into the content file pair. AddContent cleans each non-empty text through
 * CleanContentText and queues it with its document number in pending_. Save packs the queue into
 * compressed blocks of up to kTextsPerBlock texts and appends them to the data file. It then
 * writes their block entries, followed by a new closing entry, over the companion's old closing
 * entry. A failed save truncates both files back and restores the overwritten companion bytes, and
 * pending_ is cleared only after both files are closed, so the queued texts survive for the next
 * call.
 */
#include "storage/u_ContentIndexerCreator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/FileDescriptor.h"
#include "storage/u_CompressFunct.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

constexpr size_t kTextsPerBlock = 100;
constexpr uint32_t kClosingDocument = 268435455;  // FF FF FF 0F
constexpr std::string_view kHeader(
    "\x04"
    "0000\x01",
    6);

// Built at compile time into kKeptBytes, so cleaning costs one table lookup per byte; every byte
// left false here is turned into a space.
constexpr std::array<bool, 256> MakeKeptBytes() {
  std::array<bool, 256> kept{};
  for (int c = 'A'; c <= 'Z'; ++c) kept[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) kept[c] = true;
  for (int c = 0x20; c <= 0x40; ++c) kept[c] = true;  // space, digits, punctuation, '@'
  for (int c = 0x5B; c <= 0x5F; ++c) kept[c] = true;  // [ \ ] ^ _
  for (int c = 0x7B; c <= 0x7D; ++c) kept[c] = true;  // { | }
  // CR and LF are kept so that CleanContentText can fold CR into LF and still keep line breaks;
  // every other control byte becomes a space.
  kept[0x0D] = kept[0x0A] = true;
  // Code page 1250 letters.
  for (int c : {0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAF,
                0xB9, 0xBA, 0xBC, 0xBE, 0xBF, 0xC0, 0xC1, 0xC8, 0xC9, 0xCB, 0xCC,
                0xCD, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD8, 0xDA, 0xDD})
    kept[c] = true;
  // These two ranges leave out 0xF7, 0xFE and 0xFF, which are cleaned to spaces.
  for (int c = 0xE0; c <= 0xF6; ++c) kept[c] = true;
  for (int c = 0xF8; c <= 0xFD; ++c) kept[c] = true;
  return kept;
}
constexpr std::array<bool, 256> kKeptBytes = MakeKeptBytes();

// Runs ReplaceText a fixed number of times rather than until nothing changes, so how far runs
// shrink depends on the pass counts CleanContentText chooses.
void Replace(std::string& text, std::string_view search, std::string_view replacement, int passes) {
  for (int i = 0; i < passes; ++i) ReplaceText(text, search, replacement, false);
}

// Writes all of `bytes` at `offset`. Throws FileError.
void WriteAt(int fd, const std::string& path, std::string_view bytes, uint64_t offset) {
  if (!WriteAllAt(fd, bytes, offset))
    throw FileError("Cannot write file \"" + path + "\": " + std::strerror(errno));
}

void AppendU32(std::string& out, uint32_t value) {
  AppendBin(out, value, 4);
}

}  // namespace

std::string CleanContentText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    if (!kKeptBytes[static_cast<unsigned char>(c)])
      c = ' ';
    else if (c == '\r')
      c = '\n';
  }
  // Spaces shrink before line breaks do: "\n \n" only matches once a blank line's spaces are down
  // to one, so the later passes rely on this order.
  Replace(out, "   ", " ", 3);
  Replace(out, "  ", " ", 3);
  Replace(out, "\n \n", "\n", 2);
  Replace(out, "\n\n", "\n", 5);
  return out;
}

void TContentIndexerCreator::SetFile(const std::string& path, int width) {
  path_ = path;
  width_ = width;
}

void TContentIndexerCreator::AddContent(int32_t doc, std::string_view text) {
  if (text.empty()) return;
  pending_.emplace_back(doc, CleanContentText(text));
}

void TContentIndexerCreator::Save() {
  if (pending_.empty()) return;
  if (path_.empty()) throw FileError("The content file has no name");
  const std::string companion = CompanionName(path_);

  // The blocks do not depend on where they land: build them before touching the files.
  std::string blocks;
  std::vector<std::pair<uint32_t, uint64_t>> starts;  // (first document, offset in `blocks`)
  // Worked example: 250 queued texts give blocks of 100, 100 and 50 texts, and three entries in
  // `starts` whose first documents are those of pending_[0], pending_[100] and pending_[200].
  for (size_t first = 0; first < pending_.size(); first += kTextsPerBlock) {
    const size_t last = std::min(pending_.size(), first + kTextsPerBlock);
    std::string plain;
    for (size_t i = first; i < last; ++i) {
      plain.push_back(kRecordStart);
      AppendU32(plain, static_cast<uint32_t>(pending_[i].first));
      plain.push_back(kFieldMark);
      plain.push_back(kDataMark);
      plain.append(pending_[i].second);
      plain.push_back(kRecordEnd);
    }
    // The extra 0x04 closes the block, so the last record, like every other, is followed by a
    // record start.
    plain.push_back(kRecordStart);
    // The offset is taken before the block is appended, so it is where the block starts within
    // `blocks`; the file offset is added once the data file's end is known.
    starts.emplace_back(static_cast<uint32_t>(pending_[first].first), blocks.size());
    blocks.append(CompressString(plain));
  }

  struct stat st {};
  // Only the data file is tested: when it exists the companion must exist too, or the open below
  // throws before anything is written.
  const bool existed = ::stat(path_.c_str(), &st) == 0;
  platform::TFd data, table;
  uint64_t data_end = 0;   // where the new blocks go
  uint64_t table_at = 0;   // where the new entries go (onto the old closing entry)
  uint64_t table_end = 0;  // the companion's old length
  std::string table_tail;  // the companion bytes the new entries overwrite
  std::string head;        // header bytes of a new data file
  std::string entries;     // the new companion entries
  if (existed) {
    data.reset(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
    if (data.get() < 0)
      throw FileError("Cannot open file \"" + path_ + "\": " + std::strerror(errno));
    table.reset(::open(companion.c_str(), O_RDWR | O_CLOEXEC));
    if (table.get() < 0)
      throw FileError("Cannot open file \"" + companion + "\": " + std::strerror(errno));
    struct stat data_st {
    }, table_st{};
    if (::fstat(data.get(), &data_st) != 0 || ::fstat(table.get(), &table_st) != 0)
      throw FileError("Cannot read file \"" + path_ + "\": " + std::strerror(errno));
    data_end = static_cast<uint64_t>(data_st.st_size);
    table_end = static_cast<uint64_t>(table_st.st_size);
    // The last 8 bytes are the old closing entry; the new entries start there and replace it. A
    // companion shorter than 8 bytes is written over from its start.
    table_at = table_end >= 8 ? table_end - 8 : 0;
    table_tail.resize(table_end - table_at);
    if (::pread(table.get(), table_tail.data(), table_tail.size(), static_cast<off_t>(table_at)) !=
        static_cast<ssize_t>(table_tail.size()))
      throw FileError("Cannot read file \"" + companion + "\"");
  } else {
    data.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (data.get() < 0)
      throw FileError("Cannot create file \"" + path_ + "\": " + std::strerror(errno));
    table.reset(::open(companion.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (table.get() < 0) {
      // errno is saved before unlink can change it, so the message reports why the companion could
      // not be created.
      const int error = errno;
      ::unlink(path_.c_str());
      throw FileError("Cannot create file \"" + companion + "\": " + std::strerror(error));
    }
    // A new companion starts with the (0, header length) entry, which points at the first byte
    // after the header.
    head = kHeader;
    data_end = 0;
    AppendU32(entries, 0);
    AppendU32(entries, static_cast<uint32_t>(kHeader.size()));
  }

  try {
    // For a new file base is 0 + 6 = 6, so the first block sits at offset 6; for an existing one
    // base is the old data length.
    const uint64_t base = data_end + head.size();
    // Every offset, the closing one at base + blocks.size() included, must fit the companion's
    // 32-bit field.
    if (base + blocks.size() > 0xFFFFFFFFu)
      throw FileError("The content file \"" + path_ + "\" would exceed 4 GiB");
    for (const auto& [doc, offset] : starts) {
      AppendU32(entries, doc);
      AppendU32(entries, static_cast<uint32_t>(base + offset));
    }
    AppendU32(entries, kClosingDocument);
    AppendU32(entries, static_cast<uint32_t>(base + blocks.size()));
    // The data is written before the companion, so a failing data write leaves the companion
    // untouched.
    WriteAt(data.get(), path_, head + blocks, data_end);
    WriteAt(table.get(), companion, entries, table_at);
    // release() hands the descriptor to close() so that TFd does not close it again, and a failing
    // close counts as a failed write and triggers the restore.
    for (platform::TFd* f : {&data, &table}) {
      if (::close(f->release()) != 0) throw FileError("Cannot write file \"" + path_ + "\"");
    }
  } catch (...) {
    // Put both files back as they were, so that the texts can go out with the next save.
    if (!existed) {
      ::unlink(path_.c_str());
      ::unlink(companion.c_str());
    } else {
      // The saved tail is written back only when both truncates succeed: it restores the old
      // closing entry that the new entries overwrote.
      if (::truncate(path_.c_str(), static_cast<off_t>(data_end)) == 0 &&
          ::truncate(companion.c_str(), static_cast<off_t>(table_end)) == 0) {
        const int fd = ::open(companion.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
          try {
            WriteAt(fd, companion, table_tail, table_at);
          } catch (const FileError&) {
          }
          ::close(fd);
        }
      }
    }
    throw;
  }
  // Swapping with an empty vector frees the queue's memory as well as emptying it; this runs only
  // after both files were closed without error.
  std::vector<std::pair<int32_t, std::string>>().swap(pending_);
}

}  // namespace varnolis
