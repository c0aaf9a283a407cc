/*
 * Lists keywords that start with the typed text. A one-second timer calls Refresh, which, when the
 * text changed and no listing is at work, lists the keywords of the trimmed prefix on a separate
 * thread and hands them back to the interface thread through Listed. Enter in the edit refreshes
 * at once; Enter or a double click in the list chooses the current word and accepts the dialog.
 */
#include "ui/search/u_fmKeywords.h"
#include "ui/u_Language.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

#include "search/u_IndexerFinder.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

namespace {

// Only spaces are trimmed: "  ab " gives "ab", and a text of only spaces gives an empty string.
std::string Trimmed(const std::string& text) {
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

}  // namespace

TfmKeywords::TfmKeywords(const TSearchDisks& disks, QWidget* parent)
    : QDialog(parent), disks_(disks) {
  setObjectName("fmKeywords");
  setWindowTitle(tr("Keywords"));
  eBasic = new QLineEdit(this);
  eBasic->setObjectName("eBasic");
  lbKeyWords = new QListWidget(this);
  lbKeyWords->setObjectName("lbKeyWords");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(eBasic);
  layout->addWidget(lbKeyWords, 1);
  resize(260, 360);

  Timer.setInterval(1000);
  connect(&Timer, &QTimer::timeout, this, &TfmKeywords::Refresh);
  Timer.start();
  // Each edit restarts the timer, so a refresh comes one second after the last keystroke.
  connect(eBasic, &QLineEdit::textEdited, this, [this] { Timer.start(); });
  connect(lbKeyWords, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
  eBasic->installEventFilter(this);
  lbKeyWords->installEventFilter(this);
  TranslateForm(this);
}

// The shared flag tells a listing thread still at work that the dialog is gone.
TfmKeywords::~TfmKeywords() {
  *alive_ = false;
}

void TfmKeywords::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  eBasic->setFocus();
}

bool TfmKeywords::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == eBasic) {
        // Restarting the timer puts the next tick a full second after this refresh.
        Timer.stop();
        Refresh();
        Timer.start();
      } else {
        Choose();
      }
      // Enter is consumed so that it does not also reach the dialog's default button.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfmKeywords::Refresh() {
  const std::string text = ToCodePage(eBasic->text());
  // The untrimmed text is compared, so adding a trailing space lists again. A tick during a
  // listing is skipped, and the tick after Listed picks up any newer text.
  if (text == last_text_ || busy_) return;
  last_text_ = text;
  const std::string prefix = Trimmed(text);
  // An empty prefix clears the list without starting a thread.
  if (prefix.empty()) {
    Listed(text, {});
    return;
  }
  busy_ = true;
  // The timer stays stopped while the thread works; Listed restarts it.
  Timer.stop();
  // Only the main catalogue folder's disks give words, as the engine's ListKeywords reads it.
  TSearchDisks disks;
  disks.CatalogueFolder = disks_.CatalogueFolder;
  disks.Disks = disks_.Disks;
  disks.Selection = disks_.Selection;
  std::shared_ptr<bool> alive = alive_;
  QPointer<TfmKeywords> self(this);
  // The thread takes copies of the disks, prefix and text, so it needs nothing from the dialog
  // while it lists.
  QThread* thread = QThread::create([disks, prefix, text, alive, self] {
    std::vector<std::string> words;
    try {
      TIndexerFinder finder;
      words = finder.ListKeywords(prefix, disks);
    } catch (...) {
      // A disk that cannot be read lists no words.
    }
    // The result is queued to the application object on the interface thread. Both the alive flag
    // and the QPointer must still hold before Listed is called.
    QMetaObject::invokeMethod(qApp, [alive, self, text, words] {
      if (*alive && self) self->Listed(text, words);
    });
  });
  // The thread deletes itself once it has finished.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

void TfmKeywords::Listed(const std::string& text, const std::vector<std::string>& words) {
  (void)text;
  busy_ = false;
  Timer.start();
  lbKeyWords->clear();
  QStringList items;
  for (const std::string& w : words) items << FromCodePage(w);
  lbKeyWords->addItems(items);
  emit listed();
}

void TfmKeywords::Choose() {
  QListWidgetItem* item = lbKeyWords->currentItem();
  if (item == nullptr) return;
  // The chosen word is kept in the code page, as the finder returned it.
  chosen_ = ToCodePage(item->text());
  accept();
}

}  // namespace varnolis::ui
