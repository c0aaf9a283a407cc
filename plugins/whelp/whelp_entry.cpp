// whelp.so: the help-file converter loaded by the indexer. ExportTxt writes the title and the
// topic text of a WinHelp file to a plain text file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "whelp/hlp_text.h"

namespace {

// A read-only mapping of a whole file; empty when the file cannot be opened or is empty.
class TMappedFile {
 public:
  explicit TMappedFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = data;
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    close(fd);
  }
  ~TMappedFile() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }
  bool ok() const { return data_ != nullptr; }

 private:
  void* data_ = nullptr;  // the mapping, nullptr when there is none
  size_t size_ = 0;       // bytes mapped
};

bool WriteFile(const char* path, const std::string& text) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

// Returns 0 when the help file was read (the output is written when it has text), 1 when the
// source is unreadable or no help file, 2 when the output cannot be written.
extern "C" __attribute__((visibility("default"))) int ExportTxt(const char* src, const char* out,
                                                                int max_words, int /*flags*/) {
  if (src == nullptr || out == nullptr) return 1;
  try {
    const TMappedFile file(src);
    if (!file.ok()) return 1;
    const auto text = varnolis::whelp::ExportHelpText(file.bytes(), max_words);
    if (!text) return 1;
    if (text->empty()) return 0;
    return WriteFile(out, *text) ? 0 : 2;
  } catch (...) {
    return 3;
  }
}
