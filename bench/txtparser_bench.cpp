// Throughput of the tokenizer on realistic text: a few megabytes of mixed English and Czech
// prose (Windows-1250), numbers, source-like punctuation and a sprinkle of e-mail addresses,
// parsed with MaxWordsCount large enough to take every word.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/u_txtParser.h"

namespace {

// Builds the benchmark text by drawing a random word and a random separator until at least size
// bytes exist. It then cuts the text to exactly size bytes and appends a 0x01 byte, so the result
// is size + 1 bytes long.
std::string MakeText(size_t size) {
  const std::vector<std::string> vocabulary = {"the",
                                               "of",
                                               "and",
                                               "catalogue",
                                               "disk",
                                               "index",
                                               "search",
                                               "function",
                                               "return",
                                               "value",
                                               "between",
                                               "document",
                                               "p\xF8\xEDli\x9A",
                                               "\x9Elu\x9Dou\xE8k\xFD",
                                               "k\xF9\xF2",
                                               "\xFAp\xECl",
                                               "\xEF\xE1"
                                               "belsk\xE9",
                                               "\xF3"
                                               "dy",
                                               "3.14159",
                                               "2024",
                                               "x86_64",
                                               "README",
                                               "buffer_size",
                                               "configuration",
                                               "for",
                                               "while",
                                               "in",
                                               "is",
                                               "a",
                                               "to"};
  // Plain single spaces fill four of the thirteen slots, so about 4 in 13 gaps are one space; the
  // others mix punctuation, CR LF and a tab.
  const std::vector<std::string> gaps = {" ",  " ",  " ",   " ",  ", ",  ". ", "\r\n",
                                         " (", ") ", " = ", "; ", " - ", "\t"};
  // The fixed seed makes every run build the same text, so parse times compare across builds.
  std::mt19937 rng(12345);
  std::string text;
  // The 64 spare bytes leave room for the last word and gap, which are appended after the loop's
  // size check passes and are cut off below.
  text.reserve(size + 64);
  size_t n = 0;
  while (text.size() < size) {
    // Every 500th step appends the address in place of a word and gap, so addresses appear
    // throughout the text rather than clustered.
    if (++n % 500 == 0) {
      text += "someone.else@example.com ";
      continue;
    }
    text += vocabulary[rng() % vocabulary.size()];
    text += gaps[rng() % gaps.size()];
  }
  // Drops the overshoot, which may split the final word or gap.
  text.resize(size);
  // The parsers receive the text with this trailing 0x01 byte included; the name in BM_ParseName
  // ends with the same byte.
  text.push_back('\x01');
  return text;
}

const std::string& Text() {
  // Built once on first call (4 << 20 = 4,194,304 bytes) and shared by both text benchmarks, so
  // generating the text is never timed.
  static const std::string text = MakeText(4 << 20);
  return text;
}

// Content parser as the driver runs it: words delivered to a callback, addresses collected.
void BM_ParseText(benchmark::State& state) {
  const std::string& text = Text();
  varnolis::TTxtParser parser;
  parser.Settings.MaxWordsCount = 100000000;
  parser.Settings.PositionDivisor = 20;
  // Arg 1 runs with the number filter on and arg 0 with it off, giving two rows in the report.
  parser.SetNumberFilter(state.range(0) != 0);
  uint64_t sink = 0;
  // Folding each word length and position into sink keeps the callback's work from being optimised
  // away.
  parser.OnWord = [&sink](std::string_view word, int32_t position) {
    sink += word.size() + static_cast<uint32_t>(position);
  };
  for (auto _ : state) {
    parser.ParseText(text);
    benchmark::DoNotOptimize(sink);
  }
  // The byte count per iteration includes the trailing 0x01, so it is 4,194,305.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // Reports WordCount as left by the last iteration's parse.
  state.counters["words"] = parser.WordCount;
}
BENCHMARK(BM_ParseText)->Arg(1)->Arg(0)->ArgName("number_filter")->Unit(benchmark::kMillisecond);

// The same with the word filter applied to every word, as the driver's AddWord does.
void BM_ParseTextAndFilter(benchmark::State& state) {
  const std::string& text = Text();
  varnolis::TTxtParser parser;
  parser.Settings.MaxWordsCount = 100000000;
  parser.SetNumberFilter(true);
  uint64_t accepted = 0;
  // Captures parser by reference, so each delivered word is checked by the same parser that
  // produced it.
  parser.OnWord = [&](std::string_view word, int32_t) {
    accepted += parser.AcceptWord(word, true);
  };
  for (auto _ : state) {
    parser.ParseText(text);
    benchmark::DoNotOptimize(accepted);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseTextAndFilter)->Unit(benchmark::kMillisecond);

// Name parser over typical catalogue paths.
void BM_ParseName(benchmark::State& state) {
  const std::string name =
      "\\media\\ann\\Projects 2024\\varnolis-src\\src\\indexer\\u_txtParser.cpp\x01";
  varnolis::TTxtParser parser;
  uint64_t sink = 0;
  parser.OnWord = [&sink](std::string_view word, int32_t) { sink += word.size(); };
  for (auto _ : state) {
    // One parser is reused across iterations, so only the parse itself is timed.
    parser.ParseName(name);
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * name.size()));
}
BENCHMARK(BM_ParseName);

}  // namespace
