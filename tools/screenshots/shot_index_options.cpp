// The disk index options dialog for the demo folder, with its advanced panel open.
#include <QPushButton>
#include <QTest>

#include "screenshot.h"
#include "ui/u_fmIndexOptions.h"

VARNOLIS_SCREENSHOT(index_options) {
  auto dialog = std::make_unique<varnolis::ui::TfmIndexOptions>(context.Home.toStdString());
  dialog->SetRoot(context.DemoFolder);
  dialog->show();
  QTest::mouseClick(dialog->findChild<QPushButton*>("bAdvanced"), Qt::LeftButton);
  return dialog;
}
