// Updates of disks for the schedule windows, run on a worker thread so that the windows stay
// live while a disk is re-indexed: a check of the schedule (CheckSchedule, the same check
// `varnolis-cli schedule run` makes) or the updates of chosen disks ("Update Selected Now").
// The run publishes the disk at work and its driver, so that a progress window can show the
// driver's counters and its Stop can reach the driver: Stop ends the update at work and
// skips the ones after it.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "indexer/u_indexerCreator.h"
#include "schedule/u_Schedule.h"
#include "storage/u_IndexInfo.h"

namespace varnolis::ui {

class TScheduleRun : public QObject {
  Q_OBJECT
 public:
  // Updates write into the catalogue of program home `home`.
  explicit TScheduleRun(std::string home, QObject* parent = nullptr);
  // Stops a run still at work and waits for it.
  ~TScheduleRun() override;

  bool Running() const { return running_; }
  // Starts CheckSchedule(check) on the worker, with this run's update of one disk as
  // check.Update. False (nothing started) while a run is at work or when TEMP cannot be made.
  bool StartCheck(TScheduleCheck check);
  // Starts the updates of `disks`, in order, on the worker; the schedule entries of each
  // updated disk follow it to its new folder. False while a run is at work.
  bool StartUpdates(std::vector<TIndexInfo> disks, bool read_only);
  // Asks the update at work to stop; the run then ends without starting another update.
  void Stop();

  // What the run is doing now: the disk being updated (empty between updates) and its
  // driver's counters.
  struct TStatus {
    std::string Disk;  // IndexName (Windows-1250)
    TIndexerProgress Progress;
  };
  TStatus Status() const;
  // What the last run did (valid once finished() was sent).
  const TScheduleReport& Report() const { return report_; }

 signals:
  // The run ended (on the interface thread).
  void finished();

 private:
  // One silent update, on the worker: UpdateDisk with a driver that Stop reaches.
  std::string UpdateOne(const TIndexInfo& disk, bool& stopped);
  bool Begin();

  std::string home_;                   // the program home
  std::string temp_;                   // this process's TEMP folder
  bool running_ = false;               // a run is at work (interface thread only)
  std::atomic<bool> stop_{false};      // Stop was asked during this run
  TScheduleReport report_;             // written by the worker, read after finished()
  QFutureWatcher<void> watcher_;       // the worker
  mutable std::mutex mutex_;           // guards driver_ and disk_
  TIndexerCreator* driver_ = nullptr;  // the driver at work, nullptr between updates
  std::string disk_;                   // the disk at work
};

}  // namespace varnolis::ui
