// The indexing progress window (TfmIndexing, "Indexing in progress"). It runs the start routine
// of the core (StartIndexing, the same run `varnolis-cli add` makes) on a worker thread and
// shows the counters the driver publishes at its checkpoints (TIndexerCreator::Progress):
// files, indexed files, words, sizes, the file being read, the elapsed time without pauses,
// a files-per-second graph with its average, and a progress bar for whole drives. Pause,
// Continue and Stop only flip the driver's flags; the window never waits for the run.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace varnolis::ui {

// The scale and average of the rate graph, advanced once per second. Full scale is 100 graph
// units; Q files per second make one unit.
struct TRateScale {
  double Q = 1.0;         // files per second per graph unit
  int BaseLine = 0;       // the average, in graph units
  int Value = 0;          // the current rate, in graph units
  int Average = 0;        // the average files per second as lAverage shows it
  int Half = 100;         // lHalfIndicator: files per second at half height
  int Full = 200;         // lFullIndicator: files per second at full height
  bool Cleared = false;   // the last tick rescaled the graph
  double Rescaled = 1.0;  // after a rescale, old Q / new Q: what the drawn values are scaled by

  // The scale for the medium type of the root.
  void SetRange(const std::string& medium_type);
  // One tick: `files` scanned so far, `delta` of them since the last tick, `seconds` elapsed.
  void Tick(int64_t files, int64_t delta, int64_t seconds);
};

// The rate graph: the current rate as a lime line over a green grid, the average as a red
// base line, on black.
class TScope : public QWidget {
  Q_OBJECT
 public:
  explicit TScope(QWidget* parent = nullptr);
  // The current rate in graph units (0 ... 100); the graph scrolls every 100 ms, drawing it.
  void SetValue(int value) { value_ = value; }
  void SetBaseLine(int value) {
    base_line_ = value;
    update();
  }
  void Clear();
  // A new scale: the values drawn so far are multiplied by `factor`, so the curve of a run
  // stays in view after the scale changed (a short, fast run rescales at nearly every tick).
  void Rescale(double factor);
  // An active graph scrolls; a stopped one stands still.
  void SetActive(bool active);
  bool Active() const { return active_; }
  const std::vector<int>& Values() const { return values_; }
  QSize sizeHint() const override { return {420, 110}; }
  // One scroll step: the current rate becomes the newest value (the timer's step).
  void Scroll();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<int> values_;  // newest last, one per scroll step
  int value_ = 0;            // the current rate, graph units
  int base_line_ = 0;        // graph units
  QTimer* scroll_timer_;     // scrolls the graph every 100 ms
  int scroll_ = 0;           // grid offset, moves with every step
  bool active_ = false;      // values are taken
};

class TfmIndexing : public QDialog {
  Q_OBJECT
 public:
  // Runs a new disk of `options` (validated, with their `extensions`) in the program `home`.
  // The run starts 100 ms after the window is shown.
  TfmIndexing(const TIndexOptions& options, std::string extensions, std::string home,
              QWidget* parent = nullptr);
  ~TfmIndexing() override;

  // After the run: whether a disk was written (its header exists), its index folder, and what
  // the user should be told (the driver's reason for ending early, or the error that ended
  // the run), empty when nothing.
  bool Added() const { return added_; }
  const std::string& IndexFolder() const { return folder_; }
  const QString& Outcome() const { return outcome_; }
  bool Running() const { return worker_.joinable(); }
  bool Stopped() const { return stopped_; }

  // The driver of the run (its counters; tests read them).
  TIndexerCreator& Driver() { return *driver_; }
  // Elapsed run time without pauses, in milliseconds.
  int64_t ElapsedMs() const;
  const TRateScale& Scale() const { return scale_; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Start();
  void Tick();
  void Refresh();
  void OnPause();
  void OnStop();
  void Finished();

  TIndexOptions options_;
  std::string extensions_;
  std::string home_;
  std::unique_ptr<TIndexerCreator> driver_;
  std::thread worker_;
  std::atomic<bool> done_{false};
  std::exception_ptr failure_;
  std::string folder_;  // written by the worker, read after it ended
  bool added_ = false;
  bool stopped_ = false;  // Stop or closing asked the run to end
  bool started_ = false;
  QString outcome_;
  bool whole_drive_ = false;                     // the progress bar is shown
  int64_t files_at_tick_ = 0;                    // TotalFilesAtTick
  std::chrono::steady_clock::time_point start_;  // start time, moved on by pauses
  std::chrono::steady_clock::time_point paused_at_;
  bool paused_ = false;
  TRateScale scale_;

  QLabel* index_name_;      // lIndexName
  QLabel* time_;            // lTime
  QLabel* file_name_;       // lFileName
  QLabel* files_count_;     // lFilesCount
  QLabel* indexed_count_;   // lIndexedCount
  QLabel* indexed_words_;   // lIndexedWords
  QLabel* total_size_;      // lTotalSize
  QLabel* indexed_size_;    // lndexedSize
  QLabel* average_;         // lAverage
  QLabel* half_;            // lHalfIndicator
  QLabel* full_;            // lFullIndicator
  QLabel* saving_;          // lSaving
  QProgressBar* progress_;  // ProgressBar
  TScope* scope_;           // Scope
  QPushButton* pause_;      // bPause
  QPushButton* stop_;       // bStop
  QTimer* timer_;           // Timer: the once-per-second tick
  QTimer* refresh_;         // the counters, four times a second
};

}  // namespace varnolis::ui
