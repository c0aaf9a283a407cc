// Code page conversion at the edges: every file name entering the catalogue and every text
// shown or exported passes through it. Measured against glibc's iconv as the baseline.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <utility>

#include "platform/TextCodec.h"

namespace {

using varnolis::platform::CheckUtf8;
using varnolis::platform::Cp1250ToUtf8;
using varnolis::platform::DecodeContents;
using varnolis::platform::Utf8To1250;

// About 1 MiB of Czech text: mostly ASCII with an accented letter every few characters.
std::string CzechUtf8() {
  const std::string line =
      "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBEluou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 "
      "\xC3\xBAp\xC4\x9Bl \xC4\x8F\xC3\xA1"
      "belsk\xC3\xA9 \xC3\xB3"
      "dy "
      "/home/ann/Documents/report.txt\n";
  std::string text;
  while (text.size() < (1 << 20)) text += line;
  return text;
}

// Paths of a typical disk walk: pure ASCII.
std::string AsciiPaths() {
  std::string text;
  while (text.size() < (1 << 20)) text += "/media/ann/BACKUP_2019/photos/IMG_20190425_110934.jpg\n";
  return text;
}

std::string Iconv(iconv_t cd, const std::string& in) {
  std::string out(in.size() * 3, '\0');
  char* in_ptr = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  out.resize(out.size() - out_left);
  return out;
}

void BM_Utf8To1250(benchmark::State& state) {
  const std::string text = state.range(0) ? CzechUtf8() : AsciiPaths();
  for (auto _ : state) benchmark::DoNotOptimize(Utf8To1250(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8To1250)->Arg(1)->Arg(0);

void BM_Cp1250ToUtf8(benchmark::State& state) {
  const std::string text = Utf8To1250(state.range(0) ? CzechUtf8() : AsciiPaths());
  for (auto _ : state) benchmark::DoNotOptimize(Cp1250ToUtf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Cp1250ToUtf8)->Arg(1)->Arg(0);

// The test every text file's contents pass before their words are cut (ASCII text: the
// sixteen-byte fast path alone).
void BM_CheckUtf8(benchmark::State& state) {
  const std::string text = state.range(0) ? CzechUtf8() : AsciiPaths();
  for (auto _ : state) benchmark::DoNotOptimize(CheckUtf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckUtf8)->Arg(1)->Arg(0);

// Check and conversion of a file's contents; ASCII contents are moved through uncopied.
void BM_DecodeContents(benchmark::State& state) {
  const std::string text = state.range(0) ? CzechUtf8() : AsciiPaths();
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    benchmark::DoNotOptimize(DecodeContents(std::move(copy)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeContents)->Arg(1)->Arg(0);

void BM_IconvUtf8To1250(benchmark::State& state) {
  const std::string text = state.range(0) ? CzechUtf8() : AsciiPaths();
  iconv_t cd = iconv_open("CP1250", "UTF-8");
  for (auto _ : state) benchmark::DoNotOptimize(Iconv(cd, text));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IconvUtf8To1250)->Arg(1)->Arg(0);

void BM_Iconv1250ToUtf8(benchmark::State& state) {
  const std::string text = Utf8To1250(state.range(0) ? CzechUtf8() : AsciiPaths());
  iconv_t cd = iconv_open("UTF-8", "CP1250");
  for (auto _ : state) benchmark::DoNotOptimize(Iconv(cd, text));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Iconv1250ToUtf8)->Arg(1)->Arg(0);

}  // namespace
