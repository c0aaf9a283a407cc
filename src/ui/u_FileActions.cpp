/*
 * Carries out what the windows do with a file found on disk: hands it to the desktop's program,
 * falls back to the built-in text viewer, shows it in the file manager over D-Bus, copies it
 * through a save dialog, or extracts an archive member into a per-user temporary folder. Each
 * function stands alone, and CopyFileTo is the one that keeps state between calls, through the
 * caller's last_folder.
 */
#include "ui/u_FileActions.h"

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include "catalogue/u_FilePreview.h"
#include "indexer/handlers/u_ArchiveHandlers.h"
#include "platform/ProgramHome.h"
#include "platform/Settings.h"
#include "ui/u_UiText.h"
#include "ui/u_fmViewers.h"

namespace varnolis::ui {

namespace {

// The folder archive members are taken out into: the system's temporary folder.
std::string MemberFolder() {
  // The user id in the name gives each user a folder of their own, mkpath creates it when missing,
  // and the trailing slash lets callers append a file name.
  QString folder = QDir::tempPath() + "/varnolis-members-" + QString::number(getuid());
  QDir().mkpath(folder);
  return folder.toStdString() + "/";
}

}  // namespace

bool OpenWithDesktop(const QString& linux_path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(linux_path));
}

void OpenFile(QWidget* parent, const QString& linux_path) {
  if (OpenWithDesktop(linux_path)) return;
  // No program for it: a text type is shown by the program itself.
  const std::string text = ReadFileText(linux_path.toStdString());
  if (text.empty()) return;
  auto* viewer = new TfmContent(parent);
  // The viewer deletes itself when closed, so nothing else has to own it.
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->SetContent(linux_path, FromCodePage(text));
  viewer->open();
}

void ExploreFile(const QString& linux_path, bool directory) {
  const QUrl url = QUrl::fromLocalFile(linux_path);
  QDBusMessage call = QDBusMessage::createMethodCall(
      "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", directory ? "ShowFolders" : "ShowItems");
  call << QStringList{url.toString()} << QString();
  // Blocks for up to 3000 ms; an error reply or a timeout falls through to opening the folder.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (reply.type() == QDBusMessage::ReplyMessage) return;
  const QString folder = directory ? linux_path : QFileInfo(linux_path).absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool CopyFileTo(QWidget* parent, const QString& linux_path, QString& last_folder) {
  const QString name = QFileInfo(linux_path).fileName();
  const QString start = last_folder.isEmpty() ? name : last_folder + "/" + name;
  const QString target = QFileDialog::getSaveFileName(parent, QObject::tr("Copy file to"), start);
  if (target.isEmpty()) return false;
  last_folder = QFileInfo(target).absolutePath();
  if (QFileInfo(target).absoluteFilePath() == QFileInfo(linux_path).absoluteFilePath()) return true;
  // QFile::copy does not overwrite an existing file, so the target is removed first; the same-path
  // check above keeps a file from being removed when it is its own target.
  QFile::remove(target);
  if (!QFile::copy(linux_path, target)) {
    QMessageBox::information(parent, "Varnolis",
                             QObject::tr("Sorry, can't copy file ") + "\n" + linux_path);
    return false;
  }
  return true;
}

std::string ExtractCataloguedMember(const std::string& archive_path,
                                    const std::string& member_path) {
  // A member of an archive inside an archive: only the innermost member path is kept.
  std::string member = member_path;
  const size_t star = member.find("*\\");
  // For example "inner.zip*\\doc.txt" becomes "doc.txt": the two skipped characters are the star
  // and the backslash.
  if (star != std::string::npos) member = member.substr(star + 2);
  try {
    return ExtractMember(archive_path, MemberFolder(), member);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace varnolis::ui
