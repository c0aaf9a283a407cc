#include "storage/u_DoubleIndexerCreator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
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

// The bytes of postings as stored: 4 bytes each, least significant first.
void AppendPostings(std::string& out, const std::vector<uint32_t>& values) {
  if constexpr (std::endian::native == std::endian::little) {
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
  } else {
    for (uint32_t v : values) AppendBin(out, v, 4);
  }
}

// One word's record while a save builds it.
struct Item {
  std::string_view old;                // stored list from the file being merged
  const std::vector<uint32_t>* fresh;  // postings collected since
  bool encode = false;                 // `stored` must be computed (expansion or compression)
  std::string stored;                  // the encoded list when `encode` is set
  std::exception_ptr error;            // what stopped the encoding
};

// The stored form of old + fresh: the plain list, or its compressed byte planes when
// compression is on, the list is long and the compressor makes it shorter.
void Encode(Item& item, bool compress) {
  std::string plain = DecodeStoredList(item.old);
  AppendPostings(plain, *item.fresh);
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

void TDoubleIndexerCreator::AddPosting(int32_t word, uint32_t value) {
  if (word < 0) return;
  const uint32_t document = value & 0xFFFFFF;
  const uint32_t source = value >> 24;
  const auto w = static_cast<size_t>(word);
  if (w >= lists_.size()) {
    lists_.resize(w + 1);
    lists_[w].push_back(value);
    ++pending_;
    // A new word's first posting also starts its document, so that a second occurrence of
    // the word in the same document counts as a repeat.
    EnterDocument(document);
    return;
  }
  std::vector<uint32_t>& list = lists_[w];
  if (document != last_document_) {
    list.push_back(value);
    ++pending_;
    EnterDocument(document);
    return;
  }

  // A repeat inside the current document. With documents in rising order, its postings are
  // the tail of the list; otherwise the whole list is searched.
  size_t from = 0;
  if (documents_rising_) {
    from = list.size();
    while (from > 0 && (list[from - 1] & 0xFFFFFF) == document) --from;
  }
  if (source > 99) {
    for (size_t i = from; i < list.size(); ++i)
      if (list[i] == value) return;
  } else {
    for (size_t i = from; i < list.size(); ++i) {
      if ((list[i] & 0xFFFFFF) != document || (list[i] >> 24) > 99) continue;
      if ((list[i] >> 24) >= 1) list[i] -= uint32_t{1} << 24;
      return;
    }
  }
  list.push_back(value);
  ++pending_;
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
      const auto& fresh = *item.fresh;
      if constexpr (std::endian::native == std::endian::little) {
        data.Append(
            std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size() * 4));
      } else {
        for (uint32_t v : fresh) data.AppendU32(v);
      }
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
      item.fresh = &lists_[static_cast<size_t>(w)];
      const size_t plain_size = item.old.size() + item.fresh->size() * 4;
      if (IsLh5Container(item.old)) {
        item.encode = !(item.fresh->empty() && compressed_ && same_setting);
      } else {
        item.encode =
            compressed_ && plain_size > kCompressAbove && !(item.fresh->empty() && same_setting);
      }
      if (item.encode) work_bytes += plain_size;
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
  for (auto& list : lists_) {
    if (list.capacity() > 256) {
      std::vector<uint32_t>().swap(list);
    } else {
      list.clear();
    }
  }
  pending_ = 0;
  // The lists are empty: only documents from here on can be in them.
  max_document_ = last_document_;
  documents_rising_ = true;
}

}  // namespace varnolis
