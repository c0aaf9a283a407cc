#include "indexer/handlers/u_AudioReaders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/id3v1genres.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "indexer/handlers/u_BinaryFile.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"

namespace varnolis {

namespace {

// A fixed-size text field: up to its first zero byte, trimmed.
std::string FixedField(std::string_view bytes, size_t offset, size_t length) {
  if (offset >= bytes.size()) return {};
  std::string_view field = bytes.substr(offset, std::min(length, bytes.size() - offset));
  const size_t zero = field.find('\0');
  if (zero != std::string_view::npos) field = field.substr(0, zero);
  return TrimBlanks(field);
}

uint32_t BigEndian32(std::string_view bytes, size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t LittleEndian32(std::string_view bytes, size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

uint16_t LittleEndian16(std::string_view bytes, size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

int64_t RegularFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string ReadFileRange(const std::string& path, uint64_t offset, size_t count) {
  TFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.get() < 0) return {};
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (offset >= size) return {};
  count = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
  std::string bytes(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(file.get(), bytes.data() + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// --- ID3v1 ---------------------------------------------------------------------------------

TId3v1Tag ParseId3v1(std::string_view last128) {
  TId3v1Tag tag;
  if (last128.size() != 128 || !last128.starts_with("TAG")) return tag;
  tag.Found = true;
  tag.Title = FixedField(last128, 3, 30);
  tag.Artist = FixedField(last128, 33, 30);
  tag.Album = FixedField(last128, 63, 30);
  tag.Year = FixedField(last128, 93, 4);
  // ID3v1.1 keeps the track number in the last comment byte behind a zero byte; the comment
  // ends at that zero byte either way.
  tag.Comment = FixedField(last128, 97, 30);
  tag.Genre = static_cast<unsigned char>(last128[127]);
  return tag;
}

TId3v1Tag ReadId3v1(const std::string& path) {
  const int64_t size = RegularFileSize(path);
  if (size < 128) return {};
  return ParseId3v1(ReadFileRange(path, static_cast<uint64_t>(size) - 128, 128));
}

std::string Id3v1GenreName(int genre) {
  if (genre < 0 || genre >= 255) return {};
  return platform::Utf8To1250(TagLib::ID3v1::genre(genre).to8Bit(true));
}

// --- TwinVQ --------------------------------------------------------------------------------

TTwinVqInfo ParseTwinVq(std::string_view head, uint64_t file_size) {
  TTwinVqInfo info;
  // "TWIN", an eight-digit version, the size of the header chunks (big-endian) and the COMM
  // chunk's id and size.
  if (head.size() < 24 || !head.starts_with("TWIN")) return info;
  for (size_t i = 4; i < 12; ++i)
    if (head[i] < '0' || head[i] > '9') return info;
  const uint64_t header_end = 16 + uint64_t{BigEndian32(head, 12)};
  if (head.substr(16, 4) != "COMM") return info;
  const uint32_t comm_size = BigEndian32(head, 20);
  if (comm_size < 12 || comm_size > head.size() - 24) return info;
  const uint32_t channel_mode = BigEndian32(head, 24);
  const uint32_t bit_rate = BigEndian32(head, 28);
  const uint32_t rate_code = BigEndian32(head, 32);
  if (channel_mode > 1 || bit_rate == 0 || bit_rate > 100000 || rate_code == 0 || rate_code > 1000)
    return info;
  info.Channels = static_cast<int>(channel_mode) + 1;
  info.BitRate = static_cast<int>(bit_rate);
  switch (rate_code) {
    case 11:
      info.SampleRate = 11025;
      break;
    case 22:
      info.SampleRate = 22050;
      break;
    case 44:
      info.SampleRate = 44100;
      break;
    default:
      info.SampleRate = static_cast<int>(rate_code) * 1000;
      break;
  }
  info.Valid = true;

  // The chunks after COMM, each an id, a big-endian size and its data, up to "DATA" (whose
  // data is the sound) or the end of the header.
  const size_t limit = static_cast<size_t>(std::min<uint64_t>(head.size(), header_end));
  uint64_t audio_start = std::min<uint64_t>(header_end, file_size);
  size_t pos = 24 + comm_size;
  while (pos + 8 <= head.size()) {
    const std::string_view id = head.substr(pos, 4);
    const uint32_t size = BigEndian32(head, pos + 4);
    if (id == "DATA") {
      audio_start = std::min<uint64_t>(pos + 8, file_size);
      break;
    }
    if (pos + 8 > limit || size > head.size() - pos - 8) break;
    const std::string_view data = head.substr(pos + 8, size);
    std::string* field = nullptr;
    if (id == "NAME")
      field = &info.Title;
    else if (id == "AUTH")
      field = &info.Author;
    else if (id == "COMT")
      field = &info.Comment;
    else if (id == "(c) ")
      field = &info.Copyright;
    if (field) *field = FixedField(data, 0, data.size());
    pos += 8 + size;
  }
  const uint64_t audio_bytes = file_size > audio_start ? file_size - audio_start : 0;
  info.Duration = static_cast<double>(audio_bytes) * 8.0 / (info.BitRate * 1000.0);
  return info;
}

TTwinVqInfo ReadTwinVq(const std::string& path) {
  const int64_t size = RegularFileSize(path);
  if (size <= 0) return {};
  return ParseTwinVq(ReadFileRange(path, 0, kTwinVqHeaderWindow), static_cast<uint64_t>(size));
}

// --- Windows Media -------------------------------------------------------------------------

TWmaText ParseWmaText(std::string_view window) {
  std::array<unsigned char, kWmaTextWindow> bytes{};
  if (!window.empty())
    std::memcpy(bytes.data(), window.data(), std::min(window.size(), bytes.size()));
  constexpr size_t kLast = kWmaTextWindow - 2;  // the walks end at position 1999

  // The text starts where zero and non-zero bytes have alternated for more than five bytes
  // (UTF-16 of Latin text); a control character breaks the run.
  int run = 0;
  bool previous_non_zero = false;
  size_t start = kWmaTextWindow;
  for (size_t pos = 0; pos <= kLast; ++pos) {
    const unsigned char b = bytes[pos];
    if (b == 0) {
      run = previous_non_zero ? run + 1 : 0;
      previous_non_zero = false;
    } else {
      run = previous_non_zero ? 0 : run + 1;
      previous_non_zero = true;
      if (b < 32) run = 0;
    }
    if (run > 5) {
      start = pos >= 10 ? pos - 10 : 0;
      break;
    }
  }

  std::array<std::string, 4> fields;  // title, author, copyright, description
  size_t field = 0;
  for (size_t pos = start; pos <= kLast && field < fields.size(); pos += 2) {
    const unsigned char low = bytes[pos];
    const unsigned char high = bytes[pos + 1];
    if (low == 0 && high == 0) {
      ++field;
      continue;
    }
    // A code unit the code page has gives its own letter (so Central European letters
    // survive); otherwise the low byte stands for itself when it is no control character.
    const char32_t unit = static_cast<char32_t>(low | (high << 8));
    unsigned char c = 0;
    if (unit >= 32) {
      const unsigned char mapped = platform::CodePointTo1250(unit);
      if (mapped != '?' || unit == U'?') c = mapped;
    }
    if (c == 0 && low >= 32) c = low;
    if (c != 0) fields[field].push_back(static_cast<char>(c));
  }

  if (fields[0].size() > 1 && fields[0][0] == '&') fields[0].erase(0, 1);
  TWmaText text;
  text.Title = TrimBlanks(fields[0]);
  text.Author = TrimBlanks(fields[1]);
  text.Copyright = TrimBlanks(fields[2]);
  text.Description = TrimBlanks(fields[3]);
  // Texts of the player itself rather than of the recording.
  if (text.Title.starts_with("Windows Media")) {
    text.Copyright.clear();
    text.Description.clear();
  }
  if (text.Author.starts_with("Windows Media")) text.Description.clear();
  return text;
}

TWmaText ReadWmaText(const std::string& path) {
  return ParseWmaText(ReadFileRange(path, kWmaTextOffset, kWmaTextWindow));
}

// --- Monkey's Audio ------------------------------------------------------------------------

int ParseApeCompressionLevel(std::string_view header) {
  if (header.size() < 8 || !header.starts_with("MAC ")) return 0;
  const uint16_t version = LittleEndian16(header, 4);
  if (version < 3980) return LittleEndian16(header, 6);
  // From 3.98 on a descriptor comes first; its size says where the header begins.
  if (header.size() < 12) return 0;
  const uint32_t descriptor_bytes = LittleEndian32(header, 8);
  if (descriptor_bytes > header.size() || header.size() - descriptor_bytes < 2) return 0;
  return LittleEndian16(header, descriptor_bytes);
}

int ReadApeCompressionLevel(const std::string& path) {
  uint64_t offset = 0;
  const std::string id3 = ReadFileRange(path, 0, 10);
  if (id3.size() == 10 && id3.starts_with("ID3")) {
    // ID3v2: a ten-byte header, a size of four 7-bit bytes, and a footer when flagged.
    uint64_t size = 0;
    for (size_t i = 6; i < 10; ++i)
      size = (size << 7) | (static_cast<unsigned char>(id3[i]) & 0x7F);
    offset = 10 + size + ((static_cast<unsigned char>(id3[5]) & 0x10) ? 10 : 0);
  }
  return ParseApeCompressionLevel(ReadFileRange(path, offset, 256));
}

}  // namespace varnolis
