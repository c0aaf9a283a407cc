// Throughput of the RTF reader on documents shaped like word-processor output: dense
// paragraph and character formatting around Czech text with "\'hh" escapes and "\uN"
// characters, a table, and (in the second document) hex picture data that must be skipped.
// Goal: 100 MB/s or more of RTF input.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "indexer/handlers/u_RtfHandler.h"

namespace {

// Appends whole paragraphs until the text reaches size, so the result ends a little past size; the
// closing brace is added after the loop.
std::string MakeDocument(size_t size, bool pictures) {
  const std::vector<std::string> words = {"catalogue",
                                          "disk",
                                          "index",
                                          "search",
                                          "P\\'f8\\'edli\\'9a",
                                          "\\'9elu\\'9dou\\'e8k\\'fd",
                                          "k\\'f9\\'f2",
                                          "\\'fap\\'ecl",
                                          "\\u269\\'e8esky",
                                          "document",
                                          "the",
                                          "and",
                                          "of",
                                          "function",
                                          "value",
                                          "between"};
  const std::string paragraph_start =
      "\\pard\\plain \\ltrpar\\s0\\ql \\li0\\ri0\\sa200\\sl276\\slmult1\\widctlpar\\wrapdefault"
      "\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 \\rtlch\\fcs1 \\af0\\afs22"
      "\\alang1025 \\ltrch\\fcs0 \\f0\\fs22\\lang1029\\langfe1033\\cgrid\\langnp1029"
      "\\langfenp1033 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1234567 ";
  // A fixed seed makes both documents the same on every run.
  std::mt19937 rng(2024);
  // The header carries the font, colour, style and info groups that the reader must pass before
  // any body text.
  std::string rtf =
      "{\\rtf1\\adeflang1025\\ansi\\ansicpg1250\\uc1\\adeff0\\deff0\\stshfdbch0\\deflang1029"
      "{\\fonttbl{\\f0\\froman\\fcharset238\\fprq2{\\*\\panose 02020603050405020304}Times New "
      "Roman;}{\\f1\\fswiss\\fcharset238\\fprq2 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
      "{\\stylesheet{\\ql \\li0\\ri0\\widctlpar\\f0\\fs24 \\snext0 Normal;}}"
      "{\\info{\\title Benchmark}{\\author Nobody}}{\\*\\generator Bench;}\n";
  size_t paragraphs = 0;
  while (rtf.size() < size) {
    rtf += paragraph_start;
    // Paragraphs hold 20 to 79 words.
    const size_t count = 20 + rng() % 60;
    bool bold = false;
    for (size_t w = 0; w < count; ++w) {
      // Bold opens only when none is open and closes with chance 1/4 after each word, so bold
      // groups never nest.
      if (!bold && rng() % 15 == 0) {
        rtf += "{\\b\\insrsid7654321 ";
        bold = true;
      }
      rtf += words[rng() % words.size()];
      if (bold && rng() % 4 == 0) {
        rtf += "}";
        bold = false;
      }
      rtf += rng() % 10 == 0 ? ", " : " ";
    }
    // Closes a bold group still open so that the braces balance before the paragraph group ends.
    if (bold) rtf += "}";
    // This brace closes the group opened at the end of paragraph_start.
    rtf += "}\\par\n";
    // Every 20th paragraph adds a one-row table of two cells.
    if (++paragraphs % 20 == 0)
      rtf += "\\trowd\\cellx2000\\cellx4000\\intbl Cell one\\cell Cell two\\cell\\row\n";
    // With pictures, every 10th paragraph adds a picture group of 200 lines of 128 hex digits and
    // a newline, 200 × 129 = 25,800 bytes the reader must skip.
    if (pictures && paragraphs % 10 == 0) {
      rtf += "{\\*\\shppict{\\pict\\pngblip\\picw100\\pich100 ";
      for (int line = 0; line < 200; ++line)
        rtf += std::string(128, "0123456789abcdef"[line % 16]) + "\n";
      rtf += "}}";
    }
  }
  // Matches the brace that opens {\rtf1.
  rtf += "}";
  return rtf;
}

// Both 16 MiB documents are built on the first call, whichever flag it carries, and kept for the
// rest of the process.
const std::string& Document(bool pictures) {
  static const std::string plain = MakeDocument(16 << 20, false);
  static const std::string with_pictures = MakeDocument(16 << 20, true);
  return pictures ? with_pictures : plain;
}

// The reader over a whole document in memory, with no limit on the text.
void BM_RtfToText(benchmark::State& state) {
  // Argument 0 reads the plain document, argument 1 the one with pictures.
  const std::string& rtf = Document(state.range(0) != 0);
  size_t text = 0;
  for (auto _ : state) {
    text = varnolis::TRtfHandler::RtfToText(rtf, rtf.size()).size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
  // Reports the text length from the last iteration, which shows how much of the input became
  // text.
  state.counters["text_bytes"] = static_cast<double>(text);
}
BENCHMARK(BM_RtfToText)->Arg(0)->Arg(1)->ArgName("pictures")->Unit(benchmark::kMillisecond);

// The file reader as the handler runs it (pieces of 256 KiB from the page cache).
void BM_RtfFileToText(benchmark::State& state) {
  const std::string& rtf = Document(false);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("rtf_bench_" + std::to_string(::getpid()) + ".rtf"))
                               .string();
  // The file is written once before the loop, so writing is not timed and reads come from the page
  // cache; the process id in the name keeps simultaneous runs apart.
  std::ofstream(path, std::ios::binary) << rtf;
  for (auto _ : state) {
    benchmark::DoNotOptimize(varnolis::TRtfHandler::RtfFileToText(path, rtf.size()).size());
  }
  // The file is deleted only after the loop, since every iteration reads it.
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_RtfFileToText)->Unit(benchmark::kMillisecond);

}  // namespace
