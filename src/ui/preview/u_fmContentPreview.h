// TfmContentPreview ("File content"): a file's text in a read-only memo, with its find dialog
// TfmFind and "find again" (F3). FindInMemo is the search both use.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace varnolis::ui {

struct TFindOptions {
  bool CaseSensitive = false;  // "Case sensitive": else both sides upper-cased
  bool WholeWords = false;     // "Whole words": a match starts after a non-word character
                               // and is followed by one (word characters: ASCII letters and
                               // digits)
};

// Searches the memo's text forwards from the end of its selection; selects the match and
// returns true, or changes nothing and returns false. An empty text finds nothing. With whole
// words only positions after a non-word character are tried, so a word at the very start of
// the text is never found.
bool FindInMemo(QPlainTextEdit* memo, const QString& text, const TFindOptions& options);

class TfmFind : public QDialog {
  Q_OBJECT
 public:
  explicit TfmFind(QWidget* parent = nullptr);

  TFindOptions Options() const;

  QLineEdit* eFind;
  QCheckBox* cbCaseSensitive;
  QCheckBox* cbWholeWord;
  QPushButton* bFind;
  QPushButton* bCancel;

 signals:
  // "Find" pressed: search once (the dialog then closes).
  void findRequested();

 protected:
  void showEvent(QShowEvent* event) override;
};

class TfmContentPreview : public QDialog {
  Q_OBJECT
 public:
  explicit TfmContentPreview(QWidget* parent = nullptr);

  // Shows `text` (Unicode) under `caption`, the caret at the start.
  void SetContent(const QString& caption, const QString& text);
  // F3: searches again with the find dialog's last text and settings, without showing it.
  bool FindAgain();
  // Ctrl+F, F7, "Find": shows the find dialog (not modal).
  void ShowFind();

  QPlainTextEdit* Memo;
  QCheckBox* cbWordWrap;
  QPushButton* bFind;
  QPushButton* bClose;
  TfmFind* Find;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyWordWrap();
  // The dialog's keys (find, find again, close); false for any other key.
  bool HandleKey(QKeyEvent* event);
};

}  // namespace varnolis::ui
