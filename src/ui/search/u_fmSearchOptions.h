// TfmSearchOptions ("Select disks for Search"): the check-box tree of categories and disks
// that sets the program's disk selection. Every disk checked is stored as no restriction, so
// that disks added later are searched too.
#pragma once

#include <QDialog>
#include <functional>

class QPushButton;
class QTreeWidget;

namespace varnolis {
class DiskList;
class TDiskSelection;
}  // namespace varnolis

namespace varnolis::ui {

class TfmSearchOptions : public QDialog {
  Q_OBJECT
 public:
  // The dialog reads `disks` and sets `selection`; both must outlive it.
  TfmSearchOptions(const DiskList& disks, TDiskSelection& selection, QWidget* parent = nullptr);

  // Rebuilds the tree from the disk list: one node per category in list order, the disks
  // below, checked when the selection holds them.
  void BuildTree();

  // "Index directories": opens the additional catalogue folders' dialog; returns true when
  // the folders changed (the caller then reloads the disk list, and the tree is rebuilt).
  std::function<bool(QWidget* parent)> EditIndexDirectories;

  QTreeWidget* IndexTree;
  QPushButton* bSelectAll;
  QPushButton* bUnselectAll;
  QPushButton* bOK;
  QPushButton* bCancel;
  QPushButton* bIndexDirectories;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OkClicked();
  void CheckAll(bool checked);

  const DiskList& disks_;      // the catalogued disks
  TDiskSelection& selection_;  // the selection the dialog sets
};

}  // namespace varnolis::ui
