// The disk index options dialog with a CD drive holding an audio disc in its list of volumes
// (a disc image's cue sheet stands in for the drive).
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <filesystem>

#include "screenshot.h"
#include "ui/u_fmIndexOptions.h"

VARNOLIS_SCREENSHOT(index_options_audio_cd) {
  const QString folder = context.Home + "/cdimage";
  QDir().mkpath(folder);
  QFile cue(folder + "/disc.cue");
  if (cue.open(QIODevice::WriteOnly))
    cue.write(
        "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 03:10:00\n  TRACK 03 AUDIO\n    INDEX 01 07:45:00\n");
  cue.close();
  if (QFile bin(folder + "/disc.bin"); bin.open(QIODevice::WriteOnly)) bin.close();
  std::filesystem::resize_file((folder + "/disc.bin").toStdString(), 660ull * 75 * 2352);
  auto dialog = std::make_unique<varnolis::ui::TfmIndexOptions>(context.Home.toStdString());
  dialog->ListCdDrives = [path = cue.fileName().toStdString()] {
    return std::vector<std::string>{path};
  };
  dialog->FillDrives();
  // The drives are read on a pool thread.
  QElapsedTimer waited;
  waited.start();
  while (dialog->CdDrivesPending() && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  auto* drives = dialog->findChild<QComboBox*>("cbDrive");
  drives->setCurrentIndex(drives->count() - 1);
  return dialog;
}
