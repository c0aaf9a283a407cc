// Helpers shared by the unit tests: a private temporary folder per test and small file I/O.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis::test {

// A fresh folder under the system temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name as a string.
  std::string file(std::string_view name) const;

 private:
  std::filesystem::path path_;  // the folder this object owns
};

// Whole-file helpers; they fail the running test on I/O errors.
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Makes writes that would grow a file past `bytes` fail with EFBIG (instead of raising
// SIGXFSZ) while it lives: a full disk without filling one.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};                        // the limit before
  void (*old_handler_)(int) = nullptr;  // the SIGXFSZ handler before
};

// Every record of an index folder's document list (trailing '/'), in document order.
std::vector<std::string> DocumentRecords(const std::string& index_folder);
// Document number of the record whose path (before the last '*') is `cat_path`, or -1.
int32_t DocumentOf(const std::string& index_folder, const std::string& cat_path);

// Path of a committed fixture below tests/fixtures.
std::filesystem::path Fixture(std::string_view relative);

// `data` as a gzip file without a stored name (as gzip -n writes it).
std::string GzipBytes(std::string_view data);

}  // namespace varnolis::test
