#include "indexer/handlers/u_GzipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "indexer/handlers/u_BinaryFile.h"

namespace varnolis {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// zlib's gzip header parser fed piece by piece. The extra field is skipped whatever its length;
// the name and the comment are kept up to kGzipFieldLimit bytes each.
class THeaderParser {
 public:
  enum class TState { kMore, kDone, kDamaged };

  THeaderParser() : name_(kGzipFieldLimit, '\0'), comment_(kGzipFieldLimit, '\0') {
    head_.name = reinterpret_cast<Bytef*>(name_.data());
    head_.name_max = static_cast<uInt>(name_.size());
    head_.comment = reinterpret_cast<Bytef*>(comment_.data());
    head_.comm_max = static_cast<uInt>(comment_.size());
    ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    if (ready_ && inflateGetHeader(&z_, &head_) != Z_OK) state_ = TState::kDamaged;
    if (!ready_) state_ = TState::kDamaged;
  }
  ~THeaderParser() {
    if (ready_) inflateEnd(&z_);
  }
  THeaderParser(const THeaderParser&) = delete;
  THeaderParser& operator=(const THeaderParser&) = delete;

  // Gives the next bytes of the file to the parser.
  TState Feed(const unsigned char* bytes, size_t size) {
    while (state_ == TState::kMore && size > 0) {
      const size_t piece = std::min<size_t>(size, kBufferSize);
      z_.next_in = const_cast<Bytef*>(bytes);
      z_.avail_in = static_cast<uInt>(piece);
      unsigned char out[64];
      z_.next_out = out;
      z_.avail_out = sizeof out;
      // Z_BLOCK returns once the header is read, before the first block of data.
      const int rc = inflate(&z_, Z_BLOCK);
      if (head_.done == 1) {
        state_ = TState::kDone;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        state_ = TState::kDamaged;
      } else if (z_.total_in >= kGzipHeaderLimit) {
        state_ = TState::kDamaged;
      }
      const size_t used = piece - z_.avail_in;
      bytes += used;
      size -= used;
      if (used == 0 && state_ == TState::kMore) break;
    }
    return state_;
  }

  // The header read (only when Feed said kDone).
  void Take(TGzipHeader& header) const {
    header = TGzipHeader{};
    header.Name.assign(name_.data(), ::strnlen(name_.data(), name_.size()));
    header.Comment.assign(comment_.data(), ::strnlen(comment_.data(), comment_.size()));
    header.MTime = static_cast<uint32_t>(head_.time);
    header.DataOffset = static_cast<size_t>(z_.total_in);
  }

 private:
  z_stream z_{};
  gz_header head_{};
  std::string name_;
  std::string comment_;
  bool ready_ = false;
  TState state_ = TState::kMore;
};

}  // namespace

bool ParseGzipHeader(std::string_view bytes, TGzipHeader& header) {
  header = TGzipHeader{};
  THeaderParser parser;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (parser.Feed(data, std::min(bytes.size(), kGzipHeaderLimit)) != THeaderParser::TState::kDone)
    return false;
  parser.Take(header);
  return true;
}

bool ReadGzipHeader(const std::string& path, TGzipHeader& header) {
  header = TGzipHeader{};
  TFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.get() < 0) return false;
  THeaderParser parser;
  auto buffer = std::make_unique<unsigned char[]>(kBufferSize);
  THeaderParser::TState state = THeaderParser::TState::kMore;
  for (size_t total = 0; state == THeaderParser::TState::kMore && total < kGzipHeaderLimit;) {
    const ssize_t n = ::read(file.get(), buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    state = parser.Feed(buffer.get(), static_cast<size_t>(n));
  }
  if (state != THeaderParser::TState::kDone) return false;
  parser.Take(header);
  return true;
}

bool GzipStoredSize(const std::string& path, size_t data_offset, uint64_t& size) {
  TFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto file_size = static_cast<uint64_t>(st.st_size);
  // The smallest deflate stream, two bytes, then the trailer's CRC and ISIZE.
  if (file_size < data_offset + 2 + 8) return false;
  unsigned char tail[4];
  if (!ReadAt(file.get(), file_size - 4, tail, sizeof tail)) return false;
  const uint64_t stated = uint64_t{tail[0]} | uint64_t{tail[1]} << 8 | uint64_t{tail[2]} << 16 |
                          uint64_t{tail[3]} << 24;
  // Deflate never grows data by more than 5 bytes per stored block of up to 65,535 bytes (and
  // a few bytes for the stream's end), and never shrinks it more than 1032 to 1: a size
  // outside that is no size this stream can give.
  const uint64_t deflated = file_size - data_offset - 8;
  const uint64_t overhead = 5 * (deflated / 65535 + 1) + 8;
  if (stated + overhead < deflated || stated > deflated * 1032 + 258) return false;
  size = stated;
  return true;
}

TGunzipResult GunzipFile(const std::string& source, const std::string& dest, uint64_t limit,
                         const std::function<bool()>& stop) {
  TFd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.get() < 0) return TGunzipResult::kDamaged;
  TFd out{::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.get() < 0) return TGunzipResult::kWriteFailed;

  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    ::unlink(dest.c_str());
    return TGunzipResult::kWriteFailed;
  }
  auto input = std::make_unique<unsigned char[]>(kBufferSize);
  auto output = std::make_unique<unsigned char[]>(kBufferSize);
  uint64_t written = 0;
  bool stream_ended = false;  // the last member's end was seen
  bool input_ended = false;   // the file has no more bytes
  TGunzipResult result = TGunzipResult::kOk;
  while (result == TGunzipResult::kOk) {
    if (stop && stop()) {
      result = TGunzipResult::kStopped;
      break;
    }
    if (z.avail_in == 0 && !input_ended) {
      const ssize_t n = ::read(in.get(), input.get(), kBufferSize);
      if (n < 0) {
        result = TGunzipResult::kDamaged;
        break;
      }
      input_ended = n == 0;
      z.next_in = input.get();
      z.avail_in = static_cast<uInt>(n);
    }
    if (z.avail_in == 0 && input_ended) {
      if (!stream_ended) result = TGunzipResult::kDamaged;  // cut short
      break;
    }
    if (stream_ended) {
      // Another member follows (concatenated gzip files), unless only padding remains.
      if (z.next_in[0] != 0x1F) break;
      if (inflateReset(&z) != Z_OK) {
        result = TGunzipResult::kDamaged;
        break;
      }
      stream_ended = false;
    }
    z.next_out = output.get();
    z.avail_out = kBufferSize;
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      result = TGunzipResult::kDamaged;
      break;
    }
    const size_t produced = kBufferSize - z.avail_out;
    if (produced == 0 && rc == Z_BUF_ERROR && z.avail_in != 0) {
      result = TGunzipResult::kDamaged;  // no progress possible
      break;
    }
    if (written + produced >= limit) {
      result = TGunzipResult::kTooLarge;
      break;
    }
    if (produced > 0 &&
        ::write(out.get(), output.get(), produced) != static_cast<ssize_t>(produced)) {
      result = TGunzipResult::kWriteFailed;
      break;
    }
    written += produced;
    if (rc == Z_STREAM_END) stream_ended = true;
  }
  inflateEnd(&z);
  if (result != TGunzipResult::kOk) ::unlink(dest.c_str());
  return result;
}

}  // namespace varnolis
