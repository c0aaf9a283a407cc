/*
 * Shows the progress of an indexing run while the indexer works on a thread of its own. The dialog
 * owns the indexer driver. The show event starts the clock once and schedules Start, which makes
 * the catalogue and temp folders and launches the worker. Two timers then poll the driver: a
 * one-second tick passes the file count through TRateScale, which turns files per second into
 * 0..100 graph units for TScope, a scrolling trace redrawn every 100 ms; a 250 ms refresh copies
 * the counters into the labels. Closing the window while the worker runs only asks it to stop.
 * Finished joins the thread and returns Accepted only when the new index file exists.
 */
#include "ui/u_fmIndexing.h"
#include "ui/u_FormParts.h"
#include "ui/u_Language.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "platform/ProgramHome.h"
#include "platform/Settings.h"

namespace varnolis::ui {

namespace {

// Truncation toward zero, as the rate graph's arithmetic is defined.
int64_t Rnd(double x) {
  // Truncation means negative values round up: 2.7 gives 2 and -2.7 gives -2.
  return static_cast<int64_t>(x);
}

// The English locale groups digits with commas whatever the user's locale is, so 1234567 shows as
// "1,234,567".
QString Thousands(int64_t value) {
  return QLocale(QLocale::English).toString(static_cast<qlonglong>(value));
}

QString Kilobytes(int64_t bytes) {
  // Integer division drops the remainder, so 2047 bytes shows as "1 KB" and anything under 1024 as
  // "0 KB".
  return Thousands(bytes / 1024) + " KB";
}

// Hours do not wrap at 24 and the width of 2 is only a minimum: 3,723,000 ms gives "01:02:03", and
// 360,000,000 ms gives "100:00:00".
QString Clock(int64_t ms) {
  const int64_t seconds = ms / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The pause button's two texts, messages of the language file.
const char* const kPause = "Pause";
const char* const kContinue = "Continue";

}  // namespace

// In every branch Full is Q*100 and Half is Q*50, so Q is the number of files per second in one
// graph unit; on a fixed disk the top of the graph is 500 files/s.
void TRateScale::SetRange(const std::string& medium_type) {
  if (medium_type == platform::kFixedDisk) {
    Half = 250, Full = 500, Q = 5.0;
  } else if (medium_type == platform::kFloppyDisk) {
    Half = 50, Full = 100, Q = 1.0;
  } else {
    Half = 100, Full = 200, Q = 2.0;
  }
}

// `files` is the total so far, `delta` the files added since the last tick, and `seconds` the run
// time. Example with Q=2: 3000 files in 10 s gives an average of 300, capped at f=200, so BaseLine
// is 100. That is above 50, so q = 6.0 and Rescaled = 2/6. With Q=6, BaseLine becomes 33, Half 300
// and Full 600.
void TRateScale::Tick(int64_t files, int64_t delta, int64_t seconds) {
  Cleared = false;
  Rescaled = 1.0;
  const int64_t full_scale = Rnd(Q * 100);
  const int64_t average = seconds > 0 ? files / seconds : 0;
  const int64_t f = std::min(full_scale, average);
  BaseLine = static_cast<int>(Rnd(static_cast<double>(f) / Q));
  // A base line near the top or the bottom rescales, so that the average sits in the middle
  // band. Without any rate there is nothing to scale to.
  if (files > 1000 && (BaseLine > 50 || BaseLine < 10) && f > 0) {
    double q = static_cast<double>(f) * 0.03;
    // Above 0.2 the factor is rounded to a tenth: q=0.47 gives Rnd(5.1)=5, so 0.5. Smaller factors
    // are kept as they are.
    if (q > 0.2) q = static_cast<double>(Rnd((q + 0.04) * 10)) * 0.1;
    if (q > 0) {
      // This must be taken from the old Q before Q is overwritten. The scope multiplies its stored
      // points by it, so the earlier trace matches the new scale.
      Rescaled = Q / q;
      Q = q;
      BaseLine = static_cast<int>(Rnd(static_cast<double>(f) / Q));
      Cleared = true;
      Half = static_cast<int>(Rnd(Q * 50));
      Full = static_cast<int>(Rnd(Q * 100));
    }
  }
  // The rate in the units of the scale now in force, capped at full scale.
  delta = std::min(delta, Rnd(Q * 100));
  Value = static_cast<int>(Rnd(static_cast<double>(delta) / Q));
  // Up to 5000 files the average is rounded down to a multiple of 5, so 37 shows as 35.
  Average = static_cast<int>(files <= 5000 ? average - average % 5 : average);
}

// The scroll timer runs only while SetActive(true) is in force, so the trace freezes during a
// pause and after the run.
TScope::TScope(QWidget* parent) : QWidget(parent), scroll_timer_(new QTimer(this)) {
  setObjectName("Scope");
  setMinimumSize(300, 90);
  scroll_timer_->setInterval(100);
  connect(scroll_timer_, &QTimer::timeout, this, &TScope::Scroll);
}

void TScope::SetActive(bool active) {
  active_ = active;
  if (active)
    scroll_timer_->start();
  else
    scroll_timer_->stop();
}

void TScope::Scroll() {
  values_.push_back(std::clamp(value_, 0, 100));
  // Only what fits on the widget is kept.
  const size_t keep = static_cast<size_t>(std::max(2, width() / 2 + 2));
  if (values_.size() > keep) values_.erase(values_.begin(), values_.end() - keep);
  // The grid offset moves 2 pixels per sample and wraps at the 14-pixel grid spacing, so the
  // vertical grid lines scroll with the trace.
  scroll_ = (scroll_ + 2) % 14;
  update();
}

void TScope::Clear() {
  values_.clear();
  update();
}

void TScope::Rescale(double factor) {
  // Each point is truncated and then clamped, so points past full scale stay pinned at 100.
  for (int& value : values_) value = std::clamp(static_cast<int>(Rnd(value * factor)), 0, 100);
  update();
}

void TScope::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width(), h = height();
  painter.fillRect(rect(), Qt::black);
  painter.setPen(QColor(0, 128, 0));
  for (int x = w - 1 - scroll_; x >= 0; x -= 14) painter.drawLine(x, 0, x, h);
  for (int y = h - 1; y >= 0; y -= 14) painter.drawLine(0, y, w, y);
  // Maps unit 0 to the bottom row and 100 to row 1; with h=90, 50 maps to 89 - 44 = 45.
  auto to_y = [h](int units) { return h - 1 - (h - 2) * units / 100; };
  painter.setPen(QPen(Qt::red, 1));
  painter.drawLine(0, to_y(base_line_), w, to_y(base_line_));
  if (values_.size() >= 2) {
    painter.setPen(QPen(QColor(0, 255, 0), 2));
    int x = w - 1;
    // The newest sample sits at the right edge and older ones step left, 2 pixels each.
    for (size_t i = values_.size() - 1; i > 0; --i, x -= 2)
      painter.drawLine(x, to_y(values_[i]), x - 2, to_y(values_[i - 1]));
  }
}

TfmIndexing::TfmIndexing(const TIndexOptions& options, std::string extensions, std::string home,
                         QWidget* parent)
    : QDialog(parent),
      options_(options),
      extensions_(std::move(extensions)),
      home_(std::move(home)),
      driver_(std::make_unique<TIndexerCreator>()) {
  setObjectName("fmIndexing");
  setWindowTitle(QStringLiteral("Indexing in progress"));
  auto* layout = new QVBoxLayout(this);

  index_name_ = new QLabel(this);
  index_name_->setObjectName("lIndexName");
  QFont bold = index_name_->font();
  bold.setBold(true);
  index_name_->setFont(bold);
  time_ = new QLabel(this);
  time_->setObjectName("lTime");
  auto* top = new QHBoxLayout;
  top->addWidget(index_name_);
  top->addStretch();
  top->addWidget(time_);
  layout->addLayout(top);

  file_name_ = new QLabel(this);
  file_name_->setObjectName("lFileName");
  file_name_->setMinimumWidth(420);
  file_name_->setTextFormat(Qt::PlainText);
  layout->addWidget(file_name_);

  auto* counters = new QGridLayout;
  // Each counter row gets a caption in column 0 and a right-aligned value in column 1, starting at
  // "0". The lambda returns the value label so Refresh can update it.
  auto add_counter = [&](int row, const char* caption, const char* caption_name, const char* name) {
    auto* value = new QLabel(QStringLiteral("0"), this);
    value->setObjectName(name);
    MarkAsData(value);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counters->addWidget(NamedLabel(QString::fromLatin1(caption), caption_name, this), row, 0);
    counters->addWidget(value, row, 1);
    return value;
  };
  files_count_ = add_counter(0, "Scanned files:", "lScannedFiles", "lFilesCount");
  indexed_count_ = add_counter(1, "Indexed files:", "lIndexedFiles", "lIndexedCount");
  indexed_words_ = add_counter(2, "Indexed words:", "lIndexedWordsCaption", "lIndexedWords");
  total_size_ = add_counter(3, "Scanned size:", "lScannedSize", "lTotalSize");
  indexed_size_ = add_counter(4, "Indexed size:", "lIndexedSizeCaption", "lndexedSize");
  // The stretching empty column pushes the average and its "files/s" unit to the far right.
  counters->setColumnStretch(2, 1);
  average_ = new QLabel(this);
  average_->setObjectName("lAverage");
  average_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  counters->addWidget(average_, 0, 3);
  counters->addWidget(NamedLabel(QStringLiteral("files/s"), "lFilesPerSecond", this), 0, 4);
  layout->addLayout(counters);

  auto* graph = new QHBoxLayout;
  scope_ = new TScope(this);
  graph->addWidget(scope_, 1);
  auto* indicators = new QVBoxLayout;
  full_ = new QLabel(this);
  full_->setObjectName("lFullIndicator");
  half_ = new QLabel(this);
  half_->setObjectName("lHalfIndicator");
  indicators->addWidget(full_);
  indicators->addStretch();
  indicators->addWidget(half_);
  indicators->addStretch();
  graph->addLayout(indicators);
  layout->addLayout(graph);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBar");
  progress_->hide();
  layout->addWidget(progress_);
  saving_ = new QLabel(QStringLiteral("Saving data, please wait"), this);
  saving_->setObjectName("lSaving");
  saving_->setVisible(false);
  layout->addWidget(saving_);

  auto* buttons = new QHBoxLayout;
  pause_ = new QPushButton(QString::fromLatin1(kPause), this);
  pause_->setObjectName("bPause");
  stop_ = new QPushButton(QStringLiteral("Stop"), this);
  stop_->setObjectName("bStop");
  // With auto-default off, pressing Enter does not trigger Pause or Stop.
  pause_->setAutoDefault(false);
  stop_->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(pause_);
  buttons->addWidget(stop_);
  layout->addLayout(buttons);

  timer_ = new QTimer(this);
  timer_->setObjectName("Timer");
  timer_->setInterval(1000);
  refresh_ = new QTimer(this);
  refresh_->setInterval(250);
  connect(timer_, &QTimer::timeout, this, &TfmIndexing::Tick);
  connect(refresh_, &QTimer::timeout, this, &TfmIndexing::Refresh);
  connect(pause_, &QPushButton::clicked, this, &TfmIndexing::OnPause);
  connect(stop_, &QPushButton::clicked, this, &TfmIndexing::OnStop);
  TranslateForm(this);
}

// The worker captures `this`, so it must end before the members go. The driver is resumed first
// because a paused run cannot see the stop.
TfmIndexing::~TfmIndexing() {
  if (worker_.joinable()) {
    driver_->Resume();
    driver_->Stop();
    worker_.join();
  }
}

void TfmIndexing::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The show event fires again whenever the window is re-shown; `started_` makes sure the run
  // starts only once.
  if (started_) return;
  started_ = true;
  time_->setText(QStringLiteral("..."));
  file_name_->setText(QStringLiteral("..."));
  average_->setText(QStringLiteral("..."));
  index_name_->setText(QString::fromStdString(options_.IndexName));
  start_ = std::chrono::steady_clock::now();
  timer_->start();
  pause_->setText(Tr(kPause));
  scope_->SetBaseLine(0);
  scope_->Clear();
  scale_ = TRateScale{};
  // Start runs from the event loop 100 ms later, not inside the show event.
  QTimer::singleShot(100, this, &TfmIndexing::Start);
}

void TfmIndexing::Start() {
  scope_->Clear();
  scope_->SetActive(true);
  const std::string medium_type = platform::MediumType(options_.Root);
  scale_.SetRange(medium_type);
  half_->setText(QString::number(scale_.Half));
  full_->setText(QString::number(scale_.Full));
  // The bar follows the scanned megabytes only when the root is a whole volume.
  whole_drive_ = platform::PathBelowVolume(options_.Root) == "/";
  if (whole_drive_) {
    // The max with 1 keeps the bar's range from being empty when the reported usage is below 1000.
    progress_->setRange(0, std::max(1, platform::VolumeUsed(options_.Root) / 1000));
    progress_->setValue(0);
    progress_->show();
  }
  std::string catalogue, temp;
  try {
    catalogue = platform::CatalogueFolder(home_);
    temp = platform::TempFolder(home_);
  } catch (const std::exception& e) {
    outcome_ = QString::fromStdString(e.what());
    done(QDialog::Rejected);
    return;
  }
  refresh_->start();
  const bool eject = platform::ReadSettingInt("EJECT_DISK", 0) != 0;
  // The worker reads options_, extensions_ and home_ and writes folder_, failure_ and done_.
  // Finished reads folder_ only after the join. Any exception is stored rather than left to escape
  // the thread.
  worker_ = std::thread([this, catalogue, temp, eject] {
    try {
      StartIndexing(*driver_, options_, extensions_, home_, temp, catalogue, &folder_);
    } catch (...) {
      failure_ = std::current_exception();
    }
    if (eject) {
      try {
        platform::EjectMedium(platform::VolumeOf(options_.Root));
      } catch (const std::exception&) {
        // A medium that cannot be ejected stays where it is; the run is done all the same.
      }
    }
    done_ = true;
    // The queued call makes Finished run on the dialog's thread, not on the worker.
    QMetaObject::invokeMethod(this, &TfmIndexing::Finished, Qt::QueuedConnection);
  });
}

int64_t TfmIndexing::ElapsedMs() const {
  // While paused, the clock stays at the moment of the pause.
  const auto end = paused_ ? paused_at_ : std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - start_).count();
}

void TfmIndexing::Tick() {
  const int64_t elapsed = ElapsedMs();
  time_->setText(Clock(elapsed));
  const int64_t files = driver_->Progress().TotalFiles;
  // The timer fires once a second, so this difference is roughly the files indexed in the last
  // second.
  const int64_t delta = files - files_at_tick_;
  files_at_tick_ = files;
  if (!scope_->Active()) return;
  scale_.Tick(files, delta, elapsed / 1000);
  // After a rescale, the stored trace and both scale indicators are brought to the new Q.
  if (scale_.Cleared) {
    scope_->Rescale(scale_.Rescaled);
    half_->setText(QString::number(scale_.Half));
    full_->setText(QString::number(scale_.Full));
  }
  scope_->SetBaseLine(scale_.BaseLine);
  scope_->SetValue(scale_.Value);
  average_->setText(QString::number(scale_.Average));
}

void TfmIndexing::Refresh() {
  const TIndexerProgress p = driver_->Progress();
  files_count_->setText(Thousands(p.TotalFiles));
  indexed_count_->setText(Thousands(p.FilesCount));
  indexed_words_->setText(Thousands(p.WordsAdded));
  total_size_->setText(Kilobytes(p.ScannedSize));
  indexed_size_->setText(Kilobytes(p.IndexedSize));
  // When no current file is reported, the last shown name stays.
  if (!p.CurrentFile.empty()) {
    // The file as the user knows it: its Linux path.
    const QString file = QString::fromStdString(platform::DecodeCatalogPath(p.CurrentFile));
    // Eliding in the middle keeps both the start of the path and the file name visible.
    file_name_->setText(fontMetrics().elidedText(file, Qt::ElideMiddle, file_name_->width()));
  }
  saving_->setVisible(p.Saving);
  if (whole_drive_) {
    // During saving the bar gives way to the "Saving data" label.
    progress_->setVisible(!p.Saving);
    // The clamp keeps the value within the range set in Start, even when more is scanned than that
    // range allows.
    progress_->setValue(
        std::min<int64_t>(progress_->maximum(), static_cast<int64_t>(p.ScannedSize >> 20)));
  }
}

void TfmIndexing::OnPause() {
  if (!paused_) {
    timer_->stop();
    paused_at_ = std::chrono::steady_clock::now();
    paused_ = true;
    pause_->setText(Tr(kContinue));
    scope_->SetActive(false);
    driver_->Pause();
  } else {
    // The pause does not count as run time.
    start_ += std::chrono::steady_clock::now() - paused_at_;
    paused_ = false;
    timer_->start();
    pause_->setText(Tr(kPause));
    scope_->SetActive(true);
    driver_->Resume();
  }
}

void TfmIndexing::OnStop() {
  stopped_ = true;
  driver_->Stop();
  // A paused run must reach its next checkpoint to see the stop.
  driver_->Resume();
  stop_->setEnabled(false);
  pause_->setEnabled(false);
}

// Esc or Cancel during a run only asks it to stop; the window closes when Finished runs.
void TfmIndexing::reject() {
  if (worker_.joinable()) {
    OnStop();
    return;  // the window closes when the run has saved
  }
  QDialog::reject();
}

void TfmIndexing::closeEvent(QCloseEvent* event) {
  if (worker_.joinable()) {
    OnStop();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TfmIndexing::Finished() {
  // The joinable check means a repeated call finds nothing left to join and returns.
  if (!worker_.joinable()) return;
  worker_.join();
  timer_->stop();
  refresh_->stop();
  // A last refresh shows the final counters, since the refresh timer has just stopped.
  Refresh();
  progress_->hide();
  scope_->SetActive(false);
  std::error_code ec;
  // The error_code overload keeps a failing existence check from throwing; it then counts as
  // nothing added.
  added_ = !folder_.empty() && std::filesystem::exists(folder_ + "INDEX.IDX", ec);
  // A thrown error takes precedence over the driver's stop reason as the outcome text.
  if (failure_) {
    try {
      std::rethrow_exception(failure_);
    } catch (const std::exception& e) {
      outcome_ = QString::fromStdString(e.what());
    } catch (...) {
      outcome_ = QStringLiteral("The run ended with an unknown error");
    }
  } else if (!driver_->StopReason().empty()) {
    outcome_ = QString::fromStdString(driver_->StopReason());
  }
  // A stopped run still counts as Accepted when it saved an index file.
  done(added_ ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace varnolis::ui
