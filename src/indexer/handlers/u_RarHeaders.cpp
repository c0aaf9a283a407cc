#include "indexer/handlers/u_RarHeaders.h"

#include <unistd.h>

#include <algorithm>

#include "indexer/handlers/u_BinaryFile.h"

namespace varnolis {

namespace {

constexpr std::string_view kRarSign = "Rar!\x1a\x07";
// How far into a file the signature may start (a self-extractor's program before it).
constexpr size_t kSearchPrefix = 1 << 20;

// RAR 4 block types and flags.
constexpr uint8_t kRar4Main = 0x73;
constexpr uint8_t kRar4File = 0x74;
constexpr uint8_t kRar4Service = 0x7a;
constexpr uint8_t kRar4End = 0x7b;
constexpr uint16_t kRar4HeadersEncrypted = 0x0080;  // main header: the headers after it are
constexpr uint16_t kRar4Password = 0x0004;
constexpr uint16_t kRar4FolderMask = 0x00E0;  // all dictionary bits set: a folder
constexpr uint16_t kRar4Large = 0x0100;       // HIGH_PACK_SIZE and HIGH_UNP_SIZE follow ATTR
constexpr uint16_t kRar4Unicode = 0x0200;
constexpr uint16_t kRar4AddSize = 0x8000;  // a 32-bit data size follows the base header
constexpr size_t kRar4Base = 7;            // HEAD_CRC, HEAD_TYPE, HEAD_FLAGS, HEAD_SIZE
constexpr size_t kRar4FileFixed = 32;      // base + the file fields up to ATTR
constexpr uint8_t kRar4UnixHost = 3;
constexpr uint8_t kRar4BeOsHost = 5;  // BeOS also stores Unix modes

// RAR 5 header types, flags and limits.
constexpr uint64_t kRar5File = 2;
constexpr uint64_t kRar5Encryption = 4;  // the headers after it are encrypted
constexpr uint64_t kRar5End = 5;
constexpr uint64_t kRar5HasExtra = 0x0001;
constexpr uint64_t kRar5HasData = 0x0002;
constexpr uint64_t kRar5Folder = 0x0001;
constexpr uint64_t kRar5HasTime = 0x0002;
constexpr uint64_t kRar5HasCrc = 0x0004;
constexpr uint64_t kRar5UnixHost = 1;
constexpr uint64_t kRar5EncryptionRecord = 1;         // file extra record: the data are encrypted
constexpr uint64_t kRar5MaxHeader = 2 * 1024 * 1024;  // the format's own bound

// Unix modes become the DOS attributes the listing filter knows: a regular file is an
// archive file (0x20), read-only (| 0x01) when its owner may not write it; a folder is 0x10;
// links, devices and the like get 0 and are never listed. Modes stored without type bits
// are taken as regular files.
uint32_t DosFromUnixMode(uint32_t mode) {
  const uint32_t type = mode & 0xF000;
  if (type == 0x4000) return 0x10;
  if (type != 0x8000 && type != 0) return 0;
  return 0x20 | ((mode & 0x80) != 0 ? 0 : 0x01);
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-16 code units as UTF-8; unpaired surrogates become '?'.
std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back('?');
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// The Unicode part of a RAR 4 name: a high byte, then pairs of flag bits that say how each
// character is formed (a low byte alone, a low byte with the high byte, two bytes, or a run
// copied from the single-byte name with an optional correction).
std::string DecodeRar4Unicode(std::string_view ansi, std::string_view encoded) {
  const auto* enc = reinterpret_cast<const unsigned char*>(encoded.data());
  const size_t size = encoded.size();
  const size_t max_chars = std::max<size_t>(ansi.size(), 1) * 2;
  std::vector<uint16_t> out;
  size_t pos = 0;
  if (size == 0) return {};
  const uint16_t high = static_cast<uint16_t>(enc[pos++] << 8);
  unsigned flags = 0;
  int flag_bits = 0;
  while (pos < size && out.size() < max_chars) {
    if (flag_bits == 0) {
      flags = enc[pos++];
      flag_bits = 8;
      if (pos >= size) break;
    }
    switch (flags >> 6 & 3) {
      case 0:
        out.push_back(enc[pos++]);
        break;
      case 1:
        out.push_back(static_cast<uint16_t>(enc[pos++] | high));
        break;
      case 2:
        if (size - pos < 2) return Utf16ToUtf8(out);
        out.push_back(static_cast<uint16_t>(enc[pos] | enc[pos + 1] << 8));
        pos += 2;
        break;
      default: {
        unsigned length = enc[pos++];
        if ((length & 0x80) != 0) {
          if (pos >= size) return Utf16ToUtf8(out);
          const unsigned correction = enc[pos++];
          for (length = (length & 0x7F) + 2; length > 0 && out.size() < max_chars; --length) {
            if (out.size() >= ansi.size()) return Utf16ToUtf8(out);
            const auto c = static_cast<unsigned char>(ansi[out.size()]);
            out.push_back(static_cast<uint16_t>(((c + correction) & 0xFF) | high));
          }
        } else {
          for (length += 2; length > 0 && out.size() < max_chars; --length) {
            if (out.size() >= ansi.size()) return Utf16ToUtf8(out);
            out.push_back(static_cast<unsigned char>(ansi[out.size()]));
          }
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flag_bits -= 2;
  }
  return Utf16ToUtf8(out);
}

// The name field of a RAR 4 file header.
void SetRar4Name(TRarEntry& e, std::string_view field, uint16_t flags) {
  if ((flags & kRar4Unicode) == 0) {
    e.Name.assign(field);
    return;
  }
  const size_t zero = field.find('\0');
  if (zero == std::string_view::npos) {
    e.Name.assign(field);  // a Unicode name without a single-byte form is UTF-8
  } else {
    e.Name = DecodeRar4Unicode(field.substr(0, zero), field.substr(zero + 1));
    if (e.Name.empty()) {
      e.Name.assign(field.substr(0, zero));
      return;
    }
  }
  e.NameIsUtf8 = true;
}

bool ListRar4(const TRarSource& source, uint64_t file_size, uint64_t pos,
              std::vector<TRarEntry>& entries, size_t max_entries) {
  std::string header;
  while (pos < file_size) {
    if (file_size - pos < kRar4Base) return false;  // a cut-off block
    unsigned char base[kRar4Base];
    if (!source(pos, base, kRar4Base)) return false;
    const uint8_t type = base[2];
    const uint16_t flags = Le16(base + 3);
    const uint16_t head_size = Le16(base + 5);
    // A header smaller than its base would not move the position forward.
    if (head_size < kRar4Base || head_size > file_size - pos) return false;
    header.resize(head_size);
    if (!source(pos, header.data(), head_size)) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    uint64_t data_size = 0;
    if (type == kRar4File || type == kRar4Service) {
      if (head_size < kRar4FileFixed) return false;
      data_size = Le32(h + 7);
      uint64_t unpacked = Le32(h + 11);
      size_t fixed = kRar4FileFixed;
      if ((flags & kRar4Large) != 0) {
        if (head_size < kRar4FileFixed + 8) return false;
        data_size |= static_cast<uint64_t>(Le32(h + 32)) << 32;
        unpacked |= static_cast<uint64_t>(Le32(h + 36)) << 32;
        fixed += 8;
      }
      const uint16_t name_size = Le16(h + 26);
      if (name_size > head_size - fixed) return false;
      if (type == kRar4File) {
        if (entries.size() >= max_entries) return true;
        TRarEntry e;
        e.HostOs = h[15];
        e.RawAttributes = Le32(h + 28);
        const bool unix_host = e.HostOs == kRar4UnixHost || e.HostOs == kRar4BeOsHost;
        e.Attributes = unix_host ? DosFromUnixMode(e.RawAttributes) : e.RawAttributes;
        e.PackedSize = data_size;
        e.UnpackedSize = unpacked;
        e.Encrypted = (flags & kRar4Password) != 0;
        e.IsFolder = (flags & kRar4FolderMask) == kRar4FolderMask || (e.Attributes & 0x10) != 0;
        SetRar4Name(e, std::string_view(header).substr(fixed, name_size), flags);
        entries.push_back(std::move(e));
      }
    } else if ((flags & kRar4AddSize) != 0) {
      if (head_size < kRar4Base + 4) return false;
      data_size = Le32(h + 7);
    }
    if (type == kRar4End) return true;
    if (type == kRar4Main && (flags & kRar4HeadersEncrypted) != 0) return false;
    if (data_size > file_size - pos - head_size) return false;  // data cut short
    pos += head_size + data_size;
  }
  return true;
}

// Reads RAR 5 variable-length integers from a byte range.
class TVintReader {
 public:
  TVintReader(const unsigned char* p, size_t size) : p_(p), size_(size) {}
  // The next vint; false when it runs past the range or does not fit 64 bits.
  bool Vint(uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= size_) return false;
      const unsigned char b = p_[pos_++];
      value |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return shift < 63 || (b & 0x7E) == 0;
    }
    return false;
  }
  bool U32(uint32_t& value) {
    if (size_ - pos_ < 4) return false;
    value = Le32(p_ + pos_);
    pos_ += 4;
    return true;
  }
  bool Skip(uint64_t n) {
    if (n > size_ - pos_) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  size_t pos() const { return pos_; }

 private:
  const unsigned char* p_;  // the range
  size_t size_;             // its length
  size_t pos_ = 0;          // bytes read
};

// True when the file's extra area holds an encryption record.
bool Rar5ExtraSaysEncrypted(const unsigned char* p, size_t size) {
  TVintReader r(p, size);
  while (r.pos() < size) {
    uint64_t record_size = 0;
    uint64_t type = 0;
    if (!r.Vint(record_size) || record_size == 0) return false;
    const size_t start = r.pos();
    if (record_size > size - start) return false;
    if (!r.Vint(type)) return false;
    if (type == kRar5EncryptionRecord) return true;
    r = TVintReader(p, size);
    r.Skip(start + record_size);
  }
  return false;
}

bool ListRar5(const TRarSource& source, uint64_t file_size, uint64_t pos,
              std::vector<TRarEntry>& entries, size_t max_entries) {
  std::string header;
  while (pos < file_size) {
    // CRC32, then the header size as a vint of at most 3 bytes (headers stay below 2 MiB).
    unsigned char start[7] = {};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(file_size - pos, sizeof start));
    if (have < 5 || !source(pos, start, have)) return false;
    TVintReader size_reader(start + 4, have - 4);
    uint64_t head_size = 0;
    if (!size_reader.Vint(head_size) || head_size == 0 || head_size > kRar5MaxHeader) return false;
    const uint64_t head_pos = pos + 4 + size_reader.pos();
    if (head_size > file_size - head_pos) return false;
    header.resize(static_cast<size_t>(head_size));
    if (!source(head_pos, header.data(), header.size())) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    TVintReader r(h, header.size());
    uint64_t type = 0, flags = 0, extra_size = 0, data_size = 0;
    if (!r.Vint(type) || !r.Vint(flags)) return false;
    if ((flags & kRar5HasExtra) != 0 && !r.Vint(extra_size)) return false;
    if ((flags & kRar5HasData) != 0 && !r.Vint(data_size)) return false;
    if (extra_size > header.size() - r.pos()) return false;
    if (type == kRar5File) {
      uint64_t file_flags = 0, unpacked = 0, attributes = 0, compression = 0, host = 0;
      uint64_t name_size = 0;
      uint32_t ignored = 0;
      if (!r.Vint(file_flags) || !r.Vint(unpacked) || !r.Vint(attributes)) return false;
      if ((file_flags & kRar5HasTime) != 0 && !r.U32(ignored)) return false;
      if ((file_flags & kRar5HasCrc) != 0 && !r.U32(ignored)) return false;
      if (!r.Vint(compression) || !r.Vint(host) || !r.Vint(name_size)) return false;
      const size_t extra_start = header.size() - static_cast<size_t>(extra_size);
      if (r.pos() > extra_start || name_size > extra_start - r.pos()) return false;
      if (entries.size() >= max_entries) return true;
      TRarEntry e;
      e.IsRar5 = true;
      e.NameIsUtf8 = true;
      e.Name.assign(header, r.pos(), static_cast<size_t>(name_size));
      e.HostOs = static_cast<uint32_t>(std::min<uint64_t>(host, UINT32_MAX));
      e.RawAttributes = static_cast<uint32_t>(attributes);
      e.Attributes = host == kRar5UnixHost ? DosFromUnixMode(e.RawAttributes) : e.RawAttributes;
      e.PackedSize = data_size;
      e.UnpackedSize = unpacked;
      e.IsFolder = (file_flags & kRar5Folder) != 0 || (e.Attributes & 0x10) != 0;
      e.Encrypted = Rar5ExtraSaysEncrypted(h + extra_start, static_cast<size_t>(extra_size));
      entries.push_back(std::move(e));
    }
    if (type == kRar5End) return true;
    if (type == kRar5Encryption) return false;
    const uint64_t data_pos = head_pos + head_size;
    if (data_size > file_size - data_pos) return false;  // data cut short
    pos = data_pos + data_size;
  }
  return true;
}

}  // namespace

bool IsListedRarAttribute(uint32_t attributes) {
  switch (attributes) {
    case 0x20:
    case 0x21:
    case 0x820:
    case 0x821:
    case 0x823:
    case 0x825:
    case 0x827:
      return true;
    default:
      return false;
  }
}

bool ListRar(const TRarSource& source, uint64_t file_size, std::vector<TRarEntry>& entries,
             size_t max_entries) {
  entries.clear();
  std::string prefix(static_cast<size_t>(std::min<uint64_t>(file_size, kSearchPrefix)), '\0');
  if (prefix.empty() || !source(0, prefix.data(), prefix.size())) return false;
  size_t from = 0;
  while (true) {
    const size_t at = prefix.find(kRarSign, from);
    if (at == std::string::npos) return false;
    const size_t after = at + kRarSign.size();
    if (after < prefix.size() && prefix[after] == '\0')
      return ListRar4(source, file_size, after + 1, entries, max_entries);
    if (after + 1 < prefix.size() && prefix[after] == '\x01' && prefix[after + 1] == '\0')
      return ListRar5(source, file_size, after + 2, entries, max_entries);
    from = at + 1;
  }
}

bool ListRarFile(const std::string& path, std::vector<TRarEntry>& entries) {
  entries.clear();
  return WithFileSource(path, [&](const TByteSource& source, uint64_t size) {
    return ListRar(source, size, entries);
  });
}

}  // namespace varnolis
