/*
 * Builds a frameless tool window with a CD icon and one text label, and shows status texts in it
 * at once.
 */
#include "ui/audiocd/fm_Info.h"
#include "ui/u_Language.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>

namespace varnolis::ui {

TfmInfo::TfmInfo(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("fmInfo"));
  setWindowTitle(QStringLiteral("CDDB"));
  auto* layout = new QHBoxLayout(this);
  iIcon = new QLabel(this);
  iIcon->setObjectName(QStringLiteral("iIcon"));
  lInfo = new QLabel(this);
  lInfo->setObjectName(QStringLiteral("lInfo"));
  lInfo->setMinimumWidth(240);
  layout->addWidget(iIcon);
  layout->addWidget(lInfo, 1);
  // The icon theme's audio disc icon is used when the theme has one, otherwise the style's CD
  // drive icon.
  const QIcon icon = QIcon::fromTheme(QStringLiteral("media-optical-audio"),
                                      style()->standardIcon(QStyle::SP_DriveCDIcon));
  iIcon->setPixmap(icon.pixmap(32, 32));
  TranslateForm(this);
}

void TfmInfo::ShowText(const QString& text) {
  lInfo->setText(text);
  show();
  raise();
  // processEvents lets the window paint now, since the caller may keep the GUI thread busy right
  // afterwards.
  QApplication::processEvents();
}

QString TfmInfo::Text() const {
  return lInfo->text();
}

}  // namespace varnolis::ui
