// The postings writer on an indexing run of realistic shape: documents in rising order, each
// with a few file-name and directory words and a run of content words, drawn from a
// Zipf-distributed vocabulary of 1,000,000 words (word numbers given in order of first use,
// as the word list does). 20,000,000 postings are added and saved once, or in two halves
// (the second save merges), with compression off and on.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "storage/u_DoubleIndexerCreator.h"

namespace {

using varnolis::TDoubleIndexerCreator;

constexpr size_t kPostings = 20'000'000;
constexpr int32_t kVocabulary = 1'000'000;

struct Workload {
  std::vector<int32_t> words;
  std::vector<uint32_t> values;
  size_t half = 0;  // a document boundary near the middle
};

const Workload& GetWorkload() {
  static const Workload workload = [] {
    Workload w;
    w.words.reserve(kPostings);
    w.values.reserve(kPostings);
    std::vector<double> cdf(kVocabulary);
    double sum = 0;
    for (int32_t r = 0; r < kVocabulary; ++r) cdf[r] = sum += 1.0 / (r + 1.0);
    for (double& c : cdf) c /= sum;
    std::vector<int32_t> number(kVocabulary, -1);
    int32_t known = 0;
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    auto draw = [&] {
      const auto r = std::lower_bound(cdf.begin(), cdf.end(), uniform(rng)) - cdf.begin();
      const auto rank = static_cast<size_t>(std::min<ptrdiff_t>(r, kVocabulary - 1));
      if (number[rank] < 0) number[rank] = known++;
      return number[rank];
    };
    uint32_t doc = 0;
    while (w.words.size() < kPostings) {
      if (w.half == 0 && w.words.size() >= kPostings / 2) w.half = w.words.size();
      const int names = 1 + static_cast<int>(rng() % 3);
      const int dirs = 1 + static_cast<int>(rng() % 4);
      const int content = static_cast<int>(rng() % 40);
      for (int i = 0; i < names + dirs + content && w.words.size() < kPostings; ++i) {
        const uint32_t source = i < names ? 100 : i < names + dirs ? 101 : (i - names - dirs) / 4;
        w.words.push_back(draw());
        w.values.push_back(source << 24 | doc);
      }
      ++doc;
    }
    return w;
  }();
  return workload;
}

void BM_AddAndSave(benchmark::State& state) {
  const bool compressed = state.range(0) != 0;
  const int saves = static_cast<int>(state.range(1));
  const Workload& w = GetWorkload();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("varnolis-postings-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "IDX_PLX.IDX").string();
  for (auto _ : state) {
    TDoubleIndexerCreator writer;
    writer.SetFile(path, 4);
    writer.SetCompressed(compressed);
    const size_t cut = saves == 2 ? w.half : w.words.size();
    for (size_t i = 0; i < cut; ++i) writer.AddPosting(w.words[i], w.values[i]);
    if (saves == 2) {
      writer.Save();
      for (size_t i = cut; i < w.words.size(); ++i) writer.AddPosting(w.words[i], w.values[i]);
    }
    writer.Save();
    state.PauseTiming();
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["words"] = writer.WordCount();
    state.ResumeTiming();
  }
  state.counters["postings_per_s"] = benchmark::Counter(
      static_cast<double>(w.words.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AddAndSave)
    ->ArgNames({"compressed", "saves"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Adding alone, without the save.
void BM_AddOnly(benchmark::State& state) {
  const Workload& w = GetWorkload();
  for (auto _ : state) {
    TDoubleIndexerCreator writer;
    for (size_t i = 0; i < w.words.size(); ++i) writer.AddPosting(w.words[i], w.values[i]);
    benchmark::DoNotOptimize(writer.PendingCount());
    state.PauseTiming();
    { TDoubleIndexerCreator gone = std::move(writer); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddOnly)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
