#include "indexer/handlers/u_AceReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>

#include "indexer/handlers/u_BinaryFile.h"

namespace varnolis {

namespace {

constexpr std::string_view kAceSign = "**ACE**";
constexpr uint8_t kMainBlock = 0;
constexpr uint8_t kFileBlock = 1;
constexpr uint16_t kAddSize = 0x0001;  // a 32-bit data size follows the flags
// Bytes of a file header before its name: type, flags, packed and original size, time,
// attributes, CRC, technical information, reserved, name length.
constexpr size_t kFileFixed = 1 + 2 + 4 + 4 + 4 + 4 + 4 + 4 + 2 + 2;
// How far into a file the main header may start (a self-extractor's program before it).
constexpr size_t kSearchPrefix = 1 << 20;

// ---- ACE 1.0 LZ77 ----

constexpr int kMainWidth = 11;            // longest code of the symbol and length tables
constexpr int kWidthCodeWidth = 7;        // longest code of the table that sends widths
constexpr unsigned kMinDicBits = 10;      // the smallest: 1 KiB
constexpr int kTypeCode = 260 + 22 + 1;   // mode change: ACE 2.0 only
constexpr int kMainCodes = 260 + 22 + 2;  // literals, 4 cached distances, 23 distance widths,
                                          // the mode change
constexpr int kLengthCodes = 255;         // lengths 0..254 before the minimum is added
constexpr size_t kReadChunk = 1 << 16;    // bytes read from the archive at a time
constexpr size_t kOutChunk = 1 << 16;     // bytes handed to the sink at a time

// The packed bits: 32-bit little-endian words, each read from its highest bit down. Past the
// end of the data one word of zero bits is supplied (the last code may reach into it); a
// read beyond that fails.
class TBitReader {
 public:
  TBitReader(const TAceSource& source, uint64_t offset, uint64_t size)
      : source_(source), offset_(offset), left_(size) {}

  // The next `n` (1..32) bits as a number without consuming them.
  bool Peek(int n, uint32_t& value) {
    while (count_ < n)
      if (!AddWord()) return false;
    value = static_cast<uint32_t>(bits_ >> (64 - n));
    return true;
  }
  bool Skip(int n) {
    while (count_ < n)
      if (!AddWord()) return false;
    bits_ = n == 64 ? 0 : bits_ << n;
    count_ -= n;
    return true;
  }
  bool Read(int n, uint32_t& value) {
    value = 0;
    return n == 0 || (Peek(n, value) && Skip(n));
  }

 private:
  // Appends the next word below the bits held (there is room: fewer than 32 are held).
  bool AddWord() {
    uint32_t word = 0;
    if (pos_ < buffer_.size() || left_ > 0) {
      for (int shift = 0; shift < 32; shift += 8) {
        if (pos_ == buffer_.size() && !Fill()) break;  // a last word cut short: zero bytes
        word |= static_cast<uint32_t>(buffer_[pos_++]) << shift;
      }
    } else if (padded_) {
      return false;
    } else {
      padded_ = true;
    }
    bits_ |= static_cast<uint64_t>(word) << (32 - count_);
    count_ += 32;
    return true;
  }
  bool Fill() {
    if (left_ == 0) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, kReadChunk));
    buffer_.resize(n);
    if (!source_(offset_, buffer_.data(), n)) {
      left_ = 0;
      buffer_.clear();
      pos_ = 0;
      return false;
    }
    offset_ += n;
    left_ -= n;
    pos_ = 0;
    return true;
  }

  const TAceSource& source_;           // the archive
  uint64_t offset_;                    // where the next chunk is read
  uint64_t left_;                      // packed bytes not yet read into the buffer
  std::vector<unsigned char> buffer_;  // bytes read, not yet taken into bits_
  size_t pos_ = 0;                     // next byte of buffer_
  uint64_t bits_ = 0;                  // bits held, the next one highest
  int count_ = 0;                      // how many
  bool padded_ = false;                // the zero word after the data was supplied
};

// The writer's sort of code widths: descending, with its own order among equal widths,
// which decides which symbol gets which code. Sorts keys[left..right] with values alongside.
void SortWidths(std::vector<uint8_t>& keys, std::vector<uint16_t>& values, int left, int right) {
  int l = left;
  int r = right;
  const uint8_t pivot = keys[static_cast<size_t>(right)];
  auto swap = [&keys, &values](int a, int b) {
    std::swap(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
    std::swap(values[static_cast<size_t>(a)], values[static_cast<size_t>(b)]);
  };
  while (true) {
    while (l < right && keys[static_cast<size_t>(l)] > pivot) ++l;
    while (r > left && keys[static_cast<size_t>(r)] < pivot) --r;
    if (l <= r) {
      swap(l, r);
      ++l;
      --r;
    }
    if (l >= r) break;
  }
  if (left < r) {
    if (left < r - 1)
      SortWidths(keys, values, left, r);
    else if (keys[static_cast<size_t>(left)] < keys[static_cast<size_t>(r)])
      swap(left, r);
  }
  if (right > l) {
    if (l < right - 1)
      SortWidths(keys, values, l, right);
    else if (keys[static_cast<size_t>(l)] < keys[static_cast<size_t>(right)])
      swap(l, right);
  }
}

// Fills the decoding table (2^max_width entries: the symbol whose code starts with the
// entry's bits) from the code widths of the first `count` symbols. Shorter codes come first;
// a table with fewer than two symbols gives its one symbol a 1-bit code. Entries no code
// covers keep what they held. False when a width exceeds `max_width` or the codes overfill.
bool MakeCodes(int max_width, int count, std::vector<uint8_t>& widths,
               std::vector<uint16_t>& table) {
  std::vector<uint8_t> keys(widths);
  std::vector<uint16_t> symbols(widths.size());
  std::iota(symbols.begin(), symbols.end(), uint16_t{0});
  if (count > 0) SortWidths(keys, symbols, 0, count - 1);
  size_t used = 0;
  while (used < keys.size() && keys[used] != 0) ++used;
  if (used < 2) {
    widths[symbols[0]] = 1;
    if (used == 0) used = 1;
  }
  const size_t table_size = size_t{1} << max_width;
  size_t pos = 0;
  for (size_t i = used; i-- > 0 && pos < table_size;) {
    if (keys[i] > max_width) return false;
    const size_t n = size_t{1} << (max_width - keys[i]);
    if (n > table_size - pos) return false;
    std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(pos), n, symbols[i]);
    pos += n;
  }
  return true;
}

// A code table sent at the start of a block.
struct THuffman {
  std::vector<uint16_t> table;  // 2^width entries: symbol by the next bits
  std::vector<uint8_t> widths;  // code width of each symbol
  int width = 0;                // bits looked at per symbol

  bool Decode(TBitReader& in, int& symbol) const {
    uint32_t bits = 0;
    if (!in.Peek(width, bits)) return false;
    symbol = table[bits];
    return in.Skip(widths[static_cast<size_t>(symbol)]);
  }

  // Reads a table of `codes` symbols: how many widths follow, a base added to every
  // non-zero width, the widths of the small code that sends the widths, then the widths as
  // differences to the one before (modulo their range) with runs of repeats.
  bool Read(TBitReader& in, int max_width, int codes) {
    width = max_width;
    table.assign(size_t{1} << max_width, 0);
    widths.assign(static_cast<size_t>(codes) + 1, 0);
    uint32_t count = 0, lower = 0, upper = 0;
    if (!in.Read(9, count) || !in.Read(4, lower) || !in.Read(4, upper)) return false;
    const int num_widths = std::min<int>(static_cast<int>(count) + 1, codes + 1);
    std::vector<uint8_t> send_widths(16, 0);
    for (uint32_t i = 0; i <= upper; ++i) {
      uint32_t w = 0;
      if (!in.Read(3, w)) return false;
      send_widths[i] = static_cast<uint8_t>(w);
    }
    if (!MakeCodes(kWidthCodeWidth, static_cast<int>(upper) + 1, send_widths, table)) return false;
    int pos = 0;
    while (pos < num_widths) {
      uint32_t bits = 0;
      if (!in.Peek(kWidthCodeWidth, bits)) return false;
      const uint16_t code = table[bits];
      if (!in.Skip(send_widths[code])) return false;
      if (code < upper) {
        widths[static_cast<size_t>(pos++)] = static_cast<uint8_t>(code);
      } else {
        uint32_t run = 0;
        if (!in.Read(4, run)) return false;
        for (run += 4; run > 0 && pos < num_widths; --run) widths[static_cast<size_t>(pos++)] = 0;
      }
    }
    if (upper > 0)
      for (int i = 1; i < num_widths; ++i)
        widths[static_cast<size_t>(i)] = static_cast<uint8_t>(
            (widths[static_cast<size_t>(i)] + widths[static_cast<size_t>(i - 1)]) % upper);
    for (int i = 0; i < num_widths; ++i)
      if (widths[static_cast<size_t>(i)] > 0)
        widths[static_cast<size_t>(i)] =
            static_cast<uint8_t>(widths[static_cast<size_t>(i)] + lower);
    return MakeCodes(max_width, num_widths, widths, table);
  }
};

// Collects unpacked bytes for the sink and the CRC.
class TOutput {
 public:
  TOutput(const TAceSink& sink, uint32_t& crc) : sink_(sink), crc_(crc) {
    buffer_.reserve(kOutChunk);
  }
  bool Put(unsigned char c) {
    buffer_.push_back(static_cast<char>(c));
    return buffer_.size() < kOutChunk || Flush();
  }
  bool Flush() {
    if (buffer_.empty()) return true;
    crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(buffer_.data()),
                                       static_cast<uInt>(buffer_.size())));
    const bool ok = !sink_ || sink_(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }

 private:
  const TAceSink& sink_;  // where the bytes go (may be empty)
  uint32_t& crc_;         // standard CRC-32 of the bytes so far
  std::string buffer_;    // bytes not yet handed on
};

}  // namespace

void TAceDictionary::Grow() {
  ring_.resize(ring_.empty() ? size_t{1} << kMinDicBits : ring_.size() * 2);
  mask_ = ring_.size() - 1;
}

TAceUnpacker::TAceUnpacker(TAceSource source, const std::vector<TAceEntry>& entries)
    : source_(std::move(source)) {
  for (const TAceEntry& e : entries) solid_ = solid_ || (e.Flags & 0x8000) != 0;
}

TAceUnpacker::TAceUnpacker(const std::string& path, const std::vector<TAceEntry>& entries)
    : TAceUnpacker(TAceSource(), entries) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int fd = fd_;
  source_ = [fd](uint64_t offset, void* out, size_t size) {
    return fd >= 0 && ReadAt(fd, offset, out, size);
  };
}

TAceUnpacker::~TAceUnpacker() {
  if (fd_ >= 0) ::close(fd_);
}

bool TAceUnpacker::UnpackStored(const TAceEntry& entry, const TAceSink& sink, uint32_t& crc) {
  // Stored data are the member itself; the smaller of the two sizes is what may be trusted.
  const uint64_t size = std::min(entry.PackedSize, entry.UnpackedSize);
  if (size != entry.UnpackedSize) return false;
  std::vector<unsigned char> buffer(static_cast<size_t>(std::min<uint64_t>(size, kReadChunk)));
  TOutput out(sink, crc);
  for (uint64_t done = 0; done < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, kReadChunk));
    if (!source_(entry.DataOffset + done, buffer.data(), n)) return false;
    for (size_t i = 0; i < n; ++i) {
      if (solid_) dictionary_.Put(buffer[i]);
      if (!out.Put(buffer[i])) return false;
    }
    done += n;
  }
  return out.Flush();
}

bool TAceUnpacker::UnpackLz77(const TAceEntry& entry, const TAceSink& sink, uint32_t& crc) {
  const uint64_t want = entry.UnpackedSize;
  TBitReader in(source_, entry.DataOffset, entry.PackedSize);
  TOutput out(sink, crc);
  std::array<uint32_t, 4> recent{};  // the last distances, newest last
  THuffman symbols, lengths;
  uint64_t done = 0;
  while (done < want) {
    uint32_t block = 0;
    if (!symbols.Read(in, kMainWidth, kMainCodes) || !lengths.Read(in, kMainWidth, kLengthCodes) ||
        !in.Read(15, block))
      return false;
    for (; block > 0 && done < want; --block) {
      int symbol = 0;
      if (!symbols.Decode(in, symbol)) return false;
      if (symbol < 256) {
        dictionary_.Put(static_cast<unsigned char>(symbol));
        if (!out.Put(static_cast<unsigned char>(symbol))) return false;
        ++done;
        continue;
      }
      if (symbol >= kTypeCode) return false;  // a mode change has no place in ACE 1.0 data
      uint32_t distance = 0;
      int length = 0;
      if (symbol > 259) {
        const int bits = symbol - 260;
        if (bits < 2) {
          distance = static_cast<uint32_t>(bits);
        } else {
          if (!in.Read(bits - 1, distance)) return false;
          distance += uint32_t{1} << (bits - 1);
        }
        if (!lengths.Decode(in, length)) return false;
        std::rotate(recent.begin(), recent.begin() + 1, recent.end());
        recent[3] = distance;
        length += distance <= 255 ? 2 : distance <= 8191 ? 3 : 4;
      } else {
        // A distance from the cache moves to its newest place.
        const int back = symbol - 256;
        const auto at = recent.begin() + (3 - back);
        distance = *at;
        std::rotate(at, at + 1, recent.end());
        if (!lengths.Decode(in, length)) return false;
        length += back > 1 ? 3 : 2;
      }
      const uint64_t copy = std::min<uint64_t>(static_cast<uint64_t>(length), want - done);
      for (uint64_t k = 0; k < copy; ++k) {
        unsigned char c = 0;
        if (!dictionary_.Get(uint64_t{distance} + 1, c)) return false;
        dictionary_.Put(c);
        if (!out.Put(c)) return false;
      }
      done += copy;
    }
  }
  return out.Flush();
}

bool TAceUnpacker::Unpack(const TAceEntry& entry, uint64_t limit, const TAceSink& sink) {
  if (entry.IsFolder()) return false;
  const bool possible = chain_ok_ && entry.CanUnpack() && entry.UnpackedSize < limit;
  if (!possible) {
    if (solid_) chain_ok_ = false;
    return false;
  }
  if (!solid_) dictionary_.Reset();
  uint32_t crc = 0;
  const bool ok = entry.Method == 0 ? UnpackStored(entry, sink, crc) : UnpackLz77(entry, sink, crc);
  // ACE keeps the CRC register without the final inversion of the standard CRC-32.
  if (ok && ~crc == entry.Crc) return true;
  if (solid_) chain_ok_ = false;
  return false;
}

void TAceUnpacker::Skip(const TAceEntry& entry, uint64_t limit) {
  if (solid_ && chain_ok_ && !entry.IsFolder()) Unpack(entry, limit, TAceSink());
}

bool ExtractAceMember(TAceUnpacker& unpacker, const TAceEntry& entry, const std::string& dest,
                      uint64_t limit) {
  if (!entry.CanUnpack() || entry.IsFolder()) return false;
  TFd out{::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.get() < 0) return false;
  const int fd = out.get();
  const bool ok = unpacker.Unpack(entry, limit, [fd](const char* data, size_t size) {
    return ::write(fd, data, size) == static_cast<ssize_t>(size);
  });
  if (!ok) ::unlink(dest.c_str());
  return ok;
}

int64_t FindAceStart(std::string_view prefix) {
  size_t from = 0;
  while (true) {
    const size_t at = prefix.find(kAceSign, from);
    if (at == std::string_view::npos) return -1;
    // The sign sits after CRC, size, type and flags; the type must be the main header's.
    if (at >= 7 && static_cast<uint8_t>(prefix[at - 3]) == kMainBlock)
      return static_cast<int64_t>(at - 7);
    from = at + 1;
  }
}

bool ListAce(const TAceSource& source, uint64_t file_size, std::vector<TAceEntry>& entries,
             size_t max_entries) {
  entries.clear();
  std::string prefix(static_cast<size_t>(std::min<uint64_t>(file_size, kSearchPrefix)), '\0');
  if (prefix.empty() || !source(0, prefix.data(), prefix.size())) return false;
  const int64_t start = FindAceStart(prefix);
  if (start < 0) return false;

  uint64_t pos = static_cast<uint64_t>(start);
  bool main_seen = false;
  std::string header;
  while (pos < file_size) {
    if (file_size - pos < 4) return false;  // a cut-off block
    unsigned char head[4];
    if (!source(pos, head, 4)) return false;
    const uint16_t head_size = Le16(head + 2);
    if (head_size < 3 || file_size - pos - 4 < head_size) return false;
    header.resize(head_size);
    if (!source(pos + 4, header.data(), head_size)) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    const uint8_t type = h[0];
    const uint16_t flags = Le16(h + 1);
    uint64_t add_size = 0;
    if ((flags & kAddSize) != 0 && head_size >= 7) add_size = Le32(h + 3);
    const uint64_t data_offset = pos + 4 + head_size;
    if (add_size > file_size - data_offset) return false;  // data cut short

    if (!main_seen) {
      // The first block must be the main header with the sign.
      if (type != kMainBlock || head_size < 3 + kAceSign.size() ||
          header.compare(3, kAceSign.size(), kAceSign) != 0)
        return false;
      main_seen = true;
    } else if (type == kFileBlock) {
      if (head_size < kFileFixed) return false;
      const uint16_t name_size = Le16(h + kFileFixed - 2);
      if (name_size > head_size - kFileFixed) return false;
      if (entries.size() >= max_entries) return true;
      TAceEntry e;
      e.Flags = flags;
      e.PackedSize = add_size;
      e.UnpackedSize = Le32(h + 7);
      e.DosTime = Le32(h + 11);
      e.Attributes = Le32(h + 15);
      e.Crc = Le32(h + 19);
      e.Method = h[23];
      e.Params = Le16(h + 25);
      e.Name.assign(header, kFileFixed, name_size);
      e.DataOffset = data_offset;
      entries.push_back(std::move(e));
    }
    pos = data_offset + add_size;
  }
  return main_seen;
}

bool ListAceFile(const std::string& path, std::vector<TAceEntry>& entries) {
  entries.clear();
  return WithFileSource(path, [&](const TByteSource& source, uint64_t size) {
    return ListAce(source, size, entries);
  });
}

}  // namespace varnolis
