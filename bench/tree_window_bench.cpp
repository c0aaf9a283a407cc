// The catalogue window's speed: showing the window with its tree over a catalogue of many
// disks (VARNOLIS_BENCH_HOME, made by bench/tree_window.sh with the real indexer; skipped
// without it), selecting a disk whose root holds 10,000 files (grid filled and sorted, the
// second time from the listing cache), and re-sorting 100,000 grid rows by a text, a number
// and a date column. Runs on Qt's offscreen platform, so it needs no display.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/u_DirectoryTree.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "ui/u_BKStringGrid.h"
#include "ui/u_fmTree.h"

namespace {

namespace fs = std::filesystem;
using varnolis::ui::TBKStringGrid;
using varnolis::ui::TfmTree;

QApplication& App() {
  static int argc = 1;
  static char name[] = "tree_window_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Resident memory of this process in MB.
double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

void ShowCatalogueWindow(benchmark::State& state) {
  App();
  const char* home = std::getenv("VARNOLIS_BENCH_HOME");
  if (home == nullptr) {
    state.SkipWithError("VARNOLIS_BENCH_HOME not set (bench/tree_window.sh makes one)");
    return;
  }
  int disks = 0;
  int64_t files = 0;
  for (auto _ : state) {
    TfmTree window(home);
    window.show();  // the first show reads the catalogue and builds the tree
    QApplication::processEvents();
    disks = static_cast<int>(window.Disks().Size());
    files = window.Disks().GetTotals().TotalFilesCount;
    state.PauseTiming();
    state.counters["resident_MB"] = ResidentMb();
    window.close();
    state.ResumeTiming();
  }
  state.counters["disks"] = disks;
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(ShowCatalogueWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

// A program home with one disk whose root holds `count` files, catalogued by name.
std::string HomeWithFolderOf(int count) {
  const std::string base = "/tmp/varnolis-tree-bench-" + std::to_string(::getpid());
  const std::string root = base + "/disk", home = base + "/home";
  fs::create_directories(root);
  fs::create_directories(home + "/INDEX");
  fs::create_directories(home + "/TEMP");
  for (int i = 0; i < count; ++i)
    std::ofstream(root + "/file_" + std::to_string((i * 7919) % count) + ".txt") << i;
  varnolis::TIndexOptions options;
  options.Root = root;
  options.IndexName = "Big";
  options.Category = "Bench";
  options.Depth = varnolis::TIndexDepth::kFileNames;
  std::string message, extensions;
  if (!varnolis::ValidateOptions(options, message, extensions))
    std::fprintf(stderr, "tree_window_bench: %s\n", message.c_str());
  varnolis::TIndexerCreator driver;
  varnolis::StartIndexing(driver, options, extensions, home, home + "/TEMP", home + "/INDEX");
  // Google Benchmark runs a function more than once: the home stays until the program ends.
  static const std::string remove = base;
  std::atexit([] { fs::remove_all(remove); });
  return home;
}

void SelectFolderOf10000Files(benchmark::State& state) {
  App();
  static const std::string home = HomeWithFolderOf(10000);
  TfmTree window(home);
  window.show();
  QApplication::processEvents();
  QTreeWidgetItem* category = window.Tree()->topLevelItem(0);
  QTreeWidgetItem* disk = category != nullptr ? category->child(0) : nullptr;
  if (disk == nullptr) {
    state.SkipWithError(("no disk catalogued in " + home).c_str());
    return;
  }
  int rows = 0;
  for (auto _ : state) {
    window.Tree()->setCurrentItem(disk);  // fill file mode: 10,000 rows, sorted by name
    state.PauseTiming();
    rows = window.Grid()->Data().RowCount() - 1;
    window.Tree()->setCurrentItem(category);
    if (state.range(0) == 0) varnolis::ResetListingCache();  // read the document list again
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
  window.close();
}
// Argument 0: the document list is read each time; 1: the listing comes from the cache.
BENCHMARK(SelectFolderOf10000Files)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void Resort100000Rows(benchmark::State& state) {
  App();
  TBKStringGrid grid;
  grid.SetLayout(varnolis::ui::TGridLayout::Natural(
      {varnolis::TSortKind::Text, varnolis::TSortKind::Integer, varnolis::TSortKind::DateTime},
      {200, 80, 140}));
  const int rows = 100000;
  grid.Data().SetSize(3, rows + 1);
  for (int r = 1; r <= rows; ++r) {
    const int k = (r * 7919) % rows;
    grid.Data().SetCell(0, r, "\\media\\ann\\DISK\\folder\\file_" + std::to_string(k) + ".txt");
    grid.Data().SetCell(1, r, std::to_string((k * 31) % 1000003));
    char date[32];
    std::snprintf(date, sizeof date, "%02d.%02d.%04d %02d:%02d:%02d", 1 + k % 28, 1 + k % 12,
                  1990 + k % 30, k % 24, k % 60, (k / 60) % 60);
    grid.Data().SetCell(2, r, date);
  }
  grid.DataChanged();
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) grid.SortByColumn(column, true);
  state.counters["rows"] = rows;
  state.SetLabel(column == 0 ? "text" : column == 1 ? "integer" : "date-time");
}
BENCHMARK(Resort100000Rows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
