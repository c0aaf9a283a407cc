/*
 * Supplies the catalogue window's pictures. Make maps each image-list number to a theme icon with
 * a style fallback, or draws a lettered badge. TreeImage, FileIconByName and ProgramIcon keep what
 * they build in function-local statics, so each picture is made only once: per index, per
 * lowercased extension, or once for the program icon.
 */
#include "ui/u_TreeImages.h"

#include <QApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "catalogue/u_CatalogueBrowse.h"

namespace varnolis::ui {

namespace {

// A 16 by 16 picture: a rounded box of `fill` with up to three letters on it.
QIcon Badge(const QColor& fill, const QString& letters, bool round = false) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(fill.darker(150));
  p.setBrush(fill);
  // The half-pixel offsets center the 1-pixel outline on whole pixels. The box spans y 2.5 to
  // 13.5, leaving a margin above and below.
  if (round)
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  else
    p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 2, 2);
  if (!letters.isEmpty()) {
    QFont f = QApplication::font();
    // Three letters get a 6-pixel font so they fit the 16-pixel width, while one or two get 8. For
    // example, "TAR" is drawn at 6 and "GZ" at 8.
    f.setPixelSize(letters.size() > 2 ? 6 : 8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letters);
  }
  return QIcon(pixmap);
}

QIcon Themed(const char* name, QStyle::StandardPixmap fallback) {
  QIcon icon = QIcon::fromTheme(name);
  if (icon.isNull()) icon = QApplication::style()->standardIcon(fallback);
  return icon;
}

QIcon Make(int index) {
  switch (index) {
    case kImgFolder:
      return Themed("folder", QStyle::SP_DirClosedIcon);
    case kImgFolderOpen:
      return Themed("folder-open", QStyle::SP_DirOpenIcon);
    case kImgDisk:
      return Themed("drive-harddisk", QStyle::SP_DriveHDIcon);
    case kImgUp:
      return Themed("go-up", QStyle::SP_FileDialogToParent);
    case kImgCdrom:
      return Themed("media-optical", QStyle::SP_DriveCDIcon);
    case kImgFixed:
      return Themed("drive-harddisk", QStyle::SP_DriveHDIcon);
    case kImgNetwork:
      return Themed("network-server", QStyle::SP_DriveNetIcon);
    case kImgCategory:
      return Themed("folder-documents", QStyle::SP_DirHomeIcon);
    case kImgRemovableSmall:
      return Themed("media-floppy", QStyle::SP_DriveFDIcon);
    case kImgRemovableMedium:
    case kImgRemovableOther:
      return Themed("drive-removable-media", QStyle::SP_DriveFDIcon);
    case kImgZip:
      return Badge(QColor(200, 150, 40), "ZIP");
    case kImgRar:
      return Badge(QColor(130, 60, 150), "RAR");
    case kImgAce:
      return Badge(QColor(40, 120, 160), "ACE");
    case kImgJar:
      return Badge(QColor(170, 90, 40), "JAR");
    case kImgGz:
      return Badge(QColor(90, 130, 60), "GZ");
    case kImgTar:
      return Badge(QColor(120, 100, 80), "TAR");
    case kImgArchive:
      return Badge(QColor(140, 140, 140), "*");
    case kImgContent:
      return Badge(QColor(60, 140, 60), "T", true);
    case kImgContentSelected:
      // Letters are empty here, so the text step is skipped and only a plain white disc is drawn.
      return Badge(QColor(255, 255, 255), "", true);
    case kImgPreviewable:
      return Badge(QColor(230, 120, 0), "P", true);
    // Any number without its own case gets the hard-disk icon.
    default:
      return Themed("drive-harddisk", QStyle::SP_DriveHDIcon);
  }
}

}  // namespace

QIcon TreeImage(int index) {
  static QHash<int, QIcon> cache;
  auto it = cache.find(index);
  if (it == cache.end()) it = cache.insert(index, Make(index));
  return *it;
}

QIcon FileIconByName(const QString& name) {
  static QHash<QString, QIcon> cache;
  const int dot = name.lastIndexOf('.');
  // The key is the text from the last dot on, lowercased, so "A.TXT" and "b.txt" share ".txt".
  // Every name without a dot shares the empty key.
  const QString key = dot < 0 ? QString() : name.mid(dot).toLower();
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  static const QMimeDatabase mimes;
  // MatchExtension judges by the name alone and never opens the file.
  const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return *cache.insert(key, icon);
}

QIcon ProgramIcon() {
  // The lambda runs on the first call only; later calls return the stored icon.
  static QIcon icon = [] {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 102, 255));
    p.setPen(QColor(0, 60, 160));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    QFont f = QApplication::font();
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "V");
    return QIcon(pixmap);
  }();
  return icon;
}

}  // namespace varnolis::ui
