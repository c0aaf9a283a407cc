/*
 * Shows a picture in a frameless window, scaled down to fit, sized to the picture and centred on
 * the primary screen's available area. A key press stores the direction it asks for in Direction
 * and closes the window, while a click only closes it. A single-shot timer started at each show
 * resets Direction to None three seconds later.
 */
#include "ui/preview/u_fmImage.h"
#include "ui/u_Language.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace varnolis::ui {

TfmImage::TfmImage(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
  setObjectName("fmImage");
  Image = new QLabel(this);
  Image->setObjectName("Image");
  Image->setAlignment(Qt::AlignCenter);
  Image->setStyleSheet("background: white; border: 1px solid black;");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Image);
  Timer.setInterval(3000);
  Timer.setSingleShot(true);
  connect(&Timer, &QTimer::timeout, this, [this] { Direction = TDirection::None; });
  TranslateForm(this);
}

void TfmImage::SetPicture(const QPixmap& picture, const QString& caption, int max_width,
                          int max_height) {
  QPixmap shown = picture;
  // The picture is only ever scaled down, keeping its aspect ratio. For example, 1200×600 in a
  // 600×450 box becomes 600×300.
  if (picture.width() > max_width || picture.height() > max_height)
    shown = picture.scaled(max_width, max_height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  Image->setPixmap(shown);
  setWindowTitle(caption);
  setFixedSize(shown.size() + QSize(1, 1));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TfmImage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Timer.start();
}

void TfmImage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      Direction = TDirection::Previous;
      break;
    case Qt::Key_Down:
      Direction = TDirection::Next;
      break;
    default:
      // Any other key sets None, so an older direction is not reported after it.
      Direction = TDirection::None;
  }
  accept();
}

void TfmImage::mousePressEvent(QMouseEvent* event) {
  (void)event;
  accept();
}

}  // namespace varnolis::ui
