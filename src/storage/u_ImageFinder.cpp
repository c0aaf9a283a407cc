#include "storage/u_ImageFinder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "storage/u_IndexCodec.h"

namespace varnolis {

void TImageFinder::SetFile(const std::string& path, int width) {
  path_ = path;
  width_ = std::clamp(width, 2, 4);
  companion_ = ReadWholeFile(CompanionName(path));
}

std::string TImageFinder::GetImage(int32_t doc) {
  // Entries are sorted by document; when several carry doc, the last one counts.
  bool found = false;
  uint32_t offset = 0;
  uint32_t length = 0;
  for (size_t k = 0; k + 12 <= companion_.size(); k += 12) {
    const int32_t number = BinToInt(companion_.data() + k, 4);
    if (number < doc) continue;
    if (number > doc) break;
    found = true;
    offset = static_cast<uint32_t>(BinToInt(companion_.data() + k + 4, 4));
    length = static_cast<uint32_t>(BinToInt(companion_.data() + k + 8, 4));
  }
  if (!found) return {};

  int64_t size = -1;
  const int fd = OpenIndexFileForReading(path_, size);
  if (fd < 0) return {};
  std::string out;
  // The entry is untrusted: read only what the file held when it was opened.
  if (offset <= static_cast<uint64_t>(size) && length <= static_cast<uint64_t>(size) - offset) {
    out.resize(length);
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done < length) out.clear();
  }
  ::close(fd);
  return out;
}

}  // namespace varnolis
