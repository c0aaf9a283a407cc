// The search window's speed against the engine alone, on the same catalogue and query in one
// run: 100 disks of 1,000 files each (made with the index writers in a scratch home), a word
// every file holds ("alpha": 100,000 results with the limit at 100,000) and a word one file in
// ten holds ("rare": 10,000 results). Engine: RunSearch into the result grid, what
// `varnolis-cli search` does before printing. Window: Enter in the search window until its
// grid holds the rows (worker thread, progress per disk, grid filled), plus the time from
// Enter to the first disk's progress. Each prints rows, disks and resident memory beside its
// time. Runs on Qt's offscreen platform, so it needs no display.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/u_DiskList.h"
#include "platform/ProgramHome.h"
#include "platform/Settings.h"
#include "search/catalogue_builder.h"
#include "search/u_DiskSelection.h"
#include "search/u_SearchRun.h"
#include "ui/search/u_fmMain.h"
#include "ui/u_BKStringGrid.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDisks = 100;
constexpr int kFilesPerDisk = 1000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "search_window_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// The scratch home with its catalogue, made once per run.
const std::string& Home() {
  static const std::string home = [] {
    const fs::path root =
        fs::temp_directory_path() / ("varnolis-search-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "config");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    varnolis::platform::WriteSetting("MAX_SEARCH_COUNT", "100000");
    const std::string folder_home = (root / "home").string();
    for (int d = 0; d < kDisks; ++d) {
      const std::string folder =
          varnolis::platform::CatalogueFolderPath(folder_home) + "disk" + std::to_string(d) + "/";
      fs::create_directories(folder);
      varnolis::test::DiskBuilder disk(folder, "Disk " + std::to_string(d));
      for (int f = 0; f < kFilesPerDisk; ++f) {
        varnolis::test::TestFile file;
        file.path = "\\data\\d" + std::to_string(d) + "\\file" + std::to_string(f) + ".txt";
        file.size = static_cast<uint32_t>(f * 37);
        file.content = {{"alpha", f % 100}};
        if (f % 10 == 0) file.content.push_back({"rare", 3});
        disk.Add(file);
      }
      disk.Save();
    }
    return folder_home;
  }();
  return home;
}

const char* QueryOf(const benchmark::State& state) {
  return state.range(0) == 0 ? "alpha" : "rare";
}

void EngineSearch(benchmark::State& state) {
  const std::string& home = Home();
  varnolis::DiskList disks;
  disks.Load(varnolis::platform::CatalogueFolderPath(home), {});
  varnolis::TDiskSelection selection;
  varnolis::TSearchDisks where;
  where.CatalogueFolder = varnolis::platform::CatalogueFolderPath(home);
  where.Disks = &disks;
  where.Selection = &selection;
  varnolis::TSearchOptions options;
  options.Query = QueryOf(state);
  options.Limit = 100000;
  int rows = 0;
  for (auto _ : state) {
    varnolis::TSearchGridSink sink(true);
    varnolis::RunSearch(varnolis::MakeSearchRequest(options, where), sink);
    rows = sink.Grid.Data.RowCount() - 1;
  }
  state.counters["rows"] = rows;
  state.counters["disks"] = static_cast<double>(disks.Size());
  state.counters["rss_mb"] = ResidentMb();
}
BENCHMARK(EngineSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void WindowSearch(benchmark::State& state) {
  App();
  const std::string& home = Home();
  varnolis::TDiskSelection selection;
  varnolis::ui::TfmMain window(home, nullptr, &selection);
  window.show();
  int rows = 0;
  double first_disk_ms = 0;
  for (auto _ : state) {
    window.EditSearch->setEditText(QueryOf(state));
    QEventLoop loop;
    QElapsedTimer timer;
    bool first = true;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (first && !window.lprogressFiles->text().isEmpty()) {
        first = false;
        first_disk_ms = timer.nsecsElapsed() / 1e6;
      }
    });
    QObject::connect(&window, &varnolis::ui::TfmMain::searchFinished, &loop, &QEventLoop::quit);
    timer.start();
    poll.start();
    window.ButtonGoClick();
    loop.exec();
    rows = window.BKSG->Data().RowCount() - 1;
  }
  state.counters["rows"] = rows;
  state.counters["first_disk_ms"] = first_disk_ms;
  state.counters["rss_mb"] = ResidentMb();
}
BENCHMARK(WindowSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
