// Language files applied to the real windows and written from them. A window is a top-level
// widget whose object name is its form name ("fmOptions"); a control is any object below it
// with an object name (widgets, actions, menus), addressed directly under its window whatever
// layouts and panels lie between, as the forms' controls all belong to their form. The texts
// a language file addresses:
//
//   Caption  window title; text of labels, buttons, actions; title of group boxes and menus;
//            the tab text of a tab page
//   Hint     tool tip
//   Text     text of line edits and editable combo boxes
//   Items    entries of combo boxes and list widgets
//   Lines    text of plain and rich text edits, line by line
//
// and, when applied, any other property of the control's meta-object (names compared without
// regard to case): text properties take the text, integer properties a decimal number.
#pragma once

#include "lang/Lang.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

namespace varnolis::ui {

// A key of a language file that could not be applied, and why.
struct TLanguageProblem {
  QString key;
  QString reason;
};

// The windows of the application: top-level widgets with an object name of their own (not a
// Qt-internal "qt_" name, not a pop-up menu).
QList<QWidget*> ProgramWindows();

// Applies the "Translations" of the language file at `path` to `windows`. Hidden strings, empty
// values and keys that address no window, control or property are skipped; keys whose value
// does not suit the property (an integer property given no number) are skipped and reported,
// after every other key has been applied.
std::vector<TLanguageProblem> ApplyLanguage(const std::string& path,
                                            const QList<QWidget*>& windows);
// The same for ProgramWindows() and the current language file (lang::LanguageFile()).
std::vector<TLanguageProblem> ApplyLanguage();

// The translatable texts of `windows` now (Caption, Hint, Text, Items, Lines of every window
// and named control that has them), as WriteLanguageFile takes them.
std::vector<lang::TProgramText> CollectProgramTexts(const QList<QWidget*>& windows);

// Creates or extends a language file from the texts of ProgramWindows() and the message table.
void WriteLanguageFile(const std::string& path, lang::TWriteMode mode);

// TranslateMessage for the windows: English text in, the current language's text out.
QString Tr(const char* english);
QString Tr(const QString& english);

}  // namespace varnolis::ui
