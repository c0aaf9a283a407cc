/*
 * Two built-in dialogs: a read-only fixed-width text view, and a picture view that scales an image
 * into a bounded box and turns arrow and page keys into a step signal. FitPictureSize computes the
 * target size, and SetPicture uses it for both the pixmap and the window. SetPicture and
 * SetContent can be called again on the same dialog, since each call replaces the caption and the
 * content.
 */
#include "ui/u_fmViewers.h"
#include "ui/u_Language.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace varnolis::ui {

TfmContent::TfmContent(QWidget* parent) : QDialog(parent) {
  setObjectName("fmContent");
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("MemoContent");
  memo_->setReadOnly(true);
  // The system fixed-pitch font keeps columns aligned in listings shown here.
  memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(memo_);
  resize(700, 500);
  // Called last, after every child widget exists and has its object name.
  TranslateForm(this);
}

void TfmContent::SetContent(const QString& title, const QString& text) {
  setWindowTitle(title);
  memo_->setPlainText(text);
}

// Worked cases against 600 by 450: 1200x600 gives r=2, so 600x300. 300x900 gives r=1/3, so
// 150x450. 900x900 has r=1 and takes the second branch, giving 450x450. 2000x1000 gives 600x300 at
// first, which fits without the second check.
QSize FitPictureSize(QSize size, int max_width, int max_height) {
  const int w = size.width(), h = size.height();
  // An empty or invalid size, such as a null image's 0x0, yields 0x0 rather than dividing by zero.
  if (w <= 0 || h <= 0) return {0, 0};
  if (w <= max_width && h <= max_height) return size;
  const double r = static_cast<double>(w) / h;
  if (r > 1) {
    QSize out(max_width, static_cast<int>(max_width / r));
    // A wide picture can still be too tall when the box is wider than it is tall, so it is
    // refitted to the height.
    if (out.height() > max_height) out = QSize(static_cast<int>(max_height * r), max_height);
    return out;
  }
  QSize out(static_cast<int>(r * max_height), max_height);
  if (out.width() > max_width) out = QSize(max_width, static_cast<int>(max_width / r));
  return out;
}

TfmImageView::TfmImageView(QWidget* parent) : QDialog(parent) {
  setObjectName("fmImageView");
  picture_ = new QLabel(this);
  picture_->setObjectName("Image");
  picture_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(picture_);
  TranslateForm(this);
}

void TfmImageView::SetPicture(const QString& title, const QImage& image, bool thumbnail) {
  setWindowTitle(title);
  const QSize size =
      thumbnail ? FitPictureSize(image.size(), 599, 449) : FitPictureSize(image.size(), 600, 450);
  QImage canvas(size, QImage::Format_RGB32);
  // The white fill shows only when the image is null, because the scaled picture replaces the
  // whole canvas.
  canvas.fill(Qt::white);
  if (!image.isNull()) {
    // The aspect ratio is already kept by FitPictureSize, so the exact target size is requested.
    QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    canvas = scaled.convertToFormat(QImage::Format_RGB32);
  }
  picture_->setPixmap(QPixmap::fromImage(canvas));
  resize(size + QSize(1, 1));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centres the dialog's own rectangle on the screen's usable area.
    move(area.center() - rect().center());
  }
}

void TfmImageView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
      emit stepRequested(-1);
      return;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
      emit stepRequested(1);
      return;
    default:
      // Other keys keep the default dialog handling, such as Escape closing it.
      QDialog::keyPressEvent(event);
  }
}

}  // namespace varnolis::ui
