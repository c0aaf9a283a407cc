#include "storage/u_DoubleIndexerCreator.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <thread>

#include "storage/u_CompressFunct.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

// Lists longer than this many bytes are compressed when compression is on.
constexpr size_t kCompressAbove = 1000;
// Largest offset a companion entry can hold.
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;

// An output file written through one large buffer. Remove() deletes the file when this
// object created it and the file has not been finished.
class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() { Remove(); }

  void Create(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw FileError("Cannot create file \"" + path + "\": " + std::strerror(errno));
    path_ = path;
    buffer_.reserve(kBufferSize);
  }
  void Append(std::string_view bytes) {
    offset_ += bytes.size();
    if (buffer_.size() + bytes.size() > kBufferSize) {
      Flush();
      if (bytes.size() >= kBufferSize) {
        WriteOut(bytes.data(), bytes.size());
        return;
      }
    }
    buffer_.append(bytes);
  }
  void Append(char c) {
    ++offset_;
    if (buffer_.size() == kBufferSize) Flush();
    buffer_.push_back(c);
  }
  void AppendU32(uint32_t value) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    Append(std::string_view(bytes, 4));
  }
  // Bytes appended so far: the file offset of the next byte.
  uint64_t Offset() const { return offset_; }
  // Writes what is buffered and closes the file; the file then stays.
  void Finish() {
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
      throw FileError("Cannot write file \"" + path_ + "\": " + std::strerror(errno));
    path_.clear();
  }
  // Closes and deletes an unfinished file.
  void Remove() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  static constexpr size_t kBufferSize = size_t{8} << 20;

  void Flush() {
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  void WriteOut(const char* p, size_t n) {
    while (n > 0) {
      ssize_t done = ::write(fd_, p, n);
      if (done < 0) {
        if (errno == EINTR) continue;
        throw FileError("Cannot write file \"" + path_ + "\": " + std::strerror(errno));
      }
      p += done;
      n -= static_cast<size_t>(done);
    }
  }

  int fd_ = -1;          // the open file, -1 when none
  std::string path_;     // its path while it is unfinished
  std::string buffer_;   // bytes not yet written
  uint64_t offset_ = 0;  // bytes appended in all
};

// One word's record while a save builds it.
struct Item {
  std::string_view old;      // stored list from the file being merged
  bool encode = false;       // `stored` must be computed (expansion or compression)
  std::string fresh;         // the collected postings as bytes, when `encode` is set
  std::string stored;        // the encoded list when `encode` is set
  std::exception_ptr error;  // what stopped the encoding
};

// The stored form of old + fresh: the plain list, or its compressed byte planes when
// compression is on, the list is long and the compressor makes it shorter.
void Encode(Item& item, bool compress) {
  std::string plain = DecodeStoredList(item.old);
  plain.append(item.fresh);
  std::string().swap(item.fresh);
  if (compress && plain.size() > kCompressAbove) {
    std::string planes = SplitBytePlanes(plain);
    std::string packed = CompressString(planes);
    // The compressor hands back data that do not shrink unchanged, without a container.
    if (IsLh5Container(packed) && packed != planes) {
      item.stored = std::move(packed);
      return;
    }
  }
  item.stored = std::move(plain);
}

// Encodes the items on all processors; the first error is rethrown afterwards.
void EncodeAll(std::vector<Item*>& work, size_t work_bytes, bool compress) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i = next++; i < work.size(); i = next++) {
      try {
        Encode(*work[i], compress);
      } catch (...) {
        work[i]->error = std::current_exception();
      }
    }
  };
  // Threads pay off only when there is real work (compression, expansion) to share.
  const size_t cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  const size_t helpers = work_bytes >= (size_t{1} << 20) && work.size() > 1 ? cores - 1 : 0;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i) threads.emplace_back(run);
  run();
  for (auto& t : threads) t.join();
  for (Item* item : work)
    if (item->error) std::rethrow_exception(item->error);
}

}  // namespace

void TDoubleIndexerCreator::SetFile(const std::string& path, int width) {
  path_ = path;
  width_ = width >= 2 && width <= 4 ? width : 4;
}

void TDoubleIndexerCreator::SetCompressed(bool on) {
  compressed_ = on;
}

void TDoubleIndexerCreator::EnterDocument(uint32_t document) {
  if (document == last_document_) return;
  if (document <= max_document_) documents_rising_ = false;
  max_document_ = std::max<int64_t>(max_document_, document);
  last_document_ = document;
}

void TDoubleIndexerCreator::FreePage::operator()(uint32_t* page) const {
  std::free(page);
}

uint32_t TDoubleIndexerCreator::BlockStart(uint32_t i) {
  if (i < 2) return 0;
  if (i < 2 * kMaxBlock) return std::bit_floor(i);
  return i - i % kMaxBlock;
}

void TDoubleIndexerCreator::Append(WordList& list, uint32_t value) {
  const uint32_t c = list.count;
  const uint32_t start = BlockStart(c);
  if (c == start) {
    // A new block, preceded by the arena index of the block before it.
    const uint32_t capacity = c == 0 ? 2 : std::min(c, kMaxBlock);
    uint32_t page = arena_used_ >> kPageBits;
    uint32_t offset = arena_used_ & (kPageSize - 1);
    if (page < pages_.size() && offset + capacity + 1 > kPageSize) {
      ++page;
      offset = 0;
    }
    if (page >= pages_.size()) {
      if (page >= (uint64_t{1} << (32 - kPageBits))) throw std::bad_alloc();
      // Huge pages: the lists are written all over the arena, and 4 KiB pages made TLB
      // misses and page faults a good part of the cost of adding (postings_bench).
      void* memory = std::aligned_alloc(size_t{2} << 20, size_t{kPageSize} * 4);
      if (memory == nullptr) throw std::bad_alloc();
      ::madvise(memory, size_t{kPageSize} * 4, MADV_HUGEPAGE);
      pages_.emplace_back(static_cast<uint32_t*>(memory));
    }
    arena_used_ = page << kPageBits | offset;
    *At(arena_used_) = list.tail;
    list.tail = arena_used_ + 1;
    arena_used_ += capacity + 1;
  }
  *At(list.tail + (c - start)) = value;
  list.count = c + 1;
  list.last_document = value & 0xFFFFFF;
  ++pending_;
}

template <class F>
void TDoubleIndexerCreator::ForEachBlock(const WordList& list, F&& f) {
  if (list.count == 0) return;
  // The chain runs from the tail back; the blocks are handed out from the first.
  chain_.clear();
  uint32_t index = list.tail;
  uint32_t start = BlockStart(list.count - 1);
  for (;;) {
    chain_.emplace_back(index, start);
    if (start == 0) break;
    index = *At(index - 1);
    start = BlockStart(start - 1);
  }
  for (size_t k = chain_.size(); k-- > 0;) {
    const uint32_t end = k == 0 ? list.count : chain_[k - 1].second;
    f(At(chain_[k].first), end - chain_[k].second);
  }
}

uint32_t* TDoubleIndexerCreator::PostingAt(const WordList& list, uint32_t i) {
  uint32_t index = list.tail;
  uint32_t start = BlockStart(list.count - 1);
  while (i < start) {
    index = *At(index - 1);
    start = BlockStart(start - 1);
  }
  return At(index + (i - start));
}

void TDoubleIndexerCreator::AddPosting(int32_t word, uint32_t value) {
  if (word < 0) return;
  const uint32_t document = value & 0xFFFFFF;
  const uint32_t source = value >> 24;
  const auto w = static_cast<size_t>(word);
  if (w >= lists_.size()) {
    lists_.resize(w + 1);
    Append(lists_[w], value);
    // A new word's first posting also starts its document, so that a second occurrence of
    // the word in the same document counts as a repeat.
    EnterDocument(document);
    return;
  }
  WordList& list = lists_[w];
  if (document != last_document_) {
    Append(list, value);
    EnterDocument(document);
    return;
  }

  // A repeat inside the current document: a name or directory posting already there is
  // dropped; the first content posting of the document loses one rank.
  auto repeat = [&](uint32_t* posting) {
    if (source > 99) return *posting == value;
    if ((*posting & 0xFFFFFF) != document || (*posting >> 24) > 99) return false;
    if ((*posting >> 24) >= 1) *posting -= uint32_t{1} << 24;
    return true;
  };
  if (documents_rising_) {
    // The document's postings are the tail of the list, if its last posting is of it.
    if (list.last_document == document) {
      uint32_t from = list.count;
      while (from > 0 && (*PostingAt(list, from - 1) & 0xFFFFFF) == document) --from;
      for (uint32_t i = from; i < list.count; ++i)
        if (repeat(PostingAt(list, i))) return;
    }
  } else {
    bool done = false;
    ForEachBlock(list, [&](uint32_t* p, uint32_t n) {
      for (uint32_t i = 0; i < n && !done; ++i) done = repeat(p + i);
    });
    if (done) return;
  }
  Append(list, value);
}

void TDoubleIndexerCreator::Save() {
  if (path_.empty()) throw FileError("The postings file has no name");
  const std::string companion = CompanionName(path_);
  const std::string temp_data = path_ + "_TEMP";
  const std::string temp_companion = companion + "_TEMP";

  {
    TDoubleIndexerStream old;
    const bool merging = !first_save_ && old.Open(path_, width_);
    WriteTempPair(temp_data, temp_companion, merging ? &old : nullptr);
  }

  // The block reader may hold the old file open.
  ReadIndexBlock("", 0, 0);
  if (std::rename(temp_data.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_data.c_str());
    ::unlink(temp_companion.c_str());
    throw FileError("Cannot replace file \"" + path_ + "\": " + std::strerror(error));
  }
  // The data file now holds every posting: from here on they count as saved.
  const bool companion_failed = std::rename(temp_companion.c_str(), companion.c_str()) != 0;
  const int error = errno;
  first_save_ = false;
  words_in_file_ = WordCount();
  file_compressed_ = compressed_;
  EmptyLists();
  if (companion_failed) {
    ::unlink(temp_companion.c_str());
    throw FileError("Cannot replace file \"" + companion + "\": " + std::strerror(error));
  }
}

void TDoubleIndexerCreator::WriteTempPair(const std::string& data_path,
                                          const std::string& companion_path,
                                          TDoubleIndexerStream* old) {
  OutFile data;
  OutFile table;
  data.Create(data_path);
  table.Create(companion_path);

  const int32_t count = WordCount();
  data.Append(kRecordStart);
  data.Append(std::to_string(count));
  data.Append(kRecordEnd);

  // A list that gets no new postings keeps its stored bytes when re-encoding could not
  // change them: the compression setting is the one it was written with.
  const bool same_setting = compressed_ == file_compressed_;
  const int32_t old_words = old != nullptr ? words_in_file_ : 0;

  auto write_record = [&](int32_t w, const Item& item) {
    if (w % 100 == 0) {
      if (data.Offset() > kMaxOffset)
        throw FileError("The postings file \"" + path_ + "\" would exceed 4 GiB");
      table.AppendU32(static_cast<uint32_t>(w));
      table.AppendU32(static_cast<uint32_t>(data.Offset()));
    }
    std::string head;
    head.push_back(kRecordStart);
    AppendBin(head, static_cast<uint32_t>(w), width_);
    head.push_back(kFieldMark);
    head.push_back(kDataMark);
    data.Append(head);
    if (item.encode) {
      data.Append(item.stored);
    } else {
      data.Append(item.old);
      ForEachBlock(lists_[static_cast<size_t>(w)], [&](const uint32_t* p, uint32_t n) {
        if constexpr (std::endian::native == std::endian::little) {
          data.Append(std::string_view(reinterpret_cast<const char*>(p), size_t{n} * 4));
        } else {
          for (uint32_t i = 0; i < n; ++i) data.AppendU32(p[i]);
        }
      });
    }
    data.Append('0');
    data.Append(kRecordEnd);
  };

  // Words go in chunks: the lists that need encoding are encoded together (in parallel),
  // then the chunk is written in word order.
  constexpr size_t kChunkWords = 65536;
  constexpr size_t kChunkBytes = size_t{32} << 20;
  std::vector<Item> items;
  std::vector<Item*> work;
  items.reserve(kChunkWords);
  int32_t w = 0;
  while (w < count) {
    const int32_t first = w;
    items.clear();
    work.clear();
    size_t work_bytes = 0;
    for (; w < count && items.size() < kChunkWords && work_bytes < kChunkBytes; ++w) {
      Item& item = items.emplace_back();
      item.old = w < old_words ? old->NextStored(w) : std::string_view();
      const WordList& list = lists_[static_cast<size_t>(w)];
      const size_t plain_size = item.old.size() + size_t{list.count} * 4;
      if (IsLh5Container(item.old)) {
        item.encode = !(list.count == 0 && compressed_ && same_setting);
      } else {
        item.encode =
            compressed_ && plain_size > kCompressAbove && !(list.count == 0 && same_setting);
      }
      if (item.encode) {
        work_bytes += plain_size;
        item.fresh.reserve(size_t{list.count} * 4);
        ForEachBlock(list, [&](const uint32_t* p, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i) AppendBin(item.fresh, p[i], 4);
        });
      }
    }
    for (Item& item : items)
      if (item.encode) work.push_back(&item);
    EncodeAll(work, work_bytes, compressed_);
    for (size_t i = 0; i < items.size(); ++i) {
      write_record(first + static_cast<int32_t>(i), items[i]);
      items[i].stored = std::string();
    }
  }

  data.Append(kRecordStart);
  std::string key;
  AppendBin(key, static_cast<uint32_t>(count), width_);
  data.Append(key);
  data.Append(kFieldMark);
  data.Append(kDataMark);
  if (data.Offset() > kMaxOffset)
    throw FileError("The postings file \"" + path_ + "\" would exceed 4 GiB");
  table.AppendU32(static_cast<uint32_t>(count));
  table.AppendU32(static_cast<uint32_t>(data.Offset()));
  data.Finish();
  table.Finish();
}

void TDoubleIndexerCreator::EmptyLists() {
  std::fill(lists_.begin(), lists_.end(), WordList{});
  // Keep a few arena pages for the next batch; give the rest back.
  if (pages_.size() > 4) pages_.resize(4);
  arena_used_ = 1;
  pending_ = 0;
  // The lists are empty: only documents from here on can be in them.
  max_document_ = last_document_;
  documents_rising_ = true;
}

}  // namespace varnolis
