// Search over a generated catalogue of 100 disks with 10,000 files each: file names, folder
// names and a few content words per file, written with the storage writers. The catalogue is
// built once and kept in build-bench/search_bench_catalogue/ (delete it to rebuild).
//
// Each benchmark runs one query over all 100 disks as the search window does (limit across
// disks), with the largest result limit (500000) so that every disk is searched. Word
// frequencies are skewed: early words of the vocabulary are common, late ones rare.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "search/u_IndexerFinder.h"
#include "storage/U_SimpleIndexerCreator.h"
#include "storage/u_DoubleIndexerCreator.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_IndexInfo.h"
#include "storage/u_WordListCreator.h"

namespace {

using namespace varnolis;
namespace fs = std::filesystem;

constexpr int kDisks = 100;
constexpr int kFilesPerDisk = 10000;
constexpr int kFolders = 100;

struct Random {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  }
  // Skewed towards small values, as word frequencies are.
  uint32_t Skewed(uint32_t n) {
    const uint64_t r = Next() % n;
    return static_cast<uint32_t>(r * r / n);
  }
};

// About 8000 pronounceable words of two or three syllables.
std::vector<std::string> Vocabulary() {
  const char* syllables[] = {"ka",  "lo",  "mi",  "ne",  "pu",  "ra",  "si",  "to",  "va",  "ze",
                             "bri", "cho", "dal", "fen", "gor", "hul", "jin", "kra", "lum", "mor"};
  std::vector<std::string> words;
  for (const char* a : syllables)
    for (const char* b : syllables) {
      words.push_back(std::string(a) + b);
      for (const char* c : syllables) words.push_back(std::string(a) + b + c);
    }
  return words;
}

std::string CatalogueFolder() {
  return std::string(VARNOLIS_SOURCE_DIR) + "/build-bench/search_bench_catalogue/";
}

void BuildDisk(const std::string& folder, int disk, const std::vector<std::string>& words) {
  fs::create_directories(folder);
  TSimpleIndexerCreator docs;
  TWordListCreator list;
  TDoubleIndexerCreator postings;
  docs.SetFile(folder + "DOC_PLX.IDX", 3);
  list.SetFile(folder + "KW_PLX.IDX", 3);
  postings.SetFile(folder + "IDX_PLX.IDX", 4);
  postings.SetCompressed(true);
  Random rnd{static_cast<uint64_t>(disk) * 7919 + 1};
  const char* extensions[] = {"txt", "html", "mp3", "jpg", "doc", "pdf", "zip", "cpp"};
  const uint32_t n = static_cast<uint32_t>(words.size());
  for (int f = 0; f < kFilesPerDisk; ++f) {
    const std::string& folder_word = words[(static_cast<uint32_t>(disk) * 31 + f % kFolders) % n];
    const std::string& w1 = words[rnd.Skewed(n)];
    const std::string& w2 = words[rnd.Skewed(n)];
    const char* ext = extensions[rnd.Next() % 8];
    const std::string path = "\\disk" + std::to_string(disk) + "\\" + folder_word + "\\" + w1 +
                             "_" + w2 + std::to_string(f) + "." + ext;
    const uint32_t dos = TDateTime{2000 + f % 20, 1 + f % 12, 1 + f % 28, 10, 0, 0}.ToDos();
    const int32_t doc =
        docs.AddDocument(path + "*" + IntToCode6(static_cast<int32_t>(dos)) +
                         IntToCode6(static_cast<int32_t>(rnd.Next() % 5000000)) + "1");
    const uint32_t d = static_cast<uint32_t>(doc);
    for (int c = 0; c < 6; ++c) {
      postings.AddPosting(list.AddWord(words[rnd.Skewed(n)]), (rnd.Next() % 30) << 24 | d);
    }
    postings.AddPosting(list.AddWord(w1), 100u << 24 | d);
    postings.AddPosting(list.AddWord(w2), 100u << 24 | d);
    postings.AddPosting(list.AddWord(ext), 100u << 24 | d);
    postings.AddPosting(list.AddWord(folder_word), 101u << 24 | d);
    if ((f + 1) % 1000 == 0) {  // the indexing driver's save schedule
      docs.Save();
      postings.Save();
    }
  }
  docs.Save();
  list.Save();
  postings.Save();
  TIndexInfo info;
  info.IndexName = "Disk " + std::to_string(disk);
  info.MediumType = "Fixed Disk";
  info.RootDir = "\\disk" + std::to_string(disk) + "\\";
  info.TotalFilesCount = kFilesPerDisk;
  SaveIndexInfo(folder + "INDEX.IDX", info);
  ReadIndexBlock(std::string(), 0, 0);
}

const std::string& Catalogue() {
  static const std::string folder = [] {
    // The allocator set up as the programs set it up.
    varnolis::platform::TuneAllocator();
    const std::string root = CatalogueFolder();
    if (!fs::exists(root + "complete")) {
      fs::remove_all(root);
      const std::vector<std::string> words = Vocabulary();
      for (int d = 0; d < kDisks; ++d) {
        char name[16];
        std::snprintf(name, sizeof name, "disk%03d/", d);
        BuildDisk(root + name, d, words);
      }
      std::ofstream(root + "complete") << "built\n";
    }
    return root;
  }();
  return folder;
}

void RunQuery(benchmark::State& state, const char* query, bool prefix, bool total) {
  TIndexerFinder finder;
  TSearchRequest request;
  request.Disks.CatalogueFolder = Catalogue();
  request.Options.CaseSensitive = false;
  request.Options.PrefixMatch = prefix;
  request.Options.TotalSearch = total;
  request.Options.LimitAcrossDisks = true;
  request.Options.ResultLimit = 500000;
  size_t results = 0;
  TSearchReport report;
  for (auto _ : state) {
    // The query is parsed as part of every search, as a caller would.
    request.Query = ParseQuery(query, request.Options.DateFormat);
    TResultList list;
    report = finder.Search(request, list);
    results = list.Count();
    benchmark::DoNotOptimize(results);
  }
  state.counters["results"] = static_cast<double>(results);
  state.counters["raw_hits"] = report.RawHitCount;
  state.counters["disk_errors"] = report.DiskErrors;
}

// A rare word (about 5 files per disk), standard search (index words beginning with it).
void BM_OneWordStandard(benchmark::State& state) {
  RunQuery(state, "morva", true, false);
}
// Every word beginning with "lumk" (21 index words per disk, about 100 files per disk).
void BM_Prefix(benchmark::State& state) {
  RunQuery(state, "lumk", true, false);
}
// Every word containing "alka" anywhere: scans each disk's word list from "0" upwards.
void BM_Total(benchmark::State& state) {
  RunQuery(state, "alka", false, true);
}
// Three words joined by and: a common, a middling and a very common word (every 8th file).
void BM_ThreeWordAnd(benchmark::State& state) {
  RunQuery(state, "kalo and mine txt", true, false);
}

// A word no disk holds: the fixed cost of opening and loading 100 disks.
void BM_NoMatch(benchmark::State& state) {
  RunQuery(state, "qqqzzz", true, false);
}

BENCHMARK(BM_NoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWordStandard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Total)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeWordAnd)->Unit(benchmark::kMillisecond);

}  // namespace
