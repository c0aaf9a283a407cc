// TfmCompare ("Compare"): compares a folder (normally the medium of a catalogued disk, mounted
// anywhere) with the stored index of a chosen disk. The dialog gathers the disk, the folder and
// the kinds of difference, runs the core's CompareDisk (the comparison `varnolis-cli compare`
// runs) on a worker thread while the progress window shows the folder being walked and "Stop"
// sets the run's stop flag, and then shows the rows in the result window. It owns both.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "grid/u_ResultLine.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QThread;

namespace varnolis {
class DiskList;
}

namespace varnolis::ui {

class TfmCompareProgress;
class TfmCompareResult;

class TfmCompare : public QDialog {
  Q_OBJECT

 public:
  // Compares with the disks of `disks` (kept by the catalogue window, read at each show);
  // `home` is the program home, whose INDEX and TEMP folders the walk leaves out.
  TfmCompare(const DiskList& disks, std::string home, QWidget* parent = nullptr);
  ~TfmCompare() override;

  // The folder dialog of "Select"; tests put their own here. It gets the folder to start in
  // and returns the chosen folder (empty when cancelled).
  std::function<QString(QWidget*, const QString&)> BrowseFolder;
  // Called on the worker thread with each folder before it is walked (tests hold the run
  // there).
  std::function<void(const std::string& folder)> OnFolderWalked;

  TfmCompareProgress* ProgressWindow() const { return progress_; }
  TfmCompareResult* ResultWindow() const { return result_; }
  bool Running() const { return worker_ != nullptr; }

  // "OK": starts the comparison of the chosen folder with the chosen disk, unless one of the
  // two is missing; a folder that is not there or a medium that is not ready is reported.
  void Start();
  // While a comparison runs, Escape and the close button stop it (its rows are shown).
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct TRun;
  void OnSelect();
  void OnIndexChosen(int index);
  void OnFinished();
  void ShowWalkedFolder();

  const DiskList& disks_;      // the catalogue window's disk list
  std::string home_;           // the program home
  TDateFormat dates_;          // the user's date and time formats for the result lists
  QString auto_folder_;        // the folder the last chosen disk filled in (replaced freely)
  std::shared_ptr<TRun> run_;  // the comparison running or last run
  QThread* worker_ = nullptr;  // the thread running it; null when none runs
  QTimer progress_timer_;      // shows the walked folder while it runs

  QComboBox* cbIndex = nullptr;  // the disks of DiskList, in list order
  QLineEdit* eDir = nullptr;     // the folder to compare
  QPushButton* bSelect = nullptr;
  QCheckBox* cbAdded = nullptr;
  QCheckBox* cbChanged = nullptr;
  QCheckBox* cbDeleted = nullptr;
  QPushButton* bOK = nullptr;
  QPushButton* bCancel = nullptr;
  TfmCompareProgress* progress_ = nullptr;  // fmCompareProgress
  TfmCompareResult* result_ = nullptr;      // fmCompareResult
};

}  // namespace varnolis::ui
