// Language files on real windows: the texts of a small form are written to a language file,
// translated there by hand and applied back through the controls' object names.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <set>

#include "grid/u_ResultGrid.h"
#include "lang/u_ProfileFile.h"
#include "platform/Settings.h"
#include "support/test_support.h"
#include "ui/audiocd/fm_Audio.h"
#include "ui/audiocd/fm_Info.h"
#include "ui/audiocd/fm_SelectCD.h"
#include "ui/compare/fm_Compare.h"
#include "ui/compare/fm_CompareProgress.h"
#include "ui/compare/fm_CompareResult.h"
#include "ui/schedule/fm_EditSchedule.h"
#include "ui/schedule/fm_Schedule.h"
#include "ui/search/u_fmMain.h"
#include "ui/u_Language.h"
#include "ui/u_ProgramWindows.h"
#include "ui/u_fmIndexOptions.h"
#include "ui/u_fmOptions.h"
#include "ui/u_fmProperties.h"
#include "ui/u_fmTree.h"

namespace varnolis::ui {
namespace {

// Two windows shaped like the program's: a main window with a menu, and a dialog whose
// controls sit inside tab pages and a group box (so their addresses skip those levels).
struct TForms {
  QMainWindow tree;
  QDialog options;
  QAction* about = nullptr;
  QTabWidget* tabs = nullptr;
  QPushButton* ok = nullptr;
  QCheckBox* use_cddb = nullptr;
  QLineEdit* cddb_address = nullptr;
  QComboBox* priority = nullptr;
  QListWidget* list = nullptr;
  QPlainTextEdit* memo = nullptr;
  QSpinBox* limit = nullptr;

  TForms() {
    tree.setObjectName("fmTree");
    tree.setWindowTitle("Varnolis");
    QMenu* help = tree.menuBar()->addMenu("&Help");
    help->setObjectName("mHelp");
    about = help->addAction("About...");
    about->setObjectName("miAbout");
    help->addSeparator()->setObjectName("N1");

    options.setObjectName("fmOptions");
    options.setWindowTitle("Options");
    auto* layout = new QVBoxLayout(&options);
    tabs = new QTabWidget(&options);
    layout->addWidget(tabs);
    auto* system = new QWidget;
    system->setObjectName("tsSystem");
    tabs->addTab(system, "System");
    auto* group = new QGroupBox("Freedb CDDB", system);
    group->setObjectName("gbCDDB");
    auto* inner = new QVBoxLayout(group);
    use_cddb = new QCheckBox("Use FreeDB CDDB", group);
    use_cddb->setObjectName("cbUseCDDB");
    use_cddb->setToolTip("Look up audio CDs\non the Internet");
    inner->addWidget(use_cddb);
    cddb_address = new QLineEdit("gnudb.gnudb.org", group);
    cddb_address->setObjectName("eCDDBa");
    inner->addWidget(cddb_address);
    priority = new QComboBox(group);
    priority->setObjectName("cbPriority");
    priority->addItems({"Idle", "Lowest", "Lower", "Normal", "Higher"});
    inner->addWidget(priority);
    list = new QListWidget(group);
    list->setObjectName("lbDirs");
    list->addItems({"a", "b"});
    inner->addWidget(list);
    memo = new QPlainTextEdit("first\nsecond", group);
    memo->setObjectName("Memo");
    inner->addWidget(memo);
    limit = new QSpinBox(group);
    limit->setObjectName("seLimit");
    limit->setRange(0, 100000);
    inner->addWidget(limit);
    ok = new QPushButton("OK", &options);
    ok->setObjectName("bOK");
    layout->addWidget(ok);
  }
  QList<QWidget*> Windows() { return {&tree, &options}; }
};

std::string Path(const test::TempDir& dir, const char* name) {
  return (dir.path() / name).string();
}

TEST(Language, EnglishFileHoldsTheFormsTexts) {
  TForms forms;
  test::TempDir dir;
  const std::string path = Path(dir, "English.lng");
  lang::WriteLanguageFile(path, lang::TWriteMode::kOverwrite, CollectProgramTexts(forms.Windows()));
  const lang::TProfileFile file = lang::TProfileFile::Load(path);
  const auto value = [&](const char* key) { return file.Value("Translations", key); };
  EXPECT_EQ(value("fmOptions.Caption"), "Options");
  EXPECT_EQ(value("fmOptions.tsSystem.Caption"), "System");
  EXPECT_EQ(value("fmOptions.gbCDDB.Caption"), "Freedb CDDB");
  EXPECT_EQ(value("fmOptions.cbUseCDDB.Caption"), "Use FreeDB CDDB");
  EXPECT_EQ(value("fmOptions.cbUseCDDB.Hint"), "Look up audio CDs||on the Internet");
  EXPECT_EQ(value("fmOptions.cbPriority.Items"), "Idle||Lowest||Lower||Normal||Higher");
  EXPECT_EQ(value("fmOptions.Memo.Lines"), "first||second");
  EXPECT_EQ(value("fmTree.mHelp.Caption"), "&Help");
  EXPECT_EQ(value("fmTree.miAbout.Caption"), "About...");
  EXPECT_EQ(value("fmTree.miAbout.Hint"), std::nullopt);  // Qt's own tool tip, not a text
  EXPECT_EQ(value("fmTree.Caption"), std::nullopt);       // hidden strings
  EXPECT_EQ(value("fmOptions.eCDDBa.Text"), std::nullopt);
  EXPECT_EQ(file.Keys("Messages", true).size(), 93u);
}

TEST(Language, HandTranslatedFileReachesTheControls) {
  TForms forms;
  test::TempDir dir;
  const std::string path = Path(dir, "Czech.lng");
  lang::WriteLanguageFile(path, lang::TWriteMode::kOverwrite, CollectProgramTexts(forms.Windows()));
  lang::TProfileFile file = lang::TProfileFile::Load(path);
  file.Set("Translations", "fmOptions.bOK.Caption", "Potvrdit");
  file.Set("Translations", "fmOptions.tsSystem.Caption", "Syst\xC3\xA9m");
  file.Save(path);

  EXPECT_TRUE(ApplyLanguage(path, forms.Windows()).empty());
  EXPECT_EQ(forms.ok->text(), "Potvrdit");
  EXPECT_EQ(forms.tabs->tabText(0), QString::fromUtf8("Systém"));
  EXPECT_EQ(forms.use_cddb->text(), "Use FreeDB CDDB");  // English stays English
  EXPECT_EQ(forms.priority->count(), 5);
}

TEST(Language, ValuesOfEveryKindAndBadKeys) {
  TForms forms;
  forms.priority->setCurrentIndex(3);
  test::TempDir dir;
  const std::string path = Path(dir, "Test.lng");
  std::string text = "x";
  for (int i = 0; i < 5000; ++i) text += "y";
  test::WriteFileBytes(
      path,
      "[Translations]\r\n"
      "FMOPTIONS.caption=Nastaven\xED\r\n"                  // names in any case
      "fmOptions.cbUseCDDB.Caption=Pou\x9E\xEDt||CDDB\r\n"  // two lines
      "fmOptions.cbUseCDDB.Hint=a~b\r\n"                    // tab
      "fmOptions.cbPriority.Items=Ne\xE8innost||Nejni\x9E\x9A\xED|| N\xEDzk\xE1 \r\n"
      "fmOptions.lbDirs.Items=x||y||z\r\n"  // more entries than items
      "fmOptions.Memo.Lines=one||two\r\n"
      "fmOptions.seLimit.Maximum=500\r\n"      // an integer property
      "fmOptions.seLimit.Value=abc\r\n"        // not a number
      "fmOptions.eCDDBa.Text=hidden\r\n"       // a hidden string
      "fmOptions.nothing.Caption=none\r\n"     // no such control
      "fmOptions.bOK.NoSuchProperty=none\r\n"  // no such property
      "fmNoWindow.Caption=none\r\n"
      "fmOptions.bOK.Caption=\r\n"  // empty: English stays
      "fmTree.miAbout.Caption=" +
          text + "\r\n");
  const std::vector<TLanguageProblem> problems = ApplyLanguage(path, forms.Windows());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].key, "fmOptions.seLimit.Value");

  EXPECT_EQ(forms.options.windowTitle(), QString::fromUtf8("Nastavení"));
  EXPECT_EQ(forms.use_cddb->text(), QString::fromUtf8("Použít\nCDDB"));
  EXPECT_EQ(forms.use_cddb->toolTip(), "a\tb");
  // Three entries given for five: the last two keep their texts; the selection stays.
  ASSERT_EQ(forms.priority->count(), 5);
  EXPECT_EQ(forms.priority->itemText(0), QString::fromUtf8("Nečinnost"));
  EXPECT_EQ(forms.priority->itemText(2), QString::fromUtf8("Nízká"));
  EXPECT_EQ(forms.priority->itemText(4), "Higher");
  EXPECT_EQ(forms.priority->currentIndex(), 3);
  EXPECT_EQ(forms.list->count(), 3);
  EXPECT_EQ(forms.list->item(2)->text(), "z");
  EXPECT_EQ(forms.memo->toPlainText(), "one\ntwo");
  EXPECT_EQ(forms.limit->maximum(), 500);
  EXPECT_EQ(forms.limit->value(), 0);
  EXPECT_EQ(forms.cddb_address->text(), "gnudb.gnudb.org");
  EXPECT_EQ(forms.ok->text(), "OK");
  EXPECT_EQ(forms.about->text().size(), qsizetype(lang::TProfileFile::kMaxValueLength));
}

TEST(Language, UpdateKeepsTranslationAndAddsNewControls) {
  test::TempDir dir;
  const std::string path = Path(dir, "Czech.lng");
  {
    TForms forms;
    lang::WriteLanguageFile(path, lang::TWriteMode::kOverwrite,
                            CollectProgramTexts(forms.Windows()));
  }
  lang::TProfileFile file = lang::TProfileFile::Load(path);
  file.Set("Translations", "fmOptions.bOK.Caption", "Potvrdit");
  file.Set("Translations", "fmOptions.eCDDBa.Text", "hidden");  // a hidden string
  file.Save(path);

  TForms forms;  // a newer build: one more button
  auto* cancel = new QPushButton("Cancel", &forms.options);
  cancel->setObjectName("bCancel");
  lang::WriteLanguageFile(path, lang::TWriteMode::kUpdate, CollectProgramTexts(forms.Windows()));
  const lang::TProfileFile updated = lang::TProfileFile::Load(path);
  EXPECT_EQ(updated.Value("Translations", "fmOptions.bOK.Caption"), "Potvrdit");
  EXPECT_EQ(updated.Value("Translations", "fmOptions.bCancel.Caption"), "Cancel");
  EXPECT_EQ(updated.Value("Translations", "fmOptions.eCDDBa.Text"), std::nullopt);
}

// The language menu: Czech from the locale at the first start, then English again from the
// menu, with "English.lng" written from the windows before any language was applied.
TEST(Language, SwitchToCzechAndBack) {
  test::TempDir home;
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  setenv("LC_ALL", "cs_CZ.UTF-8", 1);
  test::WriteFileBytes(home.path() / "Czech.lng",
                       "[Translations]\r\nfmOptions.bOK.Caption=Potvrdit\r\n"
                       "fmTree.mHelp.Caption=&N\xE1pov\xEC"
                       "da\r\n");
  TForms forms;
  lang::SetLanguageFile("");
  EXPECT_EQ(StartLanguage(home.path().string()), "Czech");
  unsetenv("LC_ALL");
  EXPECT_TRUE(std::filesystem::exists(home.path() / "English.lng"));
  EXPECT_EQ(forms.ok->text(), "Potvrdit");
  EXPECT_EQ(forms.tree.menuBar()->actions()[0]->text(), QString::fromUtf8("&Nápověda"));
  EXPECT_EQ(platform::ReadSetting("LANGUAGE", ""), "Czech");

  QMenu menu;
  int changes = 0;
  FillLanguageMenu(&menu, home.path().string(), [&] { ++changes; });
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions()[0]->text(), "English");
  EXPECT_TRUE(menu.actions()[1]->isChecked());
  menu.actions()[0]->trigger();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(forms.ok->text(), "OK");
  EXPECT_EQ(forms.tree.menuBar()->actions()[0]->text(), "&Help");
  EXPECT_EQ(platform::ReadSetting("LANGUAGE", ""), "English");

  // A language whose file went away changes nothing.
  EXPECT_FALSE(ChooseLanguage(home.path().string(), "Klingon"));
  EXPECT_EQ(platform::ReadSetting("LANGUAGE", ""), "English");
  lang::SetLanguageFile("");
}

// Every window of the program as it runs: the catalogue window with the search window and
// the schedule list (and the windows they own), and one of each window made on demand.
struct TAllWindows {
  test::TempDir home;
  std::unique_ptr<TfmTree> tree;
  std::unique_ptr<TfmMain> search;
  std::unique_ptr<TfmSchedule> schedule;
  std::unique_ptr<TWindowSamples> samples;

  TAllWindows() {
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    tree = std::make_unique<TfmTree>(home.path().string());
    search = std::make_unique<TfmMain>(home.path().string(), &tree->Disks());
    schedule = std::make_unique<TfmSchedule>(*tree, home.path().string());
    samples = std::make_unique<TWindowSamples>(home.path().string());
  }
  ~TAllWindows() { lang::SetLanguageFile(""); }
};

std::filesystem::path ShippedFile(const char* name) {
  return std::filesystem::path(VARNOLIS_SOURCE_DIR) / "lang" / name;
}

// What the language file writer leaves out: hidden strings (option values shown in controls)
// and texts without a letter ("0", "...", "-").
bool Translatable(const lang::TProgramText& text) {
  return !lang::IsHiddenString(text.key) &&
         QString::fromUtf8(text.text).contains(QRegularExpression("\\p{L}"));
}

// The file's value of a text: line breaks and tabs encoded, trailing blanks dropped.
std::string FileValue(const std::string& text) {
  std::string value = lang::EncodeTextValue(text);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

std::map<std::string, std::string> TextMap(const QList<QWidget*>& windows) {
  std::map<std::string, std::string> texts;
  for (const lang::TProgramText& text : CollectProgramTexts(windows))
    if (Translatable(text)) texts[text.key] = text.text;
  return texts;
}

// Texts a person sees that no key of a language file can reach: a control without an object
// name, or one whose name an earlier control of the same window already has.
QStringList UnreachableTexts(QWidget* window) {
  QStringList found;
  std::set<QString> names;
  const auto has_letter = [](const QString& text) {
    return text.contains(QRegularExpression("\\p{L}"));
  };
  std::function<void(QObject*)> walk = [&](QObject* parent) {
    for (QObject* child : parent->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget && widget->isWindow() && !qobject_cast<QMenu*>(widget)) continue;
      if (IsMarkedAsData(child)) continue;  // data, which no language file reaches
      QString text;
      if (auto* action = qobject_cast<QAction*>(child)) {
        if (!action->isSeparator() && !action->menu()) text = action->text();
      } else if (auto* label = qobject_cast<QLabel*>(child)) {
        text = label->text();
      } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
        auto* tool = qobject_cast<QToolButton*>(child);
        if (!(tool && (tool->defaultAction() || tool->text() == "..."))) text = button->text();
      } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
        text = group->title();
      } else if (auto* menu = qobject_cast<QMenu*>(child)) {
        text = menu->title();
      }
      const QString name = child->objectName();
      if (name.startsWith("qt_")) continue;
      if (has_letter(text) && (name.isEmpty() || names.count(name.toLower())))
        found << window->objectName() + ": " + child->metaObject()->className() + " '" + text +
                     "' " + name;
      if (!name.isEmpty()) names.insert(name.toLower());
      walk(child);
    }
  };
  walk(window);
  return found;
}

// The keys of each section of a language file's bytes, as written: window keys in any case,
// messages in their exact case ("File Name" and "File name" are two messages).
std::map<std::string, int> KeyCounts(const std::string& bytes) {
  std::map<std::string, int> counts;
  std::string section;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    std::string key = section + line.substr(0, line.find('='));
    if (section != "[Messages]")
      for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    ++counts[key];
  }
  return counts;
}

// The shipped language files hold every text of every window, each key once, and Czech
// translates each of them.
TEST(Language, ShippedFilesCoverEveryWindow) {
  TAllWindows all;
  const QList<QWidget*> windows = ProgramWindows();
  std::set<std::string> forms;
  for (QWidget* window : windows) forms.insert(window->objectName().toStdString());
  for (const char* form : {"fmTree",           "fmMain",          "fmContentPreview",
                           "fmFind",           "fmImage",         "fmSearchAdd",
                           "fmKeywords",       "fmSearchOptions", "fmSchedule",
                           "fmEditSchedule",   "fmCompare",       "fmCompareProgress",
                           "fmCompareResult",  "fmOptions",       "fmIndexOptions",
                           "fmIndexDuplicity", "fmIndexing",      "fmFileTypes",
                           "fmEditFileType",   "fmExclude",       "fmIndexDirectories",
                           "fmProperties",     "fmContent",       "fmImageView",
                           "fmAudio",          "fmSelectCD",      "fmInfo"})
    EXPECT_TRUE(forms.count(form)) << form;
  for (QWidget* window : windows)
    for (const QString& text : UnreachableTexts(window)) ADD_FAILURE() << text.toStdString();

  const lang::TProfileFile english = lang::TProfileFile::Load(ShippedFile("English.lng").string());
  const lang::TProfileFile czech = lang::TProfileFile::Load(ShippedFile("Czech.lng").string());
  EXPECT_EQ(czech.Encoding(), lang::TProfileEncoding::kCp1250);
  for (const char* name : {"English.lng", "Czech.lng"})
    for (const auto& [key, count] : KeyCounts(test::ReadFileBytes(ShippedFile(name))))
      EXPECT_EQ(count, 1) << name << " " << key;
  const std::map<std::string, std::string> texts = TextMap(windows);
  EXPECT_GE(texts.size(), 350u);
  for (const auto& [key, text] : texts) {
    EXPECT_EQ(english.Value("Translations", key), FileValue(text)) << key;
    EXPECT_FALSE(czech.Value("Translations", key).value_or("").empty()) << key;
  }
  // No key of the files addresses a text the windows no longer have.
  std::set<std::string> keys;
  for (const lang::TProgramText& text : CollectProgramTexts(windows)) keys.insert(text.key);
  for (const std::string& key : english.Keys("Translations", true))
    EXPECT_TRUE(keys.count(key)) << "English.lng " << key;
  for (const std::string& key : czech.Keys("Translations", true))
    EXPECT_TRUE(keys.count(key)) << "Czech.lng " << key;
}

// The texts that read the same in Czech as in English: OK, names of formats, programs and
// keys, words Czech shares ("Index", "Disk", "Export", "Program"), and the default category
// names, which become the names of categories in the catalogue.
const std::set<std::string> kSameInCzech = {
    "fmAudio.bOK.Caption",
    "fmCompare.bOK.Caption",
    "fmCompare.lIndex.Caption",
    "fmEditFileType.bOK.Caption",
    "fmEditSchedule.bOK.Caption",
    "fmExclude.bOK.Caption",
    "fmFileTypes.bOK.Caption",
    "fmIndexDirectories.bOK.Caption",
    "fmIndexOptions.bOK.Caption",
    "fmIndexOptions.cbCategory.Items",
    "fmIndexOptions.gbDisk.Caption",
    "fmInfo.Caption",
    "fmMain.PopupMenuExport.Caption",
    "fmMain.miExportExcel.Caption",
    "fmMain.miExportHTML.Caption",
    "fmMain.miExportTXT.Caption",
    "fmOptions.bOK.Caption",
    "fmOptions.cbKey11.Items",
    "fmOptions.cbKey12.Items",
    "fmOptions.cbUseIE4.Caption",
    "fmOptions.cbUseIE5.Caption",
    "fmOptions.tsCDDB.Caption",
    "fmProperties.bOK.Caption",
    "fmProperties.tsDisk.Caption",
    "fmSearchAdd.bOK.Caption",
    "fmSearchAdd.cbSize.Items",
    "fmSearchOptions.bOK.Caption",
    "fmSelectCD.bOK.Caption",
    "fmTree.ExportGridHTML.Caption",
    "fmTree.ExportGridMSExcel.Caption",
    "fmTree.ExportGridTXT.Caption",
    "fmTree.MenuExportIndex.Caption",
    "fmTree.MenuIndex.Caption",
    "fmTree.MenuProgram.Caption",
};

// Czech reaches every text of every window, and English comes back.
TEST(Language, EveryWindowSwitchesToCzechAndBack) {
  TAllWindows all;
  // An update's progress dialog bears the progress window's name, not its texts.
  QProgressDialog update("Update Index Music", "Stop", 0, 0);
  update.setObjectName("fmIndexing");
  update.setWindowTitle("Update Index Music");
  MarkAsData(&update);
  const QList<QWidget*> windows = ProgramWindows();
  const std::map<std::string, std::string> english = TextMap(windows);
  EXPECT_TRUE(ApplyLanguage(ShippedFile("Czech.lng").string(), windows).empty());
  const std::map<std::string, std::string> czech = TextMap(windows);
  for (const auto& [key, text] : english) {
    const auto translated = czech.find(key);
    ASSERT_NE(translated, czech.end()) << key;
    if (kSameInCzech.count(key))
      EXPECT_EQ(translated->second, text) << key;
    else
      EXPECT_NE(translated->second, text) << key << " stays English";
  }
  EXPECT_EQ(all.tree->windowTitle(), "Varnolis");
  EXPECT_EQ(update.windowTitle(), "Update Index Music");
  QWidget* options = all.samples->Windows()[0];
  ASSERT_EQ(options->objectName(), "fmOptions");
  EXPECT_EQ(options->findChild<QPushButton*>("bCancel")->text(), "&Storno");
  // The separators are no text: "|" stays a choice of its own.
  const QComboBox* separators = options->findChild<QComboBox*>("cbExportSeparator");
  ASSERT_EQ(separators->count(), 5);
  EXPECT_EQ(separators->itemText(3), "|");
  EXPECT_EQ(separators->itemText(4), ":");

  EXPECT_TRUE(ApplyLanguage(ShippedFile("English.lng").string(), windows).empty());
  const std::map<std::string, std::string> back = TextMap(windows);
  EXPECT_EQ(back.size(), english.size());
  for (const auto& [key, text] : english) {
    const auto again = back.find(key);
    EXPECT_EQ(FileValue(again == back.end() ? "(none)" : again->second), FileValue(text)) << key;
  }
}

// The language menu's way: a dialog made after the choice speaks the chosen language when it
// shows, and English again after English was chosen.
TEST(Language, DialogMadeLaterFollowsTheChoice) {
  TAllWindows all;
  const std::string home = all.home.path().string();
  std::filesystem::copy_file(ShippedFile("Czech.lng"), all.home.path() / "Czech.lng");
  std::filesystem::copy_file(ShippedFile("English.lng"), all.home.path() / "English.lng");
  ASSERT_TRUE(ChooseLanguage(home, "Czech"));
  TIndexInfo disk;  // no capacity known
  {
    TfmProperties properties(all.tree.get());
    properties.ShowDisk(disk);
    properties.show();
    EXPECT_EQ(properties.windowTitle(), QString::fromUtf8("Vlastnosti"));
    // The captions the page made when it was filled, and a message the code shows there.
    EXPECT_EQ(properties.findChild<QLabel*>("lDiskTotalCapacity")->text(),
              QString::fromUtf8("Celková kapacita:"));
    EXPECT_EQ(properties.Value("Total capacity:"), QString::fromUtf8("neznámý"));
  }
  // The catalogue window's language menu: its status line follows the choice at once.
  auto* menu = all.tree->findChild<QMenu*>("MenuLanguage");
  emit menu->aboutToShow();
  std::map<QString, QAction*> items;
  for (QAction* item : menu->actions()) items[item->text()] = item;
  ASSERT_TRUE(items.count("English") && items.count("Czech"));
  const auto status = [&] { return all.tree->findChild<QLabel*>("lStatusTotals")->text(); };
  items["Czech"]->trigger();
  EXPECT_EQ(status(), QString::fromUtf8("0 disků, 0 souborů, 0 MB"));
  items["English"]->trigger();
  EXPECT_EQ(status(), "0 disks, 0 files, 0 MB");
  TfmProperties properties(all.tree.get());
  properties.ShowDisk(disk);
  properties.show();
  EXPECT_EQ(properties.windowTitle(), "Properties");
  EXPECT_EQ(properties.Value("Total capacity:"), "unknown");
  EXPECT_EQ(all.tree->findChild<QAction*>("About")->text(), "About");
}

// The search window's Rate column shows " File name" and " Directory" for name and folder hits
// in the language chosen: switched to Czech from the language menu, it is measured again and
// fits " Jméno souboru", which is wider than the English texts it was built for.
TEST(Language, SearchRateColumnFitsTheLanguageChosen) {
  TAllWindows all;
  std::filesystem::copy_file(ShippedFile("Czech.lng"), all.home.path() / "Czech.lng");
  std::filesystem::copy_file(ShippedFile("English.lng"), all.home.path() / "English.lng");
  all.search->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(all.search.get()));
  TBKStringGrid* grid = all.search->BKSG;
  const auto width = [grid] {
    return grid->horizontalHeader()->sectionSize(grid->ColumnOf(kColRate));
  };
  // The cell's text with the grid's margins (as the search window's own test measures).
  const int czech =
      grid->fontMetrics().horizontalAdvance(QString::fromUtf8(" Jm\u00E9no souboru")) + 2 + 5;
  EXPECT_LT(width(), czech);  // built for English
  auto* menu = all.tree->findChild<QMenu*>("MenuLanguage");
  emit menu->aboutToShow();
  for (QAction* item : menu->actions())
    if (item->text() == "Czech") item->trigger();
  EXPECT_EQ(Tr("File name"), QString::fromUtf8("Jm\u00E9no souboru"));
  EXPECT_GE(width(), czech);
}

TEST(Language, TrTranslatesThroughTheCurrentFile) {
  test::TempDir dir;
  const std::string path = Path(dir, "Czech.lng");
  test::WriteFileBytes(path, "[Messages]\r\nContacting CDDB=P\xF8ipojov\xE1n\xED k CDDB\r\n");
  lang::SetLanguageFile(path);
  EXPECT_EQ(Tr("Contacting CDDB"), QString::fromUtf8("Připojování k CDDB"));
  EXPECT_EQ(Tr(QString("CD info not found")), "CD info not found");
  lang::SetLanguageFile("");
}

}  // namespace
}  // namespace varnolis::ui
