#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "storage/Compress.h"
#include "storage/u_CompressFunct.h"
#include "support/run_program.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------------------
// Helpers

uint32_t Le32(std::string_view s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

std::string Le(uint32_t v, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// A container header with the given fields, followed by `payload`.
std::string Container(std::string_view method, uint32_t size, uint32_t checksum,
                      std::string_view payload, uint8_t type = 0, uint32_t lock = 0) {
  std::string s = "SPIS\x1a"s;
  s += method;
  s += Le(size, 4);
  s.push_back(static_cast<char>(type));
  s += Le(checksum, 4);
  s += Le(lock, 4);
  s += payload;
  return s;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// English-like text with the repetitions of real descriptions.
std::string Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {
      "the",   "disk",    "index",  "catalogue", "search", "file",  "word",     "of",
      "and",   "to",      "a",      "content",   "in",     "block", "compress", "window",
      "table", "program", "folder", "archive",   "is",     "with",  "data",     "for"};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[gen() % std::size(kWords)];
    s += (gen() % 9 == 0) ? ".\r\n" : " ";
  }
  s.resize(n);
  return s;
}

// MSB-first bit string for hand-made -lh5- streams.
class Bits {
 public:
  Bits& Put(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back('\0');
      if ((v >> i) & 1) bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (bits_ % 8)));
      ++bits_;
    }
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  size_t bits_ = 0;
};

// A block of `codes` codes that all are literal/length symbol `c`, with all positions of
// position symbol `p` (single-symbol code sets: the codes themselves take no bits).
Bits SingleSymbolBlock(uint32_t codes, uint32_t c, uint32_t p) {
  Bits b;
  b.Put(16, codes).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, c).Put(4, 0).Put(4, p);
  return b;
}

std::string Decode(std::string_view coded, size_t size) {
  TCompress compress;
  std::string out;
  compress.Lh5Decode(coded, size, out);
  return out;
}

std::string ErrorOf(std::string_view container) {
  try {
    ExpandString(container);
  } catch (const CompressError& e) {
    return e.what();
  }
  return "(no error)";
}

// ---------------------------------------------------------------------------------------
// Container

TEST(CompressString, ShortInputsStayUnchanged) {
  for (const std::string& data :
       {""s, "a"s, std::string(20, 'x'), std::string(21, 'x'), std::string(21, '\0'),
        RandomBytes(21, 1), "SPIS\x1aLH5"s + std::string(13, '\0')}) {
    EXPECT_EQ(CompressString(data), data) << data.size();
    EXPECT_EQ(ExpandString(data), data) << data.size();
  }
}

TEST(CompressString, RunOfOneByteGivesTheDocumentedHeader) {
  for (int value : {0, int{'a'}, 0xFF}) {
    const std::string data(2000, static_cast<char>(value));
    const std::string packed = CompressString(data);
    ASSERT_GT(packed.size(), TCompress::kHeaderSize);
    EXPECT_LT(packed.size(), 100u);
    EXPECT_EQ(packed.substr(0, 8), "SPIS\x1aLH5"s);
    EXPECT_TRUE(IsLh5Container(packed));
    EXPECT_EQ(Le32(packed, 8), 2000u);
    EXPECT_EQ(packed[12], '\0');
    EXPECT_EQ(Le32(packed, 13), 2000u * static_cast<uint32_t>(value));
    EXPECT_EQ(Le32(packed, 17), 0u);
    EXPECT_EQ(ExpandString(packed), data);
  }
}

TEST(CompressString, RoundTripsAndNeverGrows) {
  std::string all_bytes;
  for (int i = 0; i < 4096; ++i) all_bytes.push_back(static_cast<char>(i * 7 % 256));
  std::string postings;  // the byte planes of a long posting list
  for (uint32_t d = 0; d < 20000; ++d) postings.push_back(static_cast<char>(d & 0xFF));
  for (uint32_t d = 0; d < 20000; ++d) postings.push_back(static_cast<char>(d >> 8));
  postings += std::string(40000, '\0');
  const std::string cases[] = {
      Text(22, 1),
      Text(100, 2),
      Text(5000, 3),
      Text(300000, 4),  // many blocks, the dictionary wraps many times
      RandomBytes(22, 5),
      RandomBytes(5000, 6),
      RandomBytes(70000, 7),
      std::string(100000, ' '),
      std::string(20, 'a') + RandomBytes(1, 8),
      all_bytes,
      postings,
      Text(40000, 9) + RandomBytes(40000, 10) + Text(40000, 11),
  };
  for (const std::string& data : cases) {
    const std::string packed = CompressString(data);
    EXPECT_LE(packed.size(), data.size());
    if (packed != data) {
      EXPECT_TRUE(IsLh5Container(packed));
    }
    EXPECT_EQ(ExpandString(packed), data) << data.size();
  }
  EXPECT_EQ(CompressString(RandomBytes(5000, 6)), RandomBytes(5000, 6));  // does not shrink
  EXPECT_LT(CompressString(Text(300000, 4)).size(), 300000u / 3);
}

TEST(CompressString, EveryLengthNearTheBudgetRoundTrips) {
  // Around the break-even point the coded size crosses the n - 21 budget.
  for (size_t n = 21; n < 200; ++n) {
    for (const std::string& data : {Text(n, static_cast<uint32_t>(n)), std::string(n, 'z')}) {
      const std::string packed = CompressString(data);
      ASSERT_LE(packed.size(), data.size());
      ASSERT_EQ(ExpandString(packed), data) << n;
    }
  }
}

TEST(ExpandString, NonContainersAreReturnedUnchanged) {
  for (const std::string& data :
       {""s, "SPIS"s, "SPIS\x1aLH5"s + std::string(13, 'x'), "SPIS\x1bLH5"s + Text(100, 1),
        "spis\x1aLH5"s + Text(100, 2), Text(1000, 3), RandomBytes(1000, 4)}) {
    EXPECT_EQ(ExpandString(data), data);
  }
}

TEST(ExpandString, FailuresCarryTheContainerMessages) {
  const std::string text = Text(3000, 1);
  std::string altered = CompressString(text);
  ASSERT_TRUE(IsLh5Container(altered));
  altered[13] = static_cast<char>(altered[13] ^ 1);
  const std::string coded = CompressString(text).substr(TCompress::kHeaderSize);
  const uint32_t sum = TCompress::Checksum(text);

  const std::pair<std::string, std::string> cases[] = {
      {altered, "Bad checksum during expansion -- data may be invalid"},
      {Container("RLE", 3000, sum, coded), "RLE expansion disabled in this build"},
      {Container("LZH", 3000, sum, coded), "LZH1 expansion disabled in this build"},
      {Container("lh5", 3000, sum, coded), "Unrecognized compression method: \"lh5\" in header"},
      {Container("LH5", 3000, sum, coded, 1),
       "Expand can't handle caMulti archive type in compressed header"},
      {Container("LH5", 3000, sum, coded, 0, 1), "Locked data can't be expanded"},
      {Container("NON", 4, 1, "abcd"), "Bad checksum during expansion -- data may be invalid"},
      {Container("CUS", 4, 1, "abcd"), "Bad checksum during expansion -- data may be invalid"},
      {Container("LH5", 2999, sum, coded), "Bad checksum during expansion -- data may be invalid"},
      {Container("LH5", 0xFFFFFFFF, sum, coded),
       "Uncompressed size in compressed header is out of range"},
      {Container("LH5", 3000, sum, coded.substr(0, coded.size() / 2)),
       "Unexpected end of compressed data"},
  };
  for (const auto& [container, message] : cases) EXPECT_EQ(ErrorOf(container), message);
}

TEST(ExpandString, OtherMethods) {
  // "NON" copies; a zero checksum is accepted for it only. "CUS" produces nothing.
  EXPECT_EQ(ExpandString(Container("NON", 4, 0, "abcd")), "abcd");
  EXPECT_EQ(ExpandString(Container("NON", 4, 'a' + 'b' + 'c' + 'd', "abcdef")), "abcd");
  EXPECT_EQ(ExpandString(Container("CUS", 4, 0, "abcd")), "");
  // A negative lock value is no lock.
  const std::string text = Text(500, 2);
  const std::string packed = CompressString(text);
  EXPECT_EQ(ExpandString(packed.substr(0, 17) + Le(0x80000000u, 4) + packed.substr(21)), text);
}

TEST(ExpandString, DamagedContainersFailCleanly) {
  // Flipped bytes and cut-off ends: each gives the data or a CompressError, never a crash,
  // a hang or an allocation beyond the bound (the sanitizers watch).
  const std::string packed = CompressString(Text(6000, 3) + RandomBytes(500, 4));
  ASSERT_TRUE(IsLh5Container(packed));
  std::mt19937 gen(11);
  for (int round = 0; round < 1000; ++round) {
    std::string damaged = packed;
    const int flips = 1 + static_cast<int>(gen() % 4);
    for (int i = 0; i < flips; ++i) {
      const size_t at = TCompress::kHeaderSize + gen() % (damaged.size() - TCompress::kHeaderSize);
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (gen() % 8)));
    }
    if (round % 3 == 0) damaged.resize(TCompress::kHeaderSize + 1 + gen() % (damaged.size() - 22));
    try {
      ExpandString(damaged);
    } catch (const CompressError&) {
    }
  }
}

// ---------------------------------------------------------------------------------------
// LH5 decoder on hand-made streams

TEST(Lh5Decode, DictionaryStartsWithSpacesAndOutputStopsAtTheSize) {
  // One code: a match of 5 bytes at distance 1, which lies before the start.
  EXPECT_EQ(Decode(SingleSymbolBlock(1, 256 + 5 - 3, 0).bytes(), 5), "     ");
  // Two codes of 5 bytes, cut to the 7 bytes asked for.
  EXPECT_EQ(Decode(SingleSymbolBlock(2, 256 + 5 - 3, 0).bytes(), 7), std::string(7, ' '));
  // A literal 'x' in every code of the block.
  EXPECT_EQ(Decode(SingleSymbolBlock(3, 'x', 0).bytes(), 3), "xxx");
  // Distance 8192 (position symbol 13, 12 extra bits all ones) reaches the whole dictionary.
  Bits far = SingleSymbolBlock(1, 256 + 4 - 3, 13);
  far.Put(12, 0xFFF);
  EXPECT_EQ(Decode(far.bytes(), 4), "    ");
}

TEST(Lh5Decode, TablesThatCannotBeBuiltAreRefused) {
  const std::string kBad = "Bad decode table in archive!";
  auto error_of = [](const std::string& coded) -> std::string {
    try {
      Decode(coded, 10);
    } catch (const CompressError& e) {
      return e.what();
    }
    return "(no error)";
  };
  // Single-symbol code sets naming a symbol outside the set.
  EXPECT_EQ(error_of(SingleSymbolBlock(1, 510, 0).bytes()), kBad);
  EXPECT_EQ(error_of(SingleSymbolBlock(1, 'x', 14).bytes()), kBad);
  EXPECT_EQ(error_of(Bits().Put(16, 1).Put(5, 0).Put(5, 19).Put(16, 0).bytes()), kBad);
  // More code lengths than symbols.
  EXPECT_EQ(error_of(Bits().Put(16, 1).Put(5, 20).Put(32, 0).bytes()), kBad);
  EXPECT_EQ(error_of(Bits().Put(16, 1).Put(5, 0).Put(5, 3).Put(9, 511).Put(32, 0).bytes()), kBad);
  // Code-length code with lengths 1 and 2 only: incomplete.
  EXPECT_EQ(error_of(Bits().Put(16, 1).Put(5, 2).Put(3, 1).Put(3, 2).Put(32, 0).bytes()), kBad);
  // Lengths 1, 1, 1: over-subscribed (the zero run after the third length is 0).
  EXPECT_EQ(
      error_of(
          Bits().Put(16, 1).Put(5, 3).Put(3, 1).Put(3, 1).Put(3, 1).Put(2, 0).Put(32, 0).bytes()),
      kBad);
  // A length of 17 (3 bits 111 and ten more ones).
  EXPECT_EQ(error_of(Bits().Put(16, 1).Put(5, 1).Put(13, 0x1FFF).Put(32, 0).bytes()), kBad);
}

TEST(Lh5Decode, CutStreamsAndOversizedRequestsFail) {
  EXPECT_THROW(Decode("", 10), CompressError);
  EXPECT_THROW(Decode("\x00\x01"s, 10), CompressError);
  // Zero-bit codes cannot stretch a few bytes beyond the expansion bound.
  EXPECT_THROW(Decode(SingleSymbolBlock(0, 509, 0).bytes(), size_t{64} << 20), CompressError);
  EXPECT_EQ(TCompress::MaxExpandedSize(size_t{1} << 40), TCompress::kMaxExpandedSize);
}

// ---------------------------------------------------------------------------------------
// Interoperability with independent -lh5- implementations

// The -lh5- member of a one-member LHA archive (header level 0, 1 or 2), parsed with bounds
// checks.
struct LhaMember {
  std::string method;
  std::string data;
  uint32_t original_size = 0;
};

uint32_t U16(std::string_view s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

bool ParseLha(std::string_view a, LhaMember& m) {
  if (a.size() < 24) return false;
  const int level = static_cast<unsigned char>(a[20]);
  m.method = std::string(a.substr(2, 5));
  uint32_t packed = Le32(a, 7);
  m.original_size = Le32(a, 11);
  size_t data_at = 0;
  if (level == 0 || level == 1) {
    const size_t base = static_cast<unsigned char>(a[0]) + 2u;
    if (base > a.size() || base < 24) return false;
    data_at = base;
    if (level == 1) {  // extended headers: each ends with the size of the next one
      size_t next = U16(a, base - 2);
      while (next != 0) {
        if (next < 3 || data_at + next > a.size() || packed < next) return false;
        packed -= static_cast<uint32_t>(next);
        const size_t here = data_at;
        data_at += next;
        next = U16(a, here + next - 2);
      }
    }
  } else if (level == 2) {
    data_at = U16(a, 0);
  } else {
    return false;
  }
  if (data_at > a.size() || packed > a.size() - data_at) return false;
  m.data = std::string(a.substr(data_at, packed));
  return true;
}

TEST(Lh5Interop, DecodesArchivesOfAnIndependentEncoder) {
  // Made with the Java LHA archiver (jlha a0o5 / a1o5 / a2o5): header levels 0, 1 and 2.
  const std::pair<const char*, const char*> cases[] = {
      {"lh5/wrap.lzh", "lh5/wrap.txt"},      // level 0, 10 KB: the dictionary wraps
      {"lh5/binary.lzh", "lh5/binary.bin"},  // level 1: runs, all byte values, leading spaces
      {"lh5/text.lzh", "lh5/text.txt"},      // level 2
  };
  for (const auto& [archive, original] : cases) {
    const std::string expected = test::ReadFileBytes(test::Fixture(original));
    LhaMember m;
    ASSERT_TRUE(ParseLha(test::ReadFileBytes(test::Fixture(archive)), m)) << archive;
    ASSERT_EQ(m.method, "-lh5-");
    ASSERT_EQ(m.original_size, expected.size());
    EXPECT_EQ(Decode(m.data, m.original_size), expected) << archive;
    // The same data wrapped as a container.
    EXPECT_EQ(
        ExpandString(Container("LH5", m.original_size, TCompress::Checksum(expected), m.data)),
        expected)
        << archive;
  }
}

// CRC-16 of LHA headers (polynomial 0xA001, reflected, initial value 0).
uint16_t Crc16(std::string_view data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

struct LhaEntry {
  std::string name;
  std::string original;
  std::string coded;
};

// An LHA archive with header level 0 members.
std::string LhaArchive(const std::vector<LhaEntry>& entries) {
  std::string a;
  for (const LhaEntry& e : entries) {
    std::string h = "-lh5-";
    h += Le(static_cast<uint32_t>(e.coded.size()), 4);
    h += Le(static_cast<uint32_t>(e.original.size()), 4);
    h += Le((44u << 25) | (1u << 21) | (1u << 16), 4);  // 2024-01-01 00:00:00, DOS format
    h.push_back(0x20);                                  // attribute: archive
    h.push_back(0);                                     // header level
    h.push_back(static_cast<char>(e.name.size()));
    h += e.name;
    h += Le(Crc16(e.original), 2);
    uint8_t sum = 0;
    for (unsigned char c : h) sum = static_cast<uint8_t>(sum + c);
    a.push_back(static_cast<char>(h.size()));
    a.push_back(static_cast<char>(sum));
    a += h;
    a += e.coded;
  }
  a.push_back(0);  // end of archive
  return a;
}

// Full path of `program` found on PATH, or empty.
std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

TEST(Lh5Interop, IndependentExtractorsReadOurStreams) {
  std::vector<std::pair<std::string, std::vector<std::string>>> tools;
  // lhasa: x = extract, f = overwrite, w=DIR = destination.
  if (std::string p = FindProgram("lhasa"); !p.empty()) tools.push_back({p, {"xfw="}});
  // jlha (the Java LHA archiver) has the same command syntax.
  if (std::string p = FindProgram("jlha"); !p.empty()) tools.push_back({p, {"xfw="}});
  if (tools.empty()) GTEST_SKIP() << "neither lhasa nor jlha is installed";

  std::string runs;
  for (int i = 0; i < 40; ++i) runs += std::string(static_cast<size_t>(i * 37 % 300), 'a' + i % 3);
  std::vector<LhaEntry> entries = {
      {"text.txt", Text(200000, 21), ""},  // several blocks
      {"random.bin", RandomBytes(3000, 22), ""},
      {"runs.txt", runs, ""},
      {"tiny.txt", "ab", ""},
  };
  TCompress compress;
  for (LhaEntry& e : entries) {
    // A budget beyond the input: incompressible data must still give a valid stream.
    ASSERT_TRUE(compress.Lh5Encode(e.original, 2 * e.original.size() + 1000, e.coded)) << e.name;
  }
  test::TempDir dir;
  const std::string archive = dir.file("ours.lzh");
  test::WriteFileBytes(archive, LhaArchive(entries));
  for (const auto& [tool, command] : tools) {
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    ASSERT_EQ(test::RunQuietly(tool, {command[0] + out.string(), archive}), 0) << tool;
    for (const LhaEntry& e : entries)
      EXPECT_EQ(test::ReadFileBytes(out / e.name), e.original) << tool << " " << e.name;
  }
}

TEST(Lh5Encode, StopsAtTheBudgetAndLeavesTheOutputAlone) {
  TCompress compress;
  const std::string text = Text(10000, 5);
  std::string out = "prefix";
  ASSERT_TRUE(compress.Lh5Encode(text, text.size(), out));
  const size_t coded = out.size() - 6;
  out = "prefix";
  EXPECT_FALSE(compress.Lh5Encode(text, coded - 1, out));
  EXPECT_EQ(out, "prefix");
  EXPECT_TRUE(compress.Lh5Encode(text, coded, out));
  EXPECT_EQ(Decode(std::string_view(out).substr(6), text.size()), text);
}

}  // namespace
}  // namespace varnolis
