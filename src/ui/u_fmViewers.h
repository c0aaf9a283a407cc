// The built-in viewers: the content window (a text in a read-only box, for "Show file
// content" and for text files without an associated program) and the image window (a
// picture fitted into 600 by 450, centred on the screen).
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace varnolis::ui {

class TfmContent : public QDialog {
  Q_OBJECT
 public:
  explicit TfmContent(QWidget* parent = nullptr);
  // Shows `text` under the caption `title`.
  void SetContent(const QString& title, const QString& text);
  QPlainTextEdit* Memo() const { return memo_; }

 private:
  QPlainTextEdit* memo_;  // the read-only text box
};

// The size a picture of `size` gets within `max_width` by `max_height`, its aspect kept; a
// picture that fits keeps its size.
QSize FitPictureSize(QSize size, int max_width, int max_height);

class TfmImageView : public QDialog {
  Q_OBJECT
 public:
  explicit TfmImageView(QWidget* parent = nullptr);
  // Shows `image` fitted into 600 by 450 (a thumbnail at its own size up to 599 by 449) and
  // captioned `title`; the window is sized to the picture plus one pixel and centred.
  void SetPicture(const QString& title, const QImage& image, bool thumbnail);

 signals:
  // The user asks for the previous (-1) or next (+1) row's picture (Up/Down, PgUp/PgDn).
  void stepRequested(int delta);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* picture_;  // the picture
};

}  // namespace varnolis::ui
