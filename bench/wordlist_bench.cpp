// Writers of the word list and the document list at the size of a large disk: a million
// distinct words (first save and a later save of a growing list) and a million documents.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "storage/U_SimpleIndexerCreator.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_WordListCreator.h"

namespace varnolis {
namespace {

// A private folder for the files of one benchmark run.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "varnolis-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Distinct words shaped like those of file names and texts: mostly small letters, some
// capitalised, some with Windows-1250 accented letters or digits, 2 to 14 bytes long.
const std::vector<std::string>& Words(size_t count) {
  static std::vector<std::string> words;
  if (words.size() >= count) return words;
  static const std::string small = "aaabcdeeefghiiijklmnooopqrrssttuuvwxyz";
  static const std::string accented =
      "\xE1\xE8\xEF\xE9\xEC\xED\xF2\xF3\xF8\x9A\x9D\xFA\xF9\xFD\x9E";
  std::mt19937 random(20240601);
  std::unordered_set<std::string> seen(words.begin(), words.end());
  while (words.size() < count) {
    const size_t length = 2 + random() % 7 + random() % 7;
    std::string word(length, 'a');
    for (char& c : word) {
      const unsigned roll = random() % 100;
      c = roll < 4   ? accented[random() % accented.size()]
          : roll < 7 ? static_cast<char>('0' + random() % 10)
                     : small[random() % small.size()];
    }
    if (random() % 10 == 0) word[0] = static_cast<char>(word[0] & ~0x20);  // capitalised
    if (seen.insert(word).second) words.push_back(std::move(word));
  }
  return words;
}

constexpr size_t kMillion = 1000000;

void BM_WordListAddAndSaveMillion(benchmark::State& state) {
  const auto& words = Words(kMillion);
  for (auto _ : state) {
    ScratchDir dir;
    TWordListCreator writer;
    writer.SetFile(dir.file("KW_PLX.IDX"), 3);
    for (size_t i = 0; i < kMillion; ++i) writer.AddWord(words[i]);
    writer.Save();
    benchmark::DoNotOptimize(writer.Count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMillion));
}
BENCHMARK(BM_WordListAddAndSaveMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

// A million words saved, then 200,000 more (half new, half seen before) and a second save.
void BM_WordListSecondSave(benchmark::State& state) {
  const auto& words = Words(kMillion + 100000);
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    TWordListCreator writer;
    writer.SetFile(dir.file("KW_PLX.IDX"), 3);
    for (size_t i = 0; i < kMillion; ++i) writer.AddWord(words[i]);
    writer.Save();
    state.ResumeTiming();
    for (size_t i = 0; i < 100000; ++i) {
      writer.AddWord(words[kMillion + i]);
      writer.AddWord(words[i * 7]);
    }
    writer.Save();
    benchmark::DoNotOptimize(writer.Count());
  }
}
BENCHMARK(BM_WordListSecondSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// A million document records, saved once at the end (arg 0) or every 1000 documents as the
// indexing driver does (arg 1000).
void BM_DocListWriteMillion(benchmark::State& state) {
  const auto every = static_cast<size_t>(state.range(0));
  std::vector<std::string> records;
  records.reserve(kMillion);
  const std::string codes = IntToCode6(0x5A3C2E10) + IntToCode6(123456) + "1";
  for (size_t i = 0; i < kMillion; ++i)
    records.push_back("\\media\\disk\\folder" + std::to_string(i / 1000) + "\\file_" +
                      std::to_string(i) + ".txt*" + codes);
  for (auto _ : state) {
    ScratchDir dir;
    TSimpleIndexerCreator writer;
    writer.SetFile(dir.file("DOC_PLX.IDX"), 3);
    for (size_t i = 0; i < kMillion; ++i) {
      writer.AddDocument(records[i]);
      if (every != 0 && (i + 1) % every == 0) writer.Save();
    }
    writer.Save();
    benchmark::DoNotOptimize(writer.Total());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMillion));
}
BENCHMARK(BM_DocListWriteMillion)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace varnolis
