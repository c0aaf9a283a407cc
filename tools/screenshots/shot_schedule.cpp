// The schedule list with entries for the demo disks, and the schedule editor with a weekly
// period chosen for one disk.
#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include "catalogue/u_DiskList.h"
#include "platform/ProgramHome.h"
#include "schedule/u_Schedule.h"
#include "screenshot.h"
#include "ui/schedule/fm_EditSchedule.h"
#include "ui/schedule/fm_Schedule.h"
#include "ui/u_fmTree.h"

namespace {

using varnolis::ui::TfmSchedule;

// The schedule window over the demo home (the catalogue window it belongs to stays hidden
// and lives to the end of the run); settings go to a folder of the scratch home.
TfmSchedule* ScheduleWindow(const varnolis::screenshots::TShotContext& context) {
  qputenv("XDG_CONFIG_HOME", (context.Home + "/config").toLocal8Bit());
  const std::string home = context.Home.toStdString();
  auto* tree = new varnolis::ui::TfmTree(home);
  tree->FirstShow();
  return new TfmSchedule(*tree, home, tree);
}

}  // namespace

VARNOLIS_SCREENSHOT(schedule) {
  using namespace varnolis;
  const std::string home = context.Home.toStdString();
  DiskList disks;
  disks.Load(platform::CatalogueFolderPath(home), {});
  std::vector<TScheduleEntry> entries;
  const TDateFormat format = TDateFormat::FromSystem();
  const TDateTime now{2026, 12, 13, 12, 0, 0};
  for (size_t i = 0; i < disks.Size(); ++i) {
    const TIndexInfo& disk = disks.At(i);
    std::vector<TScheduleEntry> made;
    if (disk.IndexName == "Holiday")
      made = MakeScheduleEntries(disk, kScheduleWeekly, {2, 5}, "21:30", now, format);
    else if (disk.IndexName == "Music")
      made = MakeScheduleEntries(disk, kScheduleMonthly, {1}, "3:00", now, format);
    else
      made = MakeScheduleEntries(disk, kScheduleDaily, {}, "22:00", now, format);
    entries.insert(entries.end(), made.begin(), made.end());
  }
  if (!entries.empty()) entries.front().Last = ScheduleTimeText({2026, 12, 10, 21, 30, 0}, format);
  SaveSchedule(entries, false);
  TfmSchedule* window = ScheduleWindow(context);
  window->LoadSchedule();
  window->resize(820, 300);
  return std::unique_ptr<QWidget>(window);
}

VARNOLIS_SCREENSHOT(schedule_editor) {
  TfmSchedule* window = ScheduleWindow(context);
  varnolis::ui::TfmEditSchedule* editor = window->Editor();
  varnolis::DiskList disks;
  disks.Load(varnolis::platform::CatalogueFolderPath(context.Home.toStdString()), {});
  editor->Prepare(disks, varnolis::TDateFormat::FromSystem());
  editor->findChild<QRadioButton*>("rbWeekly")->setChecked(true);
  if (auto* list = editor->findChild<QListWidget*>("CheckListBox"); list && list->count() > 0)
    list->item(0)->setCheckState(Qt::Checked);
  for (const char* day : {"cbMonday", "cbThursday"})
    if (auto* box = editor->findChild<QCheckBox*>(day)) box->setChecked(true);
  return std::unique_ptr<QWidget>(editor);
}
