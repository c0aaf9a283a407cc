// window_add ROOT HOME [--bare]: catalogues ROOT into the program home HOME as the add-disk
// window does (the progress window running the core's start routine on its worker, with its
// counters and rate graph), or with --bare the same start routine on a plain thread without
// any window, and prints what was done beside the time it took:
//   window  files 100000  indexed 100000  words 812345  seconds 12.34
// bench/window_vs_cli.sh runs it beside `varnolis-cli add` on the same tree.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/ProgramHome.h"
#include "ui/u_fmIndexing.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_add ROOT HOME [--bare]\n");
    return 2;
  }
  const bool bare = argc > 3 && std::strcmp(argv[3], "--bare") == 0;
  varnolis::TIndexOptions options;
  options.Root = argv[1];
  options.IndexName = "bench";
  options.Category = "bench";
  std::string message, extensions;
  if (!varnolis::ValidateOptions(options, message, extensions)) {
    std::fprintf(stderr, "window_add: %s\n", message.c_str());
    return 2;
  }
  const std::string home = argv[2];
  const auto start = std::chrono::steady_clock::now();
  varnolis::TIndexerProgress done;
  if (bare) {
    varnolis::TIndexerCreator driver;
    std::thread worker([&] {
      varnolis::StartIndexing(driver, options, extensions, home,
                              varnolis::platform::TempFolder(home),
                              varnolis::platform::CatalogueFolder(home));
    });
    worker.join();
    done = driver.Progress();
  } else {
    QApplication app(argc, argv);
    varnolis::ui::TfmIndexing window(options, extensions, home);
    window.exec();
    done = window.Driver().Progress();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-7s files %d  indexed %d  words %d  seconds %.2f\n", bare ? "bare" : "window",
              done.TotalFiles, done.FilesCount, done.WordsAdded, seconds);
  return 0;
}
