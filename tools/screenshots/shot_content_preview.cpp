// The content dialog ("File content") of a letter with the searched words marked.
#include <QFile>
#include <QPlainTextEdit>

#include "screenshot.h"
#include "ui/preview/u_QueryHighlight.h"
#include "ui/preview/u_fmContentPreview.h"

VARNOLIS_SCREENSHOT(content_preview) {
  // The content dialog as Space shows it for a letter, with the searched words marked.
  QFile file(context.DemoFolder + "/Letters/harvest.txt");
  file.open(QIODevice::ReadOnly);
  auto dialog = std::make_unique<varnolis::ui::TfmContentPreview>();
  dialog->SetContent(file.fileName(), QString::fromUtf8(file.readAll()));
  varnolis::ui::HighlightQueryWords(dialog->Memo->document(), "tangerine or pomelo", false);
  dialog->resize(640, 300);
  return dialog;
}
