/*
 * Implements the shared test helpers. Temporary folders are named from the process id, a
 * process-wide counter and the running test's name. The whole-file read and write helpers report
 * I/O failures through gtest and let the test carry on. FileSizeLimit saves the file-size limit
 * and SIGXFSZ handler on construction and restores both on destruction. The document-list readers
 * are built on TSimpleIndexer, and GzipBytes compresses in memory with zlib.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "storage/u_SimpleIndexer.h"

namespace varnolis::test {

TempDir::TempDir() {
  // The counter keeps folders apart within one process, and the pid keeps them apart between
  // processes.
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "varnolis-test-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++) + "-" + (info ? info->name() : "x");
  // A '/' in a test name would otherwise turn the name into nested folders.
  for (char& c : name)
    if (c == '/') c = '_';
  path_ = std::filesystem::temp_directory_path() / name;
  // Clears anything left under the same name before creating the folder.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const {
  return (path_ / name).string();
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // EXPECT, not ASSERT: an unreadable file fails the test but returns an empty string.
  EXPECT_TRUE(in.good()) << "cannot read " << file;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << file;
}

std::filesystem::path Fixture(std::string_view relative) {
  return std::filesystem::path(VARNOLIS_TEST_DATA) / relative;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the test
  // process.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &old_);
  rlimit limit = old_;
  // Only the soft limit changes, so the destructor can restore the old one.
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, old_handler_);
}

std::vector<std::string> DocumentRecords(const std::string& index_folder) {
  TSimpleIndexer reader;
  reader.SetFile(index_folder + "DOC_PLX.IDX", 3);
  reader.Load();
  std::vector<std::string> out;
  // Reads documents from 0 and stops at the first empty record.
  for (int32_t doc = 0;; ++doc) {
    std::string record = reader.GetRecord(doc);
    if (record.empty()) break;
    out.push_back(std::move(record));
  }
  return out;
}

int32_t DocumentOf(const std::string& index_folder, const std::string& cat_path) {
  const std::vector<std::string> records = DocumentRecords(index_folder);
  for (size_t doc = 0; doc < records.size(); ++doc)
    if (records[doc].substr(0, records[doc].rfind('*')) == cat_path)
      return static_cast<int32_t>(doc);
  return -1;
}

std::string GzipBytes(std::string_view data) {
  z_stream z{};
  // 16 + MAX_WBITS selects the gzip wrapper; level 9 is maximum compression.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Sizing the buffer with deflateBound lets one Z_FINISH call complete the stream.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace varnolis::test
