// The pop-up text window of a fast preview with the panel hidden: the letter's name in bold
// red above its text.
#include <QFile>

#include "screenshot.h"
#include "ui/preview/u_FormHintMemoHB.h"

VARNOLIS_SCREENSHOT(popup_text) {
  QFile file(context.DemoFolder + "/Letters/harvest.txt");
  file.open(QIODevice::ReadOnly);
  const QString text =
      "\\@@B" + file.fileName() + "\n\n\\@@F" + QString::fromUtf8(file.readAll()) + " ...";
  // Shown long enough to be photographed; the runner places and shows it.
  return std::make_unique<varnolis::ui::TFormHintMemoHB>(text, 600, 60000, 60000);
}
