/*
 * Provides the "File content" viewer: a read-only, monospaced memo with word wrap and a find
 * dialog. FindInMemo does the search for it. It takes the memo's plain text, optionally
 * upper-cases both sides, and searches forwards from the end of the current selection. With whole
 * words on, the match must sit between characters that are not ASCII letters or digits. TfmFind
 * holds the search text and options and emits findRequested when Find is pressed, which the viewer
 * connects to FindAgain. Keys reach HandleKey both through an event filter on the memo and through
 * the dialog's own keyPressEvent. This way Ctrl+F/F7, F3/Shift+F7 and Escape/Space act whichever
 * widget has the focus.
 */
#include "ui/preview/u_fmContentPreview.h"
#include "ui/u_Language.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace varnolis::ui {

namespace {

// Only ASCII letters and digits count, so accented letters and underscores act as word boundaries.
bool IsWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

}  // namespace

bool FindInMemo(QPlainTextEdit* memo, const QString& text, const TFindOptions& options) {
  if (text.isEmpty()) return false;
  QString content = memo->toPlainText();
  QString needle = text;
  if (!options.CaseSensitive) {
    content = content.toUpper();
    needle = needle.toUpper();
  }
  // Starting at the selection's end makes a repeated search skip the match just selected. For
  // example, a match selected at 10..12 makes the next search start at 12.
  const qsizetype start = memo->textCursor().selectionEnd();
  qsizetype found = -1;
  if (!options.WholeWords) {
    found = content.indexOf(needle, start);
  } else {
    // Starting at position 1 or later keeps content[p - 1] in range.
    for (qsizetype p = content.indexOf(needle, std::max<qsizetype>(start, 1)); p >= 0;
         p = content.indexOf(needle, p + 1)) {
      const qsizetype end = p + needle.size();
      // The end of the text counts as a boundary. For example, in "x cat," the word "cat" at
      // position 2 has ' ' before it and ',' after it, so it is found.
      if (!IsWordChar(content[p - 1]) && (end >= content.size() || !IsWordChar(content[end]))) {
        found = p;
        break;
      }
    }
  }
  if (found < 0) return false;
  QTextCursor cursor = memo->textCursor();
  cursor.setPosition(static_cast<int>(found));
  // The anchor goes at the match start and the cursor at its end, which selects the match. The
  // next search then continues from its end.
  cursor.setPosition(static_cast<int>(found + needle.size()), QTextCursor::KeepAnchor);
  memo->setTextCursor(cursor);
  return true;
}

TfmFind::TfmFind(QWidget* parent) : QDialog(parent) {
  setObjectName("fmFind");
  setWindowTitle(tr("Find"));
  eFind = new QLineEdit(this);
  eFind->setObjectName("eFind");
  cbCaseSensitive = new QCheckBox(tr("Case sensitive"), this);
  cbCaseSensitive->setObjectName("cbCaseSensitive");
  cbWholeWord = new QCheckBox(tr("Whole words"), this);
  cbWholeWord->setObjectName("cbWholeWord");
  bFind = new QPushButton(tr("Find"), this);
  bFind->setObjectName("bFind");
  bFind->setDefault(true);
  bCancel = new QPushButton(tr("Cancel"), this);
  bCancel->setObjectName("bCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbCaseSensitive);
  buttons->addWidget(cbWholeWord);
  buttons->addStretch();
  buttons->addWidget(bFind);
  buttons->addWidget(bCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(eFind);
  layout->addLayout(buttons);
  // The signal is emitted before accept hides the dialog, so FindAgain reads the text and options
  // just entered.
  connect(bFind, &QPushButton::clicked, this, [this] {
    emit findRequested();
    accept();
  });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateForm(this);
}

TFindOptions TfmFind::Options() const {
  TFindOptions options;
  options.CaseSensitive = cbCaseSensitive->isChecked();
  options.WholeWords = cbWholeWord->isChecked();
  return options;
}

void TfmFind::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  eFind->setFocus();
  // Selecting the previous text lets new typing replace it.
  eFind->selectAll();
}

TfmContentPreview::TfmContentPreview(QWidget* parent) : QDialog(parent) {
  setObjectName("fmContentPreview");
  setWindowTitle(tr("File content"));
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  Memo->setFont(font);
  cbWordWrap = new QCheckBox(tr("Word wrap"), this);
  cbWordWrap->setObjectName("cbWordWrap");
  cbWordWrap->setChecked(true);
  bFind = new QPushButton(tr("Find"), this);
  bFind->setObjectName("bFind");
  bClose = new QPushButton(tr("Close"), this);
  bClose->setObjectName("bClose");
  // One find dialog is created and kept as a child. Its text and check boxes therefore stay
  // between showings, which FindAgain relies on.
  Find = new TfmFind(this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbWordWrap);
  buttons->addStretch();
  buttons->addWidget(bFind);
  buttons->addWidget(bClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo, 1);
  layout->addLayout(buttons);
  resize(700, 500);

  // clicked fires only on user clicks, so showEvent applies the wrap setting again each time the
  // dialog shows.
  connect(cbWordWrap, &QCheckBox::clicked, this, &TfmContentPreview::ApplyWordWrap);
  connect(bFind, &QPushButton::clicked, this, &TfmContentPreview::ShowFind);
  connect(bClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(Find, &TfmFind::findRequested, this, [this] { FindAgain(); });
  // The memo would take the keys itself, so the filter sees them first and hands them to
  // HandleKey.
  Memo->installEventFilter(this);
  TranslateForm(this);
}

void TfmContentPreview::SetContent(const QString& caption, const QString& text) {
  setWindowTitle(caption);
  Memo->setPlainText(text);
  // Putting the caret at the start makes the first search begin at the top of the text.
  Memo->moveCursor(QTextCursor::Start);
}

void TfmContentPreview::ApplyWordWrap() {
  Memo->setLineWrapMode(cbWordWrap->isChecked() ? QPlainTextEdit::WidgetWidth
                                                : QPlainTextEdit::NoWrap);
}

void TfmContentPreview::showEvent(QShowEvent* event) {
  ApplyWordWrap();
  QDialog::showEvent(event);
  Memo->setFocus();
}

bool TfmContentPreview::FindAgain() {
  return FindInMemo(Memo, Find->eFind->text(), Find->Options());
}

void TfmContentPreview::ShowFind() {
  Memo->setFocus();
  Find->show();
  Find->raise();
  Find->activateWindow();
}

bool TfmContentPreview::eventFilter(QObject* watched, QEvent* event) {
  // Returning true for a handled key keeps the memo from also acting on it.
  if (watched == Memo && event->type() == QEvent::KeyPress &&
      HandleKey(static_cast<QKeyEvent*>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

void TfmContentPreview::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event)) QDialog::keyPressEvent(event);
}

bool TfmContentPreview::HandleKey(QKeyEvent* event) {
  const int key = event->key();
  // The keypad flag is masked off so that keys compare the same whether or not Qt marks them as
  // keypad keys.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if ((key == Qt::Key_F && mods == Qt::ControlModifier) ||
      (key == Qt::Key_F7 && mods == Qt::NoModifier)) {
    ShowFind();
  } else if ((key == Qt::Key_F3 && mods == Qt::NoModifier) ||
             (key == Qt::Key_F7 && mods == Qt::ShiftModifier)) {
    FindAgain();
  } else if (key == Qt::Key_Escape || (key == Qt::Key_Space && mods == Qt::NoModifier)) {
    accept();
  } else {
    return false;
  }
  return true;
}

}  // namespace varnolis::ui
