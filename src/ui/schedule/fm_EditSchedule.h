// The schedule editor (TfmEditSchedule, "Schedule"): the schedulable disks as a check list,
// the period (daily, weekly on chosen weekdays, monthly on chosen days of the month) and the
// time of day. OK accepts only a time field that reads as a time; "Update Selected Now"
// re-indexes the checked disks at once through the list window.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "grid/u_ResultLine.h"
#include "storage/u_IndexInfo.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace varnolis::ui {

class TfmEditSchedule : public QDialog {
  Q_OBJECT
 public:
  explicit TfmEditSchedule(QWidget* parent = nullptr);

  // The state the editor opens in: the schedulable disks of `disks` (fixed and network disks,
  // in list order), none checked, no day checked, the time 22:00:00 in the user's time
  // format. The period keeps its last choice.
  void Prepare(const DiskList& disks, const TDateFormat& format);

  // What the user chose.
  int Period() const;  // kScheduleDaily, kScheduleWeekly or kScheduleMonthly
  // The checked days: weekdays 1 = Sunday ... 7 = Saturday, or days of the month 1 ... 31;
  // empty for a daily period.
  std::vector<int> Days() const;
  std::string TimeText() const;  // the time field (Windows-1250)
  std::vector<TIndexInfo> CheckedDisks() const;
  // The editor's caption of an English period, weekday or "day" text, as the entries show it.
  std::string Caption(const std::string& english) const;

  // "Update Selected Now": called with the checked disks (the list window runs them).
  std::function<void(const std::vector<TIndexInfo>&)> UpdateNow;

  // OK: accepted only when the time field reads as a time; otherwise a beep, the field takes
  // the focus and the editor stays open.
  void accept() override;

 private:
  void ShowDaysOfPeriod();

  std::vector<TIndexInfo> disks_;  // the schedulable disks, as listed
  QListWidget* list_;              // CheckListBox
  QRadioButton* daily_;            // rbDaily
  QRadioButton* weekly_;           // rbWeekly
  QRadioButton* monthly_;          // rbMonthly
  QLineEdit* time_;                // eDate
  QGroupBox* week_days_;           // gbWeekDays
  QGroupBox* month_days_;          // gbMonthDays
  QCheckBox* weekday_[7];          // cbSunday ... cbSaturday, by weekday number - 1
  QCheckBox* month_day_[31];       // cbDay1 ... cbDay31
};

}  // namespace varnolis::ui
