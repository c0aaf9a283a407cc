// The search window's speed against the engine alone, on the same catalogue and query in one
// run: 100 disks of 1,000 files each (made with the index writers in a scratch home), a word
// every file holds ("alpha": 100,000 results with the limit at 100,000) and a word one file in
// ten holds ("rare": 10,000 results). Three ways: the engine alone (RunSearch into the result
// grid, what `varnolis-cli search` does before printing); `varnolis-cli search` as a whole
// program (started, catalogue read, list printed into a pipe; its lines counted); the search
// window (Enter until its grid holds the rows: worker thread, progress per disk, grid filled),
// with the time from Enter to the first rows in the grid. Each prints its rows beside its time,
// and its peak resident memory (the peak is reset and the heap trimmed before each benchmark).
// The catalogue is made by a child process, so its memory counts for none of them. Sorting the
// window's 100,000 rows by each column kind is timed too. Runs on Qt's offscreen platform, so it
// needs no display.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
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

double StatusMb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, length, key) == 0) return std::atof(line.c_str() + length) / 1024.0;
  return 0;
}

// Gives freed heap back and starts the peak resident size afresh, so that each benchmark's
// peak is its own.
void ResetPeakMemory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// CPU time of the whole process (every thread) in milliseconds.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void ReportMemory(benchmark::State& state) {
  state.counters["rss_mb"] = StatusMb("VmRSS:");
  state.counters["peak_mb"] = StatusMb("VmHWM:");
}

void BuildCatalogue(const std::string& folder_home) {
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
}

// The scratch home with its catalogue, made once per run by a child process.
const std::string& Home() {
  static const std::string home = [] {
    const fs::path root =
        fs::temp_directory_path() / ("varnolis-search-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "config");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    varnolis::platform::WriteSetting("MAX_SEARCH_COUNT", "100000");
    const std::string folder_home = (root / "home").string();
    const pid_t child = fork();
    if (child == 0) {
      BuildCatalogue(folder_home);
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "search_window_bench: the catalogue was not made\n");
      std::exit(1);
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
  ResetPeakMemory();
  const double cpu_before = ProcessCpuMs();
  for (auto _ : state) {
    varnolis::TSearchGridSink sink(true);
    varnolis::RunSearch(varnolis::MakeSearchRequest(options, where), sink);
    rows = sink.Grid.Data.RowCount() - 1;
  }
  state.counters["cpu_ms"] = (ProcessCpuMs() - cpu_before) / state.iterations();
  state.counters["rows"] = rows;
  state.counters["disks"] = static_cast<double>(disks.Size());
  ReportMemory(state);
}
BENCHMARK(EngineSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// `varnolis-cli search` as a whole program, its list read from a pipe: wall time as the
// benchmark's, its CPU and peak memory from the kernel's accounting of the child.
void CliSearch(benchmark::State& state) {
  const std::string& home = Home();
  const std::string cli = (fs::read_symlink("/proc/self/exe").parent_path() / "varnolis-cli");
  const std::string limit = "100000";
  const char* argv[] = {cli.c_str(), "--home",      home.c_str(),   "search",
                        "-LL",       limit.c_str(), QueryOf(state), nullptr};
  int64_t lines = 0;
  double cpu_ms = 0;
  double peak_mb = 0;
  int iterations = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, cli.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      state.SkipWithError("varnolis-cli did not start");
      break;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    lines = 0;
    char buffer[1 << 16];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
      lines += std::count(buffer, buffer + n, '\n');
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    cpu_ms += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    peak_mb = std::max(peak_mb, usage.ru_maxrss / 1024.0);
    ++iterations;
  }
  state.counters["lines"] = static_cast<double>(lines);  // the rows and the export's header
  state.counters["cpu_ms"] = iterations > 0 ? cpu_ms / iterations : 0;
  state.counters["peak_mb"] = peak_mb;
}
BENCHMARK(CliSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void WindowSearch(benchmark::State& state) {
  const std::string& home = Home();
  App();
  varnolis::TDiskSelection selection;
  varnolis::ui::TfmMain window(home, nullptr, &selection);
  window.show();
  int rows = 0;
  double first_disk_ms = 0;
  double first_rows_ms = 0;
  ResetPeakMemory();
  const double cpu_before = ProcessCpuMs();
  for (auto _ : state) {
    window.EditSearch->setEditText(QueryOf(state));
    QEventLoop loop;
    QElapsedTimer timer;
    bool first = true;
    bool first_rows = true;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (first && !window.lprogressFiles->text().isEmpty()) {
        first = false;
        first_disk_ms = timer.nsecsElapsed() / 1e6;
      }
      if (first_rows && window.Searching() && window.BKSG->model()->rowCount() > 0) {
        first_rows = false;
        first_rows_ms = timer.nsecsElapsed() / 1e6;
      }
    });
    QObject::connect(&window, &varnolis::ui::TfmMain::searchFinished, &loop, &QEventLoop::quit);
    timer.start();
    poll.start();
    window.ButtonGoClick();
    loop.exec();
    if (first_rows) first_rows_ms = timer.nsecsElapsed() / 1e6;  // no interim rows shown
    rows = window.BKSG->Data().RowCount() - 1;
  }
  state.counters["rows"] = rows;
  state.counters["first_disk_ms"] = first_disk_ms;
  state.counters["first_rows_ms"] = first_rows_ms;
  state.counters["cpu_ms"] = (ProcessCpuMs() - cpu_before) / state.iterations();
  ReportMemory(state);
}
BENCHMARK(WindowSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sorting the window's 100,000 rows by a header click: File Name (text), File Size (integer),
// File Date (date and time), each direction in turn.
void WindowSort(benchmark::State& state) {
  const std::string& home = Home();
  App();
  varnolis::TDiskSelection selection;
  varnolis::ui::TfmMain window(home, nullptr, &selection);
  window.show();
  window.EditSearch->setEditText("alpha");
  QEventLoop loop;
  QObject::connect(&window, &varnolis::ui::TfmMain::searchFinished, &loop, &QEventLoop::quit);
  window.ButtonGoClick();
  loop.exec();
  const int column = window.BKSG->ColumnOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    window.BKSG->SortByColumn(column, true);
    QCoreApplication::processEvents();
  }
  state.counters["rows"] = window.BKSG->Data().RowCount() - 1;
}
BENCHMARK(WindowSort)
    ->Arg(varnolis::kColFileName)
    ->Arg(varnolis::kColFileSize)
    ->Arg(varnolis::kColFileDate)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
