// The office converter's exported entry: the text of a Word, Excel or PowerPoint 97-2003
// file into a plain text file in the code page the caller names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "u_OfficeText.h"
#include "u_Ole2File.h"

namespace {

// Return codes of doc2txt.
constexpr int kConverted = 0;
constexpr int kUnreadable = 1;  // missing arguments, the file cannot be read or is no document
constexpr int kNoText = 2;      // a document without text: nothing is written
constexpr int kWriteFailed = 3;

// The whole file, or nothing when it cannot be read or is no compound file (checked on its
// first bytes, so other files are not read whole). Read rather than mapped: a file that
// shrinks while it is read must give a short text, not a bus error.
std::optional<std::string> ReadDocument(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info;
  char head[8];
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
      varnolis::dorothy::TOle2File::HasSignature({head, sizeof head})) {
    bytes.emplace(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t got =
          ::pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    bytes->resize(done);
  }
  ::close(fd);
  return bytes;
}

bool HasText(std::u16string_view text) {
  for (char16_t c : text) {
    if (c != u' ' && c != u'\t' && c != u'\n') return true;
  }
  return false;
}

bool WriteAll(const char* path, std::string_view bytes) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path);
  return ok;
}

}  // namespace

// src: the document; out: the text file to write; codepage: "cp1250" ... "cp1254" (others
// mean cp1252); codepage_again: the same name, unused; max_words: stop after about that
// many words (0 or less: no bound); flags: unused. Returns 0 when text was written.
extern "C" __attribute__((visibility("default"))) int doc2txt(const char* src, const char* out,
                                                              const char* codepage,
                                                              const char* codepage_again,
                                                              int max_words, int flags) {
  (void)codepage_again;
  (void)flags;
  if (src == nullptr || out == nullptr) return kUnreadable;
  try {
    const std::optional<std::string> bytes = ReadDocument(src);
    if (!bytes) return kUnreadable;
    const varnolis::dorothy::TOfficeText document =
        varnolis::dorothy::ExtractOfficeText(*bytes, max_words);
    if (document.kind == varnolis::dorothy::TOfficeKind::kNone) return kUnreadable;
    if (!HasText(document.text)) return kNoText;
    const std::string text =
        varnolis::dorothy::EncodeText(document.text, codepage != nullptr ? codepage : "cp1252");
    return WriteAll(out, text) ? kConverted : kWriteFailed;
  } catch (...) {
    return kUnreadable;  // out of memory: no exception may leave a C entry point
  }
}
