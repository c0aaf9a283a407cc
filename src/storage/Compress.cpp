// The "SPIS" container and the LH5 coder.
//
// The -lh5- stream: a sequence of blocks, each made of
//   16 bits  number of codes in the block (0 stands for 65536)
//   the code lengths of the code-length code (19 symbols, count in 5 bits)
//   the code lengths of the literal/length code (510 symbols, count in 9 bits), coded with
//     the code-length code; symbols 0, 1 and 2 of that code stand for runs of zero lengths
//   the code lengths of the position code (14 symbols, count in 4 bits)
//   the codes: a literal/length symbol c; for c >= 256 a match of c - 253 bytes follows,
//     whose distance - 1 is a position symbol j and, for j >= 2, j - 1 extra bits.
// A code set with a single symbol is sent as a zero count and that symbol; its code then
// takes no bits. Codes are canonical (shorter first, then by symbol), at most 16 bits long,
// bits most significant first.
#include "storage/Compress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "storage/u_CompressFunct.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {
namespace {

constexpr int kDicBits = 13;
constexpr size_t kDicSize = size_t{1} << kDicBits;  // 8192
constexpr size_t kMaxDistance = kDicSize - 1;       // farther matches would alias the chain ring
constexpr int kMaxMatch = 256;
constexpr int kThreshold = 3;                          // shortest match
constexpr int kNC = 255 + kMaxMatch + 2 - kThreshold;  // 510 literal/length symbols
constexpr int kNP = kDicBits + 1;                      // 14 position symbols
constexpr int kNT = 16 + 3;                            // 19 code-length symbols
constexpr int kNPT = kNT;                              // the larger of kNT and kNP
constexpr int kCBit = 9;
constexpr int kPBit = 4;
constexpr int kTBit = 5;
constexpr int kMaxCodeLen = 16;
constexpr int kCTableBits = 12;
constexpr int kPTTableBits = 8;
// Codes per block the encoder gathers before it sends the block.
constexpr size_t kBlockCodes = 16384;
// Zero bytes a stream may borrow past its end (lookahead included) before it counts as cut.
constexpr size_t kMaxPadding = 16;

constexpr char kBadTable[] = "Bad decode table in archive!";
constexpr char kTruncated[] = "Unexpected end of compressed data";
constexpr char kSizeOutOfRange[] = "Uncompressed size in compressed header is out of range";

constexpr std::array<std::string_view, 5> kMethodNames = {"NON", "RLE", "LZH", "CUS", "LH5"};

static_assert(std::endian::native == std::endian::little, "the bit I/O assumes little-endian");

// ---------------------------------------------------------------------------------------
// Decoding

// MSB-first bit reader over a 64-bit buffer whose valid bits sit at the top.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : begin_(data), p_(data), end_(data + size) {}

  // Makes at least 57 bits available. Past the end of the stream zero bytes are supplied,
  // up to kMaxPadding of them.
  void Refill() {
    if (count_ > 56) return;
    if (end_ - p_ >= 8) {
      uint64_t v;
      std::memcpy(&v, p_, 8);
      buf_ |= __builtin_bswap64(v) >> count_;
      const int bytes = (63 - count_) >> 3;
      p_ += bytes;
      count_ += bytes * 8;
      return;
    }
    while (count_ <= 56) {
      uint64_t byte = 0;
      if (p_ < end_) {
        byte = *p_++;
      } else if (++padding_ > kMaxPadding) {
        throw CompressError(kTruncated);
      }
      buf_ |= byte << (56 - count_);
      count_ += 8;
    }
  }
  // The next 16 bits without consuming them.
  uint32_t Peek16() const { return static_cast<uint32_t>(buf_ >> 48); }
  // REQUIRES: n <= available bits (Refill first).
  void Skip(int n) {
    buf_ <<= n;
    count_ -= n;
  }
  // True when more bits were consumed than the stream holds.
  bool Overrun() const {
    const size_t loaded = static_cast<size_t>(p_ - begin_) + padding_;
    return loaded * 8 - static_cast<size_t>(count_) > static_cast<size_t>(end_ - begin_) * 8;
  }
  // Reads n (0..32) bits. REQUIRES: n <= available bits.
  uint32_t Get(int n) {
    if (n == 0) return 0;
    const auto v = static_cast<uint32_t>(buf_ >> (64 - n));
    Skip(n);
    return v;
  }

 private:
  const uint8_t* begin_;  // start of the stream
  const uint8_t* p_;      // next byte to load
  const uint8_t* end_;    // end of the stream
  uint64_t buf_ = 0;      // pending bits, most significant first
  int count_ = 0;         // number of valid bits in buf_
  size_t padding_ = 0;    // zero bytes supplied past the end
};

// Lookup of one canonical code: a direct table over the first `bits` bits, and a binary tree
// below the table for the longer codes.
template <int kSymbols, int kBits>
struct DecodeTable {
  std::array<uint16_t, size_t{1} << kBits> table;  // symbol, or a tree node (>= kSymbols)
  std::array<uint16_t, 2 * kSymbols> left;         // tree: child for bit 0
  std::array<uint16_t, 2 * kSymbols> right;        // tree: child for bit 1
  std::array<uint8_t, kSymbols> len;               // code length per symbol
  int symbols = kSymbols;                          // symbols in use (n of the code set)

  // A code set of one symbol whose code takes no bits.
  void SetSingle(int n, int symbol) {
    if (symbol >= n) throw CompressError(kBadTable);
    symbols = n;
    len.fill(0);
    table.fill(static_cast<uint16_t>(symbol));
  }

  // Builds the lookup from the code lengths lengths[0..n). A set without any code decodes
  // as symbol 0 in zero bits (what the classic decoders do); any other set must be a
  // complete prefix code.
  void Build(int n, const uint8_t* lengths) {
    symbols = n;
    std::array<uint32_t, 17> count{};
    for (int i = 0; i < n; ++i) {
      if (lengths[i] > kMaxCodeLen) throw CompressError(kBadTable);
      ++count[lengths[i]];
      len[i] = lengths[i];
    }
    std::array<uint32_t, 18> start{};
    for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
    if (start[17] == 0) {
      table.fill(0);
      return;
    }
    if (start[17] != (1u << 16)) throw CompressError(kBadTable);

    constexpr int kJut = 16 - kBits;
    std::array<uint32_t, 17> weight{};
    for (int i = 1; i <= kBits; ++i) {
      start[i] >>= kJut;
      weight[i] = 1u << (kBits - i);
    }
    for (int i = kBits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);
    for (uint32_t i = start[kBits + 1] >> kJut; i < table.size(); ++i) table[i] = 0;

    uint32_t avail = n;
    const uint32_t mask = 1u << (15 - kBits);
    for (int ch = 0; ch < n; ++ch) {
      const int l = len[ch];
      if (l == 0) continue;
      const uint32_t next = start[l] + weight[l];
      if (l <= kBits) {
        for (uint32_t i = start[l]; i < next; ++i) table[i] = static_cast<uint16_t>(ch);
      } else {
        uint32_t k = start[l];
        uint16_t* p = &table[k >> kJut];
        for (int i = l - kBits; i > 0; --i) {
          if (*p == 0) {
            if (avail >= left.size()) throw CompressError(kBadTable);
            left[avail] = right[avail] = 0;
            *p = static_cast<uint16_t>(avail++);
          }
          p = (k & mask) ? &right[*p] : &left[*p];
          k <<= 1;
        }
        *p = static_cast<uint16_t>(ch);
      }
      start[l] = next;
    }
  }

  // Decodes one symbol. REQUIRES: at least 16 bits available.
  int Decode(BitReader& in) const {
    const uint32_t top = in.Peek16();
    uint32_t s = table[top >> (16 - kBits)];
    if (s >= static_cast<uint32_t>(symbols)) {
      uint32_t mask = 1u << (15 - kBits);
      do {
        s = (top & mask) ? right[s] : left[s];
        mask >>= 1;
      } while (s >= static_cast<uint32_t>(symbols) && mask != 0);
      if (s >= static_cast<uint32_t>(symbols)) throw CompressError(kBadTable);
    }
    in.Skip(len[s]);
    return static_cast<int>(s);
  }
};

using CTable = DecodeTable<kNC, kCTableBits>;
using PTTable = DecodeTable<kNPT, kPTTableBits>;

// Reads the code lengths of the code-length code (nn = kNT) or of the position code
// (nn = kNP). After the `special`-th length, 2 bits give a run of zero lengths.
void ReadPtLen(BitReader& in, int nn, int nbit, int special, PTTable& pt) {
  in.Refill();
  const int n = static_cast<int>(in.Get(nbit));
  if (n == 0) {
    pt.SetSingle(nn, static_cast<int>(in.Get(nbit)));
    return;
  }
  if (n > nn) throw CompressError(kBadTable);
  std::array<uint8_t, kNPT> lengths{};
  int i = 0;
  while (i < n) {
    in.Refill();
    const uint32_t top = in.Peek16();
    int c = static_cast<int>(top >> 13);
    if (c == 7) {
      uint32_t mask = 1u << 12;
      while (top & mask) {
        mask >>= 1;
        ++c;
      }
      if (c > kMaxCodeLen) throw CompressError(kBadTable);
      in.Skip(c - 3);
    } else {
      in.Skip(3);
    }
    lengths[i++] = static_cast<uint8_t>(c);
    if (i == special) {
      // The run may reach past n (an encoder sends it even after the last length).
      for (int zeros = static_cast<int>(in.Get(2)); zeros > 0 && i < nn; --zeros) lengths[i++] = 0;
    }
  }
  pt.Build(nn, lengths.data());
}

// Reads the code lengths of the literal/length code, coded with the code-length code.
void ReadCLen(BitReader& in, const PTTable& pt, CTable& c) {
  in.Refill();
  const int n = static_cast<int>(in.Get(kCBit));
  if (n == 0) {
    c.SetSingle(kNC, static_cast<int>(in.Get(kCBit)));
    return;
  }
  if (n > kNC) throw CompressError(kBadTable);
  std::array<uint8_t, kNC> lengths{};
  int i = 0;
  while (i < n) {
    in.Refill();
    const int t = pt.Decode(in);
    if (t <= 2) {
      int zeros = 1;
      if (t == 1) zeros = static_cast<int>(in.Get(4)) + 3;
      if (t == 2) zeros = static_cast<int>(in.Get(kCBit)) + 20;
      for (; zeros > 0 && i < kNC; --zeros) lengths[i++] = 0;
    } else {
      lengths[i++] = static_cast<uint8_t>(t - 2);
    }
  }
  c.Build(kNC, lengths.data());
}

// ---------------------------------------------------------------------------------------
// Encoding

// MSB-first bit writer into a fixed buffer; bytes that do not fit are counted, not stored.
class BitWriter {
 public:
  BitWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  // Writes the n (0..32) low bits of v.
  void Put(int n, uint32_t v) {
    acc_ = (acc_ << n) | v;
    bits_ += n;
    if (bits_ >= 32) {
      bits_ -= 32;
      const auto word = static_cast<uint32_t>(acc_ >> bits_);
      if (pos_ + 4 <= capacity_) {
        const uint32_t be = __builtin_bswap32(word);
        std::memcpy(out_ + pos_, &be, 4);
      }
      pos_ += 4;
    }
  }
  // Pads the last byte with zero bits and writes what is pending.
  void Flush() {
    Put((8 - bits_ % 8) % 8, 0);
    while (bits_ > 0) {
      bits_ -= 8;
      if (pos_ < capacity_) out_[pos_] = static_cast<uint8_t>(acc_ >> bits_);
      ++pos_;
    }
  }
  // Bytes written so far (complete 32-bit words only until Flush).
  size_t size() const { return pos_; }

 private:
  uint8_t* out_;      // output buffer
  size_t capacity_;   // bytes of out_
  size_t pos_ = 0;    // bytes produced
  uint64_t acc_ = 0;  // pending bits in the low bits_ bits
  int bits_ = 0;      // pending bit count (< 32 between calls)
};

// Code lengths (at most kMaxCodeLen) of a Huffman code for freq[0..n); unused symbols get 0.
// REQUIRES: at least two symbols have a non-zero frequency.
void BuildLengths(const uint32_t* freq, int n, uint8_t* len) {
  std::array<uint16_t, kNC> order{};
  int used = 0;
  for (int i = 0; i < n; ++i) {
    len[i] = 0;
    if (freq[i] != 0) order[used++] = static_cast<uint16_t>(i);
  }
  std::stable_sort(order.begin(), order.begin() + used,
                   [freq](uint16_t a, uint16_t b) { return freq[a] < freq[b]; });

  // Minimum-redundancy code lengths computed in place over the sorted weights
  // (Moffat and Katajainen).
  std::array<uint32_t, kNC> a{};
  for (int i = 0; i < used; ++i) a[i] = freq[order[i]];
  a[0] += a[1];
  int root = 0;
  int leaf = 2;
  for (int next = 1; next < used - 1; ++next) {
    if (leaf >= used || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= used || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[used - 2] = 0;
  for (int next = used - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  int avail = 1;
  int count = 0;
  uint32_t depth = 0;
  root = used - 2;
  int next = used - 1;
  while (avail > 0) {
    while (root >= 0 && a[root] == depth) {
      ++count;
      --root;
    }
    while (avail > count) {
      a[next--] = depth;
      --avail;
    }
    avail = 2 * count;
    ++depth;
    count = 0;
  }

  // a[i] is now the length of order[i] (non-increasing in i). Clamp to kMaxCodeLen and move
  // leaves down until the lengths form a complete code again.
  std::array<uint32_t, kMaxCodeLen + 1> per_len{};
  for (int i = 0; i < used; ++i) ++per_len[std::min<uint32_t>(a[i], kMaxCodeLen)];
  uint32_t kraft = 0;
  for (int l = 1; l <= kMaxCodeLen; ++l) kraft += per_len[l] << (kMaxCodeLen - l);
  while (kraft > (1u << kMaxCodeLen)) {
    --per_len[kMaxCodeLen];
    for (int l = kMaxCodeLen - 1; l > 0; --l) {
      if (per_len[l] != 0) {
        --per_len[l];
        per_len[l + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  // The rarest symbols take the longest codes.
  int i = 0;
  for (int l = kMaxCodeLen; l > 0; --l)
    for (uint32_t k = 0; k < per_len[l]; ++k) len[order[i++]] = static_cast<uint8_t>(l);
}

// Canonical codes for the lengths: shorter codes first, equal lengths by symbol.
void MakeCodes(int n, const uint8_t* len, uint16_t* code) {
  std::array<uint32_t, kMaxCodeLen + 1> count{};
  for (int i = 0; i < n; ++i) ++count[len[i]];
  std::array<uint32_t, kMaxCodeLen + 2> start{};
  for (int l = 1; l <= kMaxCodeLen; ++l) start[l + 1] = (start[l] + count[l]) << 1;
  for (int i = 0; i < n; ++i) code[i] = static_cast<uint16_t>(start[len[i]]++);
}

// Number of symbols with a non-zero frequency, and the last of them.
int CountUsed(const uint32_t* freq, int n, int& last) {
  int used = 0;
  last = 0;
  for (int i = 0; i < n; ++i)
    if (freq[i] != 0) {
      ++used;
      last = i;
    }
  return used;
}

// Sends code lengths of the code-length or position code (see ReadPtLen).
void WritePtLen(BitWriter& out, const uint8_t* len, int nn, int nbit, int special) {
  int n = nn;
  while (n > 0 && len[n - 1] == 0) --n;
  out.Put(nbit, static_cast<uint32_t>(n));
  int i = 0;
  while (i < n) {
    const int k = len[i++];
    if (k <= 6)
      out.Put(3, static_cast<uint32_t>(k));
    else
      out.Put(k - 3, (1u << (k - 3)) - 2);
    if (i == special) {
      while (i < 6 && len[i] == 0) ++i;
      out.Put(2, static_cast<uint32_t>((i - 3) & 3));
    }
  }
}

// Walks the literal/length code lengths as they are sent: calls emit(t, extra_bits, extra)
// for every code-length symbol t.
template <typename Emit>
void WalkCLen(const uint8_t* c_len, Emit emit) {
  int n = kNC;
  while (n > 0 && c_len[n - 1] == 0) --n;
  int i = 0;
  while (i < n) {
    const int k = c_len[i++];
    if (k != 0) {
      emit(k + 2, 0, 0u);
      continue;
    }
    int count = 1;
    while (i < n && c_len[i] == 0) {
      ++i;
      ++count;
    }
    if (count <= 2) {
      for (int j = 0; j < count; ++j) emit(0, 0, 0u);
    } else if (count <= 18) {
      emit(1, 4, static_cast<uint32_t>(count - 3));
    } else if (count == 19) {
      emit(0, 0, 0u);
      emit(1, 4, 15u);
    } else {
      emit(2, kCBit, static_cast<uint32_t>(count - 20));
    }
  }
}

// Sends one block: the codes codes[0..n) with the match positions positions[].
void SendBlock(BitWriter& out, const uint16_t* codes, size_t n, const uint16_t* positions,
               size_t n_positions) {
  std::array<uint32_t, kNC> c_freq{};
  for (size_t i = 0; i < n; ++i) ++c_freq[codes[i]];
  int c_last = 0;
  if (CountUsed(c_freq.data(), kNC, c_last) == 1) {
    // A single symbol could be sent with codes of no bits, but then the expansion ratio of a
    // block would have no bound; an unused second symbol keeps every code at least 1 bit.
    ++c_freq[c_last == 0 ? 1 : 0];
  }
  std::array<uint8_t, kNC> c_len;
  std::array<uint16_t, kNC> c_code;
  BuildLengths(c_freq.data(), kNC, c_len.data());
  MakeCodes(kNC, c_len.data(), c_code.data());

  std::array<uint32_t, kNT> t_freq{};
  WalkCLen(c_len.data(), [&](int t, int, uint32_t) { ++t_freq[t]; });
  std::array<uint8_t, kNT> t_len{};
  std::array<uint16_t, kNT> t_code{};
  int t_last = 0;
  const bool t_single = CountUsed(t_freq.data(), kNT, t_last) == 1;
  if (!t_single) {
    BuildLengths(t_freq.data(), kNT, t_len.data());
    MakeCodes(kNT, t_len.data(), t_code.data());
  }

  std::array<uint32_t, kNP> p_freq{};
  for (size_t i = 0; i < n_positions; ++i)
    ++p_freq[positions[i] == 0 ? 0 : std::bit_width(positions[i])];
  std::array<uint8_t, kNP> p_len{};
  std::array<uint16_t, kNP> p_code{};
  int p_last = 0;
  const bool p_single = CountUsed(p_freq.data(), kNP, p_last) <= 1;
  if (!p_single) {
    BuildLengths(p_freq.data(), kNP, p_len.data());
    MakeCodes(kNP, p_len.data(), p_code.data());
  }

  out.Put(16, static_cast<uint32_t>(n));
  if (t_single) {
    out.Put(kTBit, 0);
    out.Put(kTBit, static_cast<uint32_t>(t_last));
  } else {
    WritePtLen(out, t_len.data(), kNT, kTBit, 3);
  }
  int c_count = kNC;
  while (c_count > 0 && c_len[c_count - 1] == 0) --c_count;
  out.Put(kCBit, static_cast<uint32_t>(c_count));
  WalkCLen(c_len.data(), [&](int t, int extra_bits, uint32_t extra) {
    out.Put(t_len[t], t_code[t]);
    out.Put(extra_bits, extra);
  });
  if (p_single) {
    out.Put(kPBit, 0);
    out.Put(kPBit, static_cast<uint32_t>(p_last));
  } else {
    WritePtLen(out, p_len.data(), kNP, kPBit, -1);
  }

  size_t j = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t c = codes[i];
    out.Put(c_len[c], c_code[c]);
    if (c >= 256) {
      const uint32_t p = positions[j++];
      const int s = p == 0 ? 0 : std::bit_width(p);
      out.Put(p_len[s], p_code[s]);
      if (s > 1) out.Put(s - 1, p & ((1u << (s - 1)) - 1));
    }
  }
}

// Length of the common prefix of a and b, at most max.
inline size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t max) {
  size_t n = 0;
  while (n + 8 <= max) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + (std::countr_zero(x ^ y) >> 3);
    n += 8;
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------

TCompress::TCompress() = default;

int TCompress::MethodNumber(std::string_view name) {
  for (size_t i = 0; i < kMethodNames.size(); ++i)
    if (kMethodNames[i] == name) return static_cast<int>(i);
  return -1;
}

TCompressHeader TCompress::ReadHeader(std::string_view data) {
  TCompressHeader h;
  h.method_name = std::string(data.substr(5, 3));
  h.uncompressed_size = static_cast<uint32_t>(BinToInt(data.data() + 8, 4));
  h.archive_type = static_cast<uint8_t>(data[12]);
  h.checksum = static_cast<uint32_t>(BinToInt(data.data() + 13, 4));
  h.lock = BinToInt(data.data() + 17, 4);
  return h;
}

uint32_t TCompress::Checksum(std::string_view data) {
  uint32_t sum = 0;
  for (unsigned char c : data) sum += c;
  return sum;
}

size_t TCompress::MaxExpandedSize(size_t coded_size) {
  // Our encoder spends at least one bit per code of at most 256 bytes (ratio 2048); real
  // posting lists and texts stay far below. The margin admits any small container.
  constexpr size_t kRatio = 4096;
  constexpr size_t kMargin = size_t{1} << 20;
  if (coded_size >= (kMaxExpandedSize - kMargin) / kRatio) return kMaxExpandedSize;
  return coded_size * kRatio + kMargin;
}

std::string TCompress::CompressString(std::string_view data) {
  const size_t n = data.size();
  if (n < kHeaderSize || n > kMaxExpandedSize) return std::string(data);
  const size_t budget = n - kHeaderSize;
  std::string out;
  out.reserve(n + 8);
  out.append(kSignature);
  out.append(kMethodNames[static_cast<int>(TCompressMethod::kLh5)]);
  AppendBin(out, static_cast<uint32_t>(n), 4);
  out.push_back('\0');   // archive type: single block
  AppendBin(out, 0, 4);  // checksum, written once the coding succeeded
  AppendBin(out, 0, 4);  // lock
  if (!Lh5Encode(data, budget, out)) return std::string(data);
  if (n > MaxExpandedSize(out.size() - kHeaderSize)) return std::string(data);
  const uint32_t sum = Checksum(data);
  for (int i = 0; i < 4; ++i) out[13 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
  return out;
}

std::string TCompress::ExpandString(std::string_view data) {
  if (data.size() <= kHeaderSize || data.substr(0, kSignature.size()) != kSignature)
    return std::string(data);
  const TCompressHeader h = ReadHeader(data);
  if (h.archive_type != 0)
    throw CompressError("Expand can't handle caMulti archive type in compressed header");
  const int method = MethodNumber(h.method_name);
  if (method < 0)
    throw CompressError("Unrecognized compression method: \"" + h.method_name + "\" in header");
  if (h.lock > 0) throw CompressError("Locked data can't be expanded");

  const std::string_view coded = data.substr(kHeaderSize);
  std::string out;
  switch (static_cast<TCompressMethod>(method)) {
    case TCompressMethod::kNon:
      out.assign(coded.substr(0, h.uncompressed_size));
      break;
    case TCompressMethod::kRle:
      throw CompressError("RLE expansion disabled in this build");
    case TCompressMethod::kLzh:
      throw CompressError("LZH1 expansion disabled in this build");
    case TCompressMethod::kCus:
      break;  // left to an application handler; this program has none
    case TCompressMethod::kLh5:
      Lh5Decode(coded, h.uncompressed_size, out);
      break;
  }
  const uint32_t sum = Checksum(out);
  if (sum != h.checksum && !(h.checksum == 0 && method == static_cast<int>(TCompressMethod::kNon)))
    throw CompressError("Bad checksum during expansion -- data may be invalid");
  return out;
}

void TCompress::Lh5Decode(std::string_view coded, size_t size, std::string& out) {
  if (size > MaxExpandedSize(coded.size())) throw CompressError(kSizeOutOfRange);
  const size_t base = out.size();
  // The output grows with what the stream really produces; the first step covers ordinary
  // ratios, so a damaged size field costs no memory before the data prove it.
  size_t cap = std::min(size, coded.size() * 64 + 65536);
  out.resize(base + cap);
  char* dst = out.data() + base;

  BitReader in(reinterpret_cast<const uint8_t*>(coded.data()), coded.size());
  auto pt = std::make_unique<PTTable>();
  auto c = std::make_unique<CTable>();
  uint32_t block_left = 0;
  size_t pos = 0;
  while (pos < size) {
    if (block_left == 0) {
      in.Refill();
      block_left = in.Get(16);
      if (block_left == 0) block_left = 65536;
      ReadPtLen(in, kNT, kTBit, 3, *pt);
      ReadCLen(in, *pt, *c);
      ReadPtLen(in, kNP, kPBit, -1, *pt);
      // Encoders flush their last bits, so a block header never lies past the end; reading
      // one from the zero padding would only turn a cut stream into made-up bytes.
      if (in.Overrun()) throw CompressError(kTruncated);
    }
    --block_left;
    if (cap - pos < static_cast<size_t>(kMaxMatch) && cap < size) {
      cap = std::min(size, std::max(cap * 2, pos + kMaxMatch));
      out.resize(base + cap);
      dst = out.data() + base;
    }
    in.Refill();
    const int sym = c->Decode(in);
    if (sym < 256) {
      dst[pos++] = static_cast<char>(sym);
      continue;
    }
    size_t len = std::min<size_t>(sym - (256 - kThreshold), size - pos);
    const int j = pt->Decode(in);
    const size_t distance = (j == 0 ? 0 : (1u << (j - 1)) + in.Get(j - 1)) + 1;
    char* to = dst + pos;
    if (distance <= pos) {
      const char* from = to - distance;
      if (distance >= len)
        std::memcpy(to, from, len);
      else if (distance == 1)
        std::memset(to, *from, len);
      else
        for (size_t k = 0; k < len; ++k) to[k] = from[k];
    } else {
      // The dictionary starts out filled with spaces.
      for (size_t k = 0; k < len; ++k) to[k] = pos + k >= distance ? to[k - distance] : ' ';
    }
    pos += len;
  }
  out.resize(base + size);
}

bool TCompress::Lh5Encode(std::string_view data, size_t budget, std::string& out) {
  const size_t base = out.size();
  // Room for the budget plus the slack the bit writer may produce before it is checked.
  out.resize(base + budget + 8);
  size_t written = 0;
  const bool ok = EncodeBlocks(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                               reinterpret_cast<uint8_t*>(out.data() + base), budget, written);
  out.resize(ok ? base + written : base);
  return ok;
}

bool TCompress::EncodeBlocks(const uint8_t* data, size_t size, uint8_t* out, size_t budget,
                             size_t& written) {
  // Hash table sized to the input: small strings (most content blocks) need not clear a
  // large table.
  const int hash_bits = std::clamp(static_cast<int>(std::bit_width(size)), 10, 15);
  head_.assign(size_t{1} << hash_bits, 0);
  prev_.resize(kDicSize);
  codes_.clear();
  positions_.clear();
  codes_.reserve(kBlockCodes);
  positions_.reserve(kBlockCodes);

  BitWriter writer(out, budget + 8);
  const auto hash = [data, hash_bits](size_t p) {
    const uint32_t v = uint32_t{data[p]} << 16 | uint32_t{data[p + 1]} << 8 | data[p + 2];
    return (v * 2654435761u) >> (32 - hash_bits);
  };
  const auto insert = [&](size_t p) {
    const uint32_t h = hash(p);
    const uint32_t cand = head_[h];
    head_[h] = static_cast<uint32_t>(p + 1);
    prev_[p & (kDicSize - 1)] = cand;
    return cand;
  };
  const auto flush_block = [&]() {
    SendBlock(writer, codes_.data(), codes_.size(), positions_.data(), positions_.size());
    codes_.clear();
    positions_.clear();
    return writer.size() <= budget;
  };

  constexpr int kMaxChain = 24;       // candidates examined per position
  constexpr size_t kNiceLength = 64;  // a match this long ends the search
  size_t pos = 0;
  while (pos < size) {
    size_t best_len = 0;
    size_t best_dist = 0;
    if (pos + kThreshold <= size) {
      const size_t max_len = std::min<size_t>(kMaxMatch, size - pos);
      uint32_t cand = insert(pos);
      size_t min_len = kThreshold - 1;
      for (int chain = kMaxChain; cand != 0 && chain > 0; --chain) {
        const size_t at = cand - 1;
        const size_t dist = pos - at;
        if (dist > kMaxDistance) break;
        if (data[at + min_len] == data[pos + min_len]) {
          const size_t len = MatchLength(data + at, data + pos, max_len);
          if (len > min_len) {
            best_len = min_len = len;
            best_dist = dist;
            if (len >= kNiceLength || len == max_len) break;
          }
        }
        cand = prev_[at & (kDicSize - 1)];
      }
    }
    if (best_len >= static_cast<size_t>(kThreshold)) {
      codes_.push_back(static_cast<uint16_t>(best_len + (256 - kThreshold)));
      positions_.push_back(static_cast<uint16_t>(best_dist - 1));
      const size_t end = pos + best_len;
      const size_t last_hashed = std::min(end, size - kThreshold + 1);
      for (++pos; pos < last_hashed; ++pos) insert(pos);
      pos = end;
    } else {
      codes_.push_back(data[pos]);
      ++pos;
    }
    if (codes_.size() == kBlockCodes && !flush_block()) return false;
  }
  if (!codes_.empty() && !flush_block()) return false;
  writer.Flush();
  written = writer.size();
  return written <= budget;
}

}  // namespace varnolis
