// Throughput of CompressString and ExpandString on text, beside the independent LHA
// extractor lhasa decoding the very same -lh5- stream.
//
//   bench/run compress_bench
//
// The text is the licence and copyright files of /usr/share (real English prose, as stored
// descriptions are), up to 4 MiB; generated text fills in when there is less.
// BM_CompressString/BM_ExpandString work on strings of the given size, cut from the text one
// after the other (content blocks are tens of KB, long posting lists up to megabytes).
// BM_LhasaPrint runs `lhasa p` on an archive whose one member is our coding of the whole
// text, output to /dev/null; BM_LhasaStartup does the same for a 2-byte member, which is
// the cost of starting the process. All figures are wall-clock time, so that the in-process
// coder and the extractor process compare directly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "storage/Compress.h"
#include "storage/u_CompressFunct.h"
#include "support/run_program.h"

namespace {

constexpr size_t kCorpusSize = size_t{4} << 20;

const std::string& Corpus() {
  static const std::string corpus = [] {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const char* dir : {"/usr/share/common-licenses", "/usr/share/doc"}) {
      for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& p = it->path();
        if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
            (p.parent_path() == "/usr/share/common-licenses" || p.filename() == "copyright"))
          files.push_back(p);
      }
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& f : files) {
      if (text.size() >= kCorpusSize) break;
      std::ifstream in(f, std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static const char* const kWords[] = {"the", "disk",  "index", "of",   "search",  "file",
                                         "and", "word",  "to",    "a",    "content", "in",
                                         "is",  "block", "table", "with", "program", "data"};
    std::mt19937 gen(1);
    while (text.size() < kCorpusSize) {
      text += kWords[gen() % std::size(kWords)];
      text += (gen() % 11 == 0) ? ".\n" : " ";
    }
    text.resize(kCorpusSize);
    return text;
  }();
  return corpus;
}

std::vector<std::string> Pieces(size_t size) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at + size <= Corpus().size(); at += size)
    pieces.push_back(Corpus().substr(at, size));
  return pieces;
}

void BM_CompressString(benchmark::State& state) {
  const auto pieces = Pieces(static_cast<size_t>(state.range(0)));
  size_t i = 0, in = 0, out = 0;
  for (auto _ : state) {
    const std::string packed = varnolis::CompressString(pieces[i]);
    in += pieces[i].size();
    out += packed.size();
    benchmark::DoNotOptimize(packed.data());
    i = (i + 1) % pieces.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(in));
  state.counters["ratio%"] = 100.0 * static_cast<double>(out) / static_cast<double>(in);
}
BENCHMARK(BM_CompressString)
    ->Arg(4 << 10)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_ExpandString(benchmark::State& state) {
  std::vector<std::string> packed;
  for (const std::string& p : Pieces(static_cast<size_t>(state.range(0))))
    packed.push_back(varnolis::CompressString(p));
  size_t i = 0, out = 0;
  for (auto _ : state) {
    const std::string data = varnolis::ExpandString(packed[i]);
    out += data.size();
    benchmark::DoNotOptimize(data.data());
    i = (i + 1) % packed.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(out));
}
BENCHMARK(BM_ExpandString)
    ->Arg(4 << 10)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

// CRC-16 of LHA members (polynomial 0xA001, reflected, initial value 0).
uint16_t Crc16(std::string_view data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

void AppendLe(std::string& s, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A one-member LHA archive (header level 0) holding our -lh5- coding of `original`.
std::string LhaArchive(std::string_view original) {
  varnolis::TCompress compress;
  std::string coded;
  compress.Lh5Encode(original, 2 * original.size() + 1024, coded);
  std::string h = "-lh5-";
  AppendLe(h, static_cast<uint32_t>(coded.size()), 4);
  AppendLe(h, static_cast<uint32_t>(original.size()), 4);
  AppendLe(h, (44u << 25) | (1u << 21) | (1u << 16), 4);
  h.push_back(0x20);
  h.push_back(0);
  h.push_back(1);
  h.push_back('x');
  AppendLe(h, Crc16(original), 2);
  uint8_t sum = 0;
  for (unsigned char c : h) sum = static_cast<uint8_t>(sum + c);
  std::string a;
  a.push_back(static_cast<char>(h.size()));
  a.push_back(static_cast<char>(sum));
  a += h + coded;
  a.push_back(0);
  return a;
}

std::string FindLhasa() {
  for (const char* p : {"/usr/bin/lhasa", "/usr/local/bin/lhasa"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

void RunLhasa(benchmark::State& state, std::string_view original) {
  const std::string lhasa = FindLhasa();
  if (lhasa.empty()) {
    state.SkipWithError("lhasa is not installed");
    return;
  }
  const auto archive = std::filesystem::temp_directory_path() /
                       ("varnolis-bench-" + std::to_string(::getpid()) + ".lzh");
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    const std::string bytes = LhaArchive(original);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (auto _ : state) {
    if (varnolis::test::RunQuietly(lhasa, {"pq", archive.string()}) != 0) {
      state.SkipWithError("lhasa failed");
      break;
    }
  }
  std::filesystem::remove(archive);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original.size()));
}

void BM_LhasaPrint(benchmark::State& state) {
  RunLhasa(state, Corpus());
}
BENCHMARK(BM_LhasaPrint)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LhasaStartup(benchmark::State& state) {
  RunLhasa(state, "ab");
}
BENCHMARK(BM_LhasaStartup)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
