/*
 * Appends per-document payloads to a data file and a table of 12-byte entries, both held open from
 * SetFile until Close or destruction. Each add writes the payload at the data file's tracked size,
 * then its entry at the table's tracked size, and advances both sizes only when both writes
 * succeed.
 */
#include "storage/u_ImageCreator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/u_IndexCodec.h"

namespace varnolis {

TImageCreator::~TImageCreator() {
  Close();
}

void TImageCreator::Close() {
  if (data_fd_ >= 0) ::close(data_fd_);
  if (table_fd_ >= 0) ::close(table_fd_);
  data_fd_ = table_fd_ = -1;
  // Resetting the sizes matches the truncated files, so the next add writes at offset 0.
  data_size_ = table_size_ = 0;
}

void TImageCreator::SetFile(const std::string& path, int width) {
  Close();
  path_ = path;
  width_ = width;
  const std::string companion = CompanionName(path);
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  data_fd_ = ::open(path.c_str(), flags, 0644);
  if (data_fd_ < 0) throw FileError("Cannot create file \"" + path + "\": " + std::strerror(errno));
  table_fd_ = ::open(companion.c_str(), flags, 0644);
  if (table_fd_ < 0) {
    const int error = errno;
    // errno is saved first because Close's close calls may overwrite it.
    Close();
    throw FileError("Cannot create file \"" + companion + "\": " + std::strerror(error));
  }
}

void TImageCreator::AddImage(int32_t doc, std::string_view jpeg_bytes) {
  AddPayload(doc, jpeg_bytes);
}

void TImageCreator::AddText(int32_t doc, std::string_view text) {
  AddPayload(doc, text);
}

void TImageCreator::AddPayload(int32_t doc, std::string_view payload) {
  if (data_fd_ < 0) throw FileError("The image file is not open");
  // Offsets are stored in 32 bits: with 4294967000 bytes written, a 400-byte payload is refused
  // before anything is written.
  if (data_size_ + payload.size() > 0xFFFFFFFFu)
    throw FileError("The image file \"" + path_ + "\" would exceed 4 GiB");
  std::string entry;
  AppendBin(entry, static_cast<uint32_t>(doc), 4);
  AppendBin(entry, static_cast<uint32_t>(data_size_), 4);
  AppendBin(entry, static_cast<uint32_t>(payload.size()), 4);
  // The payload goes first, so that an entry never points at bytes that are not there.
  if (!WriteAllAt(data_fd_, payload, data_size_) || !WriteAllAt(table_fd_, entry, table_size_)) {
    // Saved before ftruncate can change errno.
    const int error = errno;
    // Drop whatever part of this payload reached the files.
    if (::ftruncate(data_fd_, static_cast<off_t>(data_size_)) != 0 ||
        ::ftruncate(table_fd_, static_cast<off_t>(table_size_)) != 0) {
      // Nothing more can be done; the error below reports the failure.
    }
    throw FileError("Cannot write file \"" + path_ + "\": " + std::strerror(error));
  }
  // Advanced only after both writes, so every entry's offset matches the data file.
  data_size_ += payload.size();
  table_size_ += entry.size();
}

}  // namespace varnolis
