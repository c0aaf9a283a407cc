// varnolis: the desktop program. Started with search words on its command line (and without
// -M/-MIN/-MINIMIZED/-SW/-SEARCHWINDOW) it runs one search without any window, writes the
// result list to a file and ends; that mode needs no display.
//   varnolis [--home DIR] [-O FILE] [-F HTML|HTM|TXT|XLS] [-LL N] [-S SEP] [-SS DFC] [-T] [-CS]
//            [-W] [-R] WORDS...
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "platform/ProgramHome.h"
#include "search/u_SearchRun.h"

namespace {

int RunWindowless(const std::string& home_option, const std::vector<std::string>& args) {
  const varnolis::TCommandLineSearch search = varnolis::ParseCommandLineSearch(args);
  std::string error, output;
  int status = 0;
  try {
    const std::string home = varnolis::platform::ResolveProgramHome(home_option);
    status = varnolis::RunCommandLineSearch(search, home, error, output);
  } catch (const std::exception& e) {
    error = e.what();
    status = 1;
  }
  if (status != 0) std::fprintf(stderr, "varnolis: %s\n", error.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  varnolis::platform::TuneAllocator();
  std::string home;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--home") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "varnolis: --home needs a folder\n");
        return 2;
      }
      home = argv[++i];
    } else {
      args.push_back(a);
    }
  }
  if (varnolis::IsCommandLineSearch(args)) {
    QCoreApplication app(argc, argv);
    return RunWindowless(home, args);
  }
  std::fprintf(stderr, "varnolis: the catalogue window is not built yet\n");
  return 1;
}
