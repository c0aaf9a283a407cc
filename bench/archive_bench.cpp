// Cataloguing text inside ZIP archives against the same text unpacked: 200 ZIP files of 50
// text members each (about 2 KB of words per member), and the same 10,000 files in 200
// folders, each indexed by a whole run with content handling.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"

namespace {

namespace fs = std::filesystem;

// 200 archives of 50 members make 10,000 text files per tree, the count each iteration reports as
// items.
constexpr int kArchives = 200;
constexpr int kMembers = 50;

// Appends a word, a number below 5000 and a separator until the text reaches at least 2000 bytes;
// the separator is a newline about one time in twelve, so members hold short lines of words.
std::string MemberText(std::mt19937& rng) {
  static const char* const kWords[] = {"catalogue", "disk",   "archive", "member", "search",
                                       "index",     "folder", "record",  "word",   "content",
                                       "zipped",    "text",   "number",  "value",  "between"};
  std::string text;
  while (text.size() < 2000) {
    text += kWords[rng() % std::size(kWords)];
    text += std::to_string(rng() % 5000);
    text.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  return text;
}

// The two trees, made once: root/zips/*.zip and root/plain/NNN/*.txt.
struct TTrees {
  fs::path root;
  TTrees() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/varnolis-archive-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    // One generator with a fixed seed, drawn from in a fixed order, gives the same trees on every
    // run.
    std::mt19937 rng(7);
    for (int a = 0; a < kArchives; ++a) {
      const fs::path folder = root / "plain" / std::to_string(a);
      fs::create_directories(folder);
      fs::create_directories(root / "zips");
      archive* w = archive_write_new();
      archive_write_set_format_zip(w);
      archive_write_open_filename(w, (root / "zips" / (std::to_string(a) + ".zip")).c_str());
      for (int m = 0; m < kMembers; ++m) {
        const std::string name = "m" + std::to_string(m) + ".txt";
        const std::string text = MemberText(rng);
        // Each text goes both to a plain file and into the ZIP under the same name, so the two
        // trees hold identical bytes.
        std::ofstream(folder / name, std::ios::binary) << text;
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // The size is set before archive_write_header so that the member header carries it.
        archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // A fixed modification time keeps the archives byte-for-byte the same from run to run.
        archive_entry_set_mtime(e, 1700000000, 0);
        archive_write_header(w, e);
        archive_write_data(w, text.data(), text.size());
        archive_entry_free(e);
      }
      archive_write_close(w);
      archive_write_free(w);
    }
    // These folders under home are passed to StartIndexing as its temporary and index folders.
    fs::create_directories(root / "home" / "TEMP");
    fs::create_directories(root / "home" / "INDEX");
    // Pointing XDG_CONFIG_HOME into the tree keeps any configuration lookup that follows this
    // variable inside the temporary folder.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  // For the function-local static in Trees this runs at program exit and deletes both trees and
  // every index left in them.
  ~TTrees() { fs::remove_all(root); }
};

// A function-local static, so the 10,000 files and 200 archives are written on the first call
// only, before any timed loop begins.
TTrees& Trees() {
  static TTrees trees;
  return trees;
}

void IndexTree(benchmark::State& state, const char* which) {
  TTrees& trees = Trees();
  const std::string home = (trees.root / "home").string();
  // Gives each iteration its own index name, e.g. "zips0", "zips1", "zips2".
  int run = 0;
  for (auto _ : state) {
    varnolis::TIndexOptions options;
    varnolis::ApplyDepth(options, varnolis::TIndexDepth::kSmall);
    options.Root = (trees.root / which).string();
    options.IndexName = std::string(which) + std::to_string(run++);
    options.Category = "Bench";
    std::string message, ignored;
    varnolis::ValidateOptions(options, message, ignored);
    varnolis::TIndexerCreator driver;
    // The extensions list ".txt;.zip;" lets the same options serve both trees; the returned folder
    // is the index just made.
    const std::string folder = varnolis::StartIndexing(driver, options, ".txt;.zip;", home,
                                                       home + "/TEMP", home + "/INDEX");
    // Removing the new index with timing paused keeps the cleanup out of the measured time.
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  // Items are iterations × 200 × 50, so both benchmarks report files per second and compare
  // directly.
  state.SetItemsProcessed(state.iterations() * kArchives * kMembers);
}

void BM_IndexZippedText(benchmark::State& state) {
  IndexTree(state, "zips");
}
void BM_IndexUnpackedText(benchmark::State& state) {
  IndexTree(state, "plain");
}

// A fixed three iterations, since each iteration is a whole indexing run of 10,000 files.
BENCHMARK(BM_IndexUnpackedText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IndexZippedText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
