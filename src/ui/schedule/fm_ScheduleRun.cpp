/*
 * Runs one worker job at a time. Begin clears the stop flag and the report and marks the run as
 * running. StartCheck or StartUpdates then hands a job to QtConcurrent through watcher_. The
 * watcher's finished signal clears running_ and emits finished. Each disk goes through UpdateOne,
 * which publishes its local driver and disk name under mutex_ for Status and Stop, and withdraws
 * them when the update ends or throws.
 */
#include "ui/schedule/fm_ScheduleRun.h"

#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "indexer/u_IndexOptions.h"
#include "platform/ProgramHome.h"

namespace varnolis::ui {

TScheduleRun::TScheduleRun(std::string home, QObject* parent)
    : QObject(parent), home_(std::move(home)) {
  // The watcher belongs to this object's thread, so running_ is cleared and finished is emitted on
  // the interface thread.
  connect(&watcher_, &QFutureWatcher<void>::finished, this, [this] {
    running_ = false;
    emit finished();
  });
}

TScheduleRun::~TScheduleRun() {
  if (!running_) return;
  Stop();
  // Waiting keeps the worker from touching members of an object being destroyed.
  watcher_.waitForFinished();
}

bool TScheduleRun::Begin() {
  if (running_) return false;
  try {
    // The TEMP folder is made once and reused. When it cannot be made, Begin returns false without
    // marking a run.
    if (temp_.empty()) temp_ = platform::TempFolder(home_);
  } catch (const std::exception&) {
    return false;
  }
  stop_ = false;
  report_ = TScheduleReport();
  running_ = true;
  return true;
}

bool TScheduleRun::StartCheck(TScheduleCheck check) {
  if (!Begin()) return false;
  // CheckSchedule calls this on the worker for each due disk.
  check.Update = [this](const TIndexInfo& disk, bool& stopped) { return UpdateOne(disk, stopped); };
  watcher_.setFuture(QtConcurrent::run([this, check = std::move(check)] {
    try {
      report_ = CheckSchedule(check);
    } catch (const std::exception& e) {
      // The timer's check swallows its errors; the report keeps the reason for the tests.
      report_.Failed.push_back(e.what());
    }
  }));
  return true;
}

bool TScheduleRun::StartUpdates(std::vector<TIndexInfo> disks, bool read_only) {
  if (!Begin()) return false;
  watcher_.setFuture(QtConcurrent::run([this, disks = std::move(disks), read_only] {
    for (const TIndexInfo& disk : disks) {
      bool stopped = false;
      try {
        // UpdateOne returns the disk's folder after the update, and the schedule entries are
        // pointed at its INDEX.IDX.
        const std::string folder = UpdateOne(disk, stopped);
        report_.Updated.push_back(disk.IndexName);
        // An update made outside the check: the disk's entries follow it.
        FollowDiskInSchedule(disk.IndexName, disk.IndexFilePath, folder + "INDEX.IDX", read_only);
      } catch (const std::exception& e) {
        // A failure is recorded with the disk's name, and the next disk is still tried.
        report_.Failed.push_back(disk.IndexName + ": " + e.what());
      }
      // Stop is tested after each disk, including one that failed, so the disks after it are
      // skipped.
      if (stop_) {
        report_.Stopped = true;
        break;
      }
    }
  }));
  return true;
}

std::string TScheduleRun::UpdateOne(const TIndexInfo& disk, bool& stopped) {
  TIndexerCreator driver;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    driver_ = &driver;
    disk_ = disk.IndexName;
    // Stop sets stop_ before taking the lock. Either Stop finds driver_ here, or this block finds
    // stop_ set, so a Stop arriving just before publishing is not lost.
    if (stop_) driver.Stop();
  }
  // The destructor clears driver_ even when UpdateDisk throws, so driver_ never points at the
  // destroyed local driver.
  struct Unpublish {
    TScheduleRun* run;
    ~Unpublish() {
      const std::lock_guard<std::mutex> lock(run->mutex_);
      run->driver_ = nullptr;
      run->disk_.clear();
    }
  } unpublish{this};
  const std::string folder = UpdateDisk(driver, disk, home_, temp_);
  stopped = stop_;
  return folder;
}

void TScheduleRun::Stop() {
  stop_ = true;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (driver_ != nullptr) driver_->Stop();
}

TScheduleRun::TStatus TScheduleRun::Status() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  TStatus status;
  if (driver_ != nullptr) {
    status.Disk = disk_;
    // The counters are read under the lock while the published driver is still alive.
    status.Progress = driver_->Progress();
  }
  return status;
}

}  // namespace varnolis::ui
