/*
 * Shows the catalogue's disks as a two-level check-box tree grouped by category and writes the
 * checked ones back into the program's disk selection. The tree is rebuilt from the disk list and
 * the stored selection each time the dialog is shown, and after the index-directories callback
 * reports a change. Each node keeps its disk's list position under kDiskRole. OkClicked gathers
 * the checked disks into a fresh selection, refuses an empty choice, and stores either an empty
 * text or that selection's text.
 */
#include "ui/search/u_fmSearchOptions.h"
#include "ui/u_Language.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "catalogue/u_DiskList.h"
#include "search/u_DiskSelection.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

namespace {

// The position of the node's disk in the disk list; -1 for a category node.
constexpr int kDiskRole = Qt::UserRole + 1;

}  // namespace

// Both are held by reference, so the dialog reads the live list and writes straight into the
// caller's selection.
TfmSearchOptions::TfmSearchOptions(const DiskList& disks, TDiskSelection& selection,
                                   QWidget* parent)
    : QDialog(parent), disks_(disks), selection_(selection) {
  setObjectName("fmSearchOptions");
  setWindowTitle(tr("Select disks for Search"));
  IndexTree = new QTreeWidget(this);
  IndexTree->setObjectName("IndexTree");
  IndexTree->setHeaderHidden(true);
  bSelectAll = new QPushButton(tr("Select All"), this);
  bSelectAll->setObjectName("bSelectAll");
  bUnselectAll = new QPushButton(tr("Unselect All"), this);
  bUnselectAll->setObjectName("bUnselectAll");
  bIndexDirectories = new QPushButton(tr("Index directories"), this);
  bIndexDirectories->setObjectName("bIndexDirectories");
  bOK = new QPushButton(tr("OK"), this);
  bOK->setObjectName("bOK");
  bOK->setDefault(true);
  bCancel = new QPushButton(tr("Cancel"), this);
  bCancel->setObjectName("bCancel");

  auto* side = new QVBoxLayout;
  side->addWidget(bSelectAll);
  side->addWidget(bUnselectAll);
  side->addWidget(bIndexDirectories);
  side->addStretch();
  side->addWidget(bOK);
  side->addWidget(bCancel);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(IndexTree, 1);
  layout->addLayout(side);
  resize(420, 340);

  connect(bSelectAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
  connect(bUnselectAll, &QPushButton::clicked, this, [this] { CheckAll(false); });
  connect(bOK, &QPushButton::clicked, this, &TfmSearchOptions::OkClicked);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bIndexDirectories, &QPushButton::clicked, this, [this] {
    // The callback is optional. The tree is rebuilt only when it reports a change, which also
    // resets the checks to the stored selection.
    if (EditIndexDirectories && EditIndexDirectories(this)) BuildTree();
  });
  TranslateForm(this);
}

void TfmSearchOptions::showEvent(QShowEvent* event) {
  // Rebuilding on every show makes the checks follow the stored selection, so changes from an
  // earlier showing closed with Cancel do not linger.
  BuildTree();
  QDialog::showEvent(event);
}

void TfmSearchOptions::BuildTree() {
  IndexTree->clear();
  for (size_t i = 0; i < disks_.Size(); ++i) {
    const TIndexInfo& disk = disks_.At(i);
    const QString category = FromCodePage(disk.Category);
    QTreeWidgetItem* parent = nullptr;
    // Categories are matched by their shown text with a scan of the top-level nodes. Disks of one
    // category therefore share a node even when not adjacent in the list, and nodes appear in
    // order of first occurrence. Example: disks of categories A, B, A give node A with disks 0 and
    // 2, then node B with disk 1.
    for (int t = 0; t < IndexTree->topLevelItemCount() && parent == nullptr; ++t)
      if (IndexTree->topLevelItem(t)->text(0) == category) parent = IndexTree->topLevelItem(t);
    if (parent == nullptr) {
      parent = new QTreeWidgetItem(IndexTree, {category});
      // -1 marks a category node, so OkClicked never takes it for a disk.
      parent->setData(0, kDiskRole, -1);
      // A category checks and unchecks all its disks.
      parent->setFlags(parent->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    }
    auto* item = new QTreeWidgetItem(parent, {FromCodePage(disk.IndexName)});
    item->setData(0, kDiskRole, static_cast<int>(i));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The selection is looked up by the disk's index file path, the same key OkClicked stores.
    item->setCheckState(
        0, selection_.IsDiskSelected(disk.IndexFilePath) ? Qt::Checked : Qt::Unchecked);
  }
  IndexTree->expandAll();
  // No node is current, so no disk appears picked when the dialog opens.
  IndexTree->setCurrentItem(nullptr);
}

void TfmSearchOptions::CheckAll(bool checked) {
  // Only the category nodes are set: with auto-tristate, a category's state passes down to all its
  // disks.
  for (int t = 0; t < IndexTree->topLevelItemCount(); ++t)
    IndexTree->topLevelItem(t)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TfmSearchOptions::OkClicked() {
  TDiskSelection chosen;
  int count = 0;
  int checked = 0;
  // count tallies every disk node and checked tallies those checked with a position inside the
  // current list; positions outside it are skipped.
  for (int t = 0; t < IndexTree->topLevelItemCount(); ++t) {
    QTreeWidgetItem* category = IndexTree->topLevelItem(t);
    for (int c = 0; c < category->childCount(); ++c) {
      QTreeWidgetItem* item = category->child(c);
      ++count;
      const int disk = item->data(0, kDiskRole).toInt();
      if (item->checkState(0) == Qt::Checked && disk >= 0 &&
          static_cast<size_t>(disk) < disks_.Size()) {
        chosen.SelectDisk(disks_.At(static_cast<size_t>(disk)).IndexFilePath);
        ++checked;
      }
    }
  }
  // An empty tree (count 0) passes and stores no restriction, since checked then equals count.
  if (count > 0 && checked == 0) {
    QMessageBox::information(this, windowTitle(), Tr("At least one index must be selected"));
    return;
  }
  // Every disk checked is no restriction: disks added later are searched too.
  selection_.SetText(checked == count ? std::string() : chosen.Text());
  accept();
}

}  // namespace varnolis::ui
