// varnolis: the desktop program. Started with search words on its command line (and without
// -M/-MIN/-MINIMIZED/-SW/-SEARCHWINDOW) it runs one search without any window, writes the
// result list to a file and ends; that mode needs no display.
//   varnolis [--home DIR] [-O FILE] [-F HTML|HTM|TXT|XLS] [-LL N] [-S SEP] [-SS DFC] [-T] [-CS]
//            [-W] [-R] [--] WORDS...
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "jobs/u_CommandLineSearch.h"
#include "platform/Memory.h"
#include "platform/ProgramHome.h"

namespace {

const char kHelp[] =
    "usage: varnolis [--home DIR] [SWITCHES] [--] WORDS...\n"
    "       varnolis [--home DIR] [-M | -SW]\n"
    "\n"
    "With search words, varnolis runs one search of the catalogue without a window (no\n"
    "display needed), writes the result list to a file, prints that file's path and ends.\n"
    "\n"
    "switches (any letter case):\n"
    "  -O, -OUTPUT FILE       the result file, relative to the current folder (default out);\n"
    "                         .FORMAT is added when FILE has no extension\n"
    "  -F, -FORMAT F          HTML or HTM (a web page, default), TXT (tab-separated text) or\n"
    "                         XLS (an Excel 4.0 worksheet)\n"
    "  -LL, -LINELIMIT N      at most N results, 10 to 500,000 (default 10,000); when the list\n"
    "                         is cut, standard error says so\n"
    "  -S, -SEPARATOR SEP     the column separator of TXT (default: the stored option, a tab)\n"
    "  -SS, -SOURCE DFC       where to search: D directory names, F file names, C contents\n"
    "                         (default DFC)\n"
    "  -T, -TOTAL             total search: a word matches anywhere inside an index word\n"
    "  -CS, -CASESENSITIVE    case-sensitive\n"
    "  -W, -WORD              whole words only (default: words beginning with the word)\n"
    "  -R, -RUN               open the result file with its program afterwards\n"
    "  --                     the words follow; needed before a word that begins with -\n"
    "  --home DIR             the program home holding the catalogue (INDEX/); default\n"
    "                         $VARNOLIS_HOME, else the program's folder when it holds INDEX/,\n"
    "                         else $XDG_DATA_HOME/varnolis (~/.local/share/varnolis)\n"
    "  -M, -MIN, -MINIMIZED   start the window minimised (no search)\n"
    "  -SW, -SEARCHWINDOW     start with the search window (no search)\n"
    "\n"
    "When nothing is found and -T was not given, the search runs once more with -T.\n"
    "Exit status: 0 written, 1 the file could not be written, 2 bad switches or values.\n"
    "\n"
    "examples:\n"
    "  varnolis -F TXT -O invoices.txt invoice and 2023\n"
    "  varnolis -W -SS C -LL 500 invoice and 2023\n"
    "  varnolis -F XLS -- -fPIC\n";

int RunWindowless(const std::string& home_option, const std::vector<std::string>& args) {
  const varnolis::TCommandLineSearch search = varnolis::ParseCommandLineSearch(args);
  if (!search.Error.empty()) {
    std::fprintf(stderr, "varnolis: %s\n", search.Error.c_str());
    return 2;
  }
  std::string error, output, note;
  int status = 0;
  try {
    const std::string home = varnolis::platform::LocateProgramHome(home_option);
    status = varnolis::RunCommandLineSearch(search, home, error, output, &note);
  } catch (const varnolis::platform::BadHomeError& e) {
    error = e.what();
    status = 2;
  } catch (const std::exception& e) {
    error = e.what();
    status = 1;
  }
  if (status != 0) {
    std::fprintf(stderr, "varnolis: %s\n", error.c_str());
    return status;
  }
  if (!note.empty()) std::fprintf(stderr, "varnolis: %s\n", note.c_str());
  std::printf("%s\n", output.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  varnolis::platform::TuneAllocator();
  std::string home;
  std::vector<std::string> args;
  bool words_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (words_only) {
      args.push_back(a);
    } else if (a == "--home") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "varnolis: --home needs a folder\n");
        return 2;
      }
      home = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("varnolis %s\n", VARNOLIS_VERSION);
      return 0;
    } else {
      words_only = a == "--";
      args.push_back(a);
    }
  }
  if (varnolis::IsCommandLineSearch(args)) {
    QCoreApplication app(argc, argv);
    return RunWindowless(home, args);
  }
  std::fprintf(stderr, "varnolis: the catalogue window is not built yet (see varnolis --help)\n");
  return 1;
}
