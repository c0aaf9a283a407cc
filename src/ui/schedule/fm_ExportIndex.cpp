/*
 * Exports the index package of one or more disks on a QtConcurrent worker while a modal busy
 * window with no cancel button shows, and a local event loop keeps the interface thread live until
 * the worker ends. An exception from the export becomes a message for a person. A separate helper
 * gives a save-dialog name a ".zip" extension when it has none.
 */
#include "ui/schedule/fm_ExportIndex.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>

#include "ui/u_Language.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

QString ExportIndexPackage(QWidget* parent, const std::vector<TIndexInfo>& disks, TPackageSize size,
                           const QString& target) {
  // With no disks nothing is written, and the empty result reads as success.
  if (disks.empty()) return {};
  QString title = Tr(disks.size() == 1 ? "Export Index" : "Export Category");
  QProgressDialog busy(title + " " + FromCodePage(disks.front().IndexName) + "\n" + target,
                       QString(), 0, 0, parent);
  busy.setWindowTitle(title);
  busy.setCancelButton(nullptr);
  busy.setWindowModality(Qt::WindowModal);
  busy.setMinimumDuration(0);
  std::string error;
  const std::string path = QFile::encodeName(target).toStdString();
  QFutureWatcher<void> watcher;
  QEventLoop loop;
  QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The worker takes disks, path and error by reference; they outlive it because this function
  // does not return before the future has finished.
  watcher.setFuture(QtConcurrent::run([&disks, size, &path, &error] {
    try {
      ExportDiskIndexes(disks, size, path);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }));
  busy.show();
  loop.exec();
  // The loop quits on the watcher's finished signal; waiting here as well makes sure the worker
  // has ended before error is read.
  watcher.waitForFinished();
  QApplication::restoreOverrideCursor();
  if (error.empty()) return {};
  return Tr("Sorry, can't export index") + "\n" + QString::fromStdString(error);
}

QString PackageFileName(const QString& chosen) {
  // For example "backup" becomes "backup.zip", while "backup.tar" and an empty name are returned
  // as they are.
  if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty()) return chosen;
  return chosen + ".zip";
}

}  // namespace varnolis::ui
