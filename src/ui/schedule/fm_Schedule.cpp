/*
 * Keeps the schedule list window: it loads the entries from the settings store, sorts them by disk
 * name, shows them in a tree with a hidden fifth column, and adds or deletes them through the
 * editor, saving back to the store. A timer started in the constructor starts a check through run_
 * unless a blocking window is in front. The timer stops while the check runs and is restarted in
 * RunFinished. A progress dialog is polled every 250 ms, and its Stop reaches the run. RunFinished
 * removes that dialog, refreshes the catalogue tree when needed, reloads the list and emits
 * runFinished.
 */
#include "ui/schedule/fm_Schedule.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ProgramHome.h"
#include "search/u_SearchRun.h"
#include "storage/u_CodePage.h"
#include "ui/schedule/fm_EditSchedule.h"
#include "ui/u_FormParts.h"
#include "ui/u_Language.h"
#include "ui/u_UiText.h"
#include "ui/u_fmTree.h"

namespace varnolis::ui {

namespace {

// The list's columns: Index, Schedule, Next, Last and the hidden IndexFileName.
constexpr int kColumnWidths[5] = {160, 200, 140, 140, 0};
// Only the four visible columns have titles; showEvent translates them each time the window is
// shown.
const char* const kColumnTitles[4] = {"Index", "Schedule", "Next", "Last"};

// The windows in whose presence the timer's check waits: an update must not start while the
// user works in one of the program's dialogs.
constexpr const char* kBlockingWindows[] = {"fmMain",       "fmOptions",        "fmAbout",
                                            "fmIndexing",   "fmIndexOptions",   "fmSearchOptions",
                                            "fmSearchAdd",  "fmSchedule",       "fmEditSchedule",
                                            "fmProperties", "fmContentPreview", "fmContent"};

}  // namespace

// run_ is built from home_ after home_ has been moved in, which works because home_ is declared
// before run_.
TfmSchedule::TfmSchedule(TfmTree& tree, std::string home, QWidget* parent)
    : QDialog(parent),
      tree_(tree),
      home_(std::move(home)),
      dates_(TDateFormat::FromSystem()),
      run_(home_) {
  setObjectName("fmSchedule");
  setWindowTitle(QStringLiteral("Schedule"));
  editor_ = new TfmEditSchedule(this);
  // The editor's "Update Selected Now" is routed to this window's UpdateNow, so the run and its
  // progress window belong to this window.
  editor_->UpdateNow = [this](const std::vector<TIndexInfo>& disks) { UpdateNow(disks); };

  list_ = new QTreeWidget(this);
  list_->setObjectName("ListView");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setColumnCount(5);
  list_->setHeaderLabels({"Index", "Schedule", "Next", "Last", "IndexFileName"});
  for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, kColumnWidths[c]);
  list_->setColumnHidden(4, true);
  list_->setMinimumSize(660, 220);

  add_ = NamedButton(QStringLiteral("Add"), "bAdd", this);
  delete_ = NamedButton(QStringLiteral("Delete"), "bDelete", this);
  delete_all_ = NamedButton(QStringLiteral("Delete all"), "bDeleteAll", this);
  check_ = NamedButton(QStringLiteral("Check for Update"), "bCheck", this);
  auto* close = NamedButton(QStringLiteral("Close"), "bClose", this);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {add_, delete_, delete_all_, check_}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);

  connect(add_, &QPushButton::clicked, this, &TfmSchedule::Add);
  connect(delete_, &QPushButton::clicked, this, &TfmSchedule::DeleteSelected);
  connect(delete_all_, &QPushButton::clicked, this, &TfmSchedule::DeleteAll);
  connect(check_, &QPushButton::clicked, this, &TfmSchedule::CheckNow);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  // The run emits finished from its watcher, so RunFinished runs on the interface thread.
  connect(&run_, &TScheduleRun::finished, this, &TfmSchedule::RunFinished);

  progress_timer_.setInterval(250);
  connect(&progress_timer_, &QTimer::timeout, this, &TfmSchedule::PollProgress);
  timer_.setObjectName("Timer");
  timer_.setInterval(kScheduleCheckIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &TfmSchedule::TimerTick);
  // The timer runs from construction on, whether or not the window is ever shown.
  timer_.start();

  // The catalogue window's "Schedule" reloads the list from the store before showing it, so it
  // shows entries written by checks made meanwhile.
  tree_.SetScheduleWindowOpener([this] {
    LoadSchedule();
    open();
    raise();
    activateWindow();
  });
  LoadSchedule();
  TranslateForm(this);
}

TfmSchedule::~TfmSchedule() {
  timer_.stop();
  // The opener is cleared so that the tree no longer calls into this destroyed window.
  tree_.SetScheduleWindowOpener({});
}

void TfmSchedule::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  for (int c = 0; c < 4; ++c) list_->headerItem()->setText(c, Tr(kColumnTitles[c]));
  // The buttons follow the current run and the read-only mode each time the window is shown.
  SetButtonsEnabled();
}

// ---- The list -------------------------------------------------------------------------------

void TfmSchedule::LoadSchedule() {
  // The selected row is kept by position (-1 when none); ShowEntries clamps it to the new list.
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  entries_ = varnolis::LoadSchedule();
  // stable_sort keeps the entries of one disk in store order, for example one entry per weekday.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TScheduleEntry& a, const TScheduleEntry& b) {
                     return CollateCompare(a.Index, b.Index) < 0;
                   });
  ShowEntries(row);
}

void TfmSchedule::ShowEntries(int select_row) {
  list_->clear();
  for (const TScheduleEntry& e : entries_) {
    new QTreeWidgetItem(
        list_, {FromCodePage(e.Index), FromCodePage(e.Schedule), QString::fromStdString(e.Next),
                QString::fromStdString(e.Last), QString::fromStdString(e.IndexFileName)});
  }
  // Example: with three entries left after deleting the last of four, row 3 becomes row 2. A
  // negative row selects nothing.
  if (select_row >= list_->topLevelItemCount()) select_row = list_->topLevelItemCount() - 1;
  if (select_row >= 0) list_->setCurrentItem(list_->topLevelItem(select_row));
}

bool TfmSchedule::Save() {
  return SaveSchedule(entries_, tree_.ReadOnlyMode());
}

void TfmSchedule::Add() {
  if (tree_.ReadOnlyMode()) return;
  editor_->Prepare(tree_.Disks(), dates_);
  // A cancelled editor leaves the store untouched.
  if (editor_->exec() != QDialog::Accepted) return;
  // The store, not the list shown: an update may have moved entries meanwhile.
  std::vector<TScheduleEntry> entries = varnolis::LoadSchedule();
  const TDateTime now = TDateTime::Now();
  const auto caption = [this](const std::string& english) { return editor_->Caption(english); };
  // Each checked disk gives the entries MakeScheduleEntries builds from the period, days and time.
  // The editor's captions are passed so that the schedule text matches what the editor shows.
  for (const TIndexInfo& disk : editor_->CheckedDisks())
    for (TScheduleEntry& entry : MakeScheduleEntries(disk, editor_->Period(), editor_->Days(),
                                                     editor_->TimeText(), now, dates_, caption))
      entries.push_back(std::move(entry));
  // The limit applies to the combined list. When it is exceeded, none of the new entries are kept
  // and nothing is saved.
  if (entries.size() > static_cast<size_t>(kMaxScheduleEntries)) {
    QMessageBox::information(this, windowTitle(),
                             Tr("The schedule holds at most %1 entries.").arg(kMaxScheduleEntries));
    return;
  }
  entries_ = std::move(entries);
  Save();
  // Reloading sorts the new entries into place and shows them.
  LoadSchedule();
}

void TfmSchedule::DeleteSelected() {
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  // List rows and entries_ share their order because ShowEntries builds the rows from entries_.
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  entries_.erase(entries_.begin() + row);
  Save();
  // The entry that moves into the deleted row becomes selected; when the last entry was deleted,
  // the new last one is selected.
  ShowEntries(row);
}

void TfmSchedule::DeleteAll() {
  entries_.clear();
  Save();
  ShowEntries(-1);
}

// ---- Checks and updates ---------------------------------------------------------------------

bool TfmSchedule::ForegroundAllowsCheck(const QWidget* foreground) {
  // nullptr means another program is in front, so the check may run.
  if (foreground == nullptr) return true;
  // window() makes a focused child widget count as its top-level window, whose object name is
  // compared with the blocking names.
  const QString name = foreground->window()->objectName();
  return std::none_of(std::begin(kBlockingWindows), std::end(kBlockingWindows),
                      [&name](const char* blocking) { return name == blocking; });
}

bool TfmSchedule::CheckNow() {
  if (tree_.ReadOnlyMode()) return false;
  TScheduleCheck check;
  check.CatalogueFolder = platform::CatalogueFolderPath(home_);
  check.ExtraFolders = StoredExtraCatalogueFolders();
  // The main catalogue folder is removed from the extra folders so that it is not checked twice.
  std::erase(check.ExtraFolders, check.CatalogueFolder);
  check.ReadOnly = tree_.ReadOnlyMode();
  check.Now = TDateTime::Now();
  check.Format = dates_;
  // StartCheck refuses while a run is at work or when the TEMP folder cannot be made; the caller
  // then sees false.
  if (!run_.StartCheck(std::move(check))) return false;
  run_is_check_ = true;
  StartProgress(false);
  return true;
}

bool TfmSchedule::TimerTick() {
  // No second check while one runs: the timer waits for the check to end.
  timer_.stop();
  // When no check starts, the timer is restarted here; when one starts, RunFinished restarts it.
  if (ForegroundAllowsCheck(QApplication::activeWindow()) && CheckNow()) return true;
  timer_.start();
  return false;
}

void TfmSchedule::UpdateNow(const std::vector<TIndexInfo>& disks) {
  if (disks.empty() || tree_.ReadOnlyMode()) return;
  // A run already at work is refused with a beep instead of queueing the disks.
  if (!run_.StartUpdates(disks, tree_.ReadOnlyMode())) {
    QApplication::beep();
    return;
  }
  run_is_check_ = false;
  StartProgress(true);
}

void TfmSchedule::StartProgress(bool modal) {
  // A check shows its window only once it re-indexes a disk, and without taking the focus
  // from what the user is doing; "Update Selected Now" shows it at once, modal.
  QWidget* owner = &tree_;
  // For "Update Selected Now" the progress window belongs to the editor while the editor is open,
  // otherwise to this window.
  if (modal) owner = editor_->isVisible() ? static_cast<QWidget*>(editor_) : this;
  progress_ = new QProgressDialog(owner);
  progress_->setObjectName("fmIndexing");
  MarkAsData(progress_);  // its texts name the disk; not the form fmIndexing
  progress_->setWindowTitle(Tr("Update Index"));
  progress_->setLabelText(Tr("Update Index"));
  progress_->setCancelButtonText(Tr("Stop"));
  // A range of 0 to 0 shows a busy indicator, since only the file count is known.
  progress_->setRange(0, 0);
  // Auto close and reset are off: only RunFinished hides the dialog.
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setMinimumWidth(360);
  connect(progress_, &QProgressDialog::canceled, this, [this] { run_.Stop(); });
  if (modal) {
    progress_->setWindowModality(Qt::ApplicationModal);
    progress_->show();
  } else {
    progress_->setWindowModality(Qt::NonModal);
    // The non-modal window is not shown here; PollProgress shows it once the run publishes a disk.
    progress_->setAttribute(Qt::WA_ShowWithoutActivating);
  }
  progress_timer_.start();
  SetButtonsEnabled();
}

void TfmSchedule::PollProgress() {
  if (progress_ == nullptr) return;
  const TScheduleRun::TStatus status = run_.Status();
  // Between updates no disk is published, so the label and visibility stay as they are; a check
  // that finds nothing due never shows its window.
  if (status.Disk.empty()) return;
  progress_->setLabelText(Tr("Update Index") + " " + FromCodePage(status.Disk) + "\n" +
                          QString::number(status.Progress.TotalFiles) + " " + Tr("files"));
  if (!progress_->isVisible()) progress_->show();
}

void TfmSchedule::RunFinished() {
  progress_timer_.stop();
  if (progress_ != nullptr) {
    // The canceled connection is cut before the dialog is hidden and left to deleteLater, so the
    // dialog no longer reaches run_.
    disconnect(progress_, &QProgressDialog::canceled, this, nullptr);
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
  }
  const TScheduleReport& report = run_.Report();
  // The tree is read again only when the catalogue changed: a check that found nothing due
  // leaves the user's selection alone.
  if (!run_is_check_ || !report.Updated.empty() || !report.Failed.empty() || report.Dropped > 0)
    tree_.Refresh();
  LoadSchedule();
  // Failures are reported only for "Update Selected Now"; the timer's check stays silent.
  if (!run_is_check_ && !report.Failed.empty()) {
    QStringList failures;
    for (const std::string& failure : report.Failed) failures << FromCodePage(failure);
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(),
                                Tr("Sorry, can't update index") + "\n" + failures.join('\n'),
                                QMessageBox::Ok,
                                editor_->isVisible() ? static_cast<QWidget*>(editor_) : this);
    // The box is opened without blocking and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  // This restarts the timer that TimerTick stopped. The isActive test leaves a running timer
  // untouched after a check from the button, because start() would reset its interval.
  if (!timer_.isActive()) timer_.start();
  SetButtonsEnabled();
  emit runFinished();
}

void TfmSchedule::SetButtonsEnabled() {
  const bool idle = !run_.Running();
  const bool writable = !tree_.ReadOnlyMode();
  // All four buttons are disabled while a run works or in read-only mode; Close always stays
  // enabled.
  for (QPushButton* b : {add_, delete_, delete_all_, check_}) b->setEnabled(idle && writable);
}

}  // namespace varnolis::ui
