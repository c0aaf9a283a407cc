// varnolis: the desktop program. Started with search words on its command line (and without
// -M/-MIN/-MINIMIZED/-SW/-SEARCHWINDOW) it runs one search without any window, writes the
// result list to a file and ends; that mode needs no display.
//   varnolis [--home DIR] [-O FILE] [-F HTML|HTM|TXT|XLS] [-LL N] [-S SEP] [-SS DFC] [-T] [-CS]
//            [-W] [-R] [--] WORDS...
#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QSplashScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "jobs/u_CommandLineSearch.h"
#include "lang/Lang.h"
#include "platform/Memory.h"
#include "platform/ProgramHome.h"
#include "search/u_DiskSelection.h"
#include "ui/schedule/fm_Schedule.h"
#include "ui/search/u_fmMain.h"
#include "ui/u_HotKey.h"
#include "ui/u_Language.h"
#include "ui/u_ProgramWindows.h"
#include "ui/u_TreeImages.h"
#include "ui/u_WindowPlacement.h"
#include "ui/u_fmTree.h"

namespace {

// Printed by --help or -h, after which main ends with status 0. The switch meanings are parsed by
// ParseCommandLineSearch, so a change to the parser needs a matching change here.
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
    "Without search words it opens the catalogue window (a display is needed).\n"
    "\n"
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

// Exit status: 2 when the switches fail to parse or the home is rejected (BadHomeError), 1 for any
// other exception, otherwise whatever RunCommandLineSearch returns. Only on status 0 is the result
// path printed to standard output, so scripts can read it from there.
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
  // A non-zero status from the search itself arrives with its message in error and becomes the
  // exit status unchanged.
  if (status != 0) {
    std::fprintf(stderr, "varnolis: %s\n", error.c_str());
    return status;
  }
  // The note (for example, that -LL cut the list) goes to standard error, so standard output
  // carries only the path.
  if (!note.empty()) std::fprintf(stderr, "varnolis: %s\n", note.c_str());
  std::printf("%s\n", output.c_str());
  return 0;
}

// True when DISPLAY or WAYLAND_DISPLAY is set to a non-empty value; a variable set to "" counts as
// unset.
bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The splash: the program's name on its icon, shown while the window is built.
QPixmap SplashPicture() {
  // A 360 by 160 picture: the 64 by 64 icon on the left, then the name in bold at 34 pixels, with
  // a 13 pixel line under it.
  QPixmap picture(360, 160);
  picture.fill(QColor(0, 102, 255));
  QPainter p(&picture);
  varnolis::ui::ProgramIcon().paint(&p, QRect(24, 48, 64, 64));
  QFont font = QApplication::font();
  font.setPixelSize(34);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(110, 40, 240, 50), Qt::AlignLeft | Qt::AlignVCenter, "Varnolis");
  font.setPixelSize(13);
  font.setBold(false);
  p.setFont(font);
  p.drawText(QRect(112, 90, 240, 30), Qt::AlignLeft | Qt::AlignVCenter,
             "a catalogue of your disks");
  return picture;
}

// The catalogue window: -M/-MIN/-MINIMIZED start it minimised, -SW/-SEARCHWINDOW open the
// search window half a second after it is shown.
int RunWindow(int argc, char** argv, const std::string& home_option,
              const std::vector<std::string>& args) {
  // Each argument is compared in upper case, so -m, -Min and -searchwindow also count; every other
  // argument is ignored in this mode.
  bool minimised = false, search_window = false;
  for (const std::string& a : args) {
    std::string upper;
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char c : a) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    minimised = minimised || upper == "-M" || upper == "-MIN" || upper == "-MINIMIZED";
    search_window = search_window || upper == "-SW" || upper == "-SEARCHWINDOW";
  }
  // The QApplication must exist before the translators and every widget built below.
  QApplication app(argc, argv);
  // Handler labels in descriptions ("Title", "Track", ...) follow the chosen language.
  varnolis::lang::InstallHandlerTranslators();
  std::string home;
  try {
    // A home that cannot be resolved ends with status 2 before any window or splash appears.
    home = varnolis::platform::ResolveProgramHome(home_option);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varnolis: %s\n", e.what());
    return 2;
  }
  QSplashScreen splash(SplashPicture());
  splash.show();
  // Lets the splash paint before the long, blocking construction of the window.
  app.processEvents();
  varnolis::ui::TfmTree window(home);
  window.SetStartMinimised(minimised);
  // The stored placement is applied before show(), with the minimised flag, so the window first
  // appears where it was.
  varnolis::ui::RestoreWindowPlacement(&window, minimised);
  // The search window lives as long as the catalogue window and searches its disk list.
  varnolis::ui::TfmMain search(home, &window.Disks(), &varnolis::ProgramDiskSelection(), &window);
  varnolis::ui::ConnectProgramWindows(window, search, home);
  // The schedule list and its timer live as long as the catalogue window.
  varnolis::ui::TfmSchedule schedule(window, home, &window);
  varnolis::ui::TSearchHotKey::Instance().RegisterFromSettings();
  window.show();
  // Every window exists now: the language file applies to all of them.
  varnolis::ui::StartLanguage(home);
  // Closes the splash once the window has been shown.
  splash.finish(&window);
  // window outlives app.exec(), so the captured reference is valid when the timer fires 500 ms
  // after the loop starts. Because window is the context object, the call is dropped if window is
  // gone first.
  if (search_window)
    QTimer::singleShot(500, &window, [&window] { window.Action("Search")->trigger(); });
  return app.exec();
}

}  // namespace

// The allocator is tuned before anything else runs. --home, --help, -h and --version are
// recognised only before "--". Every other argument is collected in args. Example: varnolis --home
// /x -F TXT -- --home y gives home /x and args -F, TXT, --, --home, y.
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
      // --home as the last argument, or followed by an empty argument, ends with status 2.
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
      // "--" itself stays in args so that the search parser sees where the words begin. From here
      // on, even --help is a word.
      words_only = a == "--";
      args.push_back(a);
    }
  }
  // Search words select the windowless mode. A QCoreApplication, with no GUI, serves it, so this
  // path needs no display.
  if (varnolis::IsCommandLineSearch(args)) {
    QCoreApplication app(argc, argv);
    return RunWindowless(home, args);
  }
  // Only the window mode needs a display; without one the program ends with status 1.
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "varnolis: no display for the catalogue window (DISPLAY is not set); search "
                 "words run a search without one (see varnolis --help)\n");
    return 1;
  }
  return RunWindow(argc, argv, home, args);
}
