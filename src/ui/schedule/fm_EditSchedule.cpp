/*
 * Builds the dialog for editing an update schedule. It holds a check list of schedulable indexes,
 * Daily/Weekly/Monthly choices, a time field, and a weekday or month-day grid shown according to
 * the period. Prepare fills the list and resets every box, so it belongs before each showing.
 * Period, Days, TimeText and CheckedDisks read the choices back. accept keeps the dialog open
 * until the time text parses. "Update Selected Now" passes the checked indexes to the UpdateNow
 * callback at once, without closing. Captions are English and are translated by TranslateForm, and
 * Caption maps the English names back to the shown texts.
 */
#include "ui/schedule/fm_EditSchedule.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include "schedule/u_Schedule.h"
#include "ui/u_FormParts.h"
#include "ui/u_Language.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

namespace {

// The list item data stores a position in disks_, not a row of the DiskList passed to Prepare.
constexpr int kDiskRole = Qt::UserRole;  // position of a list item's disk in disks_

// The weekday boxes as the form lays them out (Monday first), with their weekday numbers.
constexpr struct {
  const char* name;
  const char* caption;
  int weekday;  // 1 = Sunday ... 7 = Saturday
} kWeekdays[7] = {{"cbMonday", "Monday", 2},       {"cbTuesday", "Tuesday", 3},
                  {"cbWednesday", "Wednesday", 4}, {"cbThursday", "Thursday", 5},
                  {"cbFriday", "Friday", 6},       {"cbSaturday", "Saturday", 7},
                  {"cbSunday", "Sunday", 1}};

}  // namespace

TfmEditSchedule::TfmEditSchedule(QWidget* parent) : QDialog(parent) {
  setObjectName("fmEditSchedule");
  setWindowTitle(QStringLiteral("Schedule"));

  auto* disks_label = new QLabel(QStringLiteral("Index list"), this);
  disks_label->setObjectName("lIndexList");
  list_ = new QListWidget(this);
  list_->setObjectName("CheckListBox");
  list_->setMinimumSize(220, 220);
  auto* select_all = NamedButton(QStringLiteral("Select ALL"), "bSelectAll", this);
  auto* unselect_all = NamedButton(QStringLiteral("Unselect ALL"), "bUnselectAll", this);
  auto* left = new QVBoxLayout;
  left->addWidget(disks_label);
  left->addWidget(list_, 1);
  auto* select_row = new QHBoxLayout;
  select_row->addWidget(select_all);
  select_row->addWidget(unselect_all);
  left->addLayout(select_row);

  auto* period = new QGroupBox(QStringLiteral("Time/Day"), this);
  period->setObjectName("gbTime");
  daily_ = new QRadioButton(QStringLiteral("Daily"), period);
  daily_->setObjectName("rbDaily");
  weekly_ = new QRadioButton(QStringLiteral("Weekly"), period);
  weekly_->setObjectName("rbWeekly");
  weekly_->setChecked(true);
  monthly_ = new QRadioButton(QStringLiteral("Monthly"), period);
  monthly_->setObjectName("rbMonthly");
  time_ = new QLineEdit(period);
  time_->setObjectName("eDate");
  time_->setMaximumWidth(100);
  auto* period_layout = new QHBoxLayout(period);
  period_layout->addWidget(daily_);
  period_layout->addWidget(weekly_);
  period_layout->addWidget(monthly_);
  period_layout->addStretch();
  period_layout->addWidget(time_);

  week_days_ = new QGroupBox(QStringLiteral("Days"), this);
  week_days_->setObjectName("gbWeekDays");
  auto* week_layout = new QGridLayout(week_days_);
  for (int i = 0; i < 7; ++i) {
    auto* box = new QCheckBox(QString::fromLatin1(kWeekdays[i].caption), week_days_);
    box->setObjectName(kWeekdays[i].name);
    // The boxes are stored by weekday number, not by layout order. For example, Monday (2) goes to
    // weekday_[1] and Sunday to weekday_[0].
    weekday_[kWeekdays[i].weekday - 1] = box;
    // There are four rows per column: Monday to Thursday fill the first column, and Friday to
    // Sunday the second.
    week_layout->addWidget(box, i % 4, i / 4);
  }
  month_days_ = new QGroupBox(QStringLiteral("Days"), this);
  month_days_->setObjectName("gbMonthDays");
  auto* month_layout = new QGridLayout(month_days_);
  for (int d = 1; d <= 31; ++d) {
    auto* box = new QCheckBox(QString::number(d), month_days_);
    box->setObjectName(QStringLiteral("cbDay%1").arg(d));
    month_day_[d - 1] = box;
    // Seven days per row, so day 31 lands in row 4, column 2.
    month_layout->addWidget(box, (d - 1) / 7, (d - 1) % 7);
  }

  auto* ok = NamedButton(QStringLiteral("OK"), "bOK", this);
  auto* cancel = NamedButton(QStringLiteral("Cancel"), "bCancel", this);
  auto* update_now = NamedButton(QStringLiteral("Update Selected Now"), "bUpdateNow", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(update_now);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* right = new QVBoxLayout;
  right->addWidget(period);
  right->addWidget(week_days_);
  right->addWidget(month_days_);
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addLayout(buttons);

  connect(select_all, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
  });
  connect(unselect_all, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Unchecked);
  });
  for (QRadioButton* button : {daily_, weekly_, monthly_})
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) ShowDaysOfPeriod();
    });
  connect(ok, &QPushButton::clicked, this, &TfmEditSchedule::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(update_now, &QPushButton::clicked, this, [this] {
    if (UpdateNow) UpdateNow(CheckedDisks());
  });
  // Matches the grids to the initial Weekly choice before any Prepare.
  ShowDaysOfPeriod();
  TranslateForm(this);
}

void TfmEditSchedule::Prepare(const DiskList& disks, const TDateFormat& format) {
  disks_.clear();
  list_->clear();
  for (size_t i = 0; i < disks.Size(); ++i) {
    // Indexes that are not schedulable get no item, so disks_ holds only the listed ones.
    if (!IsSchedulable(disks.At(i))) continue;
    auto* item = new QListWidgetItem(FromCodePage(disks.At(i).IndexName), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    // disks_.size() is taken before push_back, so it is the position this disk is about to take.
    item->setData(kDiskRole, static_cast<int>(disks_.size()));
    disks_.push_back(disks.At(i));
  }
  for (QCheckBox* box : weekday_) box->setChecked(false);
  for (QCheckBox* box : month_day_) box->setChecked(false);
  // The time field starts at 22:00:00 in the given format.
  time_->setText(FromCodePage(format.FormatTime(22, 0, 0)));
  ShowDaysOfPeriod();
}

void TfmEditSchedule::ShowDaysOfPeriod() {
  week_days_->setVisible(weekly_->isChecked());
  month_days_->setVisible(monthly_->isChecked());
}

int TfmEditSchedule::Period() const {
  if (daily_->isChecked()) return kScheduleDaily;
  if (monthly_->isChecked()) return kScheduleMonthly;
  return kScheduleWeekly;
}

std::vector<int> TfmEditSchedule::Days() const {
  std::vector<int> days;
  // A weekly period gives weekday numbers with Sunday as 1, so Monday and Sunday checked give {1,
  // 2}. A daily period gives an empty list.
  if (Period() == kScheduleWeekly) {
    for (int d = 1; d <= 7; ++d)
      if (weekday_[d - 1]->isChecked()) days.push_back(d);
  } else if (Period() == kScheduleMonthly) {
    for (int d = 1; d <= 31; ++d)
      if (month_day_[d - 1]->isChecked()) days.push_back(d);
  }
  return days;
}

std::string TfmEditSchedule::TimeText() const {
  return ToCodePage(time_->text().trimmed());
}

std::vector<TIndexInfo> TfmEditSchedule::CheckedDisks() const {
  std::vector<TIndexInfo> out;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->checkState() == Qt::Checked)
      out.push_back(disks_.at(static_cast<size_t>(list_->item(i)->data(kDiskRole).toInt())));
  return out;
}

std::string TfmEditSchedule::Caption(const std::string& english) const {
  if (english == "Daily") return ToCodePage(daily_->text());
  if (english == "Weekly") return ToCodePage(weekly_->text());
  if (english == "Monthly") return ToCodePage(monthly_->text());
  for (const auto& day : kWeekdays)
    if (english == day.caption) return ToCodePage(weekday_[day.weekday - 1]->text());
  // Any other English text goes through the translation, converted between the code page and
  // Unicode both ways.
  return ToCodePage(Tr(FromCodePage(english)));
}

void TfmEditSchedule::accept() {
  int hour = 0, minute = 0, second = 0;
  // The parsed values serve only to check the text. The text itself is read back through TimeText.
  if (!ParseTimeText(TimeText(), hour, minute, second)) {
    // On bad input the dialog beeps, stays open and selects the time for retyping.
    QApplication::beep();
    time_->setFocus();
    time_->selectAll();
    return;
  }
  QDialog::accept();
}

}  // namespace varnolis::ui
