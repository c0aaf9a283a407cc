/*
 * Translates the program's windows from language files and gathers their English texts for writing
 * those files. A key joins a window name, control names and a property name with dots.
 * CollectProgramTexts walks each window's object tree to build such keys with the current texts.
 * ApplyLanguage resolves each key read from a file back to an object and writes the text into that
 * property. Objects marked as data are skipped in both directions, and while a TKeepEnglish object
 * lives, TranslateForm and Tr leave English in place.
 */
#include "ui/u_Language.h"

#include "platform/Settings.h"
#include "platform/UserLocale.h"
#include "ui/u_ProgramWindows.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

#include <filesystem>
#include <set>

namespace varnolis::ui {

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
std::string ToUtf8(const QString& text) {
  return text.toUtf8().toStdString();
}

// Dynamic property set by MarkAsData; a marked object neither gives texts nor takes them, so its
// contents are never written to or overwritten from a language file.
constexpr const char* kDataProperty = "varnolisData";

bool IsData(const QObject* object) {
  return object->property(kDataProperty).toBool();
}

bool IsAddressable(const QObject* object) {
  const QString name = object->objectName();
  // Unnamed objects and those named with Qt's internal "qt_" prefix get no key.
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// A window of its own inside another one's tree (a dialog with a parent): it is walked as a
// window, not as a control. Pop-up menus are windows to Qt but controls of their form.
bool IsOtherWindow(const QObject* object) {
  const auto* widget = qobject_cast<const QWidget*>(object);
  return widget && widget->isWindow() && !qobject_cast<const QMenu*>(widget);
}

// The first object below `parent` (depth first, in child order) named `name` without regard to
// case, not looking into other windows.
QObject* FindControl(QObject* parent, const QString& name) {
  for (QObject* child : parent->children()) {
    // Skipping nested windows keeps a dialog's controls from being found under its parent's key.
    if (IsOtherWindow(child)) continue;
    if (child->objectName().compare(name, Qt::CaseInsensitive) == 0) return child;
    if (QObject* found = FindControl(child, name)) return found;
  }
  return nullptr;
}

// The tab widget that shows `widget` as one of its pages, and the page's index; none when the
// widget is no tab page.
QTabWidget* TabOfPage(QWidget* widget, int* index) {
  // A QTabWidget keeps its pages in an internal QStackedWidget, so a page's parent is that stack
  // and the stack's parent is the tab widget.
  QWidget* stack = widget->parentWidget();
  if (!qobject_cast<QStackedWidget*>(stack)) return nullptr;
  auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  if (!tabs) return nullptr;
  *index = tabs->indexOf(widget);
  return *index >= 0 ? tabs : nullptr;
}

// The tool tip Qt shows for an action that was given none: its text without '&' mnemonics and
// a trailing "...".
QString DefaultActionToolTip(const QAction* action) {
  QString text = action->text();
  // A doubled ampersand stands for a literal one, so it is parked as U+FFFF and only mnemonic
  // ampersands are removed, e.g. "Save && &Close..." becomes "Save & Close".
  text.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
  text.remove(QLatin1Char('&'));
  text.replace(QChar(0xFFFF), QLatin1Char('&'));
  if (text.endsWith(QLatin1String("..."))) text.chop(3);
  return text.trimmed();
}

QStringList ComboItems(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

QStringList ListItems(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

QString EditorText(const QObject* object) {
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(object)) return plain->toPlainText();
  if (const auto* rich = qobject_cast<const QTextEdit*>(object)) return rich->toPlainText();
  return QString();
}

// The translatable texts of one control, property name -> text.
std::vector<std::pair<const char*, QString>> TextsOf(QObject* object) {
  std::vector<std::pair<const char*, QString>> texts;
  if (IsData(object)) return texts;
  if (auto* action = qobject_cast<QAction*>(object)) {
    texts.emplace_back("Caption", action->text());
    // A tool tip equal to the automatic one gives no Hint entry, so only tool tips that differ
    // from it reach the file.
    if (action->toolTip() != DefaultActionToolTip(action))
      texts.emplace_back("Hint", action->toolTip());
    return texts;
  }
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return texts;
  int page = -1;
  if (QTabWidget* tabs = TabOfPage(widget, &page))
    texts.emplace_back("Caption", tabs->tabText(page));
  if (auto* menu = qobject_cast<QMenu*>(widget)) texts.emplace_back("Caption", menu->title());
  if (auto* label = qobject_cast<QLabel*>(widget)) texts.emplace_back("Caption", label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget))
    texts.emplace_back("Caption", button->text());
  if (auto* group = qobject_cast<QGroupBox*>(widget)) texts.emplace_back("Caption", group->title());
  texts.emplace_back("Hint", widget->toolTip());
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) texts.emplace_back("Text", edit->text());
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // A non-editable combo's current text is one of its items, so only an editable combo gives
    // Text.
    if (combo->isEditable()) texts.emplace_back("Text", combo->currentText());
    texts.emplace_back("Items", ComboItems(combo).join(QLatin1Char('\n')));
  }
  if (auto* list = qobject_cast<QListWidget*>(widget))
    texts.emplace_back("Items", ListItems(list).join(QLatin1Char('\n')));
  if (qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget))
    texts.emplace_back("Lines", EditorText(widget));
  return texts;
}

void CollectControls(QObject* parent, const QString& prefix, std::set<QString>& seen,
                     std::vector<lang::TProgramText>& out) {
  for (QObject* child : parent->children()) {
    if (IsOtherWindow(child)) continue;
    // Names are compared in lower case, matching FindControl's lookup, which ignores case. A later
    // control that repeats an earlier name gives no entries, because a key would reach only the
    // first one found depth first. Its children are still walked.
    if (IsAddressable(child) && seen.insert(child->objectName().toLower()).second) {
      for (const auto& [property, text] : TextsOf(child))
        if (!text.isEmpty())
          out.push_back(
              {ToUtf8(prefix + child->objectName() + QLatin1Char('.') + QLatin1String(property)),
               ToUtf8(text)});
    }
    CollectControls(child, prefix, seen, out);
  }
}

// The entries of a list value, padded with the current list's later entries when it has fewer.
QStringList MergedList(const std::string& value, const QStringList& current) {
  QStringList entries;
  for (const std::string& entry : lang::DecodeListValue(value)) entries << FromUtf8(entry);
  for (qsizetype i = entries.size(); i < current.size(); ++i) entries << current[i].trimmed();
  return entries;
}

// Only kBadValue is reported to the caller; a key that names no settable property is ignored
// quietly.
enum class TApplied { kDone, kNoProperty, kBadValue };

TApplied ApplyItems(QObject* object, const std::string& value) {
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    const QStringList entries = MergedList(value, ComboItems(combo));
    // Items are rewritten in place and extra entries are appended, so no item is ever removed.
    for (qsizetype i = 0; i < entries.size(); ++i) {
      if (i < combo->count())
        combo->setItemText(int(i), entries[i]);
      else
        combo->addItem(entries[i]);
    }
    return TApplied::kDone;
  }
  if (auto* list = qobject_cast<QListWidget*>(object)) {
    const QStringList entries = MergedList(value, ListItems(list));
    for (qsizetype i = 0; i < entries.size(); ++i) {
      if (i < list->count())
        list->item(int(i))->setText(entries[i]);
      else
        list->addItem(entries[i]);
    }
    return TApplied::kDone;
  }
  return TApplied::kNoProperty;
}

TApplied ApplyLines(QObject* object, const std::string& value) {
  // Each line of the editor is one list entry, so a value with fewer lines than the editor leaves
  // the remaining lines unchanged.
  const QStringList current = EditorText(object).split(QLatin1Char('\n'));
  const QString text = MergedList(value, current).join(QLatin1Char('\n'));
  if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) {
    plain->setPlainText(text);
    return TApplied::kDone;
  }
  if (auto* rich = qobject_cast<QTextEdit*>(object)) {
    rich->setPlainText(text);
    return TApplied::kDone;
  }
  return TApplied::kNoProperty;
}

TApplied ApplyCaption(QObject* object, const QString& text, bool is_window) {
  if (is_window) {
    // is_window is set for keys made of just a window name and a property, where the object is one
    // of the windows passed in, so the cast holds; a window's Caption is its title.
    static_cast<QWidget*>(object)->setWindowTitle(text);
    return TApplied::kDone;
  }
  if (auto* action = qobject_cast<QAction*>(object)) {
    action->setText(text);
    return TApplied::kDone;
  }
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return TApplied::kNoProperty;
  int page = -1;
  // A tab page is checked first, so its caption becomes the tab's text even when the page is
  // itself a label, button or group box.
  if (QTabWidget* tabs = TabOfPage(widget, &page)) {
    tabs->setTabText(page, text);
  } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
    menu->setTitle(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  } else {
    return TApplied::kNoProperty;
  }
  return TApplied::kDone;
}

// Any other property of the control's meta-object, by name without regard to case.
TApplied ApplyMetaProperty(QObject* object, const QString& name, const std::string& value) {
  const QMetaObject* meta = object->metaObject();
  // The first property whose name matches decides the outcome; a read-only match ends the search
  // without looking further.
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (QString::fromLatin1(property.name()).compare(name, Qt::CaseInsensitive) != 0) continue;
    if (!property.isWritable()) return TApplied::kNoProperty;
    switch (property.metaType().id()) {
      case QMetaType::QString:
        property.write(object, FromUtf8(lang::DecodeTextValue(value)));
        return TApplied::kDone;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong: {
        bool ok = false;
        // Numbers are parsed from the raw value after trimming, e.g. " 12 " writes 12; text that
        // is not a whole number is a bad value.
        const qlonglong number = FromUtf8(value).trimmed().toLongLong(&ok);
        if (!ok) return TApplied::kBadValue;
        property.write(object, QVariant(number));
        return TApplied::kDone;
      }
      case QMetaType::Bool: {
        // Accepts true, false, 1 and 0 in any case and with surrounding spaces; anything else is a
        // bad value.
        const QString flag = FromUtf8(value).trimmed().toLower();
        if (flag != QLatin1String("true") && flag != QLatin1String("false") &&
            flag != QLatin1String("1") && flag != QLatin1String("0"))
          return TApplied::kBadValue;
        property.write(object, flag == QLatin1String("true") || flag == QLatin1String("1"));
        return TApplied::kDone;
      }
      default:
        return TApplied::kNoProperty;
    }
  }
  return TApplied::kNoProperty;
}

TApplied ApplyProperty(QObject* object, const QString& property, const std::string& value,
                       bool is_window) {
  // Property names match without regard to case. Names other than the five handled here go to the
  // meta-object, as does Text on a control that is neither a line edit nor an editable combo.
  const QString text = FromUtf8(lang::DecodeTextValue(value));
  if (property.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
    return ApplyCaption(object, text, is_window);
  if (property.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0) {
    if (auto* action = qobject_cast<QAction*>(object)) {
      action->setToolTip(text);
      return TApplied::kDone;
    }
    if (auto* widget = qobject_cast<QWidget*>(object)) {
      widget->setToolTip(text);
      return TApplied::kDone;
    }
    return TApplied::kNoProperty;
  }
  if (property.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0) {
    if (auto* edit = qobject_cast<QLineEdit*>(object)) {
      edit->setText(text);
      return TApplied::kDone;
    }
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && combo->isEditable()) {
      combo->setEditText(text);
      return TApplied::kDone;
    }
    return ApplyMetaProperty(object, property, value);
  }
  if (property.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0)
    return ApplyItems(object, value);
  if (property.compare(QLatin1String("Lines"), Qt::CaseInsensitive) == 0)
    return ApplyLines(object, value);
  return ApplyMetaProperty(object, property, value);
}

}  // namespace

QList<QWidget*> ProgramWindows() {
  QList<QWidget*> windows;
  // Menus are top-level widgets to Qt, so they are left out here and reached instead as controls
  // of their form.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (IsAddressable(widget) && !qobject_cast<QMenu*>(widget)) windows << widget;
  return windows;
}

std::vector<TLanguageProblem> ApplyLanguage(const std::string& path,
                                            const QList<QWidget*>& windows) {
  std::vector<TLanguageProblem> problems;
  for (const lang::TProgramText& translation : lang::ReadTranslations(path)) {
    const QString key = FromUtf8(translation.key);
    // The last part is the property and the first the window; each part in between is one
    // FindControl step from the object before, e.g. "Main.Panel.Ok.Caption" finds Panel below
    // Main, then Ok below Panel.
    QStringList parts = key.split(QLatin1Char('.'));
    if (parts.size() < 2) continue;
    const QString property = parts.takeLast().trimmed();
    // Every window of the form takes the text: two windows may share a name (the find box
    // of the catalogue window's and of the search window's browser view).
    bool reported = false;
    for (QWidget* window : windows) {
      if (IsData(window) ||
          window->objectName().compare(parts.front().trimmed(), Qt::CaseInsensitive) != 0)
        continue;
      QObject* object = window;
      for (qsizetype i = 1; object && i < parts.size(); ++i)
        object = FindControl(object, parts[i].trimmed());
      if (!object || IsData(object)) continue;
      const TApplied applied = ApplyProperty(object, property, translation.text, parts.size() == 1);
      // A bad value is reported once per key, even when several windows share the name.
      if (applied == TApplied::kBadValue && !reported) {
        problems.push_back({key, QStringLiteral("'%1' is not a valid value for %2")
                                     .arg(FromUtf8(translation.text), property)});
        reported = true;
      }
    }
  }
  for (QWidget* window : windows) {
    // Sent synchronously to every window passed in, whether or not any text reached it; the event
    // can live on the stack because sendEvent does not take ownership of it.
    QEvent applied(LanguageAppliedEvent());
    QCoreApplication::sendEvent(window, &applied);
  }
  return problems;
}

QEvent::Type LanguageAppliedEvent() {
  // The type is registered on the first call only, and the static keeps it the same for the life
  // of the program.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

std::vector<TLanguageProblem> ApplyLanguage() {
  const std::string path = lang::LanguageFile();
  // With no language file in use, nothing is applied and no event is sent.
  if (path.empty()) return {};
  return ApplyLanguage(path, ProgramWindows());
}

std::vector<lang::TProgramText> CollectProgramTexts(const QList<QWidget*>& windows) {
  std::vector<lang::TProgramText> texts;
  // Two windows of one form (a dialog open twice) give its keys once.
  std::set<QString> forms;
  for (QWidget* window : windows) {
    // Windows are deduplicated by lower-case name, each window gets a fresh seen set for its
    // controls, and a window's own title becomes its Caption key.
    if (!IsAddressable(window) || IsData(window) ||
        !forms.insert(window->objectName().toLower()).second)
      continue;
    const QString prefix = window->objectName() + QLatin1Char('.');
    if (!window->windowTitle().isEmpty())
      texts.push_back({ToUtf8(prefix + QLatin1String("Caption")), ToUtf8(window->windowTitle())});
    std::set<QString> seen;
    CollectControls(window, prefix, seen, texts);
  }
  return texts;
}

std::vector<lang::TProgramText> AllProgramTexts(const std::string& home) {
  // The texts come from the top-level windows that exist while samples is in scope.
  const TWindowSamples samples(home);
  return CollectProgramTexts(ProgramWindows());
}

void WriteLanguageFile(const std::string& home, const std::string& path, lang::TWriteMode mode) {
  lang::WriteLanguageFile(path, mode, AllProgramTexts(home));
}

void MarkAsData(QObject* control) {
  control->setProperty(kDataProperty, true);
}

bool IsMarkedAsData(const QObject* control) {
  return IsData(control);
}

namespace {
// A counter rather than a flag, so nested TKeepEnglish scopes keep English until the outermost one
// ends.
int keep_english = 0;  // live TKeepEnglish objects (the windows live on the GUI thread)
}  // namespace

TKeepEnglish::TKeepEnglish() {
  ++keep_english;
}
TKeepEnglish::~TKeepEnglish() {
  --keep_english;
}

void TranslateForm(QWidget* form) {
  // Only this form is translated, and only this form receives the language-applied event.
  if (keep_english > 0) return;
  const std::string path = lang::LanguageFile();
  if (!path.empty()) ApplyLanguage(path, {form});
}

std::string StartLanguage(const std::string& home) {
  // The samples of every window are made only when the file is missing.
  std::error_code error;
  if (!std::filesystem::exists(home + "/English.lng", error))
    lang::EnsureEnglishLanguageFile(home, AllProgramTexts(home));
  const std::string name =
      lang::StartupLanguage(platform::ReadSetting("LANGUAGE", ""), platform::UserLocaleName());
  // English needs no file, so its name is returned without choosing one; any other name is
  // returned only when its file was found and applied, otherwise the result is empty.
  if (name.empty() || name == "English") return name;
  return ChooseLanguage(home, FromUtf8(name)) ? name : std::string();
}

bool ChooseLanguage(const std::string& home, const QString& name) {
  const std::string language = ToUtf8(name);
  // The English file is rewritten from the live texts only while no language file is in use, since
  // otherwise the controls would hold translated texts.
  if (language == "English" && lang::LanguageFile().empty())
    WriteLanguageFile(home, home + "/English.lng", lang::TWriteMode::kOverwrite);
  const std::string path = lang::LanguageFilePath(home, language);
  // A language without a file changes nothing: neither the file in use nor the setting.
  if (path.empty()) return false;
  lang::SetLanguageFile(path);
  ApplyLanguage();
  platform::WriteSetting("LANGUAGE", language);
  return true;
}

void FillLanguageMenu(QMenu* menu, const std::string& home, std::function<void()> changed) {
  menu->clear();
  auto* group = new QActionGroup(menu);
  const std::string current = lang::LanguageFile();
  // An item is checked when its path is the file in use; the action group makes the items
  // exclusive.
  const auto add = [&](const QString& name, const std::string& path) {
    QAction* item = menu->addAction(name);
    item->setCheckable(true);
    item->setChecked(!current.empty() && path == current);
    group->addAction(item);
    // home, name and changed are captured by value because the handler runs after this function
    // has returned; changed runs only when the choice succeeded.
    QObject::connect(item, &QAction::triggered, menu, [home, name, changed] {
      if (ChooseLanguage(home, name) && changed) changed();
    });
  };
  add(QStringLiteral("English"), lang::LanguageFilePath(home, "English"));
  for (const lang::TLanguageChoice& choice : lang::FindLanguages(lang::LanguageFolders(home)))
    if (choice.name != "English") add(FromUtf8(choice.name), choice.path);
}

int UpdateLanguageFiles(const std::string& home) {
  // The wait cursor covers collecting every window's texts and rewriting the files; the beep marks
  // the end.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const int updated = lang::UpdateLanguageFiles(home, AllProgramTexts(home));
  QGuiApplication::restoreOverrideCursor();
  QApplication::beep();
  return updated;
}

QString Tr(const char* english) {
  // While a TKeepEnglish lives, the English text comes back unchanged; otherwise it is looked up
  // as a message key.
  if (keep_english > 0) return QString::fromUtf8(english);
  return FromUtf8(lang::TranslateMessage(english));
}

QString Tr(const QString& english) {
  if (keep_english > 0) return english;
  return FromUtf8(lang::TranslateMessage(ToUtf8(english)));
}

}  // namespace varnolis::ui
