/*
 * Runs the add-disk flow as two modal dialogs in turn: TfmIndexOptions picks the root and options,
 * then TfmIndexing runs with those options. The flow then reports the indexing outcome and returns
 * whether a disk was added.
 */
#include "ui/u_AddDisk.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "platform/ProgramHome.h"
#include "ui/u_fmIndexOptions.h"
#include "ui/u_fmIndexing.h"

namespace varnolis::ui {

bool ShowAddDiskDialog(QWidget* parent, const std::string& home, const std::string& root) {
  // The read-only check comes before any dialog is built, so nothing is asked that could not be
  // written.
  if (platform::IsReadOnlyHome(home)) {
    QMessageBox::information(
        parent, QStringLiteral("Disk Index options"),
        QStringLiteral("The catalogue in %1 is read-only").arg(QString::fromStdString(home)));
    return false;
  }
  try {
    TfmIndexOptions options(home, parent);
    // With no root given, SelectRoot lets the user pick one; either call returning false ends the
    // flow before the options dialog.
    const bool chosen =
        root.empty() ? options.SelectRoot() : options.SetRoot(QString::fromStdString(root));
    if (!chosen || options.exec() != QDialog::Accepted) return false;

    TfmIndexing indexing(options.Options(), options.IndexedExtensions(), home, parent);
    indexing.exec();
    // An empty outcome text gets only a beep instead of a message box.
    if (!indexing.Outcome().isEmpty())
      QMessageBox::information(parent, indexing.windowTitle(), indexing.Outcome());
    else
      QApplication::beep();
    return indexing.Added();
  } catch (const std::exception& e) {
    // The catalogue folder could not be made or read (a link in its place, no rights).
    QMessageBox::information(parent, QStringLiteral("Disk Index options"),
                             QString::fromStdString(e.what()));
    return false;
  }
}

}  // namespace varnolis::ui
