// The archive handlers inside real indexing runs over fixture archives made with zip, tar,
// gzip and Python's archive modules (tests/fixtures/archives/make_fixtures.sh), and ACE
// archives written byte by byte here. The index is read back through the storage readers.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "indexer/handlers/u_AceReader.h"
#include "indexer/handlers/u_ArchiveHandlers.h"
#include "indexer/handlers/u_GzipReader.h"
#include "indexer/handlers/u_RarHeaders.h"
#include "indexer/indexer_fixture.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexerKeyWords.h"
#include "support/ace_writer.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::AceBlock;
using test::AceFile;
using test::AceLz77File;
using test::AceMain;
using test::Fixture;
using test::Put16;
using test::Put32;
using test::PutAceTable;
using test::ReadFileBytes;
using test::TAceBitWriter;
using test::TempDir;
using test::WriteFileBytes;

// Content handling is asked for these types; tests that pass a shorter list, such as ".txt;.tgz;",
// see which members then fall back to name only.
constexpr const char* kAllTypes = ".txt;.zip;.jar;.war;.rar;.ace;.gz;.tgz;.tar;.exe;";

// ---- ACE 1.0 LZ77 streams written by a small encoder (archives: support/ace_writer.h) ----
//
// Code tables are sent with distinct widths 1..n for the n symbols a block uses (at most 5),
// so each code is plain: width k is k-1 one bits and a zero. The tie order of the writer's
// sort (equal widths) is tested apart with known answers.

// One step of the stream: a literal, or a copy with a distance (explicit or cached).
struct TToken {
  int symbol;       // main symbol: 0..255 literal, 256..259 cached distance, 260.. explicit
  uint32_t extra;   // explicit distance bits below the top one
  int extra_bits;   // how many
  // Literals keep -1, so Lz77FromTokens writes no length code for them.
  int length = -1;  // length symbol, or -1
};

// Greedy LZ77 over `data` (which may refer back into `history`), using the distance cache.
std::vector<TToken> Tokens(const std::string& history, const std::string& data) {
  // Distances are measured in history + data, so a copy may reach into the bytes of a preceding
  // solid member.
  const std::string all = history + data;
  std::vector<TToken> out;
  // The last four explicit distances, each stored as distance - 1, newest in slot 3; cached symbol
  // 256 + o names slot 3 - o.
  std::array<uint32_t, 4> recent{};
  std::map<int, std::vector<size_t>> starts;  // two bytes -> where they start
  size_t indexed = 0;                         // positions below this are in `starts`
  size_t pos = history.size();
  while (pos < all.size()) {
    // Candidates: the latest earlier positions with the same two bytes.
    size_t best_len = 0, best_dist = 0;
    const auto key = [&all](size_t at) {
      return static_cast<unsigned char>(all[at]) << 8 | static_cast<unsigned char>(all[at + 1]);
    };
    // Positions are indexed lazily up to pos, so the ones skipped inside the last copy are added
    // before the next lookup.
    for (size_t at = indexed; at < pos && at + 1 < all.size(); ++at) starts[key(at)].push_back(at);
    indexed = std::max(indexed, pos);
    if (pos + 1 < all.size()) {
      const std::vector<size_t>& list = starts[key(pos)];
      // Newest candidates come first, at most 64 of them; a later candidate replaces the best only
      // if it is strictly longer, so ties keep the nearer distance.
      for (size_t k = list.size(); k-- > 0 && list.size() - k <= 64;) {
        const size_t dist = pos - list[k];
        size_t len = 0;
        // A copy may overlap the bytes it writes: at distance 1 the 600 'z' match one after
        // another, up to the 250-byte cap.
        while (pos + len < all.size() && len < 250 && all[pos + len] == all[pos + len - dist])
          ++len;
        if (len > best_len) {
          best_len = len;
          best_dist = dist;
        }
      }
    }
    // With no match best_dist is 0 and d wraps around, but best_len is then 0, so the literal
    // branch is taken before d is used.
    const uint32_t d = static_cast<uint32_t>(best_dist - 1);
    int cached = -1;
    for (int o = 0; o < 4; ++o)
      if (best_len > 0 && recent[static_cast<size_t>(3 - o)] == d) cached = o;
    // Shortest copy worth sending: 2 bytes for cache slots 0 and 1, 3 for slots 2 and 3; for an
    // explicit distance, 2 up to d 255, 3 up to 8191, else 4. Example: distance 300 (d 299) needs
    // 3.
    const size_t min_len = cached >= 0 ? (cached > 1 ? 3 : 2) : d <= 255 ? 2 : d <= 8191 ? 3 : 4;
    if (best_len < std::max<size_t>(min_len, 2)) {
      out.push_back({static_cast<unsigned char>(all[pos]), 0, 0});
      ++pos;
      continue;
    }
    if (cached >= 0) {
      const auto at = recent.begin() + (3 - cached);
      // Moves the used entry to the newest slot: with {a, b, c, d} and cached 1, c moves, giving
      // {a, b, d, c}.
      std::rotate(at, at + 1, recent.end());
      // The length symbol is the excess over the minimum length.
      out.push_back({256 + cached, 0, 0, static_cast<int>(best_len - min_len)});
    } else {
      // bits is the bit length of d; the symbol is 260 + bits, and the bits below the top one
      // follow as extra. Example: d 299 has nine bits, giving symbol 269 with 299 - 256 = 43 in 8
      // extra bits.
      int bits = 0;
      while (bits < 32 && (d >> bits) != 0) ++bits;
      // Drops the oldest explicit distance and puts d in the newest slot.
      std::rotate(recent.begin(), recent.begin() + 1, recent.end());
      recent[3] = d;
      // For d 0 or 1 the symbol alone gives the distance, so no extra bits are sent.
      const uint32_t extra = bits < 2 ? 0 : d - (1u << (bits - 1));
      out.push_back(
          {260 + bits, extra, bits < 2 ? 0 : bits - 1, static_cast<int>(best_len - min_len)});
    }
    pos += best_len;
  }
  return out;
}

// The packed stream of `tokens`: blocks of at most 5 distinct symbols and 5 distinct lengths.
std::string Lz77FromTokens(const std::vector<TToken>& tokens) {
  TAceBitWriter w;
  size_t start = 0;
  while (start < tokens.size()) {
    // Tokens join the block until a sixth distinct main symbol or length would be needed, so
    // widths 1 to 5 are enough.
    std::set<int> symbols, lengths;
    size_t end = start;
    for (; end < tokens.size(); ++end) {
      std::set<int> s2 = symbols, l2 = lengths;
      s2.insert(tokens[end].symbol);
      if (tokens[end].length >= 0) l2.insert(tokens[end].length);
      if (s2.size() > 5 || l2.size() > 5) break;
      symbols = s2;
      lengths = l2;
    }
    std::map<int, int> main_widths, length_widths;
    // The right side of = is evaluated first (C++17), so size() is read before [] inserts the key;
    // symbols in ascending order get widths 1, 2, 3 and so on.
    for (int sym : symbols) main_widths[sym] = static_cast<int>(main_widths.size()) + 1;
    for (int len : lengths) length_widths[len] = static_cast<int>(length_widths.size()) + 1;
    PutAceTable(w, main_widths);
    PutAceTable(w, length_widths);
    // The block's token count, in 15 bits, comes before its codes.
    w.Put(static_cast<uint32_t>(end - start), 15);
    for (size_t i = start; i < end; ++i) {
      const TToken& t = tokens[i];
      const int mw = main_widths[t.symbol];
      // Example: width 3 gives the value 6, written as the bits 110.
      w.Put((1u << mw) - 2, mw);
      // The extra distance bits follow the main code, and the length code comes after them.
      if (t.extra_bits > 0) w.Put(t.extra, t.extra_bits);
      if (t.length >= 0) {
        const int lw = length_widths[t.length];
        w.Put((1u << lw) - 2, lw);
      }
    }
    start = end;
  }
  return w.Finish();
}
std::string Lz77Stream(const std::string& data, const std::string& history = "") {
  // history is the dictionary a solid member continues; without it the stream stands alone.
  return Lz77FromTokens(Tokens(history, data));
}

// Reads of an archive held in memory, for the listers and the unpacker; a read past its end
// fails the test.
std::function<bool(uint64_t, void*, size_t)> MemorySource(const std::string& bytes) {
  // The function holds a reference to bytes, which must outlive it. The bounds test subtracts
  // instead of adding, so a huge off or n cannot wrap around.
  return [&bytes](uint64_t off, void* out, size_t n) {
    if (off > bytes.size() || n > bytes.size() - off) {
      // ADD_FAILURE marks the test failed but lets the reader go on and handle the refused read.
      ADD_FAILURE() << "read beyond the data";
      return false;
    }
    std::memcpy(out, bytes.data() + off, n);
    return true;
  };
}

// Unpacks every member of an archive in memory in order; failed members give "<failed>".
std::vector<std::string> UnpackAll(const std::string& bytes) {
  const TAceSource source = MemorySource(bytes);
  std::vector<TAceEntry> entries;
  ListAce(source, bytes.size(), entries);
  // Members are unpacked in listing order with one unpacker, which a solid archive needs, since a
  // later member continues the dictionary of an earlier one.
  TAceUnpacker unpacker(source, entries);
  std::vector<std::string> out;
  for (const TAceEntry& e : entries) {
    std::string data;
    // kMaxMemberSize is the limit passed for each member; the pieces handed over are appended to
    // data.
    const bool ok = unpacker.Unpack(e, kMaxMemberSize, [&data](const char* p, size_t n) {
      data.append(p, n);
      return true;
    });
    out.push_back(ok ? data : "<failed>");
  }
  return out;
}

// ---- RAR 4 archives with stored members, written byte by byte (no RAR writer is free) ----

std::string RarBlock(uint8_t type, uint16_t flags, const std::string& rest) {
  // A RAR 4 header: a 16-bit check, then type, flags and header size; the size is rest.size() + 7,
  // for the 2 + 1 + 2 + 2 bytes in front of rest.
  std::string body;
  body.push_back(static_cast<char>(type));
  Put16(body, flags);
  Put16(body, static_cast<uint32_t>(rest.size() + 7));
  body += rest;
  // The check is the low 16 bits of the CRC32 of every header byte after it.
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  std::string out;
  Put16(out, crc & 0xFFFF);
  return out + body;
}
std::string RarArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  // Signature, a main header of six zero bytes, each file header directly followed by its stored
  // data, and a closing block written as fixed bytes.
  std::string out("Rar!\x1a\x07\x00", 7);
  out += RarBlock(0x73, 0, std::string(6, '\0'));
  for (const auto& [name, data] : files) {
    std::string rest;
    Put32(rest, static_cast<uint32_t>(data.size()));  // packed
    Put32(rest, static_cast<uint32_t>(data.size()));  // unpacked
    rest.push_back(2);                                // Windows
    Put32(rest, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                            static_cast<uInt>(data.size()))));
    // Every member gets the same DOS time, which RarMembersWithContentOrByName reads back from the
    // record.
    Put32(rest, TDateTime{2002, 3, 4, 5, 6, 8}.ToDos());
    rest.push_back(20);    // version needed
    rest.push_back(0x30);  // stored
    Put16(rest, static_cast<uint32_t>(name.size()));
    Put32(rest, 0x20);  // archive attribute
    rest += name;
    out += RarBlock(0x74, 0x8000, rest) + data;
  }
  return out + std::string("\xc4\x3d\x7b\x00\x40\x07\x00", 7);
}

// A RAR file entry for the builders below.
struct TRarMember {
  std::string name;            // stored name (RAR 4: the whole name field)
  std::string data;            // stored data
  uint32_t attributes = 0x20;  // attribute field as stored
  uint8_t host = 2;            // RAR 4: 2 Windows, 3 Unix; RAR 5: 0 Windows, 1 Unix
  uint16_t extra_flags = 0;    // RAR 4 header flags beside 0x8000 (0xE0: folder)
};

// CRC32 of the data, the value RAR 4 and RAR 5 file headers store.
uint32_t Crc(std::string_view data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Like RarArchive, but host, attributes and extra header flags come from each member, so folders
// and Unix modes can be written.
std::string Rar4Archive(const std::vector<TRarMember>& files) {
  std::string out("Rar!\x1a\x07\x00", 7);
  out += RarBlock(0x73, 0, std::string(6, '\0'));
  for (const TRarMember& f : files) {
    std::string rest;
    Put32(rest, static_cast<uint32_t>(f.data.size()));  // packed
    Put32(rest, static_cast<uint32_t>(f.data.size()));  // unpacked
    rest.push_back(static_cast<char>(f.host));
    Put32(rest, Crc(f.data));
    Put32(rest, TDateTime{2002, 3, 4, 5, 6, 8}.ToDos());
    rest.push_back(20);    // version needed
    rest.push_back(0x30);  // stored
    Put16(rest, static_cast<uint32_t>(f.name.size()));
    Put32(rest, f.attributes);
    rest += f.name;
    out += RarBlock(0x74, static_cast<uint16_t>(0x8000 | f.extra_flags), rest) + f.data;
  }
  return out + std::string("\xc4\x3d\x7b\x00\x40\x07\x00", 7);
}

// Seven bits per byte, low bits first, with the top bit set while more bytes follow: 300 gives
// 0xAC 0x02, and 0 gives a single 0.
std::string Vint(uint64_t v) {
  std::string s;
  do {
    const auto b = static_cast<char>(v & 0x7F);
    v >>= 7;
    s.push_back(static_cast<char>(b | (v != 0 ? 0x80 : 0)));
  } while (v != 0);
  return s;
}
// A RAR 5 header: CRC32 of (size + header), the size, type, flags, the type's fields, then
// the data area (file headers always have one, if empty).
std::string Rar5Block(uint64_t type, const std::string& fields, const std::string& data = "") {
  // File headers (type 2) always get the data-size field, even when there is no data.
  const bool has_data = type == 2 || !data.empty();
  // Header flag 2 marks that a data size follows.
  std::string body = Vint(type) + Vint(has_data ? 2 : 0);
  if (has_data) body += Vint(data.size());
  body += fields;
  // The size vint counts the body only, and the CRC32 covers both the size and the body.
  const std::string header = Vint(body.size()) + body;
  std::string out;
  Put32(out, Crc(header));
  return out + header + data;
}
std::string Rar5Archive(const std::vector<TRarMember>& files) {
  // After the RAR 5 signature come a main header (type 1), file headers (type 2) and an end header
  // (type 5).
  std::string out("Rar!\x1a\x07\x01\x00", 8);
  out += Rar5Block(1, Vint(0));
  for (const TRarMember& f : files) {
    // A Unix host keeps the mode, where 0x4000 within 0xF000 marks a directory; a Windows host
    // keeps DOS attributes, where 0x10 does.
    const bool folder =
        f.host == 1 ? (f.attributes & 0xF000) == 0x4000 : (f.attributes & 0x10) != 0;
    // Folders carry the directory flag and no CRC; files carry the time and CRC flags.
    std::string fields = Vint(folder ? 0x1 | 0x2 : 0x2 | 0x4);  // folder; time, CRC
    fields += Vint(f.data.size()) + Vint(f.attributes);
    Put32(fields, 1000000000);  // modification time, Unix seconds
    if (!folder) Put32(fields, Crc(f.data));
    // The zero compression field, then the host, then the name preceded by its length.
    fields += Vint(0) + Vint(f.host) + Vint(f.name.size()) + f.name;  // stored
    out += Rar5Block(2, fields, f.data);
  }
  return out + Rar5Block(5, Vint(0));
}

// The entries of an archive in memory, reads checked against its bounds.
std::vector<TRarEntry> RarEntries(const std::string& bytes, bool* ok = nullptr) {
  std::vector<TRarEntry> entries;
  // ok, when given, receives the lister's result; the entries found before a failure are still
  // returned, as the RAR 4 Unicode case shows.
  const bool listed = ListRar(MemorySource(bytes), bytes.size(), entries);
  if (ok != nullptr) *ok = listed;
  return entries;
}

// The files of both RAR test archives: each kind of attribute once.
std::vector<TRarMember> RarMembers(bool rar5, const std::string& word) {
  // Host numbers differ between the two versions, so each member gets the one its version uses.
  const uint8_t windows = rar5 ? 0 : 2;
  const uint8_t unix_host = rar5 ? 1 : 3;
  // One entry for each case: archive, hidden, folder, no-archive-bit and read-only attributes,
  // then a Unix file, read-only file, directory and symlink mode.
  return {
      {"shown.txt", "archive attribute " + word + "\n", 0x20, windows, 0},
      {"hidden.txt", "hidden attribute conceal" + word + "\n", 0x22, windows, 0},
      {"folder", "", 0x10, windows, 0xE0},
      {"plain.txt", "no archive bit plain" + word + "\n", 0x80, windows, 0},
      {"ro.txt", "read only ro" + word + "\n", 0x821, windows, 0},
      {"unix.txt", "unix file unix" + word + "\n", 0100644, unix_host, 0},
      {"unixro.txt", "unix read only", 0100444, unix_host, 0},
      {"unixdir", "", 040755, unix_host, 0xE0},
      {"link.txt", "target", 0120777, unix_host, 0},
  };
}

// One indexed disk in a temporary folder.
class ArchiveTest : public test::IndexerTest {
 protected:
  // Resets the free-space query, so a stub set by one test does not reach the next.
  void TearDown() override { SetFreeSpaceQuery({}); }

  void CopyFixture(const std::string& name, const std::string& as = "") {
    // The fixture is copied into the tree, under the name as when one is given.
    Write(as.empty() ? name : as, ReadFileBytes(Fixture("archives/" + name)));
  }

  // Indexes the tree with content handling for `extensions`; returns the index folder.
  std::string Index(const std::string& extensions = kAllTypes) {
    TIndexOptions options;
    // Every run uses kSmall depth and a new driver, so driver_ reports on the last run only.
    ApplyDepth(options, TIndexDepth::kSmall);
    driver_ = std::make_unique<TIndexerCreator>();
    return IndexerTest::Index(options, *driver_, extensions);
  }

  // The records in document order.
  static std::vector<std::string> Records(const std::string& folder) {
    return test::DocumentRecords(folder);
  }
  // Paths relative to the tree (catalogue form), in document order.
  std::vector<std::string> Paths(const std::string& folder) const { return RelativePaths(folder); }
  // The record of a relative path ("" when missing): its date, size and flag part.
  std::string RecordOf(const std::string& folder, const std::string& relative) const {
    // A record is the path, '*', then 13 characters: a 6-character date, a 6-character size and a
    // 1-character flag. The exact length check stops docs.zip* from matching its members' records,
    // which start with the same text.
    const std::string full = platform::EncodeCatalogPath(tree_ + "/") + relative + "*";
    for (const std::string& r : Records(folder))
      if (r.starts_with(full) && r.size() == full.size() + 13) return r.substr(full.size());
    return {};
  }
  // Extraction must leave nothing behind in the program's TEMP folder.
  bool TempIsEmpty() const { return fs::is_empty(home_ + "/TEMP"); }

  std::unique_ptr<TIndexerCreator> driver_;  // the driver of the last run
};

using PathList = std::vector<std::string>;
using Docs = std::set<std::string>;

TEST_F(ArchiveTest, ZipMembersWithContentOrByNameAndNestedZipByNameOnly) {
  CopyFixture("docs.zip");
  const std::string folder = Index();
  // The archive's record comes first, then its members in archive order; inner.zip is listed but
  // not opened.
  EXPECT_EQ(Paths(folder), (PathList{"docs.zip", "docs.zip*\\docs\\readme.txt",
                                     "docs.zip*\\logo.bmp", "docs.zip*\\inner.zip"}));
  EXPECT_EQ(DocsOf(folder, "alphaword"), Docs{"docs.zip*\\docs\\readme.txt"});
  EXPECT_EQ(DocsOf(folder, "logo"), Docs{"docs.zip*\\logo.bmp"});  // its name words
  EXPECT_TRUE(DocsOf(folder, "gammaword").empty());                // the inner zip is not opened
  EXPECT_TRUE(DocsOf(folder, "innertext").empty());
  // Content members carry the stored-text flag, name-only members never; sizes are the
  // members' own.
  const std::string readme = RecordOf(folder, "docs.zip*\\docs\\readme.txt");
  ASSERT_EQ(readme.size(), 13u);
  EXPECT_EQ(readme.back(), '1');
  // 26 is the length of readme.txt's text, "readme alphaword betaword\n".
  EXPECT_EQ(Code6ToInt(readme.substr(6, 6)), 26);
  EXPECT_EQ(RecordOf(folder, "docs.zip*\\inner.zip").back(), '0');
  // Only these two files were read for content; logo.bmp and inner.zip went in by name.
  EXPECT_EQ(driver_->Progress().FilesCount, 2);  // the archive and readme.txt
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(ArchiveTest, EncryptedZipMemberAppearsNowhere) {
  CopyFixture("enc.zip");
  const std::string folder = Index();
  // The encrypted member is not listed, so neither its text nor its name words are found.
  EXPECT_EQ(Paths(folder), (PathList{"enc.zip", "enc.zip*\\plain.txt"}));
  EXPECT_TRUE(DocsOf(folder, "secretword").empty());
  EXPECT_TRUE(DocsOf(folder, "secret").empty());
}

TEST_F(ArchiveTest, TgzHoldsTarHoldsTextOnThreeLevels) {
  CopyFixture("x.tgz");
  std::string folder = Index();
  EXPECT_EQ(Paths(folder), (PathList{"x.tgz", "x.tgz*\\x.tar", "x.tgz*\\x.tar*\\a.txt"}));
  EXPECT_EQ(DocsOf(folder, "deltaword"), Docs{"x.tgz*\\x.tar*\\a.txt"});
  // After the run the driver keeps no archive state: no tar-in-gzip path, and it is not inside an
  // archive.
  EXPECT_EQ(driver_->Archive().TarInGzPath, "");
  EXPECT_FALSE(driver_->Archive().InArchive);
  EXPECT_TRUE(TempIsEmpty());

  // Without .tar among the indexed types the tar is a name-only member with the size the
  // gzip trailer states: the tar's own 10,240 bytes, not the archive's 140.
  folder = Index(".txt;.tgz;");
  EXPECT_EQ(Paths(folder), (PathList{"x.tgz", "x.tgz*\\x.tar"}));
  // The archive is smaller than the tar, so the size check below tells the two apart.
  ASSERT_LT(fs::file_size(tree_ + "/x.tgz"), 10240u);
  EXPECT_EQ(Code6ToInt(RecordOf(folder, "x.tgz*\\x.tar").substr(6, 6)), 10240);
}

// A gzip file of one member: an optional extra field of `extra_length` bytes, the name, and
// `data` deflated at `level` (0: stored blocks).
std::string MakeGzip(const std::string& name, size_t extra_length, const std::string& data,
                     int level = 6) {
  // Magic 1f 8b and method 8 (deflate); flag 0x08 says a name follows, and 0x04 adds an extra
  // field.
  std::string out = std::string("\x1f\x8b\x08", 3);
  out.push_back(static_cast<char>(0x08 | (extra_length > 0 ? 0x04 : 0)));
  // Modification time, extra flags and OS byte, all zero.
  out += std::string(6, '\0');
  if (extra_length > 0) {
    Put16(out, static_cast<uint16_t>(extra_length));
    out += std::string(extra_length, 'x');
  }
  out += name;
  out.push_back('\0');
  z_stream z{};
  // Negative window bits give a raw deflate stream with no zlib wrapper, which is what a gzip
  // member body holds.
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string body(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(body.data());
  z.avail_out = static_cast<uInt>(body.size());
  deflate(&z, Z_FINISH);
  body.resize(z.total_out);
  deflateEnd(&z);
  out += body;
  // The trailer is the CRC32 of the data and then its size, cut to 32 bits.
  Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                         static_cast<uInt>(data.size()))));
  Put32(out, static_cast<uint32_t>(data.size()));
  return out;
}

// An extra field of the largest length is skipped: the member is read like any other.
TEST_F(ArchiveTest, GzipWithTheLongestExtraFieldIsRead) {
  const std::string gz = MakeGzip("big.txt", 65535, "the extrafieldword inside\n");
  TGzipHeader header;
  ASSERT_TRUE(ParseGzipHeader(gz, header));
  EXPECT_EQ(header.Name, "big.txt");
  // 10 fixed bytes, 2 bytes of extra length, 65535 bytes of extra, and 8 for "big.txt" with its
  // NUL.
  EXPECT_EQ(header.DataOffset, 10u + 2 + 65535 + 8);
  Write("big.gz", gz);
  const std::string folder = Index();
  EXPECT_EQ(Paths(folder), (PathList{"big.gz", "big.gz*\\big.txt"}));
  EXPECT_EQ(DocsOf(folder, "extrafieldword"), Docs{"big.gz*\\big.txt"});
}

// The trailer's size is taken when the deflate data can give it; a padded or cut file keeps
// the archive's size.
TEST(GzipStoredSize, TrailerSizeWhenThePlausibleOne) {
  TempDir tmp;
  std::string noise(200000, '\0');
  uint32_t x = 7;
  // A fixed linear congruential sequence, taking the top byte of each step, so the noise is the
  // same on every run; level 0 keeps it in stored blocks.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::string text(300000, 'a');
  const struct {
    const char* what;
    std::string bytes;
    bool found;
    uint64_t size;
  } cases[] = {
      {"compressed text", MakeGzip("t", 0, text), true, 300000},
      {"stored noise", MakeGzip("n", 0, noise, 0), true, 200000},
      {"empty data", MakeGzip("e", 0, ""), true, 0},
      {"zeros after the trailer", MakeGzip("t", 0, text) + std::string(4096, '\0'), false, 0},
      {"noise cut short", MakeGzip("n", 0, noise, 0).substr(0, 150000), false, 0},
      {"header only", MakeGzip("t", 0, text).substr(0, 12), false, 0},
  };
  // The trailer size is taken for text, stored noise and empty data; zeros after the trailer, a
  // cut stream or a bare header give no size.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(tmp.file("a.gz"), c.bytes);
    TGzipHeader header;
    ASSERT_TRUE(ParseGzipHeader(c.bytes, header));
    // 12345 shows that a failed call leaves size untouched.
    uint64_t size = 12345;
    EXPECT_EQ(GzipStoredSize(tmp.file("a.gz"), header.DataOffset, size), c.found);
    EXPECT_EQ(size, c.found ? c.size : 12345u);
  }
}

TEST_F(ArchiveTest, GzipCommentBelongsToTheArchiveAndInnerNameComesFromTheHeader) {
  CopyFixture("comment.gz");
  const std::string folder = Index();
  EXPECT_EQ(Paths(folder), (PathList{"comment.gz", "comment.gz*\\note.txt"}));
  // The gzip comment's words and address are indexed for the archive itself, while the member is
  // named from the header's name field.
  EXPECT_EQ(DocsOf(folder, "pigeonword"), Docs{"comment.gz"});
  EXPECT_EQ(DocsOf(folder, "omicronword"), Docs{"comment.gz*\\note.txt"});
  EXPECT_EQ(DocsOf(folder, "ann@example.com"), Docs{"comment.gz"});
  TContentIndexer contents;
  contents.SetFile(folder + "IDX_CON.IDX", 4);
  // Document 0, the archive's own record, holds the comment text.
  EXPECT_EQ(contents.GetContent(0), "comment pigeonword mail ann@example.com");
}

TEST_F(ArchiveTest, MisnamedRarIsReadAsZipAndSelfExtractorMembersGoBelowTheExe) {
  CopyFixture("x.rar");
  CopyFixture("x.exe");
  const std::string folder = Index();
  const Docs docs = DocsOf(folder, "alphaword");
  // x.rar holds zip data and its members are found as in a zip; the self-extractor's members go
  // below x.exe.
  EXPECT_EQ(docs, (Docs{"x.rar*\\docs\\readme.txt", "x.exe*\\docs\\readme.txt"}));
  const PathList paths = Paths(folder);
  // inner.zip appears once, below the exe, and not also at the top level.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "x.exe*\\inner.zip"), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "x.rar*\\logo.bmp"), 1);
}

TEST_F(ArchiveTest, RarMembersWithContentOrByName) {
  Write("r.rar", RarArchive({{"docs\\r.txt", "rar archive phiword\n"},
                             {"pic.bmp", "BM not indexed"},
                             {"..\\up.txt", "rar upward chiword\n"}}));
  const std::string rar = RarArchive({{"a.txt", "cut psiword\n"}});
  // Drops the 7-byte closing block and the last 5 data bytes, so a.txt is listed but its data is
  // incomplete.
  Write("cut.rar", rar.substr(0, rar.size() - 12));
  const std::string folder = Index();
  const PathList paths = Paths(folder);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{"r.rar", "r.rar*\\docs\\r.txt", "r.rar*\\pic.bmp",
                                   "r.rar*\\up.txt", "cut.rar", "cut.rar*\\a.txt"}));
  EXPECT_EQ(DocsOf(folder, "phiword"), Docs{"r.rar*\\docs\\r.txt"});
  EXPECT_EQ(DocsOf(folder, "chiword"), Docs{"r.rar*\\up.txt"});
  // pic.bmp is not a content type, so its flag is '0'.
  EXPECT_EQ(RecordOf(folder, "r.rar*\\pic.bmp").back(), '0');
  EXPECT_TRUE(DocsOf(folder, "psiword").empty());  // a damaged archive is listed, not extracted
  // The record's date field encodes the DOS time every member was given.
  EXPECT_EQ(RecordOf(folder, "r.rar*\\docs\\r.txt").substr(0, 6),
            IntToCode6(static_cast<int32_t>(TDateTime{2002, 3, 4, 5, 6, 8}.ToDos())));
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(ArchiveTest, RarEntriesOutsideTheListedAttributesAppearNowhere) {
  Write("four.rar", Rar4Archive(RarMembers(false, "fourword")));
  Write("five.rar", Rar5Archive(RarMembers(true, "fiveword")));
  const std::string folder = Index();
  const PathList paths = Paths(folder);
  // For both versions only the archive-attribute, read-only and two Unix regular-file members are
  // listed.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{"four.rar", "four.rar*\\shown.txt", "four.rar*\\ro.txt",
                                   "four.rar*\\unix.txt", "four.rar*\\unixro.txt", "five.rar",
                                   "five.rar*\\shown.txt", "five.rar*\\ro.txt",
                                   "five.rar*\\unix.txt", "five.rar*\\unixro.txt"}));
  for (const char* word : {"fourword", "fiveword"}) {
    EXPECT_EQ(DocsOf(folder, word).size(), 1u) << word;
    // Words of the hidden member and of the member without the archive bit are not indexed.
    for (const char* hidden : {"conceal", "plain"})
      EXPECT_TRUE(DocsOf(folder, hidden + std::string(word)).empty()) << hidden << word;
    EXPECT_EQ(DocsOf(folder, "unix" + std::string(word)).size(), 1u) << word;
  }
  EXPECT_EQ(DocsOf(folder, "fourword"), Docs{"four.rar*\\shown.txt"});
  EXPECT_EQ(DocsOf(folder, "fiveword"), Docs{"five.rar*\\shown.txt"});
  // Names of unlisted members add no words either.
  EXPECT_TRUE(DocsOf(folder, "hidden").empty());
  EXPECT_TRUE(DocsOf(folder, "folder").empty());
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(ArchiveTest, CommittedRarFixturesKeepOnlyTheArchiveAttributeFile) {
  CopyFixture("attr4.rar");
  CopyFixture("attr5.rar");
  const std::string folder = Index();
  const PathList paths = Paths(folder);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{"attr4.rar", "attr4.rar*\\docs\\note.txt", "attr5.rar",
                                   "attr5.rar*\\docs\\note.txt"}));
  EXPECT_EQ(DocsOf(folder, "upsilonword"), Docs{"attr4.rar*\\docs\\note.txt"});
  EXPECT_EQ(DocsOf(folder, "omegaword"), Docs{"attr5.rar*\\docs\\note.txt"});
  // secretword is absent: only the archive-attribute member is kept.
  EXPECT_TRUE(DocsOf(folder, "secretword").empty());
}

TEST(RarHeaders, AttributesHostsNamesAndSizes) {
  for (const bool rar5 : {false, true}) {
    const std::vector<TRarMember> members = RarMembers(rar5, "x");
    const std::string bytes = rar5 ? Rar5Archive(members) : Rar4Archive(members);
    bool ok = false;
    const std::vector<TRarEntry> entries = RarEntries(bytes, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(entries.size(), members.size()) << rar5;
    // Unix modes: regular files 0x20 (| 0x01 without the owner's write bit), folders 0x10,
    // links 0.
    const uint32_t dos[] = {0x20, 0x22, 0x10, 0x80, 0x821, 0x20, 0x21, 0x10, 0};
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(entries[i].Name, members[i].name);
      EXPECT_EQ(entries[i].Attributes, dos[i]) << members[i].name << rar5;
      // RawAttributes keeps the stored value, while Attributes is the DOS form derived from it.
      EXPECT_EQ(entries[i].RawAttributes, members[i].attributes);
      EXPECT_EQ(entries[i].HostOs, members[i].host);
      EXPECT_EQ(entries[i].UnpackedSize, members[i].data.size());
      EXPECT_EQ(entries[i].IsFolder, members[i].name == "folder" || members[i].name == "unixdir");
      EXPECT_EQ(entries[i].IsRar5, rar5);
      EXPECT_FALSE(entries[i].Encrypted);
    }
  }
  // RAR 4: a Unicode part (high byte, one character with it, then a copied run), the large
  // size fields and the password flag.
  std::string rest;
  // Low halves of packed size 3 and unpacked size 5, then host, a zero CRC and time, the version
  // and method 0x33.
  Put32(rest, 3);
  Put32(rest, 5);
  rest.push_back(2);
  Put32(rest, 0);
  Put32(rest, 0);
  rest.push_back(20);
  rest.push_back(0x33);
  // The plain name, a NUL, then the encoded Unicode part.
  const std::string name = std::string("x.txt\0", 6) + "\x65\x70\xe5\x02";
  Put16(rest, static_cast<uint32_t>(name.size()));
  Put32(rest, 0x20);
  Put32(rest, 1);  // HIGH_PACK_SIZE
  Put32(rest, 2);  // HIGH_UNP_SIZE
  rest += name;
  std::string bytes = std::string("Rar!\x1a\x07\x00", 7) + RarBlock(0x73, 0, std::string(6, '\0')) +
                      RarBlock(0x74, 0x8000 | 0x0100 | 0x0200 | 0x0004, rest);
  bool ok = true;
  std::vector<TRarEntry> entries = RarEntries(bytes, &ok);
  EXPECT_FALSE(ok);  // the 4 GiB of data are not there
  ASSERT_EQ(entries.size(), 1u);
  // The name comes back as UTF-8 bytes, decoded from the Unicode part.
  EXPECT_EQ(entries[0].Name, "\xe6\x97\xa5.txt");
  EXPECT_TRUE(entries[0].NameIsUtf8);
  // The high 32 bits come from the extra fields: (1 << 32) + 3 and (2 << 32) + 5.
  EXPECT_EQ(entries[0].PackedSize, (uint64_t{1} << 32) + 3);
  EXPECT_EQ(entries[0].UnpackedSize, (uint64_t{2} << 32) + 5);
  EXPECT_TRUE(entries[0].Encrypted);
  // RAR 5: an encryption record in the extra area; a self-extractor's program before.
  std::string fields = Vint(0) + Vint(4) + Vint(0x20) + Vint(0) + Vint(0) + Vint(5) + "e.txt";
  const std::string extra = Vint(2) + Vint(1) + Vint(0);  // size, type 1 (encryption), data
  // Header type 2 with flag 1, meaning an extra area whose size comes next; there is no data area.
  std::string body = Vint(2) + Vint(1) + Vint(extra.size()) + fields + extra;
  std::string header = Vint(body.size()) + body;
  // 3000 bytes come before the signature, and four letters sit where the header CRC goes; the
  // entry is still listed.
  bytes = std::string(3000, 'M') + std::string("Rar!\x1a\x07\x01\x00", 8) + "CRC!" + header;
  entries = RarEntries(bytes, &ok);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "e.txt");
  EXPECT_TRUE(entries[0].Encrypted);
}

TEST(RarHeaders, DamagedBytesEndTheListingWithoutReadingOutside) {
  const std::string four = Rar4Archive(RarMembers(false, "x"));
  const std::string five = Rar5Archive(RarMembers(true, "x"));
  for (const std::string* good : {&four, &five}) {
    // all is the count from the whole archive; no cut prefix may list more.
    const size_t all = RarEntries(*good).size();
    for (size_t cut = 0; cut < good->size(); ++cut) {
      bool ok = true;
      const size_t n = RarEntries(good->substr(0, cut), &ok).size();
      EXPECT_LE(n, all);
      // A cut may succeed with every entry only within the last 8 bytes, where the closing block
      // lies: 7 bytes in RAR 4, 8 in RAR 5.
      EXPECT_FALSE(ok && n == all && cut + 8 < good->size()) << cut;  // all but the end block
    }
  }
  std::string v4 = std::string("Rar!\x1a\x07\x00", 7);
  std::string v5 = std::string("Rar!\x1a\x07\x01\x00", 8);
  const std::string cases[] = {
      "",
      std::string(100, '\0'),
      v4 + std::string(20, '\0'),                   // a header size of 0 (no progress)
      v4 + std::string("\0\0\x74\0\x80\x07\0", 7),  // a file header smaller than its fields
      v4 + RarBlock(0x74, 0x8000, std::string(25, '\xff')),  // a name longer than the header
      v5 + "CRC!" + std::string(12, '\xff'),                 // a header size vint without end
      v5 + "CRC!" + "\x80\x80\x80\x01",                      // a header size of 2 MiB and more
      v5 + "CRC!" + Vint(12) + Vint(3) + Vint(2) + Vint(UINT64_MAX),        // huge data size
      v5 + "CRC!" + Vint(11) + Vint(2) + Vint(0) + std::string(9, '\xff'),  // file fields cut
  };
  // Each case must list nothing and report failure; MemorySource fails the test if any read goes
  // past the bytes.
  for (const std::string& bytes : cases) {
    bool ok = true;
    EXPECT_TRUE(RarEntries(bytes, &ok).empty()) << testing::PrintToString(bytes);
    EXPECT_FALSE(ok) << testing::PrintToString(bytes);
  }
  EXPECT_TRUE(IsListedRarAttribute(0x827));
  EXPECT_FALSE(IsListedRarAttribute(0x822));
  EXPECT_FALSE(IsListedRarAttribute(0));
}

TEST_F(ArchiveTest, HostileNamesLinksAndDevicesNeverLeaveTheTempFolder) {
  CopyFixture("evil.tar");
  CopyFixture("evil.zip");
  const std::string folder = Index();
  const PathList paths = Paths(folder);
  const std::set<std::string> got(paths.begin(), paths.end());
  // Names with .., absolute paths and drive letters stay below the archive, and a name outside
  // Windows-1250 gets '?' characters.
  const std::set<std::string> want = {
      "evil.tar",
      "evil.tar*\\escape.txt",
      "evil.tar*\\abs\\abs.txt",
      "evil.tar*\\dos\\drive.txt",
      "evil.tar*\\??.txt",       // a name outside Windows-1250
      "evil.tar*\\bad\xFF.txt",  // not UTF-8: taken as the code page
      "evil.zip",
      "evil.zip*\\zipescape.txt",
      "evil.zip*\\abs\\zipabs.txt",
      "evil.zip*\\win\\drive.txt",
      "evil.zip*\\ok.txt",
  };
  EXPECT_EQ(got, want);  // no links, devices, FIFOs or empty members
  // Each member's word is found exactly once.
  for (const char* word : {"epsilonword", "zetaword", "etaword", "thetaword", "iotaword",
                           "kappaword", "lambdaword", "muword", "nuword"})
    EXPECT_EQ(DocsOf(folder, word).size(), 1u) << word;
  // Nothing was written outside the temporary tree or at an absolute path.
  EXPECT_FALSE(fs::exists(tmp_.path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(tmp_.path() / "zipescape.txt"));
  EXPECT_FALSE(fs::exists(home_ + "/escape.txt"));
  EXPECT_FALSE(fs::exists("/abs"));
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(ArchiveTest, LyingSizesBombsAndTruncatedArchivesKeepTheArchiveRecord) {
  CopyFixture("understated.zip");  // says 100 bytes, holds 25,000,000
  CopyFixture("bomb.zip");         // 30,000,000 zero bytes, said honestly
  const std::string zip = ReadFileBytes(Fixture("archives/docs.zip"));
  Write("cut.zip", zip.substr(0, zip.size() / 2));
  const std::string tgz = ReadFileBytes(Fixture("archives/x.tgz"));
  // Cutting 20 bytes removes the 8-byte gzip trailer and some of the compressed data.
  Write("cut.tgz", tgz.substr(0, tgz.size() - 20));
  Write("zero.zip", std::string(4096, '\0'));
  Write("random.rar", "RAR!\x1a\x07\x00 not really a rar archive at all");
  const std::string folder = Index();
  const PathList paths = Paths(folder);
  const std::set<std::string> got(paths.begin(), paths.end());
  // Each damaged or misdescribed archive still keeps its own record.
  for (const char* own :
       {"understated.zip", "bomb.zip", "cut.zip", "cut.tgz", "zero.zip", "random.rar"})
    EXPECT_TRUE(got.count(own)) << own;
  // Members too large to extract are catalogued by name only.
  EXPECT_EQ(RecordOf(folder, "understated.zip*\\big.txt").back(), '0');
  // The member's record keeps the size the zip states, 30,000,000, even though it was not
  // extracted.
  EXPECT_EQ(Code6ToInt(RecordOf(folder, "bomb.zip*\\bomb.txt").substr(6, 6)), 30000000);
  EXPECT_EQ(RecordOf(folder, "bomb.zip*\\bomb.txt").back(), '0');
  // The cut gzip yields no tar member.
  EXPECT_FALSE(got.count("cut.tgz*\\x.tar"));
  EXPECT_TRUE(TempIsEmpty());
}

// A .tgz whose tar holds the next .tgz, a thousand levels deep.
std::string NestedTgz(int depth) {
  // Level 0 tars a.txt into a gzip-compressed ustar file, and each later level tars the previous
  // result as n<level-1>.tgz, so with depth 30 the top tar holds n28.tgz.
  std::string inner = "bottom deepword\n";
  std::string inner_name = "a.txt";
  for (int level = 0; level < depth; ++level) {
    // 64 KiB above the inner size leaves room for the tar headers and padding.
    std::vector<char> buffer(inner.size() + 64 * 1024);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_ustar(a);
    archive_write_add_filter_gzip(a);
    archive_write_set_filter_option(a, "gzip", "compression-level", "1");
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, inner_name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(inner.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // A fixed time makes the output the same on every run.
    archive_entry_set_mtime(e, 1700000000, 0);
    archive_write_header(a, e);
    archive_write_data(a, inner.data(), inner.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    // used is the byte count the memory writer produced.
    inner.assign(buffer.data(), used);
    inner_name = "n" + std::to_string(level) + ".tgz";
  }
  return inner;
}

// Gzip files inside gzip files: stored deflate blocks keep the thousand levels small.
std::string NestedGz(int depth) {
  std::string data = "bottom deepword\n";
  for (int level = 0; level < depth; ++level) {
    z_stream z{};
    // Level 0 writes stored blocks; 16 + MAX_WBITS asks zlib for a gzip wrapper, which carries no
    // file name here.
    deflateInit2(&z, 0, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    data = std::move(out);
  }
  return data;
}

TEST_F(ArchiveTest, ArchivesNestedDeepOpenOnlyTheTarOfTheTopGzip) {
  Write("deep.tgz", NestedTgz(30));
  Write("deep.gz", NestedGz(1000));
  const std::string folder = Index();
  const PathList paths = Paths(folder);
  // The tar inside deep.tgz is named after the archive, and n28.tgz inside it is listed by name
  // only; deep.gz's member, named deep from the file name, is not opened.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{"deep.tgz", "deep.tgz*\\deep.tar",
                                   "deep.tgz*\\deep.tar*\\n28.tgz", "deep.gz", "deep.gz*\\deep"}));
  // deepword lies at the bottom, so it must not be found.
  EXPECT_TRUE(DocsOf(folder, "deepword").empty());
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(ArchiveTest, AceStoredMembersExtractedOthersByName) {
  Write("x.ace", AceMain() + AceFile("docs\\ace.txt", "ace archive rhoword\n") +
                     AceFile("docs", "", 0, 0x10) +
                     AceFile("packed.txt", "\x12\x34\x56", 1, 0x20, 40) +
                     AceFile("..\\..\\up.txt", "ace upward sigmaword\n"));
  // A cut archive keeps the members before the cut.
  const std::string cut = AceMain() + AceFile("first.txt", "first tauword\n") +
                          AceFile("second.txt", std::string(100, 'x'));
  Write("cut.ace", cut.substr(0, cut.size() - 50));
  const std::string folder = Index();
  const PathList paths = Paths(folder);  // the walk takes files in directory order
  EXPECT_EQ(
      std::set<std::string>(paths.begin(), paths.end()),
      (std::set<std::string>{"cut.ace", "cut.ace*\\first.txt", "x.ace", "x.ace*\\docs\\ace.txt",
                             "x.ace*\\packed.txt", "x.ace*\\up.txt"}));
  EXPECT_EQ(DocsOf(folder, "rhoword"), Docs{"x.ace*\\docs\\ace.txt"});
  EXPECT_EQ(DocsOf(folder, "sigmaword"), Docs{"x.ace*\\up.txt"});
  EXPECT_EQ(RecordOf(folder, "x.ace*\\packed.txt").back(), '0');
  // 40 is the size passed to AceFile, not the 3 bytes actually stored.
  EXPECT_EQ(Code6ToInt(RecordOf(folder, "x.ace*\\packed.txt").substr(6, 6)), 40);
  EXPECT_TRUE(DocsOf(folder, "tauword").empty());  // a damaged archive is not extracted
  EXPECT_EQ(RecordOf(folder, "x.ace*\\packed.txt").substr(0, 6),
            IntToCode6(static_cast<int32_t>(TDateTime{2001, 2, 3, 4, 5, 6}.ToDos())));
}

TEST(AceLz77, LiteralsCopiesAndCachedDistancesRoundTrip) {
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 12000; ++i) {
    x = x * 1103515245 + 12345;
    // Bits 16 to 23 of each step become the next byte.
    noise.push_back(static_cast<char>(x >> 16));
  }
  const std::string texts[] = {
      "a",
      "ace packed kappaword\n",
      "abcabcabcabcabcabc" + std::string(600, 'z') + "abcabcxyzxyzabcxyz",  // runs, cache hits
      noise.substr(0, 300) + noise.substr(0, 300),                          // distance 300: +3
      noise + noise.substr(100, 200),                                       // distance > 8191: +4
  };
  for (const std::string& text : texts) {
    // Each text is packed by Tokens and Lz77FromTokens and must unpack to itself.
    const std::string archive = AceMain() + AceLz77File("t.txt", text, Lz77Stream(text));
    EXPECT_EQ(UnpackAll(archive), std::vector<std::string>{text}) << text.size();
  }
  // A copy reaching before the first byte gives zero bytes.
  const std::string zeros = Lz77FromTokens({{'q', 0, 0}, {262, 0, 1, 1}});  // distance 3, 3 bytes
  EXPECT_EQ(UnpackAll(AceMain() + AceLz77File("z", std::string("q\0\0q", 4), zeros)),
            std::vector<std::string>{std::string("q\0\0q", 4)});
}

TEST(AceLz77, EqualWidthsGetTheWritersCodeOrder) {
  // Known answers of the writer's code assignment: symbol -> (code, width).
  const std::map<int, std::pair<uint32_t, int>> tables[] = {
      {{'a', {0, 2}}, {'b', {1, 2}}, {'c', {7, 3}}, {'d', {6, 3}}, {'e', {5, 3}}, {'f', {4, 3}}},
      {{'\n', {4, 3}},
       {' ', {3, 3}},
       {'a', {2, 3}},
       {'b', {5, 3}},
       {'c', {1, 3}},
       {'d', {0, 3}},
       {'e', {15, 4}},
       {'f', {14, 4}},
       {'g', {13, 4}},
       {'h', {12, 4}}},
  };
  for (const auto& table : tables) {
    std::map<int, int> widths;
    std::string text;
    for (const auto& [symbol, code] : table) widths[symbol] = code.second;
    // The text lists the symbols in descending order, so every code of the table is used.
    for (auto it = table.rbegin(); it != table.rend(); ++it)
      text.push_back(static_cast<char>(it->first));
    TAceBitWriter w;
    PutAceTable(w, widths);
    // An empty length table, since the text holds only literals.
    PutAceTable(w, {});
    w.Put(static_cast<uint32_t>(text.size()), 15);
    for (const char c : text) {
      const auto& [code, width] = table.at(static_cast<unsigned char>(c));
      // The table's known code is written, not the writer's form of ones and a zero.
      w.Put(code, width);
    }
    EXPECT_EQ(UnpackAll(AceMain() + AceLz77File("t", text, w.Finish())),
              std::vector<std::string>{text});
  }
}

TEST(AceLz77, DamagedStreamsFailWithoutReadingOutside) {
  const std::string text = "ace damaged stream words words words\n";
  const std::string packed = Lz77Stream(text);
  std::string bad_crc = AceMain() + AceLz77File("t", text, packed);
  // Flips one bit of the member's header, which the reader must refuse.
  bad_crc[AceMain().size() + 4 + 19] ^= 1;
  // Half a stream, a text longer than the stream holds, streams of all-ones, zeros or nothing, and
  // a symbol 283 token.
  const std::string cases[] = {
      bad_crc,
      AceMain() + AceLz77File("t", text, packed.substr(0, packed.size() / 2)),
      AceMain() + AceLz77File("t", text + "more than the stream holds", packed),
      AceMain() + AceLz77File("t", text, std::string(64, '\xff')),
      AceMain() + AceLz77File("t", text, std::string(64, '\0')),
      AceMain() + AceLz77File("t", text, ""),
      AceMain() + AceLz77File("t", "xx", Lz77FromTokens({{'x', 0, 0}, {283, 0, 0}})),  // mode
  };
  for (const std::string& archive : cases)
    EXPECT_EQ(UnpackAll(archive), std::vector<std::string>{"<failed>"});
  // A solid archive: the second member needs the first; after a damaged first it fails too.
  const std::string first = "solid first member shared words\n";
  const std::string second = "second: solid first member shared words\n";
  const std::string two = Lz77Stream(second, first);
  // The history makes the second stream shorter, so it really does refer into the first member.
  EXPECT_LT(two.size(), Lz77Stream(second).size());
  EXPECT_EQ(UnpackAll(AceMain() + AceLz77File("1", first, Lz77Stream(first), 0x8000) +
                      AceLz77File("2", second, two, 0x8000)),
            (std::vector<std::string>{first, second}));
  // With the first member damaged, the second cannot be rebuilt either.
  EXPECT_EQ(UnpackAll(AceMain() + AceLz77File("1", first, std::string(8, '\xff'), 0x8000) +
                      AceLz77File("2", second, two, 0x8000)),
            (std::vector<std::string>{"<failed>", "<failed>"}));
}

TEST(AceLz77, ArchivesOfTheFixtureEncoderUnpack) {
  // Written by a second encoder (tests/fixtures/archives/make_ace_fixtures.py).
  const std::string text = "ace seed text text text\n";
  EXPECT_EQ(UnpackAll(ReadFileBytes(Fixture("archives/lz77.ace"))), std::vector<std::string>{text});
  EXPECT_EQ(UnpackAll(ReadFileBytes(Fixture("archives/lz77solid.ace"))),
            (std::vector<std::string>{text, "text text"}));
}

TEST_F(ArchiveTest, AceLz77MembersAreExtractedAndSolidChainsFollowed) {
  const std::string text = "ace packed kappaword kappaword again\n";
  Write("p.ace", AceMain() + AceLz77File("docs\\packed.txt", text, Lz77Stream(text)) +
                     AceLz77File("bad.txt", "damaged zetaword", std::string(16, '\x5a')));
  // In a solid archive the text member continues the dictionary of a member not extracted.
  const std::string image = "BM solid image bytes lambdaword";
  const std::string note = "note: solid image bytes lambdaword muword\n";
  Write("s.ace", AceMain() + AceLz77File("a.bmp", image, Lz77Stream(image), 0x8000) +
                     AceLz77File("note.txt", note, Lz77Stream(note, image), 0x8000));
  const std::string folder = Index();
  const PathList paths = Paths(folder);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{"p.ace", "p.ace*\\docs\\packed.txt", "p.ace*\\bad.txt", "s.ace",
                                   "s.ace*\\a.bmp", "s.ace*\\note.txt"}));
  EXPECT_EQ(DocsOf(folder, "kappaword"), Docs{"p.ace*\\docs\\packed.txt"});
  EXPECT_EQ(RecordOf(folder, "p.ace*\\docs\\packed.txt").back(), '1');
  EXPECT_EQ(RecordOf(folder, "p.ace*\\bad.txt").back(), '0');  // by name
  EXPECT_TRUE(DocsOf(folder, "zetaword").empty());
  // muword is found, so the chain through a.bmp was followed.
  EXPECT_EQ(DocsOf(folder, "muword"), Docs{"s.ace*\\note.txt"});
  EXPECT_TRUE(TempIsEmpty());

  // Extraction for viewing unpacks the same way.
  const std::string dest = tmp_.file("view");
  fs::create_directories(dest);
  // note.txt depends on a.bmp's bytes, so extracting it alone has to rebuild that dictionary too.
  const std::string file = ExtractMember(tree_ + "/s.ace", dest, "note.txt");
  EXPECT_EQ(ReadFileBytes(file), note);
  EXPECT_EQ(ReadFileBytes(ExtractMember(tree_ + "/p.ace", dest, "docs\\packed.txt")), text);
  // A member that fails to unpack gives "".
  EXPECT_EQ(ExtractMember(tree_ + "/p.ace", dest, "bad.txt"), "");
}

TEST_F(ArchiveTest, NoFreeSpaceForAceMembersStopsTheRunWithTheMessage) {
  Write("x.ace", AceMain() + AceFile("big.txt", std::string(5000, 'w')));
  // Reports one free byte for every path, too little for the 5000-byte member.
  SetFreeSpaceQuery([](const std::string&) { return int64_t{1}; });
  const std::string folder = Index();
  EXPECT_EQ(driver_->StopReason(), kNoFreeSpaceMessage);
  EXPECT_EQ(Paths(folder), (PathList{"x.ace"}));  // saved, without members
}

TEST(AceReader, DamagedOrForeignBytesListNothingAndNeverReadOutside) {
  const std::string good = AceMain() + AceFile("a.txt", "abc");
  const std::string cases[] = {
      "",
      std::string(64, '\0'),
      "**ACE**",
      good.substr(0, 10),
      good.substr(0, good.size() - 1),  // data cut short
      std::string(14, '\xff') + "**ACE**",
  };
  for (const std::string& bytes : cases) {
    std::vector<TAceEntry> entries;
    const bool ok = ListAce(MemorySource(bytes), bytes.size(), entries);
    // Damaged input may report success only with no entries.
    EXPECT_FALSE(ok && !entries.empty()) << testing::PrintToString(bytes);
  }
  std::vector<TAceEntry> entries;
  ASSERT_TRUE(ListAce(MemorySource(good), good.size(), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "a.txt");
  EXPECT_EQ(entries[0].UnpackedSize, 3u);
  // DataOffset points at the member's stored bytes.
  EXPECT_EQ(good.substr(entries[0].DataOffset, 3), "abc");
}

TEST(GzipHeader, FieldsAndDamagedHeaders) {
  // Flags 0x1e: header check, extra field, name and comment.
  std::string h = std::string("\x1f\x8b\x08\x1e", 4) + std::string(6, '\0');
  Put16(h, 3);
  h += "xyz";
  h += std::string("in.txt\0note\0", 12);
  const auto check =
      crc32(0, reinterpret_cast<const Bytef*>(h.data()), static_cast<uInt>(h.size()));
  // The header check is the low 16 bits of the CRC32 of every header byte before it.
  Put16(h, static_cast<uint16_t>(check));
  TGzipHeader header;
  ASSERT_TRUE(ParseGzipHeader(h + "data", header));
  EXPECT_EQ(header.Name, "in.txt");
  EXPECT_EQ(header.Comment, "note");
  EXPECT_EQ(header.DataOffset, h.size());
  // Every prefix of the header is refused.
  for (size_t cut = 0; cut < h.size(); ++cut)
    EXPECT_FALSE(ParseGzipHeader(h.substr(0, cut), header)) << cut;
  h[3] = 0x04;  // extra field longer than the bytes
  // With only the extra flag set, the extra length becomes 255, more than the bytes that follow.
  h[10] = '\xff';
  EXPECT_FALSE(ParseGzipHeader(h, header));
  h[3] = 0x1e;  // a header check value that does not match
  // Restores the flags and the length, then spoils the last byte of the header check.
  h[10] = 3;
  h[h.size() - 1] ^= 1;
  EXPECT_FALSE(ParseGzipHeader(h + "data", header));
}

TEST(ArchiveNames, KindsByExtensionAndContent) {
  const std::pair<const char*, TArchiveKind> by_extension[] = {
      {"a.ZIP", TArchiveKind::kZip},  {"a.jar", TArchiveKind::kZip},
      {"a.war", TArchiveKind::kZip},  {"a.rar", TArchiveKind::kRar},
      {"a.ace", TArchiveKind::kAce},  {"a.tar.gz", TArchiveKind::kGzip},
      {"a.tgz", TArchiveKind::kGzip}, {"a.Z", TArchiveKind::kGzip},
      {"a.tar", TArchiveKind::kTar},  {"a.exe", TArchiveKind::kExecutable},
      {"a.txt", TArchiveKind::kNone}, {"README", TArchiveKind::kNone},
      {"a.zi", TArchiveKind::kNone},  {"dir.zip/x", TArchiveKind::kNone},
  };
  for (const auto& [name, kind] : by_extension)
    EXPECT_EQ(ArchiveKindByExtension(name), kind) << name;
  EXPECT_TRUE(IsArchiveName("\\x\\a.TGZ"));
  // An exe is not an archive name, though IsExecutableName accepts it.
  EXPECT_FALSE(IsArchiveName("a.exe"));
  EXPECT_TRUE(IsExecutableName("SETUP.EXE"));
  EXPECT_FALSE(IsExecutableName("a.ex"));

  TempDir tmp;
  const std::pair<std::string, TArchiveKind> by_content[] = {
      {"pk\x03\x04", TArchiveKind::kZip},
      {"Rar!\x1a\x07", TArchiveKind::kRar},
      {std::string("\0\0\0\0\0\0\0**ACE**", 14), TArchiveKind::kAce},
      {"\x1f\x8b\x08\x00", TArchiveKind::kGzip},
      {"\x1f\x8b\x07\x00", TArchiveKind::kNone},
      {"", TArchiveKind::kNone},
  };
  for (const auto& [bytes, kind] : by_content) {
    WriteFileBytes(tmp.file("f"), bytes);
    // The ACE mark is found 7 bytes in, and a method byte other than 8 is not taken as gzip.
    EXPECT_EQ(ArchiveKindByContent(tmp.file("f")), kind) << testing::PrintToString(bytes);
  }
  // A missing file is no archive.
  EXPECT_EQ(ArchiveKindByContent(tmp.file("missing")), TArchiveKind::kNone);
}

TEST(ExtractMember, OneMemberAllMembersAndGzipStayBelowTheDestination) {
  TempDir tmp;
  const std::string dest = tmp.file("out");
  fs::create_directories(dest);
  const std::string docs = Fixture("archives/docs.zip").string();
  std::string file = ExtractMember(docs, dest, "docs\\readme.txt");
  // The member name in index form maps to a path below dest with '/'.
  EXPECT_EQ(file, dest + "/docs/readme.txt");
  EXPECT_EQ(ReadFileBytes(file), "readme alphaword betaword\n");
  // Again over the existing copy, which is replaced.
  EXPECT_EQ(ExtractMember(docs, dest, "docs\\readme.txt"), file);
  // An absent member gives "".
  EXPECT_EQ(ExtractMember(docs, dest, "nothing.txt"), "");

  const std::string evil_dest = tmp.file("evil");
  fs::create_directories(evil_dest);
  // An empty member name extracts every member and returns a non-empty result.
  EXPECT_NE(ExtractMember(Fixture("archives/evil.tar").string(), evil_dest, ""), "");
  EXPECT_NE(ExtractMember(Fixture("archives/evil.zip").string(), evil_dest, ""), "");
  std::set<std::string> written;
  // No link may be written, and absolute and drive-letter names land below evil_dest.
  for (const auto& entry : fs::recursive_directory_iterator(evil_dest)) {
    EXPECT_FALSE(entry.is_symlink()) << entry.path();
    if (entry.is_regular_file()) written.insert(fs::relative(entry.path(), evil_dest).string());
  }
  EXPECT_TRUE(written.count("escape.txt"));
  EXPECT_TRUE(written.count("abs/abs.txt"));
  EXPECT_TRUE(written.count("win/drive.txt"));
  EXPECT_FALSE(written.count("zlink.txt"));
  EXPECT_FALSE(fs::exists(tmp.path() / "escape.txt"));

  // A gzip extracts to its member, named x.tar here.
  EXPECT_EQ(ExtractMember(Fixture("archives/x.tgz").string(), dest, ""), dest + "/x.tar");
  // A missing archive gives "".
  EXPECT_EQ(ExtractMember(Fixture("archives/docs.zip").string() + ".none", dest, ""), "");
}

}  // namespace
}  // namespace varnolis
