// The program options dialog on its "Scan" tab.
#include <QTabWidget>

#include "screenshot.h"
#include "ui/u_fmOptions.h"

VARNOLIS_SCREENSHOT(options) {
  auto dialog = std::make_unique<varnolis::ui::TfmOptions>();
  dialog->findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
  return dialog;
}
