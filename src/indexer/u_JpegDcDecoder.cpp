#include "indexer/u_JpegDcDecoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace varnolis {

namespace {

// ---- Constants of the arithmetic TurboJPEG uses at 1/8 scale ---------------------------------

// Bits looked up at once by the Huffman tables; longer codes take the slow path.
constexpr int kLookBits = 11;
// Zero bytes after the unstuffed scan data, so that the bit reader may load 8 bytes anywhere
// up to one MCU (at most 6 blocks of 64 codes of 31 bits) beyond the end without a check.
constexpr size_t kPadBytes = 2048;
// Highest sampling factor libjpeg accepts, and largest picture side.
constexpr int kMaxSampling = 4;
constexpr int kMaxSide = 65500;

// Position of the k-th coefficient of the zigzag order in the 8 x 8 block; codes that run past
// the last coefficient land on it, as in libjpeg.
constexpr std::array<uint8_t, 80> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The sample of an inverse-DCT output x (before adding 128): libjpeg's range-limit table,
// which clamps x in [-384, 383] and wraps beyond (it indexes by x & 1023).
struct TIdctLimit {
  uint8_t at[1024];
  constexpr TIdctLimit() : at() {
    for (int i = 0; i < 1024; ++i)
      at[i] = static_cast<uint8_t>(i < 128 ? i + 128 : i < 512 ? 255 : i < 896 ? 0 : i - 896);
  }
};
constexpr TIdctLimit kIdctLimit;

// The sample of the inverse DCT of value `x` scaled by 8 (libjpeg's DESCALE(x, 3)). Only bits
// 3..12 of x + 4 matter, so the sum is taken modulo 2^32 like libjpeg's int arithmetic.
inline uint8_t IdctSample(uint32_t x) {
  return kIdctLimit.at[((x + 4u) >> 3) & 1023u];
}

// YCbCr to RGB in libjpeg's 16-bit fixed point (jdcolor.c).
struct TColorTables {
  int32_t cr_r[256];  // red offset of each Cr
  int32_t cb_b[256];  // blue offset of each Cb
  int32_t cr_g[256];  // green offset of each Cr, scaled by 2^16
  int32_t cb_g[256];  // green offset of each Cb, scaled by 2^16, with the rounding half
  constexpr TColorTables() : cr_r(), cb_b(), cr_g(), cb_g() {
    constexpr int32_t kOneHalf = 1 << 15;
    constexpr int32_t kR = 91881, kB = 116130, kGr = 46802, kGb = 22554;  // FIX(1.402) ...
    for (int i = 0; i < 256; ++i) {
      const int32_t x = i - 128;
      cr_r[i] = (kR * x + kOneHalf) >> 16;
      cb_b[i] = (kB * x + kOneHalf) >> 16;
      cr_g[i] = -kGr * x;
      cb_g[i] = -kGb * x + kOneHalf;
    }
  }
};
constexpr TColorTables kColor;

inline uint8_t Clamp255(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline uint64_t LoadBe64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline uint32_t ReadBe16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

// ---- Huffman tables -------------------------------------------------------------------------

struct THuffDefinition {
  bool defined = false;     // a DHT segment defined this table
  uint8_t counts[17] = {};  // codes of each length 1..16
  uint8_t symbols[256] = {};
  int symbol_count = 0;  // sum of counts
};

// Decoding tables of one Huffman table.
struct THuffTable {
  // Next kLookBits bits -> code length (low byte, 0: longer code) and symbol (high byte).
  uint16_t fast[1 << kLookBits];
  // For skipping AC coefficients, up to two symbols at once (see SkipEntry).
  uint32_t skip[1 << kLookBits];
  // Code and magnitude together when both lie in the looked-up bits: bits 0-7 their length
  // (0: not so), 8-15 the coefficients passed (as in SkipEntry), 16-31 the signed value.
  uint32_t value[1 << kLookBits];
  int32_t max_code[18];    // largest code of each length, -1 when none
  int32_t val_offset[18];  // symbol index minus code, per length
  uint8_t symbols[256];    // symbols in code order
};

// Coefficients one AC symbol moves over.
inline int AcAdvance(int symbol) {
  const int run = symbol >> 4, size = symbol & 15;
  if (size != 0) return run + 1;
  return run == 15 ? 16 : 64;
}

// A skip entry: bits 0-4 the first symbol's code and magnitude bits (0: longer code), 5-11
// the coefficients it passes (run + 1, 16 for ZRL, 64 for end of block), 12-16 the bits to
// drop when the block goes on (both symbols when a second one lies wholly in the looked-up
// bits, else the first), 17-23 the coefficients the second symbol passes (0: none).
constexpr uint32_t SkipEntry(int bits1, int pass1, int drop, int pass2) {
  return static_cast<uint32_t>(bits1 | pass1 << 5 | drop << 12 | pass2 << 17);
}

// Builds the decoding tables; false for a table libjpeg refuses (codes overflowing their
// length, DC symbols above 15).
bool BuildHuffTable(const THuffDefinition& def, bool dc, THuffTable& t) {
  std::memset(t.fast, 0, sizeof t.fast);
  std::memset(t.skip, 0, sizeof t.skip);
  std::memcpy(t.symbols, def.symbols, sizeof t.symbols);
  if (dc)
    for (int i = 0; i < def.symbol_count; ++i)
      if (def.symbols[i] > 15) return false;
  int32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    t.val_offset[len] = k - code;
    for (int i = 0; i < def.counts[len]; ++i, ++k, ++code) {
      if (len > kLookBits) continue;
      const int symbol = def.symbols[k];
      const int first = code << (kLookBits - len), count = 1 << (kLookBits - len);
      const auto fast = static_cast<uint16_t>(len | symbol << 8);
      for (int j = 0; j < count; ++j) t.fast[first + j] = fast;
    }
    t.max_code[len] = def.counts[len] ? code - 1 : -1;
    if (code >= (int32_t{1} << len)) return false;
    code <<= 1;
  }
  t.max_code[17] = -1;
  constexpr int kMask = (1 << kLookBits) - 1;
  for (int i = 0; i <= kMask; ++i) {
    const int len1 = t.fast[i] & 0xFF, symbol1 = t.fast[i] >> 8;
    t.value[i] = 0;
    if (len1 == 0) {
      t.skip[i] = 0;
      continue;
    }
    const int size = dc ? symbol1 : symbol1 & 15;
    if (len1 + size <= kLookBits) {
      const int bits = (i >> (kLookBits - len1 - size)) & ((1 << size) - 1);
      const int v = size == 0 ? 0 : bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
      t.value[i] = static_cast<uint32_t>(len1 + size) |
                   static_cast<uint32_t>(dc ? 0 : AcAdvance(symbol1)) << 8 |
                   static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16;
    }
    const int bits1 = len1 + (symbol1 & 15), pass1 = AcAdvance(symbol1);
    t.skip[i] = SkipEntry(bits1, pass1, bits1, 0);
    if (pass1 == 64 || bits1 >= kLookBits) continue;
    const int next = (i << bits1) & kMask;  // the low bits1 bits are not looked up
    const int len2 = t.fast[next] & 0xFF, symbol2 = t.fast[next] >> 8;
    if (len2 == 0 || len2 + (symbol2 & 15) > kLookBits - bits1) continue;
    t.skip[i] = SkipEntry(bits1, pass1, bits1 + len2 + (symbol2 & 15), AcAdvance(symbol2));
  }
  return true;
}

// Decodes a code longer than kLookBits from the top 16 bits of `bits`: the symbol and its
// length, or -1 for a bit string that is no code.
inline int SlowDecode(const THuffTable& t, uint64_t bits, int& length) {
  const auto top = static_cast<int32_t>(bits >> 48);
  for (int len = kLookBits + 1; len <= 16; ++len) {
    const int32_t code = top >> (16 - len);
    if (code <= t.max_code[len]) {
      length = len;
      return t.symbols[(code + t.val_offset[len]) & 0xFF];
    }
  }
  return -1;
}

// ---- Bit reader over unstuffed scan data ---------------------------------------------------

struct TBitReader {
  const uint8_t* base = nullptr;  // start of the unstuffed data
  const uint8_t* next = nullptr;  // next byte not yet in `buffer`
  uint64_t buffer = 0;            // unread bits, most significant first
  int count = 0;                  // valid bits at the top of `buffer`

  void Seek(uint64_t bit) {
    next = base + bit / 8;
    buffer = 0;
    count = 0;
    Refill();
    Drop(static_cast<int>(bit & 7));
  }
  uint64_t Position() const { return static_cast<uint64_t>(next - base) * 8 - count; }
  // Tops the buffer up to at least 56 bits.
  void Refill() {
    buffer |= LoadBe64(next) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  void Drop(int n) {
    buffer <<= n;
    count -= n;
  }
  // The next n (1..16) bits as a signed coefficient (JPEG's EXTEND); n == 0 gives 0.
  int32_t Signed(int n) {
    if (n == 0) return 0;
    const auto v = static_cast<int32_t>(buffer >> (64 - n));
    Drop(n);
    return v < (1 << (n - 1)) ? v - (1 << n) + 1 : v;
  }
};

// ---- The scan -------------------------------------------------------------------------------

struct TComponent {
  int id = 0;        // component identifier
  int h = 1;         // horizontal sampling factor
  int v = 1;         // vertical sampling factor
  int quant = 0;     // quantisation table number
  int dc_table = 0;  // DC Huffman table number (from the scan header)
  int ac_table = 0;  // AC Huffman table number (from the scan header)
};

// Everything the headers told, and the unstuffed entropy-coded data.
struct THeaders {
  int width = 0;                  // picture width in pixels
  int height = 0;                 // picture height in pixels
  int components = 0;             // 1 or 3
  TComponent comp[3];             // in frame (and scan) order
  uint16_t quant[4][64] = {};     // quantisation tables in natural order
  bool quant_defined[4] = {};     // DQT seen for the table
  THuffDefinition dc[4];          // DC Huffman tables
  THuffDefinition ac[4];          // AC Huffman tables
  uint32_t restart_interval = 0;  // MCUs per restart interval, 0: none
  bool saw_frame = false;         // SOF seen
  bool saw_jfif = false;          // JFIF APP0 seen
  bool saw_adobe = false;         // Adobe APP14 seen
  int adobe_transform = 0;        // its colour transform byte
  size_t scan_start = 0;          // first byte of entropy-coded data
};

// What one block of an MCU needs.
struct TBlockKind {
  int component = 0;                // index into the frame's components
  const THuffTable* dc = nullptr;   // its DC table
  const THuffTable* ac = nullptr;   // its AC table
  const uint16_t* quant = nullptr;  // its quantisation table
  bool idct2x2 = false;             // the 2 x 2 inverse DCT is needed (4:2:0 chroma)
};

struct TLayout {
  int blocks = 0;                 // blocks per MCU
  TBlockKind kind[6];             // in MCU order
  int full_blocks = 0;            // blocks per MCU that need the 2 x 2 inverse DCT
  uint32_t mcus_x = 0;            // MCUs per row
  uint32_t mcus_y = 0;            // MCU rows
  uint64_t mcus = 0;              // MCUs in the scan
  int luma_h = 1;                 // luma blocks per MCU across (1 for grey)
  int luma_v = 1;                 // luma blocks per MCU down
  uint32_t restart_interval = 0;  // MCUs per restart interval, 0: none
};

// The 2 x 2 inverse DCT of a block without its DC term, in a form that adds to the DC term
// later: each of the four outputs is IdctSample(dc * q0 + part). libjpeg's jpeg_idct_2x2
// gives DESCALE(((4 * dcq + a) << 15) + t, 20); the DC term is a multiple of 2^17, so the
// result only depends on (a << 15) + t through its value divided by 2^17 (rounded down).
void Idct2x2Parts(const int16_t* c, const uint16_t* q, int32_t part[4]) {
  constexpr int64_t k1 = 29692, k3 = -10426, k5 = 6967, k7 = -5906;
  constexpr int kCols[5] = {0, 1, 3, 5, 7};
  int32_t ws[2][8] = {};
  for (const int j : kCols) {
    const int32_t z0 = j == 0 ? 0 : c[j] * q[j];
    if (c[8 + j] == 0 && c[24 + j] == 0 && c[40 + j] == 0 && c[56 + j] == 0) {
      ws[0][j] = ws[1][j] = static_cast<int32_t>(static_cast<uint32_t>(z0) * 4u);
      continue;
    }
    const int64_t tmp10 = static_cast<int64_t>(z0) * 32768;
    const int64_t tmp0 = static_cast<int64_t>(c[56 + j] * q[56 + j]) * k7 +
                         static_cast<int64_t>(c[40 + j] * q[40 + j]) * k5 +
                         static_cast<int64_t>(c[24 + j] * q[24 + j]) * k3 +
                         static_cast<int64_t>(c[8 + j] * q[8 + j]) * k1;
    ws[0][j] = static_cast<int32_t>((tmp10 + tmp0 + 4096) >> 13);
    ws[1][j] = static_cast<int32_t>((tmp10 - tmp0 + 4096) >> 13);
  }
  for (int r = 0; r < 2; ++r) {
    const int64_t tmp0 = ws[r][7] * k7 + ws[r][5] * k5 + ws[r][3] * k3 + ws[r][1] * k1;
    const int64_t even = static_cast<int64_t>(ws[r][0]) * 32768;
    part[r * 2] = static_cast<int32_t>((even + tmp0) >> 17);
    part[r * 2 + 1] = static_cast<int32_t>((even - tmp0) >> 17);
  }
}

// Decodes the next Huffman symbol of table `t` (the bits are loaded) and drops its code; -1
// for a bit string that is no code.
inline int DecodeSymbol(TBitReader& br, const THuffTable& t) {
  const uint16_t e = t.fast[br.buffer >> (64 - kLookBits)];
  int len = e & 0xFF, symbol = e >> 8;
  if (len == 0) {
    symbol = SlowDecode(t, br.buffer, len);
    if (symbol < 0) return -1;
  }
  br.Drop(len);
  return symbol;
}

// Decodes one block's DC difference; false for a bad code.
inline bool DecodeDc(TBitReader& br, const THuffTable& t, int16_t& diff) {
  br.Refill();
  const uint32_t v = t.value[br.buffer >> (64 - kLookBits)];
  if (v != 0) [[likely]] {
    br.Drop(static_cast<int>(v & 0xFF));
    diff = static_cast<int16_t>(v >> 16);
    return true;
  }
  const int symbol = DecodeSymbol(br, t);
  if (symbol < 0) return false;
  diff = static_cast<int16_t>(br.Signed(symbol));
  return true;
}

// Passes over one block's AC coefficients; false for a bad code. A table hit takes at most
// 26 bits (11 of code, 15 of magnitude), so one refill (56 bits) serves two hits.
inline bool SkipAc(TBitReader& br, const THuffTable& t) {
  int k = 1;
  // One table hit: one or two symbols; true when the block ends.
  auto hit = [&](uint32_t e) {
    k += (e >> 5) & 127;
    if (k >= 64) {
      br.Drop(static_cast<int>(e & 31));
      return true;
    }
    br.Drop(static_cast<int>((e >> 12) & 31));
    k += static_cast<int>(e >> 17);
    return k >= 64;
  };
  while (true) {
    br.Refill();
    uint32_t e = t.skip[br.buffer >> (64 - kLookBits)];
    if (e != 0) [[likely]] {
      if (hit(e)) return true;
      e = t.skip[br.buffer >> (64 - kLookBits)];
      if (e == 0) [[unlikely]]
        continue;
      if (hit(e)) return true;
    } else {
      int len = 0;
      const int symbol = SlowDecode(t, br.buffer, len);
      if (symbol < 0) return false;
      br.Drop(len + (symbol & 15));
      k += AcAdvance(symbol);
      if (k >= 64) return true;
    }
  }
}

// Decodes one block's AC coefficients into `c` (natural order, zeroed by the caller).
inline bool DecodeAc(TBitReader& br, const THuffTable& t, int16_t* c) {
  for (int k = 1; k < 64; ++k) {
    br.Refill();
    // Up to two coefficients whose code and magnitude lie in the looked-up bits (at most 22
    // bits), then one of any length (at most 31): 56 bits cover both.
    bool more = true;
    for (int twice = 0; twice < 2 && more; ++twice) {
      const uint32_t v = t.value[br.buffer >> (64 - kLookBits)];
      if (v == 0) break;
      br.Drop(static_cast<int>(v & 0xFF));
      const int pass = static_cast<int>((v >> 8) & 0xFF);
      if (pass == 64) return true;  // end of block
      k += pass;
      c[kNaturalOrder[k - 1]] = static_cast<int16_t>(v >> 16);  // 0 for ZRL
      more = k < 64;
    }
    if (k >= 64) break;
    const int symbol = DecodeSymbol(br, t);
    if (symbol < 0) return false;
    const int run = symbol >> 4, size = symbol & 15;
    if (size != 0) {
      k += run;
      c[kNaturalOrder[k]] = static_cast<int16_t>(br.Signed(size));
    } else if (run == 15) {
      k += 15;
    } else {
      break;
    }
  }
  return true;
}

// Decodes one MCU: a DC difference per block into `diffs`, four 2 x 2 parts per full block
// into `parts`. False for a bad code.
inline bool DecodeMcu(TBitReader& reader, const TLayout& l, int16_t* diffs, int32_t* parts) {
  // The reader's state lives in registers while the MCU is decoded.
  TBitReader br = reader;
  struct TWriteBack {
    TBitReader& to;
    const TBitReader& from;
    ~TWriteBack() { to = from; }
  } write_back{reader, br};
  for (int b = 0; b < l.blocks; ++b) {
    const TBlockKind& kind = l.kind[b];
    if (!DecodeDc(br, *kind.dc, diffs[b])) return false;
    if (!kind.idct2x2) {
      if (!SkipAc(br, *kind.ac)) return false;
    } else {
      alignas(16) int16_t c[64] = {};
      if (!DecodeAc(br, *kind.ac, c)) return false;
      Idct2x2Parts(c, kind.quant, parts);
      parts += 4;
    }
  }
  return true;
}

// Working memory kept by each calling thread from one picture to the next, so that the
// megabytes a large picture needs cost no fresh pages from the kernel each time. A buffer
// above kKeepBytes is given back once its picture is done.
constexpr size_t kKeepBytes = 64u << 20;

class TScratch {
 public:
  // `bytes` of uninitialised memory, 64-byte aligned, valid until the next call.
  uint8_t* Get(size_t bytes) {
    if (bytes + 64 > size_) {
      buffer_.reset();
      size_ = 0;
      buffer_ = std::make_unique_for_overwrite<uint8_t[]>(bytes + 64);
      size_ = bytes + 64;
    }
    const auto at = reinterpret_cast<uintptr_t>(buffer_.get());
    return buffer_.get() + ((64 - at % 64) % 64);
  }
  void Trim() {
    if (size_ > kKeepBytes) {
      buffer_.reset();
      size_ = 0;
    }
  }

 private:
  std::unique_ptr<uint8_t[]> buffer_;  // the memory
  size_t size_ = 0;                    // its size
};

// Hands out consecutive 64-byte aligned arrays of one scratch buffer.
class TCarver {
 public:
  template <typename T>
  static size_t Bytes(size_t count) {
    return (count * sizeof(T) + 63) / 64 * 64;
  }
  explicit TCarver(uint8_t* memory) : next_(memory) {}
  template <typename T>
  T* Take(size_t count) {
    T* p = reinterpret_cast<T*>(next_);
    next_ += Bytes<T>(count);
    return p;
  }

 private:
  uint8_t* next_;  // start of the next array
};

// Results of a run of MCUs: a DC difference per block, four 2 x 2 parts per full block.
struct TMcuResults {
  int16_t* diffs = nullptr;  // blocks per MCU each
  int32_t* parts = nullptr;  // 4 per full block
  static size_t Bytes(const TLayout& l, uint64_t mcus) {
    return TCarver::Bytes<int16_t>(mcus * l.blocks) +
           TCarver::Bytes<int32_t>(mcus * l.full_blocks * 4);
  }
  void Take(TCarver& carver, const TLayout& l, uint64_t mcus) {
    diffs = carver.Take<int16_t>(mcus * l.blocks);
    parts = carver.Take<int32_t>(mcus * l.full_blocks * 4);
  }
};

// One speculatively decoded byte range: MCUs decoded from a byte that is assumed to start
// an MCU, with the bit position where each starts.
struct TRange {
  uint64_t begin_bits = 0;    // where the range starts
  uint64_t end_bits = 0;      // MCUs starting at or past this belong to the next range
  uint64_t capacity = 0;      // MCUs the arrays can hold
  uint64_t* start = nullptr;  // bit position of each MCU, then the end of the last one
  TMcuResults results;        // the MCUs' results
  uint64_t count = 0;         // MCUs recorded
};

// The decoder of one scan: layout, data, and the per-MCU results.
class TScanDecoder {
 public:
  TScanDecoder(const TLayout& layout, const uint8_t* data, uint64_t bytes, TMcuResults results)
      : l_(layout), data_(data), data_bits_(bytes * 8), results_(results) {}

  // Decodes MCUs `mcu`, ... from bit `pos` until `end_mcu` MCUs are done or the position
  // reaches `stop_bits`; updates pos and mcu. False for a bad code or data ending early.
  bool DecodeExact(uint64_t& pos, uint64_t& mcu, uint64_t end_mcu, uint64_t stop_bits) {
    TBitReader br{data_};
    br.Seek(pos);
    while (mcu < end_mcu && pos < stop_bits) {
      if (!DecodeMcu(br, l_, Diffs(mcu), Parts(mcu))) return false;
      pos = br.Position();
      if (pos > data_bits_) return false;
      ++mcu;
    }
    return true;
  }

  // Decodes every restart interval whose number is in [first, last): each starts byte-aligned
  // at its marker with fresh predictors and must end before the next marker.
  bool DecodeIntervals(const std::vector<uint64_t>& starts, uint64_t first, uint64_t last) {
    for (uint64_t i = first; i < last; ++i) {
      uint64_t pos = starts[i] * 8, mcu = i * l_.restart_interval;
      const uint64_t end = std::min<uint64_t>(mcu + l_.restart_interval, l_.mcus);
      const uint64_t limit = i + 1 < starts.size() ? starts[i + 1] * 8 : data_bits_;
      if (!DecodeExact(pos, mcu, end, ~uint64_t{0}) || pos > limit) return false;
    }
    return true;
  }

  // Decodes a range speculatively. A bad code means the assumed start was wrong: the range
  // starts over one byte later, so the records always form a single chain of MCUs.
  void DecodeSpeculative(TRange& r) const {
    uint64_t begin = r.begin_bits;
    while (true) {
      r.count = 0;
      r.start[0] = begin;
      if (begin >= r.end_bits) return;
      TBitReader br{data_};
      br.Seek(begin);
      uint64_t pos = begin;
      bool bad = false;
      while (pos < r.end_bits && r.count < r.capacity) {
        if (!DecodeMcu(br, l_, r.results.diffs + r.count * l_.blocks,
                       r.results.parts + r.count * l_.full_blocks * 4)) {
          bad = true;
          break;
        }
        const uint64_t after = br.Position();
        if (after > data_bits_) break;  // the data end: the chain stops here
        r.start[r.count++] = pos;
        pos = after;
      }
      if (!bad) {
        r.start[r.count] = pos;
        return;
      }
      begin = (pos / 8 + 1) * 8;
    }
  }

  // Takes `n` MCUs of a range, from its record `from`, as MCUs `mcu`, ... of the picture.
  void Adopt(const TRange& r, uint64_t from, uint64_t mcu, uint64_t n) {
    std::copy_n(r.results.diffs + from * l_.blocks, n * l_.blocks, Diffs(mcu));
    std::copy_n(r.results.parts + from * l_.full_blocks * 4, n * l_.full_blocks * 4, Parts(mcu));
  }

  const TLayout& Layout() const { return l_; }
  const TMcuResults& Results() const { return results_; }

 private:
  // Results of MCU `mcu`. Threads write the results of disjoint MCUs.
  int16_t* Diffs(uint64_t mcu) { return results_.diffs + mcu * l_.blocks; }
  int32_t* Parts(uint64_t mcu) { return results_.parts + mcu * l_.full_blocks * 4; }

  const TLayout& l_;     // blocks of an MCU and the scan's size
  const uint8_t* data_;  // unstuffed entropy-coded data, padded with zeros
  uint64_t data_bits_;   // its length in bits (without the padding)
  TMcuResults results_;  // results of every MCU, in scan order
};

// ---- Headers --------------------------------------------------------------------------------

bool ReadFrame(const uint8_t* seg, uint32_t n, THeaders& h) {
  if (n < 6 || seg[0] != 8) return false;
  h.height = static_cast<int>(ReadBe16(seg + 1));
  h.width = static_cast<int>(ReadBe16(seg + 3));
  h.components = seg[5];
  if (h.width < 1 || h.height < 1 || h.width > kMaxSide || h.height > kMaxSide) return false;
  if ((h.components != 1 && h.components != 3) || n != 6u + 3u * h.components) return false;
  for (int i = 0; i < h.components; ++i) {
    TComponent& c = h.comp[i];
    c.id = seg[6 + 3 * i];
    c.h = seg[7 + 3 * i] >> 4;
    c.v = seg[7 + 3 * i] & 15;
    c.quant = seg[8 + 3 * i];
    if (c.h < 1 || c.h > kMaxSampling || c.v < 1 || c.v > kMaxSampling || c.quant > 3) return false;
    for (int j = 0; j < i; ++j)
      if (h.comp[j].id == c.id) return false;
  }
  h.saw_frame = true;
  return true;
}

bool ReadHuffman(const uint8_t* seg, uint32_t n, THeaders& h) {
  while (n > 0) {
    if (n < 17) return false;
    const int cls = seg[0] >> 4, id = seg[0] & 15;
    if (cls > 1 || id > 3) return false;
    THuffDefinition& t = cls == 0 ? h.dc[id] : h.ac[id];
    int total = 0;
    for (int len = 1; len <= 16; ++len) total += t.counts[len] = seg[len];
    if (total > 256 || 17u + total > n) return false;
    std::memcpy(t.symbols, seg + 17, static_cast<size_t>(total));
    t.symbol_count = total;
    t.defined = true;
    seg += 17 + total;
    n -= 17 + total;
  }
  return true;
}

bool ReadQuant(const uint8_t* seg, uint32_t n, THeaders& h) {
  while (n > 0) {
    const int precision = seg[0] >> 4, id = seg[0] & 15;
    const uint32_t need = 1 + 64 * (precision + 1);
    if (precision > 1 || id > 3 || n < need) return false;
    for (int i = 0; i < 64; ++i) {
      const uint32_t v = precision ? ReadBe16(seg + 1 + 2 * i) : seg[1 + i];
      // libjpeg multiplies by 16-bit signed factors; larger ones are left to it.
      if (v > 32767) return false;
      h.quant[id][kNaturalOrder[i]] = static_cast<uint16_t>(v);
    }
    h.quant_defined[id] = true;
    seg += need;
    n -= need;
  }
  return true;
}

bool ReadScan(const uint8_t* seg, uint32_t n, THeaders& h) {
  if (!h.saw_frame || n < 1) return false;
  const int count = seg[0];
  if (count != h.components || n != 4u + 2u * count) return false;
  for (int i = 0; i < count; ++i) {
    TComponent& c = h.comp[i];
    if (seg[1 + 2 * i] != c.id) return false;  // another component order
    c.dc_table = seg[2 + 2 * i] >> 4;
    c.ac_table = seg[2 + 2 * i] & 15;
    if (c.dc_table > 3 || c.ac_table > 3 || !h.dc[c.dc_table].defined ||
        !h.ac[c.ac_table].defined || !h.quant_defined[c.quant])
      return false;
  }
  const uint8_t* p = seg + 1 + 2 * count;
  return p[0] == 0 && p[1] == 63 && p[2] == 0;  // the whole block, no successive approximation
}

// Reads the markers up to the first scan header. False for anything this decoder leaves to
// libjpeg: other frame types, stray bytes, missing tables, an RGB or unknown colour transform.
bool ReadHeaders(const uint8_t* d, size_t size, THeaders& h) {
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t pos = 2;
  while (true) {
    if (pos >= size || d[pos] != 0xFF) return false;
    while (pos < size && d[pos] == 0xFF) ++pos;
    if (pos >= size) return false;
    const int marker = d[pos++];
    // Markers without a segment (SOI, EOI, RSTn, TEM) do not belong here.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) return false;
    if (size - pos < 2) return false;
    const uint32_t length = ReadBe16(d + pos);
    if (length < 2 || length > size - pos) return false;
    const uint8_t* seg = d + pos + 2;
    const uint32_t n = length - 2;
    pos += length;
    if (marker == 0xC0 || marker == 0xC1) {  // baseline or extended sequential, Huffman
      if (h.saw_frame || !ReadFrame(seg, n, h)) return false;
    } else if (marker == 0xC4) {
      if (!ReadHuffman(seg, n, h)) return false;
    } else if (marker == 0xDB) {
      if (!ReadQuant(seg, n, h)) return false;
    } else if (marker == 0xDD) {
      if (n != 2) return false;
      h.restart_interval = ReadBe16(seg);
    } else if (marker == 0xDA) {
      if (!ReadScan(seg, n, h)) return false;
      h.scan_start = pos;
      break;
    } else if (marker == 0xE0) {
      if (n >= 14 && std::memcmp(seg, "JFIF", 5) == 0) h.saw_jfif = true;
    } else if (marker == 0xEE) {
      if (n >= 12 && std::memcmp(seg, "Adobe", 5) == 0) {
        h.saw_adobe = true;
        h.adobe_transform = seg[11];
      }
    } else if (marker == 0xFE || (marker > 0xE0 && marker <= 0xEF)) {
      // comments and other application data
    } else {
      return false;  // progressive, lossless, arithmetic, hierarchical, DNL, ...
    }
  }
  if (h.components == 3) {
    // libjpeg takes three components for YCbCr unless an Adobe marker or the component
    // identifiers R, G, B say RGB; those, and unknown transforms, are left to it.
    if (h.saw_adobe && h.adobe_transform != 1) return false;
    if (!h.saw_jfif && !h.saw_adobe && h.comp[0].id == 'R' && h.comp[1].id == 'G' &&
        h.comp[2].id == 'B')
      return false;
  }
  return true;
}

// The MCU layout of the scan; false for sampling this decoder does not handle.
bool MakeLayout(const THeaders& h, const THuffTable* dc, const THuffTable* ac, TLayout& l) {
  l.restart_interval = h.restart_interval;
  auto kind = [&](int component, bool idct2x2) {
    const TComponent& c = h.comp[component];
    return TBlockKind{component, &dc[c.dc_table], &ac[c.ac_table], h.quant[c.quant], idct2x2};
  };
  if (h.components == 1) {
    // A single component is coded block by block whatever its sampling factors.
    l.blocks = 1;
    l.kind[0] = kind(0, false);
    l.mcus_x = static_cast<uint32_t>(h.width + 7) / 8;
    l.mcus_y = static_cast<uint32_t>(h.height + 7) / 8;
  } else {
    const TComponent& y = h.comp[0];
    for (int i = 1; i < 3; ++i)
      if (h.comp[i].h != 1 || h.comp[i].v != 1) return false;
    if (y.h > 2 || y.v > 2) return false;
    // At 1/8 scale libjpeg decodes 4:2:0 chroma with its 2 x 2 inverse DCT instead of
    // upsampling; the other layouts replicate the chroma block's DC sample.
    const bool full = y.h == 2 && y.v == 2;
    l.luma_h = y.h;
    l.luma_v = y.v;
    l.blocks = y.h * y.v + 2;
    for (int b = 0; b < y.h * y.v; ++b) l.kind[b] = kind(0, false);
    l.kind[l.blocks - 2] = kind(1, full);
    l.kind[l.blocks - 1] = kind(2, full);
    l.full_blocks = full ? 2 : 0;
    l.mcus_x = static_cast<uint32_t>(h.width + 8 * y.h - 1) / (8 * y.h);
    l.mcus_y = static_cast<uint32_t>(h.height + 8 * y.v - 1) / (8 * y.v);
  }
  l.mcus = static_cast<uint64_t>(l.mcus_x) * l.mcus_y;
  return true;
}

// The entropy-coded data without its stuffed zero bytes, and where each restart interval
// starts in it.
struct TScanData {
  uint8_t* bytes = nullptr;         // unstuffed data followed by kPadBytes zeros
  uint64_t length = 0;              // unstuffed bytes
  std::vector<uint64_t> intervals;  // start of each restart interval (the first at 0)
};

// Unstuffs the scan from `begin` up to the marker that ends it, which must be EOI (anything
// else after the scan is left to libjpeg). Restart markers must come in order 0..7, 0...
TJpegDcStatus Unstuff(const uint8_t* d, size_t size, size_t begin, bool restarts, TScratch& scratch,
                      TScanData& scan) {
  scan.bytes = scratch.Get(size - begin + kPadBytes);
  uint8_t* out = scan.bytes;
  scan.intervals.assign(1, 0);
  size_t pos = begin;
  while (true) {
    const auto* ff = static_cast<const uint8_t*>(std::memchr(d + pos, 0xFF, size - pos));
    if (ff == nullptr || ff + 1 >= d + size) return TJpegDcStatus::Fault;  // no end marker
    const size_t at = static_cast<size_t>(ff - d);
    std::memcpy(out, d + pos, at - pos);
    out += at - pos;
    const uint8_t next = d[at + 1];
    pos = at + 2;
    if (next == 0x00) {
      *out++ = 0xFF;
    } else if (next >= 0xD0 && next <= 0xD7) {
      if (!restarts) return TJpegDcStatus::Fault;
      if (next != 0xD0 + ((scan.intervals.size() - 1) & 7)) return TJpegDcStatus::Fault;
      scan.intervals.push_back(static_cast<uint64_t>(out - scan.bytes));
    } else if (next == 0xD9) {
      break;
    } else {
      return TJpegDcStatus::NotHandled;  // fill bytes, a second scan, other markers
    }
  }
  scan.length = static_cast<uint64_t>(out - scan.bytes);
  std::memset(out, 0, kPadBytes);
  return TJpegDcStatus::Decoded;
}

// Runs task(i) for i in [0, count) on up to `threads` threads (the calling one included).
template <typename Task>
void RunTasks(size_t count, int threads, const Task& task) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i);
  };
  std::vector<std::thread> pool;
  const size_t extra = std::min<size_t>(count, static_cast<size_t>(std::max(threads, 1))) - 1;
  try {
    for (size_t t = 0; t < extra; ++t) pool.emplace_back(work);
  } catch (const std::exception&) {
    // fewer threads: the calling thread takes the rest
  }
  work();
  for (std::thread& t : pool) t.join();
}

// How the scan is split among threads.
struct TPlan {
  int threads = 1;             // threads to use
  bool parallel = false;       // more than one
  std::vector<TRange> ranges;  // byte ranges of a scan without restart markers (parallel only)
};

TPlan MakePlan(const TLayout& l, uint64_t length, const TJpegDcOptions& options) {
  TPlan plan;
  int threads = options.Threads;
  if (threads <= 0) threads = static_cast<int>(std::min(std::thread::hardware_concurrency(), 4u));
  plan.threads = std::max(threads, 1);
  plan.parallel = plan.threads > 1 && length > 0 && length >= options.ParallelBytes;
  if (!plan.parallel || l.restart_interval > 0) return plan;
  const uint64_t range_bytes =
      options.RangeBytes > 0 ? options.RangeBytes : (length + plan.threads - 1) / plan.threads;
  const uint64_t range_count = (length + range_bytes - 1) / range_bytes;
  plan.ranges.resize(range_count);
  for (uint64_t i = 0; i < range_count; ++i) {
    TRange& r = plan.ranges[i];
    r.begin_bits = i * range_bytes * 8;
    r.end_bits = std::min(length, (i + 1) * range_bytes) * 8;
    // MCUs take at least two bits per block, which bounds how many can start in the range.
    if (i > 0) r.capacity = std::min(l.mcus, (r.end_bits - r.begin_bits) / (2 * l.blocks) + 1);
  }
  return plan;
}

// Decodes every MCU of the scan into `dec`; false for damaged data.
bool DecodeScan(TScanDecoder& dec, const TScanData& scan, TPlan& plan) {
  const TLayout& l = dec.Layout();
  const int threads = plan.threads;
  if (l.restart_interval > 0) {
    // Restart intervals are independent: each thread takes a run of them.
    const uint64_t intervals = (l.mcus + l.restart_interval - 1) / l.restart_interval;
    if (scan.intervals.size() < intervals) return false;
    const size_t groups = plan.parallel ? static_cast<size_t>(threads) : 1;
    std::atomic<bool> ok{true};
    RunTasks(groups, threads, [&](size_t g) {
      if (!dec.DecodeIntervals(scan.intervals, intervals * g / groups,
                               intervals * (g + 1) / groups))
        ok = false;
    });
    return ok;
  }

  uint64_t pos = 0, mcu = 0;
  if (!plan.parallel) return dec.DecodeExact(pos, mcu, l.mcus, ~uint64_t{0}) && mcu == l.mcus;

  // Without restart markers the data is cut into byte ranges. The first is decoded exactly;
  // every other one speculatively, as if it began an MCU. Huffman codes resynchronise
  // quickly, so the exact decoder, continued past the end of a range, soon meets an MCU start
  // the next range also found, from where that range's results are exact.
  std::vector<TRange>& ranges = plan.ranges;
  const size_t range_count = ranges.size();
  bool first_ok = false;
  RunTasks(range_count, threads, [&](size_t i) {
    if (i == 0)
      first_ok = dec.DecodeExact(pos, mcu, l.mcus, ranges[0].end_bits);
    else
      dec.DecodeSpeculative(ranges[i]);
  });
  if (!first_ok) return false;
  for (uint64_t i = 1; i < range_count && mcu < l.mcus; ++i) {
    const TRange& r = ranges[i];
    const uint64_t count = r.count;
    uint64_t j = 0;
    while (mcu < l.mcus && pos < r.end_bits) {
      while (j < count && r.start[j] < pos) ++j;
      if (j < count && r.start[j] == pos) {
        const uint64_t n = std::min<uint64_t>(count - j, l.mcus - mcu);
        dec.Adopt(r, j, mcu, n);
        mcu += n;
        pos = r.start[j + n];
        break;
      }
      if (!dec.DecodeExact(pos, mcu, mcu + 1, ~uint64_t{0})) return false;
    }
  }
  return dec.DecodeExact(pos, mcu, l.mcus, ~uint64_t{0}) && mcu == l.mcus;
}

// Turns the DC differences into samples (running sums per component, reset at each restart)
// and the samples into the RGB picture.
void WritePixels(const THeaders& h, const TScanDecoder& dec, TJpegDcPicture& picture) {
  const TLayout& l = dec.Layout();
  const bool full = l.full_blocks > 0;
  const size_t luma_w = static_cast<size_t>(l.mcus_x) * l.luma_h;
  const size_t luma_h = static_cast<size_t>(l.mcus_y) * l.luma_v;
  const size_t chroma_w = static_cast<size_t>(l.mcus_x) * (full ? 2 : 1);
  const size_t chroma_h = static_cast<size_t>(l.mcus_y) * (full ? 2 : 1);
  std::vector<uint8_t> luma(luma_w * luma_h);
  std::vector<uint8_t> cb, cr;
  if (h.components == 3) {
    cb.resize(chroma_w * chroma_h);
    cr.resize(chroma_w * chroma_h);
  }
  uint8_t* chroma_plane[3] = {nullptr, cb.data(), cr.data()};
  uint32_t dc0[3];  // quantisation factor of each component's DC
  for (int c = 0; c < h.components; ++c) dc0[c] = h.quant[h.comp[c].quant][0];

  const int16_t* diff = dec.Results().diffs;
  const int32_t* part = dec.Results().parts;
  uint32_t pred[3] = {0, 0, 0};
  uint64_t mcu = 0;
  for (uint32_t my = 0; my < l.mcus_y; ++my) {
    for (uint32_t mx = 0; mx < l.mcus_x; ++mx, ++mcu) {
      if (l.restart_interval > 0 && mcu % l.restart_interval == 0) pred[0] = pred[1] = pred[2] = 0;
      for (int b = 0; b < l.blocks; ++b) {
        const int c = l.kind[b].component;
        pred[c] += static_cast<uint32_t>(static_cast<int32_t>(*diff++));
        // libjpeg keeps the coefficient as a 16-bit value.
        const auto dcq = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(pred[c])) *
                                               static_cast<int32_t>(dc0[c]));
        if (c == 0) {
          const size_t x = static_cast<size_t>(mx) * l.luma_h + static_cast<size_t>(b % l.luma_h);
          const size_t y = static_cast<size_t>(my) * l.luma_v + static_cast<size_t>(b / l.luma_h);
          luma[y * luma_w + x] = IdctSample(dcq);
        } else if (full) {
          uint8_t* out = chroma_plane[c] + (static_cast<size_t>(my) * 2) * chroma_w + mx * 2;
          out[0] = IdctSample(dcq + static_cast<uint32_t>(part[0]));
          out[1] = IdctSample(dcq + static_cast<uint32_t>(part[1]));
          out[chroma_w] = IdctSample(dcq + static_cast<uint32_t>(part[2]));
          out[chroma_w + 1] = IdctSample(dcq + static_cast<uint32_t>(part[3]));
          part += 4;
        } else {
          chroma_plane[c][static_cast<size_t>(my) * chroma_w + mx] = IdctSample(dcq);
        }
      }
    }
  }

  const size_t w = static_cast<size_t>(picture.Width), ht = static_cast<size_t>(picture.Height);
  picture.Rgb.resize(w * ht * 3);
  uint8_t* out = picture.Rgb.data();
  const int sx = full ? 1 : l.luma_h, sy = full ? 1 : l.luma_v;
  for (size_t y = 0; y < ht; ++y) {
    const uint8_t* yrow = luma.data() + y * luma_w;
    if (h.components == 1) {
      for (size_t x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = yrow[x];
      continue;
    }
    const uint8_t* cbrow = cb.data() + (y / sy) * chroma_w;
    const uint8_t* crrow = cr.data() + (y / sy) * chroma_w;
    for (size_t x = 0; x < w; ++x, out += 3) {
      const int32_t yy = yrow[x];
      const int u = cbrow[x / sx], v = crrow[x / sx];
      out[0] = Clamp255(yy + kColor.cr_r[v]);
      out[1] = Clamp255(yy + ((kColor.cb_g[u] + kColor.cr_g[v]) >> 16));
      out[2] = Clamp255(yy + kColor.cb_b[u]);
    }
  }
}

TJpegDcStatus Decode(std::string_view jpeg, TJpegDcPicture& picture,
                     const TJpegDcOptions& options) {
  const auto* d = reinterpret_cast<const uint8_t*>(jpeg.data());
  auto headers = std::make_unique<THeaders>();
  THeaders& h = *headers;
  if (!ReadHeaders(d, jpeg.size(), h)) return TJpegDcStatus::NotHandled;

  auto tables = std::make_unique<THuffTable[]>(8);
  THuffTable* dc = tables.get();
  THuffTable* ac = tables.get() + 4;
  for (int i = 0; i < 4; ++i) {
    if (h.dc[i].defined && !BuildHuffTable(h.dc[i], true, dc[i])) return TJpegDcStatus::NotHandled;
    if (h.ac[i].defined && !BuildHuffTable(h.ac[i], false, ac[i])) return TJpegDcStatus::NotHandled;
  }
  TLayout layout;
  if (!MakeLayout(h, dc, ac, layout)) return TJpegDcStatus::NotHandled;

  // The calling thread's working memory, kept for its next picture unless it grew large.
  thread_local TScratch data_scratch, result_scratch;
  struct TTrim {
    ~TTrim() {
      data_scratch.Trim();
      result_scratch.Trim();
    }
  } trim;

  TScanData scan;
  const TJpegDcStatus unstuffed =
      Unstuff(d, jpeg.size(), h.scan_start, layout.restart_interval > 0, data_scratch, scan);
  if (unstuffed != TJpegDcStatus::Decoded) return unstuffed;
  // Every block takes at least two bits (a DC code and an end of block), so more blocks than
  // four per byte cannot be there; this also bounds what is allocated below.
  if (layout.mcus * static_cast<uint64_t>(layout.blocks) > scan.length * 4)
    return TJpegDcStatus::Fault;

  TPlan plan = MakePlan(layout, scan.length, options);
  size_t bytes = TMcuResults::Bytes(layout, layout.mcus);
  for (const TRange& r : plan.ranges)
    bytes += TCarver::Bytes<uint64_t>(r.capacity + 1) + TMcuResults::Bytes(layout, r.capacity);
  TCarver carver(result_scratch.Get(bytes));
  TMcuResults results;
  results.Take(carver, layout, layout.mcus);
  for (TRange& r : plan.ranges) {
    r.start = carver.Take<uint64_t>(r.capacity + 1);
    r.results.Take(carver, layout, r.capacity);
  }
  TScanDecoder dec(layout, scan.bytes, scan.length, results);
  if (!DecodeScan(dec, scan, plan)) return TJpegDcStatus::Fault;

  TJpegDcPicture result;
  result.Width = (h.width + 7) / 8;
  result.Height = (h.height + 7) / 8;
  WritePixels(h, dec, result);
  picture = std::move(result);
  return TJpegDcStatus::Decoded;
}

}  // namespace

TJpegDcStatus DecodeJpegDc(std::string_view jpeg, TJpegDcPicture& picture,
                           const TJpegDcOptions& options) {
  try {
    return Decode(jpeg, picture, options);
  } catch (const std::exception&) {
    return TJpegDcStatus::Fault;
  }
}

}  // namespace varnolis
