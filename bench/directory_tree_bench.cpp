// The directory tree builder over a large document list: listing the root and a deep folder,
// and totalling the whole disk, of a disk with 200,000 files (about 12 MB of records).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "catalogue/u_DirectoryTree.h"
#include "storage/u_IndexCodec.h"

namespace {

// Writes the document list once per process under a name holding the process id and returns its
// path; every benchmark here reads the same file.
const std::string& DocList() {
  static const std::string path = [] {
    const std::string file =
        "/tmp/varnolis-directory-tree-bench-" + std::to_string(::getpid()) + ".IDX";
    const int files = 200000;
    std::string count = std::to_string(files);
    varnolis::PadLeft(count, ' ', 12);
    // Header: byte 4, the count padded to 12 characters with spaces, byte 1.
    std::string bytes = "\x04" + count + "\x01";
    for (int i = 0; i < files; ++i) {
      // 20 top folders, 50 sub-folders each, 200 files per sub-folder.
      bytes += '\x04';
      // Record i goes to Folder(i % 20)\Sub((i / 20) % 50); e.g. i = 147 gives
      // Folder7\Sub7\file_number_147.txt.
      bytes += "\\media\\user\\DISK\\Folder" + std::to_string(i % 20) + "\\Sub" +
               std::to_string((i / 20) % 50) + "\\file_number_" + std::to_string(i) + ".txt*";
      bytes += varnolis::IntToCode6(0x30210000);
      bytes += varnolis::IntToCode6(i);
      bytes += '0';
      bytes += '\x03';
      // Three bytes hold i, whose largest value 199,999 fits under 16,777,216.
      varnolis::AppendBin(bytes, static_cast<uint32_t>(i), 3);
      bytes += '\x01';
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return file;
  }();
  return path;
}

void BM_ListRoot(benchmark::State& state) {
  for (auto _ : state) {
    // A new cache per iteration, so every call reads and scans the whole file.
    varnolis::ListingCache cache;  // a fresh scan every time
    benchmark::DoNotOptimize(varnolis::ListDirectory(DocList(), "\\media\\user\\DISK\\", cache));
  }
}
BENCHMARK(BM_ListRoot)->Unit(benchmark::kMillisecond);

void BM_ListDeepFolder(benchmark::State& state) {
  for (auto _ : state) {
    varnolis::ListingCache cache;
    benchmark::DoNotOptimize(
        varnolis::ListDirectory(DocList(), "\\media\\user\\DISK\\Folder7\\Sub3\\", cache));
  }
}
BENCHMARK(BM_ListDeepFolder)->Unit(benchmark::kMillisecond);

// Totals take no cache, so each call goes over all 200,000 records.
void BM_TotalsOfWholeDisk(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(varnolis::DirectoryTotals(DocList(), "\\media\\user\\DISK\\"));
}
BENCHMARK(BM_TotalsOfWholeDisk)->Unit(benchmark::kMillisecond);

void BM_ListFromCache(benchmark::State& state) {
  // The cache is filled once outside the loop, so the loop measures only answers from the cache,
  // hence the microsecond unit.
  varnolis::ListingCache cache;
  varnolis::ListDirectory(DocList(), "\\media\\user\\DISK\\Folder7\\", cache);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        varnolis::ListDirectory(DocList(), "\\media\\user\\DISK\\Folder7\\", cache));
}
BENCHMARK(BM_ListFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace
