// The program's windows wired together as the program runs them (ConnectProgramWindows and the
// catalogue window's menus), driven with real clicks: Add Disk through the add-disk dialog,
// Options from both windows, the language menu, and importing an index package.
#include <gtest/gtest.h>
#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <filesystem>

#include "catalogue/u_DiskList.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "lang/Lang.h"
#include "packages/u_IndexPackage.h"
#include "search/u_DiskSelection.h"
#include "support/test_support.h"
#include "ui/dialog_driver.h"
#include "ui/search/u_fmMain.h"
#include "ui/u_ProgramWindows.h"
#include "ui/u_fmOptions.h"
#include "ui/u_fmTree.h"

namespace varnolis::ui {
namespace {

namespace fs = std::filesystem;
using testing::Click;
using testing::DialogDriver;

class ProgramWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    lang::SetLanguageFile("");
    home_ = dir_.file("home");
    fs::create_directories(home_ + "/INDEX");
    fs::create_directories(home_ + "/TEMP");
  }
  void TearDown() override { lang::SetLanguageFile(""); }

  // A folder with one text file, catalogued as disk `name` into `catalogue` of `home`.
  void AddDisk(const std::string& home, const std::string& name) {
    const std::string root = dir_.file(name);
    fs::create_directories(root);
    test::WriteFileBytes(root + "/note.txt", "wombat");
    TIndexOptions options;
    options.Root = root;
    options.IndexName = name;
    options.Category = "Disks";
    std::string message, extensions;
    ASSERT_TRUE(ValidateOptions(options, message, extensions)) << message;
    TIndexerCreator driver;
    StartIndexing(driver, options, extensions, home, home + "/TEMP", home + "/INDEX");
  }

  void Open() {
    window_ = std::make_unique<TfmTree>(home_);
    search_ =
        std::make_unique<TfmMain>(home_, &window_->Disks(), &ProgramDiskSelection(), window_.get());
    ConnectProgramWindows(*window_, *search_, home_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // The disk names of the tree, category by category.
  std::vector<std::string> DiskNames() {
    std::vector<std::string> out;
    QTreeWidget* tree = window_->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
        out.push_back(tree->topLevelItem(i)->child(j)->text(0).toStdString());
    return out;
  }

  test::TempDir dir_;
  std::string home_;
  std::unique_ptr<TfmTree> window_;
  std::unique_ptr<TfmMain> search_;
};

// The tool bar's Add disk goes through the folder dialog and the disk index options dialog, and
// the new disk is in the tree afterwards.
TEST_F(ProgramWindows, AddDiskShowsTheIndexOptionsAndRefreshesTheTree) {
  Open();
  ASSERT_TRUE(DiskNames().empty());
  const std::string root = dir_.file("holiday");
  fs::create_directories(root);
  test::WriteFileBytes(root + "/a.txt", "wombat");
  DialogDriver driver;
  driver.Expect("QFileDialog", [&](QWidget* w) {
    auto* chooser = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(chooser, nullptr);
    chooser->setDirectory(QString::fromStdString(root));
    chooser->selectFile(QString::fromStdString(root));
    static_cast<QDialog*>(chooser)->accept();
  });
  driver.Expect("fmIndexOptions", [](QWidget* w) { Click(w, "bOK"); });
  QToolBar* bar = window_->findChild<QToolBar*>("pToolBar");
  QTest::mouseClick(bar->widgetForAction(window_->Action("bAddDisk")), Qt::LeftButton);
  EXPECT_TRUE(driver.Done());
  // The default disk name comes from the medium, which a test cannot choose.
  EXPECT_EQ(DiskNames().size(), 1u);
}

// Options from the catalogue window's menu (with the language update button on) and from the
// search window's Options button (on the Search tab).
TEST_F(ProgramWindows, OptionsOpenFromBothWindows) {
  Open();
  bool update_enabled = false;
  int tab = -1;
  DialogDriver driver;
  driver.Expect("fmOptions", [&](QWidget* w) {
    update_enabled = w->findChild<QPushButton*>("bUpdateLanguages")->isEnabled();
    Click(w, "bCancel");
  });
  window_->Action("Options")->trigger();
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(update_enabled);

  search_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(search_.get()));
  driver.Expect("fmOptions", [&](QWidget* w) {
    tab = w->findChild<QTabWidget*>("PageControl")->currentIndex();
    Click(w, "bCancel");
  });
  QPushButton* options = search_->findChild<QPushButton*>("bOptions");
  ASSERT_NE(options, nullptr);
  ASSERT_TRUE(options->isEnabled());
  QTest::mouseClick(options, Qt::LeftButton);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(tab, TfmOptions::kSearchPage);
  search_->hide();
}

// The language menu lists the language files of the home; choosing Czech translates the menu.
TEST_F(ProgramWindows, LanguageMenuChoosesCzech) {
  test::WriteFileBytes(home_ + "/Czech.lng", "[Translations]\r\nfmTree.Options.Caption=Volby\r\n");
  Open();
  QMenu* menu = window_->findChild<QMenu*>("MenuLanguage");
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  QStringList names;
  for (QAction* item : menu->actions()) names << item->text();
  EXPECT_EQ(names, (QStringList{"English", "Czech"}));
  menu->actions().value(1)->trigger();
  EXPECT_EQ(window_->Action("Options")->text(), "Volby");
  emit menu->aboutToShow();
  EXPECT_TRUE(menu->actions().value(1)->isChecked());
}

// Import data takes a package the core exported from another catalogue; a file that is no
// package is reported and changes nothing.
TEST_F(ProgramWindows, ImportDataAddsThePackagesDisks) {
  const std::string other = dir_.file("other");
  fs::create_directories(other + "/INDEX");
  fs::create_directories(other + "/TEMP");
  AddDisk(other, "Music");
  DiskList exported;
  exported.Load(other + "/INDEX/", {});
  ASSERT_EQ(exported.Size(), 1u);
  const std::string package = dir_.file("music.zip");
  ExportDiskIndexes({exported.At(0)}, TPackageSize::Small, package);

  Open();
  window_->ChooseImportPackage = [](QWidget*) {
    return QString::fromStdString(test::Fixture("archives/docs.zip").string());
  };
  QString shown;
  DialogDriver driver;
  driver.ExpectMessage(&shown);
  window_->Action("ImportData")->trigger();
  EXPECT_TRUE(driver.Done());
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_TRUE(DiskNames().empty());

  window_->ChooseImportPackage = [&](QWidget*) { return QString::fromStdString(package); };
  window_->Action("ImportData")->trigger();
  EXPECT_EQ(DiskNames(), std::vector<std::string>{"Music"});
}

}  // namespace
}  // namespace varnolis::ui
