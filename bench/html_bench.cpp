// Throughput of the HTML path: entity replacement and tag stripping of a page shaped like
// generated documentation (nested tags, attributes, entities, numeric character references,
// Czech text), then the squeezing of blank lines that makes the description.
// Goal: 100 MB/s or more of HTML input.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "indexer/handlers/u_HtmlHandler.h"
#include "platform/TextCodec.h"

namespace {

std::string MakePage(size_t size) {
  const std::vector<std::string> words = {"catalogue",
                                          "disk",
                                          "index",
                                          "search",
                                          "P&#345;&#237;li&#353;",
                                          "\x9Elu\x9Dou\xE8k\xFD",
                                          "k&#367;&#328;",
                                          "&amp;",
                                          "&lt;b&gt;",
                                          "the",
                                          "and",
                                          "of",
                                          "function",
                                          "value",
                                          "&nbsp;",
                                          "between"};
  const std::vector<std::string> open = {"<p class=\"para\">",
                                         "<div id=\"content\" style=\"margin: 0 auto\">",
                                         "<span>",
                                         "<a href=\"https://example.org/docs/page.html#section\">",
                                         "<li>",
                                         "<td align=\"left\">"};
  const std::vector<std::string> close = {"</p>\r\n", "</div>\r\n", "</span>",
                                          "</a>",     "</li>\r\n",  "</td>\r\n"};
  std::mt19937 rng(7);
  std::string page =
      "<!DOCTYPE html>\r\n<html><head><meta charset=\"windows-1250\"><title>Manual</title>"
      "<style>body { font-family: sans-serif; }</style></head><body>\r\n";
  while (page.size() < size) {
    const size_t tag = rng() % open.size();
    page += open[tag];
    for (int i = 0; i < 12; ++i) {
      page += words[rng() % words.size()];
      page.push_back(' ');
    }
    page += close[tag];
    if (rng() % 8 == 0) page += "\r\n   \r\n\r\n";
  }
  page += "</body></html>\r\n";
  return page;
}

void BM_HtmlToText(benchmark::State& state) {
  const std::string html = MakePage(16 << 20);
  for (auto _ : state) {
    std::string text = varnolis::THtmlHandler::StripHtml(html);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond);

void BM_HtmlToTextAndDescription(benchmark::State& state) {
  const std::string html = MakePage(16 << 20);
  for (auto _ : state) {
    std::string text =
        varnolis::THtmlHandler::SqueezeLines(varnolis::THtmlHandler::StripHtml(html));
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_HtmlToTextAndDescription)->Unit(benchmark::kMillisecond);

// Decoding a page's bytes before stripping, on pages of 64 KB as the handler reads them (the
// copy of the page is in the measured loop). Arg 0: the Windows-1250 page, given back at its
// first accented letter after its label is read; arg 1: the same page in UTF-8 under that
// label, checked and converted in one pass.
void BM_DecodeHtml(benchmark::State& state) {
  std::string page = MakePage(64 << 10);
  if (state.range(0) != 0) page = varnolis::platform::Cp1250ToUtf8(page);
  for (auto _ : state) {
    std::string bytes = page;
    benchmark::DoNotOptimize(varnolis::THtmlHandler::DecodeHtml(std::move(bytes)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_DecodeHtml)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
