// The catalogue window: the disks of a category (disk mode), a folder of a disk with the fast
// preview showing a stored text (file mode), and the properties dialog of a disk.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

#include "screenshot.h"
#include "ui/u_fmProperties.h"
#include "ui/u_fmTree.h"

namespace {

using varnolis::ui::TfmTree;

std::unique_ptr<TfmTree> MainWindow(const varnolis::screenshots::TShotContext& context) {
  auto window = std::make_unique<TfmTree>(context.Home.toStdString());
  window->resize(1100, 680);
  window->show();
  QTest::qWaitForWindowExposed(window.get());
  return window;
}

QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
  const QList<QTreeWidgetItem*> items =
      tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items.first();
}

}  // namespace

VARNOLIS_SCREENSHOT(main_window_disks) {
  auto window = MainWindow(context);
  if (QTreeWidgetItem* family = Find(window->Tree(), "Family")) {
    family->setExpanded(true);
    window->Tree()->setCurrentItem(family);
  }
  window->Splitter()->setSizes({500, 1});
  return window;
}

VARNOLIS_SCREENSHOT(main_window_files) {
  auto window = MainWindow(context);
  QTreeWidget* tree = window->Tree();
  if (QTreeWidgetItem* holiday = Find(tree, "Holiday")) {
    tree->setCurrentItem(holiday);
    holiday->setExpanded(true);
    // Archive members are never opened for a preview: what shows is the stored text.
    if (QTreeWidgetItem* archive = TfmTree::ChildNamed(holiday, "letters.tar.gz*")) {
      tree->setCurrentItem(archive);
      archive->setExpanded(true);
    }
  }
  window->Splitter()->setSizes({330, 200});
  varnolis::ui::TBKStringGrid* grid = window->Grid();
  for (int row = 1; row < grid->Data().RowCount(); ++row) {
    if (window->RowPath(row).ends_with("harvest.txt")) {
      grid->SelectRow(row);
      window->PreviewRow(row, true);
      break;
    }
  }
  QElapsedTimer waited;
  waited.start();
  while (window->PreviewPending() && waited.elapsed() < 5000) QTest::qWait(20);
  return window;
}

VARNOLIS_SCREENSHOT(properties) {
  static std::unique_ptr<TfmTree> owner;
  owner = MainWindow(context);
  auto dialog = std::make_unique<varnolis::ui::TfmProperties>(owner.get());
  for (size_t i = 0; i < owner->Disks().Size(); ++i) {
    if (owner->Disks().At(i).IndexName == "Holiday") {
      dialog->SetCategoryList(owner->CategoryList());
      dialog->ShowDisk(owner->Disks().At(i));
      dialog->Pages()->setCurrentIndex(1);
    }
  }
  return dialog;
}
