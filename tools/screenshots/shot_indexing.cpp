// The progress window during a real run: a folder of many small text files is catalogued into
// a program home of its own (the demo catalogue stays as the other pictures show it), and the
// window is photographed a few seconds into the run.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "screenshot.h"
#include "ui/u_fmIndexing.h"

VARNOLIS_SCREENSHOT(indexing) {
  QDir work(context.Home);
  work.cdUp();
  const QString root = work.filePath(QStringLiteral("Archive 2007"));
  const QString home = work.filePath(QStringLiteral("indexing-home"));
  QDir().mkpath(home);
  for (int folder = 0; folder < 200; ++folder) {
    const QString dir = root + QStringLiteral("/reports/%1").arg(1900 + folder);
    QDir().mkpath(dir);
    for (int i = 0; i < 500; ++i) {
      QFile file(dir + QStringLiteral("/note%1.txt").arg(i));
      if (!file.open(QIODevice::WriteOnly)) continue;
      file.write(QStringLiteral("report %1 of year %2: tangerine pomelo harvest quince\n")
                     .arg(i)
                     .arg(1900 + folder)
                     .toUtf8());
    }
  }
  varnolis::TIndexOptions options;
  options.Root = root.toStdString();
  options.IndexName = "Archive 2007";
  options.Category = "Family";
  varnolis::ApplyDepth(options, varnolis::TIndexDepth::kFull);
  std::string message, extensions;
  varnolis::ValidateOptions(options, message, extensions);
  auto window =
      std::make_unique<varnolis::ui::TfmIndexing>(options, extensions, home.toStdString());
  window->show();
  QTest::qWait(6000);
  return window;
}
