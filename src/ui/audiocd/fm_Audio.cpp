/*
 * Runs a CDDB lookup of an audio disc on a worker thread while the GUI thread keeps handling
 * events in a local loop, then keeps the response as the current disc record and can show its
 * tracks in a modal confirmation grid. The worker posts status texts to the status window and asks
 * the selection dialog for a choice through calls queued to the GUI thread. Its result and
 * response lines come back through captured locals, read only after the thread has been waited on.
 * A successful lookup and ClearAudioCd both hand the record to UseAudioCdRecord.
 */
#include "ui/audiocd/fm_Audio.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include "ui/audiocd/fm_Info.h"
#include "ui/audiocd/fm_SelectCD.h"
#include "ui/u_Language.h"
#include "ui/u_UiText.h"

#include <atomic>

namespace varnolis::ui {

namespace {

// Pauses for ms milliseconds while still handling events, so windows keep painting and responding
// during the delay.
void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

TfmAudio::TfmAudio(QWidget* parent)
    : QDialog(parent),
      info_(std::make_unique<TfmInfo>()),
      select_(std::make_unique<TfmSelectCD>()) {
  setObjectName(QStringLiteral("fmAudio"));
  setWindowTitle(QStringLiteral("Audio CD"));
  setModal(true);
  resize(480, 420);
  auto* layout = new QVBoxLayout(this);
  lAuthorTitle = new QLabel(QStringLiteral("Author / Title"), this);
  lAuthorTitle->setObjectName(QStringLiteral("lAuthorTitle"));
  eAuthorTitle = new QLineEdit(this);
  eAuthorTitle->setObjectName(QStringLiteral("eAuthorTitle"));
  eAuthorTitle->setReadOnly(true);
  lAuthorTitle->setBuddy(eAuthorTitle);
  sgTracks = new QTableWidget(0, 2, this);
  sgTracks->setObjectName(QStringLiteral("sgTracks"));
  sgTracks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgTracks->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgTracks->verticalHeader()->setVisible(false);
  sgTracks->horizontalHeader()->setStretchLastSection(true);
  sgTracks->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  sgTracks->setHorizontalHeaderLabels({QStringLiteral("Track"), QStringLiteral("Title")});
  layout->addWidget(lAuthorTitle);
  layout->addWidget(eAuthorTitle);
  layout->addWidget(sgTracks, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  bOK = new QPushButton(QStringLiteral("OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateForm(this);
}

TfmAudio::~TfmAudio() = default;

void TfmAudio::SetCddbSettings(const audiocd::TCddbSettings& settings) {
  settings_ = std::make_unique<audiocd::TCddbSettings>(settings);
}

void TfmAudio::SetMessageTimes(int message_ms, int linger_ms) {
  message_ms_ = message_ms;
  linger_ms_ = linger_ms;
}

void TfmAudio::ShowFor(const QString& text, int ms) {
  info_->ShowText(text);
  Wait(ms);
}

bool TfmAudio::LookupAudioCd(const QString& source) {
  // The wait cursor is restored near the end, after the messages, whatever the outcome.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  info_->ShowText(Tr("Contacting CDDB"));
  // Clearing first means a failed lookup leaves no disc data from an earlier disc.
  ClearAudioCd();
  // Settings given through SetCddbSettings win; otherwise the store is read anew at each lookup.
  const audiocd::TCddbSettings settings = settings_ ? *settings_ : audiocd::CddbSettingsFromStore();

  // The table of contents and the HTTP requests run on a thread of their own; the status
  // texts and the choice among several matches come back to this thread.
  bool toc_read = false;
  audiocd::TCddbResult result;
  std::vector<std::string> lines;
  const std::string device = source.toStdString();
  // The lambda captures the locals by reference; they stay alive because this function waits for
  // the thread before leaving.
  QThread* worker = QThread::create([&] {
    audiocd::TCdToc toc;
    try {
      toc = audiocd::ReadCdToc(device);
      toc_read = true;
    } catch (const std::runtime_error&) {
      return;  // no drive or no disc: not found, without a message of its own
    }
    // invokeMethod with the window as context queues the update to the GUI thread, where the local
    // event loop below runs it.
    QMetaObject::invokeMethod(info_.get(), [this] { info_->ShowText(Tr("Querying CD")); });
    const auto choose = [this](const std::vector<audiocd::TCddbMatch>& matches) {
      int chosen = -1;
      // BlockingQueuedConnection makes the worker wait until the modal choice returns on the GUI
      // thread, so chosen is written before it is returned; it stays -1 if the call is not run.
      QMetaObject::invokeMethod(
          select_.get(), [&] { chosen = select_->Choose(matches); }, Qt::BlockingQueuedConnection);
      return chosen;
    };
    const auto on_line = [&](const std::string& line) {
      // Only a request line that reads a disc entry switches the status text; every line is still
      // collected for the record.
      if (line.starts_with("http") && line.find("cmd=cddb+read") != std::string::npos)
        QMetaObject::invokeMethod(info_.get(), [this] { info_->ShowText(Tr("Reading CD info")); });
      lines.push_back(line);
    };
    result = audiocd::TCddbClient(settings).Lookup(toc, choose, on_line);
  });
  // The local loop lets the GUI thread run the worker's queued calls, including the blocking
  // choice, until the thread finishes; a plain wait here would leave those calls pending and the
  // worker stuck.
  QEventLoop loop;
  connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  loop.exec();
  // finished can arrive just before the thread has fully ended, so wait makes sure it has before
  // the object is deleted and the results are read.
  worker->wait();
  delete worker;

  // When the table of contents could not be read, no message is shown and the lookup simply counts
  // as not found.
  if (toc_read) {
    if (result.Status == audiocd::TCddbStatus::kError)
      ShowFor(Tr("Error: THttpCli.Get failed, check CDDB settings/proxy"), message_ms_);
    else if (result.Status == audiocd::TCddbStatus::kNotFound)
      ShowFor(Tr("CD info not found"), message_ms_);
  }
  audiocd::TAudioCdRecord record(std::move(lines));
  // A found status whose response gives no disc title is still treated as not found.
  const bool found = result.Status == audiocd::TCddbStatus::kFound && !record.DiscTitle().empty();
  if (found) {
    record_ = std::move(record);
    audiocd::UseAudioCdRecord(record_);
  }
  QGuiApplication::restoreOverrideCursor();
  // After a failure the status window stays up for linger_ms_ so its last text can be read.
  if (!found) Wait(linger_ms_);
  info_->hide();
  return found;
}

int TfmAudio::FillTracks() {
  eAuthorTitle->setText(DiscTitle());
  sgTracks->setHorizontalHeaderLabels({Tr("Track"), Tr("Title")});
  sgTracks->setRowCount(0);
  // Rows stop at the first empty title or after kMaxTracks; row n shows track number n + 1, so the
  // fourth title is in row 3 labelled 4.
  for (int n = 0; n < kMaxTracks; ++n) {
    const QString title = TrackTitle(n);
    if (title.isEmpty()) break;
    sgTracks->insertRow(n);
    sgTracks->setItem(n, 0, new QTableWidgetItem(QString::number(n + 1)));
    sgTracks->setItem(n, 1, new QTableWidgetItem(title));
  }
  return sgTracks->rowCount();
}

int TfmAudio::ConfirmAudioCd() {
  // Returns 0 without showing the dialog when there is no response or no disc title; FillTracks
  // returns 0 when the first track title is empty.
  if (record_.ResponseLines().empty() || DiscTitle().isEmpty()) return 0;
  if (FillTracks() == 0) return 0;
  return exec() == QDialog::Accepted ? 1 : 0;
}

void TfmAudio::ClearAudioCd() {
  record_ = audiocd::TAudioCdRecord();
  audiocd::UseAudioCdRecord(record_);
}

QString TfmAudio::DiscTitle() const {
  return FromCodePage(record_.DiscTitle());
}
QString TfmAudio::TrackTitle(int index) const {
  return FromCodePage(record_.TrackTitle(index));
}
QString TfmAudio::ExtendedData() const {
  return FromCodePage(record_.ExtendedData());
}

}  // namespace varnolis::ui
