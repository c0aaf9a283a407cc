// Language files on real windows: the texts of a small form are written to a language file,
// translated there by hand and applied back through the controls' object names.
#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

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
#include "ui/u_fmIndexOptions.h"
#include "ui/u_fmOptions.h"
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

// The shipped language files hold every text of the program's windows, and Czech translates
// each of them.
TEST(Language, ShippedFilesCoverTheWindows) {
  test::TempDir home;
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  TfmAudio audio;
  TfmTree tree(home.path().string());
  TfmMain search(home.path().string());
  TfmIndexOptions add_disk(home.path().string());
  TfmOptions options;
  TfmSchedule schedule(tree, home.path().string());
  QList<QWidget*> windows = {
      &audio,   audio.InfoWindow(), audio.SelectWindow(), &tree, &search, &add_disk,
      &options, &schedule,          schedule.Editor()};
  TfmCompare* compare = tree.CompareWindow();
  windows << compare << compare->ProgressWindow() << compare->ResultWindow();
  const std::filesystem::path folder = std::filesystem::path(VARNOLIS_SOURCE_DIR) / "lang";
  const lang::TProfileFile english = lang::TProfileFile::Load((folder / "English.lng").string());
  const lang::TProfileFile czech = lang::TProfileFile::Load((folder / "Czech.lng").string());
  const std::vector<lang::TProgramText> texts = CollectProgramTexts(windows);
  EXPECT_GE(texts.size(), 8u);
  for (const lang::TProgramText& text : texts) {
    // What the writer leaves out: hidden strings (option values shown in controls) and texts
    // of punctuation only.
    if (lang::IsHiddenString(text.key) ||
        text.text.find_first_not_of(". ,-/\\><=@#$%^&*+:;") == std::string::npos)
      continue;
    // The file's values lose their trailing blanks ("Directory " of the search window).
    std::string value = lang::EncodeTextValue(text.text);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    EXPECT_EQ(english.Value("Translations", text.key), value) << text.key;
    EXPECT_FALSE(czech.Value("Translations", text.key).value_or("").empty()) << text.key;
  }
  EXPECT_TRUE(ApplyLanguage((folder / "Czech.lng").string(), windows).empty());
  EXPECT_EQ(audio.windowTitle(), QString::fromUtf8("Zvukové CD"));
  EXPECT_EQ(audio.SelectWindow()->findChild<QPushButton*>("bCancel")->text(), "Storno");
  EXPECT_EQ(schedule.Editor()->findChild<QPushButton*>("bUpdateNow")->text(),
            QString::fromUtf8("Aktualizovat vybrané hned"));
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
