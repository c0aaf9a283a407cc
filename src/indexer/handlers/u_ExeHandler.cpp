#include "indexer/handlers/u_ExeHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "indexer/handlers/u_ContentSink.h"
#include "indexer/u_txtParser.h"
#include "platform/TextCodec.h"

namespace varnolis {

namespace {

// Resource type of version information.
constexpr uint32_t kRtVersion = 16;
// The resource of VS_VERSION_INFO is number 1; another number is taken when 1 is missing.
constexpr uint32_t kVersionInfoId = 1;
// A VS_VERSIONINFO block measures its length in 16 bits.
constexpr uint32_t kMaxVersionInfo = 0xFFFF;
// Entries looked at in one resource directory; real files have a few dozen.
constexpr uint32_t kMaxDirectoryEntries = 4096;
// Section headers read; the PE loader accepts no more than this.
constexpr uint32_t kMaxSections = 96;

uint16_t Le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t Le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(Le16(b, at)) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}

// Random access to the bytes of an image.
class TImageSource {
 public:
  virtual ~TImageSource() = default;
  // Exactly `size` bytes from `offset`; nullopt when they are not all inside the image.
  virtual std::optional<std::string> Read(uint64_t offset, size_t size) const = 0;
};

class TMemorySource : public TImageSource {
 public:
  explicit TMemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::string> Read(uint64_t offset, size_t size) const override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return std::nullopt;
    return std::string(bytes_.substr(static_cast<size_t>(offset), size));
  }

 private:
  std::string_view bytes_;  // the whole image
};

class TFileSource : public TImageSource {
 public:
  TFileSource(int fd, uint64_t file_size) : fd_(fd), file_size_(file_size) {}
  std::optional<std::string> Read(uint64_t offset, size_t size) const override {
    if (offset > file_size_ || size > file_size_ - offset) return std::nullopt;
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
      const ssize_t n =
          ::pread(fd_, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;              // the open file
  uint64_t file_size_;  // its size when it was opened
};

struct TSection {
  uint32_t virtual_address = 0;  // RVA of the section's start
  uint32_t raw_size = 0;         // bytes of it stored in the file
  uint32_t raw_offset = 0;       // where they are stored
};

// The parts of a PE image that lead to its resources.
class TPeImage {
 public:
  explicit TPeImage(const TImageSource& source) : source_(source) {}

  // Reads the headers; false when the image is no PE file or has no resource directory.
  bool Open() {
    const auto dos = source_.Read(0, 64);
    if (!dos || dos->compare(0, 2, "MZ") != 0) return false;
    const uint32_t pe_offset = Le32(*dos, 0x3C);
    const auto file_header = source_.Read(pe_offset, 24);
    if (!file_header || file_header->compare(0, 4, std::string_view("PE\0\0", 4)) != 0)
      return false;
    const uint32_t section_count = std::min<uint32_t>(Le16(*file_header, 6), kMaxSections);
    const uint32_t optional_size = Le16(*file_header, 20);
    const auto optional = source_.Read(uint64_t{pe_offset} + 24, optional_size);
    if (!optional || optional_size < 2) return false;
    size_t count_at = 0;
    const uint16_t magic = Le16(*optional, 0);
    if (magic == 0x10B)
      count_at = 92;  // PE32
    else if (magic == 0x20B)
      count_at = 108;  // PE32+
    else
      return false;
    const size_t directories_at = count_at + 4;
    const size_t resource_at = directories_at + 2 * 8;  // the third data directory
    if (resource_at + 8 > optional->size() || Le32(*optional, count_at) < 3) return false;
    resource_rva_ = Le32(*optional, resource_at);
    if (resource_rva_ == 0) return false;
    const auto table =
        source_.Read(uint64_t{pe_offset} + 24 + optional_size, size_t{section_count} * 40);
    if (!table) return false;
    for (uint32_t s = 0; s < section_count; ++s) {
      const size_t at = size_t{s} * 40;
      sections_.push_back({Le32(*table, at + 12), Le32(*table, at + 16), Le32(*table, at + 20)});
    }
    return true;
  }

  // `size` bytes at an RVA, when they lie inside the stored data of one section.
  std::optional<std::string> ReadRva(uint64_t rva, size_t size) const {
    for (const TSection& s : sections_) {
      if (rva < s.virtual_address) continue;
      const uint64_t inside = rva - s.virtual_address;
      if (inside >= s.raw_size || size > s.raw_size - inside) continue;
      return source_.Read(uint64_t{s.raw_offset} + inside, size);
    }
    return std::nullopt;
  }

  // Up to `size` bytes at an RVA: as many as the section holding it stores from there.
  std::optional<std::string> ReadRvaAtMost(uint64_t rva, size_t size) const {
    for (const TSection& s : sections_) {
      if (rva < s.virtual_address) continue;
      const uint64_t inside = rva - s.virtual_address;
      if (inside >= s.raw_size) continue;
      const size_t stored = static_cast<size_t>(std::min<uint64_t>(size, s.raw_size - inside));
      return source_.Read(uint64_t{s.raw_offset} + inside, stored);
    }
    return std::nullopt;
  }

  // The bytes of the version resource (at most kMaxVersionInfo), or nullopt.
  std::optional<std::string> VersionResource() const {
    const auto type_dir = FindEntry(resource_rva_, kRtVersion, false);
    if (!type_dir || !(*type_dir & 0x80000000u)) return std::nullopt;
    const auto name_dir =
        FindEntry(uint64_t{resource_rva_} + (*type_dir & 0x7FFFFFFFu), kVersionInfoId, true);
    if (!name_dir || !(*name_dir & 0x80000000u)) return std::nullopt;
    // The first language listed.
    const auto language = FindEntry(uint64_t{resource_rva_} + (*name_dir & 0x7FFFFFFFu), 0, true);
    if (!language || (*language & 0x80000000u)) return std::nullopt;
    const auto data_entry = ReadRva(uint64_t{resource_rva_} + *language, 16);
    if (!data_entry) return std::nullopt;
    const uint32_t data_rva = Le32(*data_entry, 0);
    const uint32_t data_size = std::min(Le32(*data_entry, 4), kMaxVersionInfo);
    // A size that overstates the stored bytes still leaves the block's own lengths to go by.
    return ReadRvaAtMost(data_rva, data_size);
  }

 private:
  // The OffsetToData of the entry with number `id` in the resource directory at `rva` (the
  // first entry when `or_first` and the number is missing, or always when id is 0).
  std::optional<uint32_t> FindEntry(uint64_t rva, uint32_t id, bool or_first) const {
    const auto header = ReadRva(rva, 16);
    if (!header) return std::nullopt;
    const uint32_t count =
        std::min<uint32_t>(uint32_t{Le16(*header, 12)} + Le16(*header, 14), kMaxDirectoryEntries);
    std::optional<uint32_t> first;
    for (uint32_t e = 0; e < count; ++e) {
      const auto entry = ReadRva(rva + 16 + uint64_t{e} * 8, 8);
      if (!entry) break;
      const uint32_t name = Le32(*entry, 0);
      const uint32_t offset = Le32(*entry, 4);
      if (!first) first = offset;
      if (id == 0) break;
      if (!(name & 0x80000000u) && name == id) return offset;
    }
    if (or_first) return first;
    return std::nullopt;
  }

  const TImageSource& source_;      // the image's bytes
  uint32_t resource_rva_ = 0;       // RVA of the root resource directory
  std::vector<TSection> sections_;  // the section table
};

// One node of a VS_VERSIONINFO tree.
struct TVersionNode {
  size_t end = 0;           // offset just past the node (within its parent)
  std::u16string key;       // its name
  size_t value = 0;         // offset of its value
  uint16_t value_size = 0;  // wValueLength
  size_t children = 0;      // offset of its first child
};

size_t Align4(size_t offset) {
  return (offset + 3) & ~size_t{3};
}

// The node at `at`, which must end by `limit`; nullopt when it is damaged.
std::optional<TVersionNode> ReadNode(std::string_view block, size_t at, size_t limit) {
  if (at + 6 > limit) return std::nullopt;
  const uint16_t length = Le16(block, at);
  if (length < 6) return std::nullopt;
  TVersionNode node;
  node.end = std::min(limit, at + length);
  node.value_size = Le16(block, at + 2);
  const uint16_t type = Le16(block, at + 4);
  size_t p = at + 6;
  while (p + 2 <= node.end) {
    const char16_t c = Le16(block, p);
    p += 2;
    if (c == 0) break;
    node.key.push_back(c);
  }
  node.value = std::min(Align4(p), node.end);
  const size_t value_bytes = type == 1 ? size_t{node.value_size} * 2 : node.value_size;
  node.children = std::min(Align4(node.value + value_bytes), node.end);
  return node;
}

// Calls `visit` for every child of `parent`.
template <typename Visit>
void ForEachChild(std::string_view block, const TVersionNode& parent, Visit visit) {
  size_t at = parent.children;
  while (at < parent.end) {
    const auto child = ReadNode(block, at, parent.end);
    if (!child) break;
    visit(*child);
    const size_t next = Align4(child->end);
    if (next <= at) break;
    at = next;
  }
}

// A zero-terminated UTF-16 text between `from` and `to` in Windows-1250.
std::string TextAt(std::string_view block, size_t from, size_t to) {
  std::string text;
  for (size_t p = from; p + 2 <= to; p += 2) {
    char32_t c = Le16(block, p);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && p + 4 <= to) {
      const char32_t low = Le16(block, p + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        p += 2;
      }
    }
    text.push_back(static_cast<char>(platform::CodePointTo1250(c)));
  }
  return text;
}

bool KeyIs(const std::u16string& key, std::string_view ascii) {
  if (key.size() != ascii.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    char16_t b = static_cast<unsigned char>(ascii[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<char16_t>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

std::string HexKey(uint16_t language, uint16_t code_page) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string key;
  for (uint16_t v : {language, code_page})
    for (int shift = 12; shift >= 0; shift -= 4) key.push_back(kHex[(v >> shift) & 0xF]);
  return key;
}

TVersionStrings FromImage(const TImageSource& source) {
  TPeImage image(source);
  if (!image.Open()) return {};
  const auto block = image.VersionResource();
  if (!block) return {};
  return TExecutableHandler::ParseVersionInfo(*block);
}

}  // namespace

TVersionStrings TExecutableHandler::ParseVersionInfo(std::string_view block) {
  TVersionStrings strings;
  const auto root = ReadNode(block, 0, block.size());
  if (!root || !KeyIs(root->key, "VS_VERSION_INFO")) return strings;
  std::optional<std::string> translation;  // table key of the first listed translation
  std::vector<TVersionNode> tables;
  ForEachChild(block, *root, [&](const TVersionNode& child) {
    if (KeyIs(child.key, "StringFileInfo")) {
      ForEachChild(block, child, [&](const TVersionNode& table) { tables.push_back(table); });
    } else if (KeyIs(child.key, "VarFileInfo")) {
      ForEachChild(block, child, [&](const TVersionNode& var) {
        if (!translation && KeyIs(var.key, "Translation") && var.value + 4 <= var.end)
          translation = HexKey(Le16(block, var.value), Le16(block, var.value + 2));
      });
    }
  });
  if (tables.empty()) return strings;
  const TVersionNode* chosen = &tables.front();
  if (translation)
    for (const TVersionNode& table : tables)
      if (KeyIs(table.key, *translation)) {
        chosen = &table;
        break;
      }
  struct TField {
    std::string_view name;
    std::string TVersionStrings::*member;
  };
  static constexpr TField kFields[] = {
      {"CompanyName", &TVersionStrings::CompanyName},
      {"Comments", &TVersionStrings::Comments},
      {"FileDescription", &TVersionStrings::FileDescription},
      {"InternalName", &TVersionStrings::InternalName},
      {"OriginalFilename", &TVersionStrings::OriginalFilename},
      {"ProductName", &TVersionStrings::ProductName},
      {"ProductVersion", &TVersionStrings::ProductVersion},
  };
  bool found[std::size(kFields)] = {};
  ForEachChild(block, *chosen, [&](const TVersionNode& string) {
    for (size_t f = 0; f < std::size(kFields); ++f)
      if (!found[f] && KeyIs(string.key, kFields[f].name)) {
        found[f] = true;
        strings.*kFields[f].member = TextAt(block, string.value, string.end);
      }
  });
  return strings;
}

TVersionStrings TExecutableHandler::ReadVersionStrings(std::string_view image) {
  return FromImage(TMemorySource(image));
}

TVersionStrings TExecutableHandler::ReadVersionFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  TVersionStrings strings;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    strings = FromImage(TFileSource(fd, static_cast<uint64_t>(st.st_size)));
  ::close(fd);
  return strings;
}

std::string TExecutableHandler::VersionWords(const TVersionStrings& s) {
  return s.CompanyName + " " + s.Comments + " " + s.FileDescription + " " + s.InternalName + " " +
         s.OriginalFilename + " " + s.ProductName + " " + s.ProductVersion + " ";
}

std::string TExecutableHandler::VersionDescription(const TVersionStrings& s) {
  const std::string words = VersionWords(s);
  if (words.find_first_not_of(" \t\r\n") == std::string::npos) return "No file info";
  return "Company:" + s.CompanyName + "\nProduct:" + s.ProductName +
         "\nVersion: " + s.ProductVersion + "\nComment: " + s.Comments;
}

void TExecutableHandler::Index(TContentSink& sink, const TIndexContext& context,
                               const std::string& real_path, std::string_view /*ext*/) const {
  const TVersionStrings strings = ReadVersionFile(real_path);
  const std::string words = VersionWords(strings);
  const bool blank = words.find_first_not_of(" \t\r\n") == std::string::npos;
  if (!blank) {
    TTxtParser& parser = sink.Words();
    parser.ParseText(words + '\x01');
    sink.AddMailWords();
  }
  if (!context.StoreFileInfo()) return;
  sink.StoreDescription(VersionDescription(strings));
  if (blank && probe_ != nullptr) probe_(sink, context, real_path);
}

}  // namespace varnolis
