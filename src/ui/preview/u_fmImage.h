// TfmImage: a borderless window with one picture. A click or any key closes it; Up and Down
// also tell the window that showed it to page to the previous or next result, which is how
// the images of a result list are paged through.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QTimer>

class QLabel;

namespace varnolis::ui {

class TfmImage : public QDialog {
  Q_OBJECT
 public:
  enum class TDirection { None, Previous, Next };

  explicit TfmImage(QWidget* parent = nullptr);

  // Shows the picture (scaled down to fit `max_width` by `max_height`, never up), centred on
  // the screen, captioned with `caption`.
  void SetPicture(const QPixmap& picture, const QString& caption, int max_width = 600,
                  int max_height = 450);

  // The direction the last key asked for; reset to None 3 seconds after the window shows.
  TDirection Direction = TDirection::None;
  QLabel* Image;
  QTimer Timer;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

}  // namespace varnolis::ui
