// varnolis-screenshots HOME DEMO_FOLDER OUT_DIR [NAME...]: builds every registered window (or
// the named ones) over the catalogue in HOME, shows it, lets it paint, and saves its picture
// as OUT_DIR/NAME.png.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <map>
#include <string>

#include "screenshot.h"

namespace varnolis::screenshots {

static std::map<std::string, TShotMaker>& Registry() {
  static std::map<std::string, TShotMaker> shots;
  return shots;
}

bool RegisterShot(const char* name, TShotMaker make) {
  Registry()[name] = std::move(make);
  return true;
}

}  // namespace varnolis::screenshots

int main(int argc, char** argv) {
  using namespace varnolis::screenshots;
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: varnolis-screenshots HOME DEMO_FOLDER OUT_DIR [NAME...]\n");
    return 2;
  }
  const TShotContext context{QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])};
  const QDir out(QString::fromLocal8Bit(argv[3]));
  int failures = 0;
  for (const auto& [name, make] : Registry()) {
    bool wanted = argc == 4;
    for (int i = 4; i < argc; ++i) wanted = wanted || name == argv[i];
    if (!wanted) continue;
    std::unique_ptr<QWidget> widget = make(context);
    QWidget* window = widget ? widget->window() : nullptr;
    if (window == nullptr) {
      std::fprintf(stderr, "varnolis-screenshots: %s built no window\n", name.c_str());
      ++failures;
      continue;
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) ++failures;
    QTest::qWait(300);  // let lazy parts (icons, thumbnails read off the interface thread) land
    const QString file = out.filePath(QString::fromStdString(name) + ".png");
    if (!window->grab().save(file)) {
      std::fprintf(stderr, "varnolis-screenshots: cannot write %s\n", qPrintable(file));
      ++failures;
    } else {
      std::printf("%s\n", qPrintable(file));
    }
  }
  return failures == 0 ? 0 : 1;
}
