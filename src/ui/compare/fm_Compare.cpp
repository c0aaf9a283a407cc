/*
 * Compares a catalogued disk with a folder: the user picks a disk, a folder and which kinds of
 * change to report, and Start runs CompareDisk on a worker thread. The dialog and the worker share
 * a TRun through a shared pointer; the worker writes the folder being walked under its mutex, a
 * 100 ms timer copies it into the progress window, and the stop flag, raised from Stop, Escape or
 * destruction, is handed to the comparison. When the thread finishes, OnFinished shows either the
 * error or the result window, closing the dialog after the result.
 */
#include "ui/compare/fm_Compare.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "catalogue/u_DiskList.h"
#include "compare/u_Compare.h"
#include "platform/Drives.h"
#include "ui/compare/fm_CompareProgress.h"
#include "ui/compare/fm_CompareResult.h"
#include "ui/u_FormParts.h"
#include "ui/u_Language.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

// One comparison: what the worker fills and the window reads.
struct TfmCompare::TRun {
  // Raised on the GUI thread and read by the comparison through options.Stop, hence atomic.
  std::atomic<bool> stop{false};  // "Stop", Escape
  std::mutex lock;                // guards folder
  std::string folder;             // the folder being walked (UTF-8)
  TCompareResult result;          // read by the window once the worker has ended
  std::string error;              // why the comparison failed, empty when it did not
};

namespace {

// "Name [Category]" as the index list shows a disk: the name with " [" at most 34 characters.
QString IndexListText(const TIndexInfo& disk) {
  // The name and the opening bracket are cut together to 34 characters, so a long name can lose
  // its bracket; "Backup disk" in category "Music" gives "Backup disk [Music]".
  return FromCodePage(disk.IndexName + " [").left(34) + FromCodePage(disk.Category) + "]";
}

bool IsNetworkPath(const QString& folder) {
  // Folders starting with two slashes or two backslashes count as network paths, for which Start
  // skips the drive and folder checks.
  return folder.startsWith(QLatin1String("//")) || folder.startsWith(QLatin1String("\\\\"));
}

}  // namespace

TfmCompare::TfmCompare(const DiskList& disks, std::string home, QWidget* parent)
    : QDialog(parent), disks_(disks), home_(std::move(home)), dates_(TDateFormat::FromSystem()) {
  setObjectName(QStringLiteral("fmCompare"));
  setWindowTitle(QStringLiteral("Compare"));
  setModal(true);

  auto* fields = new QGridLayout;
  auto* lIndex = new QLabel(QStringLiteral("Index"), this);
  lIndex->setObjectName(QStringLiteral("lIndex"));
  cbIndex = new QComboBox(this);
  cbIndex->setObjectName(QStringLiteral("cbIndex"));
  cbIndex->setMinimumContentsLength(34);
  lIndex->setBuddy(cbIndex);
  auto* lDirectory = new QLabel(QStringLiteral("Directory"), this);
  lDirectory->setObjectName(QStringLiteral("lDirectory"));
  eDir = new QLineEdit(this);
  eDir->setObjectName(QStringLiteral("eDir"));
  lDirectory->setBuddy(eDir);
  bSelect = NamedButton(QStringLiteral("Select"), "bSelect", this);
  fields->addWidget(lIndex, 0, 0);
  fields->addWidget(cbIndex, 0, 1, 1, 2);
  fields->addWidget(lDirectory, 1, 0);
  fields->addWidget(eDir, 1, 1);
  fields->addWidget(bSelect, 1, 2);
  fields->setColumnStretch(1, 1);

  auto* kinds = new QHBoxLayout;
  cbAdded = new QCheckBox(QStringLiteral("Added"), this);
  cbAdded->setObjectName(QStringLiteral("cbAdded"));
  cbChanged = new QCheckBox(QStringLiteral("Changed"), this);
  cbChanged->setObjectName(QStringLiteral("cbChanged"));
  cbDeleted = new QCheckBox(QStringLiteral("Deleted"), this);
  cbDeleted->setObjectName(QStringLiteral("cbDeleted"));
  for (QCheckBox* box : {cbAdded, cbChanged, cbDeleted}) {
    box->setChecked(true);
    kinds->addWidget(box);
  }
  kinds->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  bOK = NamedButton(QStringLiteral("OK"), "bOK", this);
  bOK->setDefault(true);
  bCancel = NamedButton(QStringLiteral("Cancel"), "bCancel", this);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(kinds);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  resize(520, sizeHint().height());

  progress_ = new TfmCompareProgress(this);
  result_ = new TfmCompareResult(this);
  // Polling every 100 ms shows the latest walked folder without a signal from the worker for each
  // folder.
  progress_timer_.setInterval(100);

  connect(bSelect, &QPushButton::clicked, this, &TfmCompare::OnSelect);
  connect(bOK, &QPushButton::clicked, this, &TfmCompare::Start);
  connect(bCancel, &QPushButton::clicked, this, &TfmCompare::reject);
  connect(cbIndex, &QComboBox::activated, this, &TfmCompare::OnIndexChosen);
  // Stop in the progress window only raises the flag; the worker ends on its own and OnFinished
  // then runs as usual.
  connect(progress_, &TfmCompareProgress::stopRequested, this, [this] {
    if (run_) run_->stop = true;
  });
  connect(&progress_timer_, &QTimer::timeout, this, &TfmCompare::ShowWalkedFolder);
  TranslateForm(this);
}

TfmCompare::~TfmCompare() {
  // A QThread must not be destroyed while running, so a comparison still going is told to stop and
  // waited for first.
  if (worker_ != nullptr) {
    run_->stop = true;
    worker_->wait();
    delete worker_;
  }
}

void TfmCompare::showEvent(QShowEvent* event) {
  // The disk list may have changed since the last time: the choice starts afresh.
  cbIndex->clear();
  for (size_t i = 0; i < disks_.Size(); ++i) cbIndex->addItem(IndexListText(disks_.At(i)));
  // No disk is selected at first, so Start does nothing until one is chosen.
  cbIndex->setCurrentIndex(-1);
  eDir->clear();
  // Forgetting the suggested folder along with the field lets the next chosen disk fill the folder
  // again.
  auto_folder_.clear();
  QDialog::showEvent(event);
}

void TfmCompare::hideEvent(QHideEvent* event) {
  // Disk names and folders are data, not texts of the form: a language file written while the
  // dialog is hidden must not take them in.
  cbIndex->clear();
  eDir->clear();
  QDialog::hideEvent(event);
}

void TfmCompare::OnIndexChosen(int index) {
  if (index < 0 || static_cast<size_t>(index) >= disks_.Size()) return;
  // The folder a chosen disk suggests is where its medium is now (as the command line's
  // default); a folder the user chose is kept.
  if (!eDir->text().isEmpty() && eDir->text() != auto_folder_) return;
  const std::string folder = PresentDiskFolder(disks_, disks_.At(static_cast<size_t>(index)));
  auto_folder_ = QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size()));
  eDir->setText(auto_folder_);
}

void TfmCompare::OnSelect() {
  const QString start = eDir->text().isEmpty() ? QDir::homePath() : eDir->text();
  // A BrowseFolder function set on the dialog replaces the standard folder dialog.
  const QString folder =
      BrowseFolder ? BrowseFolder(this, start)
                   : QFileDialog::getExistingDirectory(this, Tr("Select a directory"), start);
  if (folder.isEmpty()) return;
  eDir->setText(folder);
  // The folder is now the user's own, so a later disk choice will not overwrite it.
  auto_folder_.clear();
}

void TfmCompare::Start() {
  const int index = cbIndex->currentIndex();
  const QString folder = eDir->text().trimmed();
  // Nothing happens while a comparison runs, without a chosen disk, or with an empty folder.
  if (Running() || index < 0 || static_cast<size_t>(index) >= disks_.Size() || folder.isEmpty())
    return;
  const std::string path = folder.toUtf8().toStdString();
  if (!IsNetworkPath(folder)) {
    const std::string volume = platform::VolumeOf(path);
    // A folder with no volume skips the drive check; one on a drive that is not ready stops here
    // with a warning.
    if (!volume.empty() && !platform::DriveReady(volume)) {
      QMessageBox::warning(this, windowTitle(),
                           Tr("There is no disk in Drive") + " " + QString::fromStdString(volume) +
                               "\n" + Tr("or Drive is not ready"));
      return;
    }
    if (!QFileInfo(folder).isDir()) {
      QMessageBox::warning(this, windowTitle(), Tr("Sorry, can't open directory ") + folder);
      return;
    }
  }

  // The chosen kinds are combined by multiplying their constants, starting at 1; with no box
  // checked kinds stays 1.
  int kinds = 1;
  if (cbAdded->isChecked()) kinds *= kCompareAdded;
  if (cbChanged->isChecked()) kinds *= kCompareChanged;
  if (cbDeleted->isChecked()) kinds *= kCompareDeleted;
  bOK->setEnabled(false);
  bCancel->setEnabled(false);
  // The result window is emptied first so an older comparison's result does not linger there.
  result_->SetResult({}, dates_);
  // Each run gets a new TRun; the worker holds its own shared pointer, so the run lives until the
  // worker ends even if run_ is replaced.
  run_ = std::make_shared<TRun>();
  progress_->show();

  TCompareOptions options;
  options.Stop = &run_->stop;
  // Runs on the worker for each folder walked; the raw TRun pointer stays valid through the
  // worker's shared pointer, and the OnFolderWalked hook as it was at Start is called if set.
  options.OnFolder = [run = run_.get(), hook = OnFolderWalked](const std::string& walked) {
    {
      const std::lock_guard<std::mutex> hold(run->lock);
      run->folder = walked;
    }
    if (hook) hook(walked);
  };
  // The disk record, path and home are copied into the thread, so later changes to the list or the
  // dialog do not reach the running comparison.
  worker_ = QThread::create([run = run_, record = disks_.At(static_cast<size_t>(index)), path,
                             kinds, home = home_, options = std::move(options)] {
    try {
      CompareDisk(record, path, kinds, home, run->result, options);
    } catch (const std::exception& e) {
      // An exception is kept as text and shown by OnFinished on the GUI thread instead of leaving
      // the thread.
      run->error = e.what();
    }
  });
  // finished is emitted from the worker thread; with this dialog as receiver the slot runs on the
  // GUI thread as a queued call.
  connect(worker_, &QThread::finished, this, &TfmCompare::OnFinished);
  progress_timer_.start();
  worker_->start();
}

void TfmCompare::ShowWalkedFolder() {
  if (!run_) return;
  std::string folder;
  {
    const std::lock_guard<std::mutex> hold(run_->lock);
    folder = run_->folder;
  }
  progress_->SetFolder(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())));
}

void TfmCompare::OnFinished() {
  progress_timer_.stop();
  // wait makes sure the thread has returned before run_ is read; deleteLater frees the thread
  // object once control is back in the event loop.
  worker_->wait();
  worker_->deleteLater();
  worker_ = nullptr;
  bOK->setEnabled(true);
  bCancel->setEnabled(true);
  progress_->hide();
  // On error the dialog stays open with its buttons enabled, so the user can change the choice and
  // try again.
  if (!run_->error.empty()) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(run_->error));
    return;
  }
  // The result is moved out of the run into the result window, shown modally before this dialog is
  // accepted.
  result_->SetResult(std::move(run_->result), dates_);
  result_->exec();
  accept();
}

void TfmCompare::reject() {
  // Cancel is disabled while a run is going, so this mostly serves Escape: it only asks the
  // comparison to stop, and the dialog closes through OnFinished if it ends without error.
  if (Running()) {
    run_->stop = true;
    return;
  }
  QDialog::reject();
}

}  // namespace varnolis::ui
