#include "indexer/handlers/u_GzipReader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>

#include "indexer/handlers/u_BinaryFile.h"

namespace varnolis {

namespace {

constexpr unsigned char kFlagHcrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr size_t kHeaderWindow = 64 * 1024;
constexpr size_t kBufferSize = 64 * 1024;

// A zero-terminated field starting at `pos`; false when the terminator is missing.
bool TakeField(std::string_view bytes, size_t& pos, std::string& out) {
  const size_t end = bytes.find('\0', pos);
  if (end == std::string_view::npos) return false;
  out.assign(bytes.substr(pos, end - pos));
  pos = end + 1;
  return true;
}

}  // namespace

bool ParseGzipHeader(std::string_view bytes, TGzipHeader& header) {
  header = TGzipHeader{};
  if (bytes.size() < 10 || static_cast<unsigned char>(bytes[0]) != 0x1F ||
      static_cast<unsigned char>(bytes[1]) != 0x8B || bytes[2] != 8)
    return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char flags = b[3];
  header.MTime = static_cast<uint32_t>(b[4]) | static_cast<uint32_t>(b[5]) << 8 |
                 static_cast<uint32_t>(b[6]) << 16 | static_cast<uint32_t>(b[7]) << 24;
  size_t pos = 10;
  if (flags & kFlagExtra) {
    if (bytes.size() - pos < 2) return false;
    const size_t extra = static_cast<size_t>(b[pos] | b[pos + 1] << 8);
    pos += 2;
    if (bytes.size() - pos < extra) return false;
    pos += extra;
  }
  if ((flags & kFlagName) && !TakeField(bytes, pos, header.Name)) return false;
  if ((flags & kFlagComment) && !TakeField(bytes, pos, header.Comment)) return false;
  if (flags & kFlagHcrc) {
    if (bytes.size() - pos < 2) return false;
    pos += 2;
  }
  header.DataOffset = pos;
  return true;
}

bool ReadGzipHeader(const std::string& path, TGzipHeader& header) {
  TFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.get() < 0) return false;
  std::string bytes(kHeaderWindow, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return ParseGzipHeader(bytes, header);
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
