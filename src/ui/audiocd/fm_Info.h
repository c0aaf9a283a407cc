// TfmInfo: the small borderless status window of a CDDB lookup ("Contacting CDDB", ...).
#pragma once

#include <QLabel>
#include <QWidget>

namespace varnolis::ui {

class TfmInfo : public QWidget {
  Q_OBJECT

 public:
  explicit TfmInfo(QWidget* parent = nullptr);

  // Shows the window with `text` and lets it paint before returning.
  void ShowText(const QString& text);
  QString Text() const;

 private:
  QLabel* iIcon = nullptr;  // the CD icon
  QLabel* lInfo = nullptr;  // the status text
};

}  // namespace varnolis::ui
