// What the windows do with a real file once it is found: open it with the desktop's program,
// show it in the file manager, copy it elsewhere, or take an archive member out first. No
// shell is ever involved: the desktop is asked through Qt and D-Bus with the path as data.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace varnolis::ui {

// Opens a file with the program the desktop associates with it. False when the desktop
// reports that nothing could open it.
bool OpenWithDesktop(const QString& linux_path);
// Opens a file, and when the desktop has no program for it and it is a text type (RTF and
// HTML converted to text first), shows it in the built-in text viewer instead.
void OpenFile(QWidget* parent, const QString& linux_path);
// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1
// ShowItems over D-Bus); without one, opens the file's folder. `directory` opens a folder.
void ExploreFile(const QString& linux_path, bool directory = false);
// Asks where to copy a file (a save dialog starting in `last_folder`) and copies it there,
// replacing a file of that name. `last_folder` becomes the chosen folder. False when the
// user cancelled or copying failed (a message says so).
bool CopyFileTo(QWidget* parent, const QString& linux_path, QString& last_folder);
// Takes member `member_path` (catalogue form, below the archive) out of the archive at
// `archive_path` into the system's temporary folder; the extracted file's path, or empty.
std::string ExtractCataloguedMember(const std::string& archive_path,
                                    const std::string& member_path);

}  // namespace varnolis::ui
