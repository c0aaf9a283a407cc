#include "storage/U_SimpleIndexerCreator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

constexpr int kBlockRecords = 100;  // records between two companion entries
constexpr size_t kHeaderDigits = 12;

void AppendEntry(std::string& out, int32_t doc, uint64_t offset) {
  AppendBin(out, static_cast<uint32_t>(doc), 4);
  AppendBin(out, static_cast<uint32_t>(offset), 4);
}

}  // namespace

void TSimpleIndexerCreator::SetFile(const std::string& path, int width) {
  path_ = path;
  width_ = std::clamp(width, 2, 4);
}

int32_t TSimpleIndexerCreator::AddDocument(std::string_view record_text) {
  const int32_t doc = total_ + pending_count_;
  if (pending_count_ % kBlockRecords == 0) block_starts_.push_back(pending_.size());
  pending_.push_back(kRecordStart);
  const size_t text_at = pending_.size();
  pending_.append(record_text);
  // A framing byte inside the text would end the record early for every reader.
  for (size_t i = text_at; i < pending_.size(); ++i) {
    const char c = pending_[i];
    if (c == kRecordStart || c == kFieldMark || c == kRecordEnd) pending_[i] = '?';
  }
  pending_.push_back(kFieldMark);
  AppendBin(pending_, static_cast<uint32_t>(doc), width_);
  pending_.push_back(kRecordEnd);
  ++pending_count_;
  return doc;
}

void TSimpleIndexerCreator::Save() {
  const std::string companion = CompanionName(path_);
  struct stat st {};
  const bool append = total_ > 0 && ::stat(path_.c_str(), &st) == 0;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC);
  const int fd = ::open(path_.c_str(), flags, 0666);
  if (fd < 0) throw FileError("Cannot open file \"" + path_ + "\": " + std::strerror(errno));
  const int cfd = ::open(companion.c_str(), flags, 0666);
  if (cfd < 0) {
    const int err = errno;
    ::close(fd);
    throw FileError("Cannot open file \"" + companion + "\": " + std::strerror(err));
  }

  std::string failed;  // the file a write failed on, empty when all went well
  int err = 0;
  const std::string header = DocumentListHeader(static_cast<int64_t>(total_) + pending_count_);

  const off_t data_end = append ? ::lseek(fd, 0, SEEK_END) : 0;
  const off_t companion_end = append ? ::lseek(cfd, 0, SEEK_END) : 0;
  if (data_end < 0 || companion_end < 0) {
    err = errno;
    failed = data_end < 0 ? path_ : companion;
  } else {
    // A file shorter than its header (damaged) still gets its records after the header.
    const uint64_t base = std::max<uint64_t>(static_cast<uint64_t>(data_end), header.size());
    std::string entries;
    entries.reserve((block_starts_.size() + 1) * 8);
    for (size_t j = 0; j < block_starts_.size(); ++j) {
      // The closing entry of the previous save already marks the first record of this one.
      if (j == 0 && append) continue;
      AppendEntry(entries, total_ + static_cast<int32_t>(j) * kBlockRecords,
                  base + block_starts_[j]);
    }
    AppendEntry(entries, total_ + pending_count_, base + pending_.size());

    if (!WriteAllAt(fd, header, 0) || !WriteAllAt(fd, pending_, base)) {
      err = errno;
      failed = path_;
    } else if (!WriteAllAt(cfd, entries, static_cast<uint64_t>(companion_end))) {
      err = errno;
      failed = companion;
    }
  }
  if (!failed.empty() && data_end >= 0 && companion_end >= 0) {
    // Put both files back as they were (length and header count), so that the header of the
    // disk never counts records that did not reach the file; the records stay pending.
    if (::ftruncate(fd, append ? data_end : 0) == 0 && ::ftruncate(cfd, companion_end) == 0 &&
        append)
      WriteAllAt(fd, DocumentListHeader(total_), 0);
  }
  if (::close(fd) != 0 && failed.empty()) {
    err = errno;
    failed = path_;
  }
  if (::close(cfd) != 0 && failed.empty()) {
    err = errno;
    failed = companion;
  }
  if (!failed.empty())
    throw FileError("Cannot write file \"" + failed + "\": " + std::strerror(err));

  total_ += pending_count_;
  pending_count_ = 0;
  std::string().swap(pending_);
  std::vector<size_t>().swap(block_starts_);
}

std::string DocumentListHeader(int64_t count) {
  std::string header(1, kRecordStart);
  std::string digits = std::to_string(count);
  PadLeft(digits, ' ', kHeaderDigits);
  header += digits;
  header.push_back(kRecordEnd);
  return header;
}

}  // namespace varnolis
