// The catalogue window: the disks of a category (disk mode), a folder of a disk with the fast
// preview showing a stored text (file mode), and the properties dialog of a disk.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

#include <algorithm>

#include "catalogue/u_DiskList.h"
#include "platform/Settings.h"
#include "screenshot.h"
#include "ui/u_fmProperties.h"
#include "ui/u_fmTree.h"

namespace {

using varnolis::ui::TfmTree;

std::unique_ptr<TfmTree> MainWindow(const varnolis::screenshots::TShotContext& context) {
  // The preview as plain text, whatever the search window's pictures chose.
  qputenv("XDG_CONFIG_HOME", (context.Home + "/config").toLocal8Bit());
  varnolis::platform::WriteSetting("USE_IE7", "0");
  auto window = std::make_unique<TfmTree>(context.Home.toStdString());
  window->resize(1100, 680);
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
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
      // The gzip file holds a tar archive, whose members are the letters.
      if (QTreeWidgetItem* tar = TfmTree::ChildNamed(archive, "letters.tar*")) {
        tree->setCurrentItem(tar);
        tar->setExpanded(true);
      }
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
  // The disk list outlives the dialog (plain data, no window needed to read it).
  static varnolis::DiskList disks;
  disks.Load(context.Home.toStdString() + "/INDEX/", {});
  auto dialog = std::make_unique<varnolis::ui::TfmProperties>();
  std::vector<std::string> categories;
  for (size_t i = 0; i < disks.Size(); ++i)
    if (std::find(categories.begin(), categories.end(), disks.At(i).Category) == categories.end())
      categories.push_back(disks.At(i).Category);
  dialog->SetCategoryList(categories);
  for (size_t i = 0; i < disks.Size(); ++i) {
    if (disks.At(i).IndexName == "Holiday") {
      dialog->ShowDisk(disks.At(i));
      dialog->Pages()->setCurrentIndex(1);
    }
  }
  return dialog;
}
