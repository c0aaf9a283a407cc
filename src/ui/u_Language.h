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

#include <QEvent>
#include <QList>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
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
// The event ApplyLanguage sends to each window it applied a file to (to the window alone, as
// an event of its own type: Qt's LanguageChange would reach every child, and some reset their
// texts to Qt's own). A window whose layout depends on texts it shows measures them again.
QEvent::Type LanguageAppliedEvent();

// The translatable texts of `windows` now (Caption, Hint, Text, Items, Lines of every window
// and named control that has them), as WriteLanguageFile takes them.
std::vector<lang::TProgramText> CollectProgramTexts(const QList<QWidget*>& windows);

// The translatable texts of every window of the program: those of ProgramWindows() and of one
// sample of each window made only on demand (TWindowSamples over program home `home`).
std::vector<lang::TProgramText> AllProgramTexts(const std::string& home);

// Creates or extends a language file from AllProgramTexts(home) and the message table.
void WriteLanguageFile(const std::string& home, const std::string& path, lang::TWriteMode mode);

// Marks `control` as showing data (a disk's values, a file's name): its texts are never
// written to a language file nor set from one. A window so marked (a progress dialog named
// after a form so that the schedule waits for it) is no form: the form's keys skip it.
void MarkAsData(QObject* control);
bool IsMarkedAsData(const QObject* control);

// The end of a form's constructor: applies the current language file (when one is chosen) to
// the new window, so a dialog made on demand speaks the chosen language as the windows that
// always exist do. Texts the code sets afterwards (a file name in the title) stay. Does nothing
// while TWindowSamples are made (their English texts are what language files are written
// from).
void TranslateForm(QWidget* form);
// While an object of this class lives, TranslateForm does nothing.
class TKeepEnglish {
 public:
  TKeepEnglish();
  ~TKeepEnglish();
  TKeepEnglish(const TKeepEnglish&) = delete;
  TKeepEnglish& operator=(const TKeepEnglish&) = delete;
};

// ---- Choosing a language (the language menu of the catalogue window) --------------------

// The first show of the catalogue window: writes "English.lng" of the program home from the
// windows' texts when it does not exist yet, then takes the language of the "LANGUAGE" setting
// (else of the user's locale) and, unless it is English, chooses it as the menu does. Returns
// the language now in use ("" when none).
std::string StartLanguage(const std::string& home);
// Chooses language `name` as the language menu does: "English" while no language file is set
// first (re)writes "English.lng" from the windows' texts. When the language's file exists it
// becomes the language file, is applied to ProgramWindows() and stored as "LANGUAGE"; the
// caller then runs LoadSettings so that stored option values win over translated texts.
// False, and nothing changes, when the file does not exist.
bool ChooseLanguage(const std::string& home, const QString& name);
// Fills `menu` with "English" and one checkable item per other language file of the home and
// the installed share folder (their names), the current language checked. Choosing an item
// runs ChooseLanguage and then `changed` when it succeeded.
void FillLanguageMenu(QMenu* menu, const std::string& home, std::function<void()> changed);
// "Update language files" of the options dialog: extends every language file of the home with
// the windows' current texts and the message table (wait cursor; a beep at the end). Returns
// how many files were extended.
int UpdateLanguageFiles(const std::string& home);

// TranslateMessage for the windows: English text in, the current language's text out.
QString Tr(const char* english);
QString Tr(const QString& english);

}  // namespace varnolis::ui
