// The program options dialog in Czech: the shipped Czech language file applied to the window
// (to this window only, so the other pictures stay English).
#include <QTabWidget>

#include "screenshot.h"
#include "ui/u_Language.h"
#include "ui/u_fmOptions.h"

VARNOLIS_SCREENSHOT(options_czech) {
  auto dialog = std::make_unique<varnolis::ui::TfmOptions>();
  varnolis::ui::ApplyLanguage(VARNOLIS_SOURCE_DIR "/lang/Czech.lng", {dialog.get()});
  dialog->findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
  return dialog;
}
