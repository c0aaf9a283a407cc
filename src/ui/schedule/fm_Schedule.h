// The schedule list window (TfmSchedule, "Schedule"): the scheduled updates of the settings
// store ("SCHEDULE_" entries) with their next and last run, the editor that adds them, and
// the program's own check: a timer that every five minutes runs the due entries through the
// core's CheckSchedule, the check `varnolis-cli schedule run` makes. The timer lives with the
// window (created at start-up) whether the window is shown or not. Updates run on a worker
// thread (TScheduleRun); a progress window with Stop shows while a disk is re-indexed.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <string>
#include <vector>

#include "schedule/u_Schedule.h"
#include "ui/schedule/fm_ScheduleRun.h"

class QPushButton;
class QTreeWidget;

namespace varnolis::ui {

class TfmEditSchedule;
class TfmTree;

class TfmSchedule : public QDialog {
  Q_OBJECT
 public:
  // The schedule of the catalogue that `tree` shows (program home `home`). Makes the
  // catalogue window's "Schedule" open this window, loads the list and starts the timer.
  TfmSchedule(TfmTree& tree, std::string home, QWidget* parent = nullptr);
  ~TfmSchedule() override;

  // Reads the list from the settings store (sorted by disk name) and shows it.
  void LoadSchedule();
  const std::vector<TScheduleEntry>& Entries() const { return entries_; }

  // "Add": the editor, then one entry per checked disk and day, saved.
  void Add();
  // "Delete": the selected entry (the one after it becomes selected). "Delete all".
  void DeleteSelected();
  void DeleteAll();
  // "Check for Update": starts a check now (the user asked, so whatever window is in
  // front). False when nothing was started (read-only mode, a run at work).
  bool CheckNow();
  // The timer's tick: no check while one of the program's dialogs or secondary windows is
  // the foreground window (ForegroundAllowsCheck); otherwise the check starts and the timer
  // waits for it. True when a check was started.
  bool TimerTick();
  // "Update Selected Now" of the editor: updates `disks` in order on the worker.
  void UpdateNow(const std::vector<TIndexInfo>& disks);

  // Whether the timer's check may run while `foreground` (the program's active window, or
  // nullptr when another program is in front) is the foreground window: not while it is the
  // search window, options, about box, indexing progress, disk index options, disk
  // selection, search add, schedule list, schedule editor, properties or a content window.
  static bool ForegroundAllowsCheck(const QWidget* foreground);

  TfmEditSchedule* Editor() const { return editor_; }
  QTreeWidget* List() const { return list_; }
  QTimer* Timer() { return &timer_; }
  TScheduleRun& Run() { return run_; }
  // The progress window of the run at work (nullptr when none).
  QProgressDialog* Progress() const { return progress_; }

 signals:
  // A check or an update run ended and the list and the tree show its outcome.
  void runFinished();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowEntries(int select_row);
  bool Save();
  void StartProgress(bool modal);
  void PollProgress();
  void RunFinished();
  void SetButtonsEnabled();

  TfmTree& tree_;
  std::string home_;
  TDateFormat dates_;                    // the user's date and time formats
  std::vector<TScheduleEntry> entries_;  // the list, in list order
  TfmEditSchedule* editor_;              // fmEditSchedule
  QTreeWidget* list_;                    // ListView
  QPushButton* add_;                     // bAdd
  QPushButton* delete_;                  // bDelete
  QPushButton* delete_all_;              // bDeleteAll
  QPushButton* check_;                   // bCheck
  QTimer timer_;                         // the check every kScheduleCheckIntervalMs
  TScheduleRun run_;                     // the updates, off the interface thread
  bool run_is_check_ = false;            // the run at work is a check (else Update Now)
  QPointer<QProgressDialog> progress_;   // fmIndexing while a run is at work
  QTimer progress_timer_;                // refreshes the progress window
};

}  // namespace varnolis::ui
