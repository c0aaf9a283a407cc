// Unpacking ACE 1.0 LZ77 members in memory: 4 MiB made of literals only (one code per byte,
// the decoder's slowest case) and 4 MiB made of long copies (the window's speed), plus the
// RAR header listing of an archive of 10,000 entries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "indexer/handlers/u_AceReader.h"
#include "indexer/handlers/u_RarHeaders.h"
#include "support/ace_writer.h"

namespace {

using varnolis::TAceEntry;
using varnolis::TAceSource;
using varnolis::TAceUnpacker;
using varnolis::test::AceLz77File;
using varnolis::test::AceMain;
using varnolis::test::PutAceTable;
using varnolis::test::TAceBitWriter;

constexpr uint32_t kBlock = 32767;  // most symbols a block may hold
constexpr size_t kSize = 4 << 20;

// Widths 1, 2, 3... for the symbols in ascending order: width k is sent as k - 1 one bits and a
// zero.
void PutTable(TAceBitWriter& w, const std::vector<int>& symbols) {
  std::map<int, int> widths;
  for (size_t k = 0; k < symbols.size(); ++k) widths[symbols[k]] = static_cast<int>(k) + 1;
  PutAceTable(w, widths);
}

// A member of 4 MiB: literals "abcde" in a fixed pattern, or 'a' followed by copies of 250
// bytes at distance 1 (from the distance cache).
std::string Stream(bool copies, std::string& data) {
  TAceBitWriter w;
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

void Unpack(benchmark::State& state, bool copies) {
  std::string data;
  const std::string packed = Stream(copies, data);
  const std::string archive = AceMain() + AceLz77File("a.txt", data, packed, 0, 12);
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
