// The compare windows over a disk catalogued by the real indexer, driven from the catalogue
// window's "Compare to disk" with real clicks and keys: the lists after files were added,
// changed and deleted, Stop while the walk runs, a folder that is not there, and the export of
// the result list.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "support/test_support.h"
#include "ui/compare/fm_Compare.h"
#include "ui/compare/fm_CompareProgress.h"
#include "ui/compare/fm_CompareResult.h"
#include "ui/dialog_driver.h"
#include "ui/u_Language.h"
#include "ui/u_fmTree.h"
#include "ui/ui_test_support.h"

namespace varnolis::ui {
namespace {

namespace fs = std::filesystem;
using testing::Click;
using testing::DialogDriver;

// Each test gets a temporary folder holding a home with INDEX and TEMP and a disk folder to
// catalogue. Settings go to the test's own config folder because XDG_CONFIG_HOME is pointed there
// before any window reads them.
class CompareWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    fs::create_directories(home_ + "/INDEX");
    fs::create_directories(home_ + "/TEMP");
    fs::create_directories(disk_);
  }

  // Creates the parent folders, so nested paths such as "sub/old.txt" work. Writing an existing
  // path replaces its bytes, which is how sizes are changed after cataloguing.
  void Put(const std::string& relative, const std::string& bytes) {
    fs::create_directories((fs::path(disk_) / relative).parent_path());
    test::WriteFileBytes(fs::path(disk_) / relative, bytes);
  }

  // Catalogues the disk folder with the real indexer (file names only).
  void Catalogue() {
    // Catalogues by file names only, as disk "Backup" in category "Drives". ValidateOptions fills
    // `extensions`, which StartIndexing then needs, and the index goes under home/INDEX.
    TIndexOptions options;
    ApplyDepth(options, TIndexDepth::kFileNames);
    options.Root = disk_;
    options.IndexName = "Backup";
    options.Category = "Drives";
    std::string message, extensions;
    ASSERT_TRUE(ValidateOptions(options, message, extensions)) << message;
    TIndexerCreator driver;
    StartIndexing(driver, options, extensions, home_, home_ + "/TEMP", home_ + "/INDEX");
  }

  // The catalogue window over the home, shown, with "Compare to disk" about to be chosen.
  void OpenTree() {
    // Refresh reads the catalogues already on disk, so Catalogue must run before OpenTree.
    tree_ = std::make_unique<TfmTree>(home_);
    tree_->Refresh();
    tree_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree_.get()));
  }

  // Chooses the first disk of the index list with the keyboard.
  static void ChooseFirstDisk(QWidget* dialog) {
    // The index list starts with no current item (index -1), so a Down key makes "Backup
    // [Drives]", the first entry, current.
    auto* index = dialog->findChild<QComboBox*>("cbIndex");
    index->setFocus();
    QTest::keyClick(index, Qt::Key_Down);
  }

  static QStringList Column(const TCompareRowsModel* model, int column) {
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
      texts << model->data(model->index(row, column), Qt::DisplayRole).toString();
    return texts;
  }

  // Builds the path as the result lists it: the disk folder, a slash, then `relative`.
  QString Path(const std::string& relative) const {
    return QString::fromStdString(disk_ + "/" + relative);
  }

  test::TempDir dir_;
  // These are initialised from dir_, so they must stay declared after it.
  std::string home_ = dir_.file("home");
  std::string disk_ = dir_.file("disk");
  std::unique_ptr<TfmTree> tree_;
};

TEST_F(CompareWindow, ListsTheFilesAddedChangedAndDeletedAndExportsThem) {
  Put("a.txt", "aaa");
  Put("keep.txt", "k");
  Put("sub/old.txt", "old");
  Put("sub/size.txt", "12");
  Catalogue();
  Put("New.TXT", "new");            // shown lower-cased
  Put("sub/newer.txt", "between");  // between two indexed files
  Put("sub/size.txt", "1234");      // size only
  Put("empty.txt", "");             // 0 bytes: never listed
  fs::remove(fs::path(disk_) / "sub/old.txt");
  const fs::path keep = fs::path(disk_) / "keep.txt";
  fs::last_write_time(keep, fs::last_write_time(keep) + std::chrono::hours(50));  // date only
  OpenTree();

  // The export file lies outside the disk folder, so writing it cannot add a row to the
  // comparison.
  const std::string exported = dir_.file("list.txt");
  QString result_title;
  DialogDriver driver;
  // Steps run in order on modal windows matched by object name. They are registered before
  // trigger(), which blocks in those windows' event loops.
  driver.Expect("fmCompare", [&](QWidget* dialog) {
    ChooseFirstDisk(dialog);
    // The disk's medium is where it was catalogued: the folder is filled in.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("eDir")->text(), QString::fromStdString(disk_));
    Click(dialog, "bOK");
  });
  driver.Expect("fmCompareResult", [&](QWidget* window) {
    auto* result = static_cast<TfmCompareResult*>(window);
    EXPECT_EQ(result->Pages()->currentIndex(), TfmCompareResult::kDeletedPage);
    const TCompareRowsModel* added = result->Model(TfmCompareResult::kAddedPage);
    const TCompareRowsModel* changed = result->Model(TfmCompareResult::kChangedPage);
    const TCompareRowsModel* deleted = result->Model(TfmCompareResult::kDeletedPage);
    // Rows come sorted by path. "a.txt" is unchanged and "empty.txt" has 0 bytes, so neither is
    // listed.
    EXPECT_EQ(Column(added, 0), QStringList({Path("new.txt"), Path("sub/newer.txt")}));
    EXPECT_EQ(Column(changed, 0), QStringList({Path("keep.txt"), Path("sub/size.txt")}));
    // The disk's sizes appear here: keep.txt is still 1 byte ("k") and size.txt is now 4 bytes
    // ("1234").
    EXPECT_EQ(Column(changed, 2), QStringList({"1 B", "4 B"}));  // the disk's sizes
    EXPECT_EQ(Column(deleted, 0), QStringList({Path("sub/old.txt")}));
    // A deleted file shows its catalogued size: "old" was 3 bytes.
    EXPECT_EQ(Column(deleted, 2), QStringList({"3 B"}));
    EXPECT_EQ(added->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "File Name");
    EXPECT_EQ(result->findChild<QLabel*>("lStopped")->text(), "");
    result_title = window->windowTitle();
    // Export with the pages checked as the window starts: Added and Changed.
    result->ChooseExportFile = [&](QWidget*) { return QString::fromStdString(exported); };
    Click(window, "bExport");
    Click(window, "bClose");
  });
  tree_->Action("CompareToDisk")->trigger();
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(result_title, "Compare result");
  EXPECT_FALSE(tree_->CompareWindow()->isVisible());
  // One CRLF-ended line per path, Added before Changed. Deleted is left out because its export box
  // starts unchecked.
  EXPECT_EQ(test::ReadFileBytes(exported), disk_ + "/new.txt\r\n" + disk_ + "/sub/newer.txt\r\n" +
                                               disk_ + "/keep.txt\r\n" + disk_ +
                                               "/sub/size.txt\r\n");
  // A language file written now takes the forms' texts, not the disk, folder or note shown.
  TfmCompare* compare = tree_->CompareWindow();
  // Every text collected from the three forms must contain neither the temporary folder nor the
  // disk name, even after they were shown.
  for (const lang::TProgramText& text :
       CollectProgramTexts({compare, compare->ProgressWindow(), compare->ResultWindow()}))
    EXPECT_TRUE(text.text.find(dir_.path().string()) == std::string::npos &&
                text.text.find("Backup") == std::string::npos)
        << text.key << "=" << text.text;
}

TEST_F(CompareWindow, OnlyTheCheckedKindsAreListedAndExported) {
  Put("a.txt", "aaa");
  Put("gone.txt", "g");
  Catalogue();
  Put("b.txt", "b");
  Put("a.txt", "aaaa");
  fs::remove(fs::path(disk_) / "gone.txt");
  OpenTree();
  const std::string exported = dir_.file("deleted.txt");
  DialogDriver driver;
  driver.Expect("fmCompare", [&](QWidget* dialog) {
    ChooseFirstDisk(dialog);
    // Added and Changed start checked, so these clicks turn them off and leave only Deleted to be
    // compared.
    QTest::mouseClick(dialog->findChild<QCheckBox*>("cbAdded"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QCheckBox*>("cbChanged"), Qt::LeftButton);
    Click(dialog, "bOK");
  });
  driver.Expect("fmCompareResult", [&](QWidget* window) {
    auto* result = static_cast<TfmCompareResult*>(window);
    EXPECT_EQ(result->Model(TfmCompareResult::kAddedPage)->rowCount(), 0);
    EXPECT_EQ(result->Model(TfmCompareResult::kChangedPage)->rowCount(), 0);
    EXPECT_EQ(Column(result->Model(TfmCompareResult::kDeletedPage), 0),
              QStringList({Path("gone.txt")}));
    result->ChooseExportFile = [&](QWidget*) { return QString::fromStdString(exported); };
    // Each click toggles a box: Added and Changed go off and Deleted goes on, so only gone.txt is
    // exported.
    for (const char* box : {"cbExportAdded", "cbExportChanged", "cbExportDeleted"})
      QTest::mouseClick(window->findChild<QCheckBox*>(box), Qt::LeftButton);
    Click(window, "bExport");
    Click(window, "bClose");
  });
  tree_->Action("CompareToDisk")->trigger();
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(test::ReadFileBytes(exported), disk_ + "/gone.txt\r\n");
}

TEST_F(CompareWindow, StopEndsTheWalkAndShowsTheRowsFoundSoFar) {
  for (const char* folder : {"s1", "s2", "s3"}) Put(std::string(folder) + "/old.txt", "o");
  Catalogue();
  Put("root new.txt", "r");
  for (const char* folder : {"s1", "s2", "s3"}) Put(std::string(folder) + "/new.txt", "n");
  OpenTree();
  TfmCompare* compare = tree_->CompareWindow();
  // The walk waits at folder s2 until the test lets it go on.
  std::atomic<bool> held{false}, release{false};
  // Folders come with a trailing slash, so only s2 matches. The hook spins in 5 ms sleeps on the
  // worker while the GUI thread stays free.
  compare->OnFolderWalked = [&](const std::string& folder) {
    if (!folder.ends_with("/s2/")) return;
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  DialogDriver driver;
  driver.Expect("fmCompare", [&](QWidget* dialog) {
    ChooseFirstDisk(dialog);
    Click(dialog, "bOK");
    TfmCompareProgress* progress = compare->ProgressWindow();
    // The window stays responsive while the worker walks: it shows where the walk is.
    for (int i = 0; i < 500 && (!held || !progress->Folder().endsWith("/s2/")); ++i)
      QTest::qWait(10);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->Folder(), Path("s2/"));
    // While the walk runs, OK is disabled, so a second compare cannot start.
    EXPECT_FALSE(dialog->findChild<QPushButton*>("bOK")->isEnabled());
    Click(progress, "bStop");
    // Stop is clicked before the worker is released, so the stop is already set when the walk
    // resumes at s2. None of s2's or s3's files is compared.
    release = true;
  });
  driver.Expect("fmCompareResult", [&](QWidget* window) {
    auto* result = static_cast<TfmCompareResult*>(window);
    EXPECT_TRUE(result->Result().Stopped);
    EXPECT_EQ(result->findChild<QLabel*>("lStopped")->text(), "Stopped");
    // The root and s1 were compared before Stop; s2 and s3 never were.
    EXPECT_EQ(Column(result->Model(TfmCompareResult::kAddedPage), 0),
              QStringList({Path("root new.txt"), Path("s1/new.txt")}));
    EXPECT_EQ(result->Model(TfmCompareResult::kDeletedPage)->rowCount(), 0);
    Click(window, "bClose");
  });
  tree_->Action("CompareToDisk")->trigger();
  // Releases the worker even if the dialog step ended early, so it is never left spinning when the
  // test finishes.
  release = true;
  EXPECT_TRUE(driver.Done());
  EXPECT_FALSE(compare->Running());
  // Once the result window has closed, its Stopped label reads empty again.
  EXPECT_EQ(compare->ResultWindow()->findChild<QLabel*>("lStopped")->text(), "");
}

TEST_F(CompareWindow, FolderThatIsNotThereIsReportedAndNothingRuns) {
  Put("a.txt", "a");
  Catalogue();
  OpenTree();
  const QString absent = QString::fromStdString(dir_.file("no such folder"));
  QString message;
  bool ran_without_folder = true;
  DialogDriver driver;
  driver.Expect("fmCompare", [&](QWidget* dialog) {
    // Nothing starts before both a disk and a folder are chosen.
    Click(dialog, "bOK");
    ran_without_folder = tree_->CompareWindow()->Running();
    ChooseFirstDisk(dialog);
    auto* folder = dialog->findChild<QLineEdit*>("eDir");
    // Selecting all first makes the typed path replace the folder filled in when the disk was
    // chosen.
    folder->selectAll();
    folder->setFocus();
    testing::TypeText(folder, absent);
    Click(dialog, "bOK");
  });
  // The error box opens over the compare dialog, which stays open. The driver then matches that
  // same dialog again as the next "fmCompare" step.
  driver.ExpectMessage(&message);
  driver.Expect("fmCompare", [&](QWidget* dialog) {
    EXPECT_FALSE(tree_->CompareWindow()->Running());
    EXPECT_FALSE(tree_->CompareWindow()->ProgressWindow()->isVisible());
    Click(dialog, "bCancel");
  });
  tree_->Action("CompareToDisk")->trigger();
  EXPECT_TRUE(driver.Done());
  EXPECT_FALSE(ran_without_folder);
  EXPECT_EQ(message, "Sorry, can't open directory " + absent);
}

TEST_F(CompareWindow, SelectTakesTheChosenFolderAndShowingAgainClearsTheFields) {
  Put("a.txt", "a");
  Catalogue();
  OpenTree();
  TfmCompare* compare = tree_->CompareWindow();
  QString asked_start;
  // Replaces the folder browser: it records the start folder it was given and returns "elsewhere".
  compare->BrowseFolder = [&](QWidget*, const QString& start) {
    asked_start = start;
    return QString::fromStdString(dir_.file("elsewhere"));
  };
  DialogDriver driver;
  driver.Expect("fmCompare", [&](QWidget* dialog) {
    auto* index = dialog->findChild<QComboBox*>("cbIndex");
    EXPECT_EQ(index->currentIndex(), -1);
    EXPECT_EQ(index->itemText(0), "Backup [Drives]");
    Click(dialog, "bSelect");
    // With the folder field empty, browsing starts at the home directory.
    EXPECT_EQ(asked_start, QDir::homePath());
    // A folder the user chose stays when a disk is chosen afterwards.
    ChooseFirstDisk(dialog);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("eDir")->text(),
              QString::fromStdString(dir_.file("elsewhere")));
    Click(dialog, "bCancel");
  });
  // The second trigger shows the dialog again; Cancel before it left the fields cleared.
  driver.Expect("fmCompare", [&](QWidget* dialog) {
    EXPECT_EQ(dialog->findChild<QLineEdit*>("eDir")->text(), "");
    EXPECT_EQ(dialog->findChild<QComboBox*>("cbIndex")->currentIndex(), -1);
    Click(dialog, "bCancel");
  });
  // Each trigger returns once its dialog is cancelled, so the two steps run one after the other.
  tree_->Action("CompareToDisk")->trigger();
  tree_->Action("CompareToDisk")->trigger();
  EXPECT_TRUE(driver.Done());
}

}  // namespace
}  // namespace varnolis::ui
