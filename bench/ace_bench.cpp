// Unpacking ACE 1.0 LZ77 members in memory: 4 MiB made of literals only (one code per byte,
// the decoder's slowest case) and 4 MiB made of long copies (the window's speed), plus the
// RAR header listing of an archive of 10,000 entries.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "indexer/handlers/u_AceReader.h"
#include "indexer/handlers/u_RarHeaders.h"

namespace {

using varnolis::TAceEntry;
using varnolis::TAceSource;
using varnolis::TAceUnpacker;

constexpr uint32_t kBlock = 32767;  // most symbols a block may hold
constexpr size_t kSize = 4 << 20;

// Bits from the highest down, gathered into 32-bit little-endian words.
struct TBits {
  std::string out;
  uint32_t acc = 0;
  int n = 0;
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc = acc << 1 | (value >> i & 1);
      if (++n == 32) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(acc >> (8 * k)));
        acc = 0;
        n = 0;
      }
    }
  }
  std::string Finish() {
    if (n > 0) Put(0, 32 - n);
    return out;
  }
};

// A code table whose symbols (ascending) get widths 1, 2, 3... (at most 5): width k is sent
// as k - 1 one bits and a zero.
void PutTable(TBits& w, const std::vector<int>& symbols) {
  const int count = symbols.empty() ? 1 : symbols.back() + 1;
  w.Put(static_cast<uint32_t>(count - 1), 9);
  w.Put(0, 4);
  w.Put(6, 4);
  for (uint32_t j = 0; j <= 6; ++j) w.Put(j + 1, 3);
  int previous = 0;
  for (int s = 0; s < count; ++s) {
    int width = 0;
    for (size_t k = 0; k < symbols.size(); ++k)
      if (symbols[k] == s) width = static_cast<int>(k) + 1;
    const int difference = (width - previous + 6) % 6;
    previous = width;
    w.Put((1u << (difference + 1)) - 2, difference + 1);
  }
}

// A member of 4 MiB: literals "abcde" in a fixed pattern, or 'a' followed by copies of 250
// bytes at distance 1 (from the distance cache).
std::string Stream(bool copies, std::string& data) {
  TBits w;
  data.clear();
  while (data.size() < kSize) {
    if (!copies) {
      PutTable(w, {'a', 'b', 'c', 'd', 'e'});
      PutTable(w, {});
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, kSize - data.size()));
      w.Put(n, 15);
      for (uint32_t i = 0; i < n; ++i) {
        const int k = static_cast<int>((i * 7 + i / 5) % 5);
        w.Put((1u << (k + 1)) - 2, k + 1);
        data.push_back(static_cast<char>('a' + k));
      }
    } else {
      PutTable(w, {'a', 256});
      PutTable(w, {248});  // length 248 + 2
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, kSize / 250));
      w.Put(n + 1, 15);
      w.Put(0, 1);  // 'a'
      data.push_back('a');
      for (uint32_t i = 0; i < n; ++i) {
        w.Put(2, 2);  // cached distance 1
        w.Put(0, 1);  // length 250
        data.append(250, 'a');
      }
      break;
    }
  }
  return w.Finish();
}

std::string AceArchive(const std::string& packed, const std::string& data) {
  auto put16 = [](std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8 & 0xFF));
  };
  auto put32 = [&put16](std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
  };
  auto block = [&put16](const std::string& body) {
    std::string s;
    put16(s, 0);
    put16(s, static_cast<uint32_t>(body.size()));
    return s + body;
  };
  std::string main("\0\0\0**ACE**\x0a\x0a\x02\x00", 14);
  main += std::string(13, '\0');
  std::string file;
  file.push_back(1);
  put16(file, 1);
  put32(file, static_cast<uint32_t>(packed.size()));
  put32(file, static_cast<uint32_t>(data.size()));
  put32(file, 0);
  put32(file, 0x20);
  put32(file, ~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                           static_cast<uInt>(data.size()))));
  file += std::string("\x01\x03\x0c\x00\x00\x00", 6);
  put16(file, 5);
  file += "a.txt";
  return block(main) + block(file) + packed;
}

void Unpack(benchmark::State& state, bool copies) {
  std::string data;
  const std::string packed = Stream(copies, data);
  const std::string archive = AceArchive(packed, data);
  const TAceSource source = [&archive](uint64_t off, void* out, size_t n) {
    if (off > archive.size() || n > archive.size() - off) return false;
    std::memcpy(out, archive.data() + off, n);
    return true;
  };
  std::vector<TAceEntry> entries;
  varnolis::ListAce(source, archive.size(), entries);
  for (auto _ : state) {
    TAceUnpacker unpacker(source, entries);
    size_t got = 0;
    const bool ok = unpacker.Unpack(entries.at(0), 20000000, [&got](const char*, size_t n) {
      got += n;
      return true;
    });
    if (!ok || got != data.size()) state.SkipWithError("unpacking failed");
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_AceLz77Literals(benchmark::State& state) {
  Unpack(state, false);
}
void BM_AceLz77Copies(benchmark::State& state) {
  Unpack(state, true);
}
BENCHMARK(BM_AceLz77Literals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AceLz77Copies)->Unit(benchmark::kMillisecond);

void BM_RarHeaders10000(benchmark::State& state) {
  std::string archive("Rar!\x1a\x07\x01\x00", 8);
  for (int i = 0; i < 10000; ++i) {
    const std::string name = "folder/member" + std::to_string(i) + ".txt";
    std::string body;
    body += "\x02\x02\x0a";                          // file header with a data area of 10 bytes
    body += std::string("\x00\x0a\x20\x00\x00", 5);  // flags, size, attributes, method, host
    body.push_back(static_cast<char>(name.size()));
    body += name;
    archive += "CRC!";
    archive.push_back(static_cast<char>(body.size()));
    archive += body + std::string(10, 'x');
  }
  const TAceSource source = [&archive](uint64_t off, void* out, size_t n) {
    if (off > archive.size() || n > archive.size() - off) return false;
    std::memcpy(out, archive.data() + off, n);
    return true;
  };
  for (auto _ : state) {
    std::vector<varnolis::TRarEntry> entries;
    varnolis::ListRar(source, archive.size(), entries);
    if (entries.size() != 10000) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_RarHeaders10000)->Unit(benchmark::kMillisecond);

}  // namespace
