// TfmCompareProgress ("Compare progress"): the folder a comparison is walking and its "Stop"
// button. The window only shows and asks; the compare dialog runs the comparison on a worker
// and owns the stop flag.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace varnolis::ui {

class TfmCompareProgress : public QDialog {
  Q_OBJECT

 public:
  explicit TfmCompareProgress(QWidget* parent = nullptr);

  // Shows `folder` (a Linux path) in the label, wrappable at every '/'.
  void SetFolder(const QString& folder);
  QString Folder() const { return folder_; }

  // Escape and the window's close button ask to stop as "Stop" does; the window stays until
  // the comparison has ended.
  void reject() override;

 signals:
  void stopRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* lFolder = nullptr;  // the folder being walked
  QPushButton* bStop = nullptr;
  QString folder_;  // what the label shows, without break marks
};

}  // namespace varnolis::ui
