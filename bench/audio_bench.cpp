// Cost of the audio handlers per file, on the committed fixtures: what one audio file adds to
// an indexing run (open, tag and header reads, description text), with the file in the page
// cache.
#include <benchmark/benchmark.h>

#include <string>

#include "indexer/handlers/u_AudioHandlers.h"

namespace {

std::string FixturePath(const char* name) {
  return std::string(VARNOLIS_SOURCE_DIR) + "/tests/fixtures/audio/" + name;
}

void BM_Reader(benchmark::State& state, varnolis::TAudioText (*Reader)(const std::string&),
               const char* name) {
  const std::string path = FixturePath(name);
  if (Reader(path).Description.empty()) state.SkipWithError("fixture gives no description");
  for (auto _ : state) benchmark::DoNotOptimize(Reader(path));
}

BENCHMARK_CAPTURE(BM_Reader, mp3_id3v1, &varnolis::MpegAudioText, "song.mp3");
BENCHMARK_CAPTURE(BM_Reader, wav, &varnolis::WavText, "tone.wav");
BENCHMARK_CAPTURE(BM_Reader, ape, &varnolis::MonkeyText, "sample.ape");
BENCHMARK_CAPTURE(BM_Reader, ogg, &varnolis::OggText, "tune.ogg");
BENCHMARK_CAPTURE(BM_Reader, mpc, &varnolis::MusepackText, "track.mpc");

}  // namespace
