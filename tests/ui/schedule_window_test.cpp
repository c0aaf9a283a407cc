// The schedule windows over real catalogues made by the indexer in the test's folder, driven
// by mouse and key events: adding entries in the editor (and what the settings store then
// holds), deleting them, "Update Selected Now", the timer's check with the foreground-window
// rule, the catalogue window keeping the schedule in step with updates and deletes, and the
// index export of the catalogue window's menus read back by the import.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "catalogue/u_DiskList.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "packages/u_IndexPackage.h"
#include "platform/Settings.h"
#include "schedule/u_Schedule.h"
#include "support/test_support.h"
#include "ui/schedule/fm_EditSchedule.h"
#include "ui/schedule/fm_Schedule.h"
#include "ui/search/u_fmMain.h"
#include "ui/u_fmTree.h"
#include "ui/ui_test_support.h"

namespace varnolis::ui {
namespace {

namespace fs = std::filesystem;

// Presses OK on the next message box that opens and keeps its text.
void AnswerNextBox(QString* text = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (text != nullptr) *text = box->text();
    box->button(QMessageBox::Ok)->click();
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

template <typename T = QPushButton>
T* Control(QWidget* window, const char* name) {
  T* control = window->findChild<T*>(name);
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// Clicks a button; check boxes and radio buttons on their indicator (a box wider than its
// caption takes clicks only on the caption and the indicator).
void Click(QWidget* window, const char* name) {
  auto* button = Control<QAbstractButton>(window, name);
  const bool indicator = qobject_cast<QPushButton*>(button) == nullptr;
  QTest::mouseClick(button, Qt::LeftButton, {},
                    indicator ? QPoint(6, button->height() / 2) : button->rect().center());
}

class ScheduleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    home_ = dir_.file("home");
    fs::create_directories(home_ + "/INDEX");
    fs::create_directories(home_ + "/TEMP");
  }
  void TearDown() override {
    schedule_.reset();
    tree_.reset();
  }

  // Catalogues a folder of `files` text files as disk `name` in `category`.
  void AddDisk(const std::string& name, const std::string& category, int files) {
    const std::string root = dir_.file(name);
    fs::create_directories(root);
    for (int i = 0; i < files; ++i)
      test::WriteFileBytes(root + "/note" + std::to_string(i) + ".txt", "tangerine " + name);
    TIndexOptions options;
    options.Root = root;
    options.IndexName = name;
    options.Category = category;
    std::string message, extensions;
    ASSERT_TRUE(ValidateOptions(options, message, extensions)) << message;
    TIndexerCreator driver;
    StartIndexing(driver, options, extensions, home_, home_ + "/TEMP", home_ + "/INDEX");
  }
  // Holiday and Letters (Family), Music (Archive).
  void MakeCatalogue() {
    AddDisk("Holiday", "Family", 3);
    AddDisk("Letters", "Family", 1);
    AddDisk("Music", "Archive", 2);
  }
  // The disk's record as the catalogue folder holds it now.
  TIndexInfo Disk(const std::string& name) {
    DiskList disks;
    disks.Load(home_ + "/INDEX/", {});
    for (size_t i = 0; i < disks.Size(); ++i)
      if (disks.At(i).IndexName == name) return disks.At(i);
    ADD_FAILURE() << "no disk " << name;
    return {};
  }
  // Stored entries for `name`: daily at 22:00, due since 2020 when `due`, else in 2099.
  void ScheduleDisk(const std::string& name, bool due) {
    std::vector<TScheduleEntry> entries = LoadSchedule();
    for (TScheduleEntry& entry : MakeScheduleEntries(Disk(name), kScheduleDaily, {}, "22:00",
                                                     TDateTime::Now(), TDateFormat{})) {
      entry.Next = due ? "01.01.2020 22:00:00" : "01.01.2099 22:00:00";
      entries.push_back(entry);
    }
    ASSERT_TRUE(SaveSchedule(entries, false));
  }
  const TScheduleEntry* StoredEntry(const std::string& name) {
    static std::vector<TScheduleEntry> entries;
    entries = LoadSchedule();
    for (const TScheduleEntry& entry : entries)
      if (entry.Index == name) return &entry;
    return nullptr;
  }

  // The catalogue window and the schedule window over the home, as the program makes them.
  void Open() {
    tree_ = std::make_unique<TfmTree>(home_);
    tree_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree_.get()));
    schedule_ = std::make_unique<TfmSchedule>(*tree_, home_, tree_.get());
  }
  // "Schedule" of the catalogue window's menu.
  void ShowSchedule() {
    tree_->Action("Schedule")->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(schedule_.get()));
  }
  // Clicks "Add" and runs `act` on the modal editor once it shows.
  void AddWith(const std::function<void(TfmEditSchedule&)>& act) {
    TfmEditSchedule* editor = schedule_->Editor();
    QTimer::singleShot(0, editor, [editor, act] {
      ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->isVisible(); }, 5000));
      act(*editor);
      if (editor->isVisible()) Click(editor, "bCancel");
    });
    Click(schedule_.get(), "bAdd");
    EXPECT_FALSE(editor->isVisible());
  }
  static void CheckDisk(TfmEditSchedule& editor, const char* name) {
    auto* list = Control<QListWidget>(&editor, "CheckListBox");
    const QList<QListWidgetItem*> items = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name;
    list->setCurrentItem(items[0]);
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_EQ(items[0]->checkState(), Qt::Checked) << name;
  }
  static void TypeTime(TfmEditSchedule& editor, const QString& text) {
    auto* field = Control<QLineEdit>(&editor, "eDate");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    testing::TypeText(field, text);
  }
  std::vector<QStringList> Rows() {
    std::vector<QStringList> rows;
    QTreeWidget* list = schedule_->List();
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      QStringList row;
      for (int c = 0; c < 5; ++c) row << list->topLevelItem(r)->text(c);
      rows.push_back(row);
    }
    return rows;
  }
  bool WaitForRun() {
    return QTest::qWaitFor([this] { return !schedule_->Run().Running(); }, 120000);
  }

  test::TempDir dir_;
  std::string home_;
  std::unique_ptr<TfmTree> tree_;
  std::unique_ptr<TfmSchedule> schedule_;
};

TEST_F(ScheduleWindow, EditorAddsEntriesThatTheListAndTheStoreHold) {
  MakeCatalogue();
  Open();
  ShowSchedule();
  // Weekly (the designed choice) on Monday and Thursday for two disks: four entries.
  AddWith([](TfmEditSchedule& editor) {
    EXPECT_TRUE(Control<QRadioButton>(&editor, "rbWeekly")->isChecked());
    EXPECT_TRUE(Control<QGroupBox>(&editor, "gbWeekDays")->isVisible());
    EXPECT_FALSE(Control<QGroupBox>(&editor, "gbMonthDays")->isVisible());
    EXPECT_EQ(Control<QLineEdit>(&editor, "eDate")->text(),
              QString::fromStdString(TDateFormat::FromSystem().FormatTime(22, 0, 0)));
    CheckDisk(editor, "Music");
    CheckDisk(editor, "Holiday");
    Click(&editor, "cbThursday");
    Click(&editor, "cbMonday");
    TypeTime(editor, "21:30");
    Click(&editor, "bOK");
  });
  const std::string holiday = Disk("Holiday").IndexFilePath;
  const std::string music = Disk("Music").IndexFilePath;
  std::vector<QStringList> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  // Sorted by disk; per disk Sunday first, so Monday before Thursday.
  EXPECT_EQ(rows[0].mid(0, 2), QStringList({"Holiday", "Weekly; 21:30; Monday"}));
  EXPECT_EQ(rows[0][3], "-");
  EXPECT_EQ(rows[0][4], QString::fromStdString(holiday + "*7*2*21:30*"));
  EXPECT_EQ(rows[1][1], "Weekly; 21:30; Thursday");
  EXPECT_EQ(rows[3][0], "Music");
  EXPECT_EQ(rows[3][4], QString::fromStdString(music + "*7*5*21:30*"));
  EXPECT_EQ(LoadSchedule(), schedule_->Entries());

  // A time that is no time keeps the editor open; the period and the days groups follow the
  // radio buttons.
  AddWith([](TfmEditSchedule& editor) {
    EXPECT_FALSE(Control<QCheckBox>(&editor, "cbMonday")->isChecked());  // reset on open
    Click(&editor, "rbMonthly");
    EXPECT_TRUE(Control<QGroupBox>(&editor, "gbMonthDays")->isVisible());
    EXPECT_FALSE(Control<QGroupBox>(&editor, "gbWeekDays")->isVisible());
    Click(&editor, "rbDaily");
    EXPECT_FALSE(Control<QGroupBox>(&editor, "gbMonthDays")->isVisible());
    CheckDisk(editor, "Letters");
    TypeTime(editor, "25:99");
    Click(&editor, "bOK");
    EXPECT_TRUE(editor.isVisible());
    TypeTime(editor, "7:05");
    Click(&editor, "bOK");
  });
  rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].mid(0, 2), QStringList({"Letters", "Daily; 7:05; "}));
  // The period keeps its last choice; a monthly period without days adds nothing.
  AddWith([](TfmEditSchedule& editor) {
    EXPECT_TRUE(Control<QRadioButton>(&editor, "rbDaily")->isChecked());
    Click(&editor, "rbMonthly");
    Click(&editor, "bSelectAll");
    Click(&editor, "bOK");
  });
  EXPECT_EQ(Rows().size(), 5u);

  // Delete selects the entry that followed; Delete all empties the store.
  schedule_->List()->setCurrentItem(schedule_->List()->topLevelItem(1));
  Click(schedule_.get(), "bDelete");
  rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][0], "Letters");
  EXPECT_EQ(schedule_->List()->currentItem(), schedule_->List()->topLevelItem(1));
  EXPECT_EQ(LoadSchedule(), schedule_->Entries());
  Click(schedule_.get(), "bDeleteAll");
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(LoadSchedule().empty());
  EXPECT_EQ(platform::ReadSetting("SCHEDULE_0", ""), "");
}

TEST_F(ScheduleWindow, UpdateSelectedNowUpdatesTheCheckedDisksAndStopEndsTheRun) {
  MakeCatalogue();
  ScheduleDisk("Music", false);
  const TIndexInfo music = Disk("Music");
  const TIndexInfo holiday = Disk("Holiday");
  test::WriteFileBytes(dir_.file("Music") + "/added.txt", "a new song");
  Open();
  ShowSchedule();
  AddWith([this](TfmEditSchedule& editor) {
    CheckDisk(editor, "Music");
    Click(&editor, "bUpdateNow");
    EXPECT_NE(schedule_->Progress(), nullptr);
    ASSERT_TRUE(WaitForRun());
    EXPECT_TRUE(editor.isVisible());
  });
  const TIndexInfo updated = Disk("Music");
  EXPECT_NE(updated.IndexFilePath, music.IndexFilePath);
  EXPECT_EQ(updated.TotalFilesCount, music.TotalFilesCount + 1);
  EXPECT_EQ(Disk("Holiday").IndexFilePath, holiday.IndexFilePath);
  // The disk's entry followed it; the tree shows the new folder; the editor added nothing.
  ASSERT_NE(StoredEntry("Music"), nullptr);
  EXPECT_EQ(StoredEntry("Music")->IndexPath(), updated.IndexFilePath);
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_GE(tree_->Disks().FindDiskByFolder(updated.IndexFolder()), 0);

  // Stop in the progress window: the disk at work ends, the next one is not started.
  AddWith([this](TfmEditSchedule& editor) {
    Click(&editor, "bSelectAll");
    Click(&editor, "bUpdateNow");
    QProgressDialog* progress = schedule_->Progress();
    ASSERT_NE(progress, nullptr);
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_TRUE(WaitForRun());
  });
  EXPECT_TRUE(schedule_->Run().Report().Stopped);
  EXPECT_EQ(schedule_->Run().Report().Updated.size(), 1u);
}

TEST_F(ScheduleWindow, TimerRunsDueEntriesOnlyWhenNoDialogIsInFront) {
  MakeCatalogue();
  ScheduleDisk("Music", true);
  ScheduleDisk("Holiday", false);
  const TIndexInfo music = Disk("Music");
  const TIndexInfo holiday = Disk("Holiday");
  Open();
  EXPECT_TRUE(schedule_->Timer()->isActive());
  EXPECT_EQ(schedule_->Timer()->interval(), 300000);

  // The search window in front: the tick does nothing and the timer goes on.
  TfmMain search(home_);
  search.show();
  search.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&search));
  EXPECT_FALSE(schedule_->TimerTick());
  EXPECT_FALSE(schedule_->Run().Running());
  EXPECT_TRUE(schedule_->Timer()->isActive());
  EXPECT_EQ(Disk("Music").IndexFilePath, music.IndexFilePath);
  EXPECT_EQ(StoredEntry("Music")->Last, "-");

  // The catalogue window in front: the due entry runs at the next tick, the other waits.
  search.close();
  tree_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(tree_.get()));
  ASSERT_TRUE(schedule_->TimerTick());
  EXPECT_FALSE(schedule_->Timer()->isActive());  // no second check while one runs
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(schedule_->Timer()->isActive());
  const TIndexInfo updated = Disk("Music");
  EXPECT_NE(updated.IndexFilePath, music.IndexFilePath);
  const TScheduleEntry* entry = StoredEntry("Music");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->IndexPath(), updated.IndexFilePath);
  EXPECT_NE(entry->Last, "-");
  TDateTime next;
  ASSERT_TRUE(TDateFormat::FromSystem().ParseDateTime(entry->Next, next));
  EXPECT_LT(TDateTime::Now(), next);
  EXPECT_EQ(StoredEntry("Holiday")->Last, "-");
  EXPECT_EQ(Disk("Holiday").IndexFilePath, holiday.IndexFilePath);
  // The list and the tree show the outcome.
  std::vector<TScheduleEntry> stored = LoadSchedule();
  std::swap(stored[0], stored[1]);  // the store keeps its order, the list is sorted by disk
  EXPECT_EQ(schedule_->Entries(), stored);
  EXPECT_GE(tree_->Disks().FindDiskByFolder(updated.IndexFolder()), 0);

  // Nothing due any more: a tick updates nothing.
  ASSERT_TRUE(schedule_->TimerTick());
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(Disk("Music").IndexFilePath, updated.IndexFilePath);
}

TEST(ScheduleForeground, DialogsOfTheProgramHoldTheCheck) {
  struct Case {
    const char* window;
    bool allowed;
  } cases[] = {{"fmTree", true},
               {"fmKeywords", true},
               {"fmMain", false},
               {"fmOptions", false},
               {"fmAbout", false},
               {"fmIndexing", false},
               {"fmIndexOptions", false},
               {"fmSearchOptions", false},
               {"fmSearchAdd", false},
               {"fmSchedule", false},
               {"fmEditSchedule", false},
               {"fmProperties", false},
               {"fmContentPreview", false},
               {"fmContent", false}};
  for (const Case& c : cases) {
    QWidget window;
    window.setObjectName(c.window);
    QWidget control(&window);
    EXPECT_EQ(TfmSchedule::ForegroundAllowsCheck(&window), c.allowed) << c.window;
    EXPECT_EQ(TfmSchedule::ForegroundAllowsCheck(&control), c.allowed) << c.window;
  }
  // Another program in front.
  EXPECT_TRUE(TfmSchedule::ForegroundAllowsCheck(nullptr));
}

TEST_F(ScheduleWindow, CatalogueWindowKeepsTheScheduleInStep) {
  MakeCatalogue();
  ScheduleDisk("Holiday", false);
  ScheduleDisk("Music", false);
  Open();
  auto select = [this](const char* category, const char* disk) {
    QTreeWidget* tree = tree_->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->text(0) == category)
        tree->setCurrentItem(TfmTree::ChildNamed(tree->topLevelItem(i), disk));
    ASSERT_EQ(tree->currentItem()->text(0), disk);
  };
  // An update from the catalogue window: the entries follow the disk to its new folder (and
  // survive the refresh after it).
  select("Family", "Holiday");
  AnswerNextBox();
  tree_->Action("Update")->trigger();
  const std::string holiday = Disk("Holiday").IndexFilePath;
  ASSERT_NE(StoredEntry("Holiday"), nullptr);
  EXPECT_EQ(StoredEntry("Holiday")->IndexPath(), holiday);
  // A deleted disk loses its entries.
  select("Archive", "Music");
  AnswerNextBox();
  tree_->Action("Delete")->trigger();
  EXPECT_EQ(StoredEntry("Music"), nullptr);
  ASSERT_NE(StoredEntry("Holiday"), nullptr);
  tree_->Action("Refresh")->trigger();
  EXPECT_EQ(StoredEntry("Holiday")->IndexPath(), holiday);
  // Read-only mode: no schedule.
  EXPECT_TRUE(tree_->Action("Schedule")->isVisible());
  tree_->SetReadOnlyMode(true);
  EXPECT_FALSE(tree_->Action("Schedule")->isVisible());
  EXPECT_FALSE(schedule_->CheckNow());
}

TEST_F(ScheduleWindow, ExportedPackagesImportIntoAnotherCatalogue) {
  MakeCatalogue();
  Open();
  QTreeWidget* tree = tree_->Tree();
  auto select = [tree](const char* category, const char* disk = nullptr) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* c = tree->topLevelItem(i);
      if (c->text(0) != category) continue;
      QTreeWidgetItem* node = disk == nullptr ? c : TfmTree::ChildNamed(c, disk);
      tree->scrollToItem(node);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    }
  };
  auto* main_export = tree_->findChild<QMenu*>("MenuExportIndex");
  auto* popup_export = tree_->findChild<QMenu*>("PopupExportIndex");
  ASSERT_NE(main_export, nullptr);
  ASSERT_NE(popup_export, nullptr);
  QString chosen;
  QString suggested;
  tree_->ChooseExportPackage = [&](QWidget*, const QString& name) {
    suggested = name;
    return chosen;
  };

  // A disk as Medium: a name without extension gets ".zip".
  select("Archive", "Music");
  EXPECT_TRUE(main_export->isEnabled());
  EXPECT_EQ(popup_export->title(), "Export Index");
  chosen = QString::fromStdString(dir_.file("music"));
  tree_->Action("PopupExportMedium")->trigger();
  EXPECT_EQ(suggested, "Music.zip");
  const std::string package = dir_.file("music.zip");
  ASSERT_TRUE(fs::exists(package));

  // The package imports into another program home as the same disk.
  const std::string other = dir_.file("other");
  fs::create_directories(other + "/INDEX");
  TfmTree importer(other);
  importer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&importer));
  importer.ChooseImportPackage = [&](QWidget*) { return QString::fromStdString(package); };
  importer.Action("ImportData")->trigger();
  ASSERT_EQ(importer.Disks().Size(), 1u);
  const TIndexInfo& imported = importer.Disks().At(0);
  const TIndexInfo music = Disk("Music");
  EXPECT_EQ(imported.IndexName, "Music");
  EXPECT_EQ(imported.TotalFilesCount, music.TotalFilesCount);
  for (const char* file : {"DOC_PLX.IDX", "KW_PLX.IDX", "IDX_PLX.IDX", "IDX_CON.IDX"})
    EXPECT_EQ(test::ReadFileBytes(imported.IndexFolder() + file),
              test::ReadFileBytes(music.IndexFolder() + file))
        << file;
  EXPECT_FALSE(fs::exists(imported.IndexFolder() + "IDX_IMG.IDX"));  // not in Medium

  // A category: every disk of it, from the pop-up only.
  select("Family");
  EXPECT_FALSE(main_export->isEnabled());
  EXPECT_EQ(popup_export->title(), "Export Category");
  chosen = QString::fromStdString(dir_.file("family.zip"));
  tree_->Action("PopupExportSmall")->trigger();
  const std::vector<TPackageDisk> family = ReadPackageDisks(dir_.file("family.zip"));
  ASSERT_EQ(family.size(), 2u);

  // A package that cannot be written: a message that says so; a cancelled dialog: nothing.
  select("Archive", "Music");
  chosen = QString::fromStdString(dir_.file("no-such-folder/music.zip"));
  QString message;
  AnswerNextBox(&message);
  tree_->Action("ExportIndexLarge")->trigger();
  EXPECT_TRUE(message.startsWith("Sorry, can't export index")) << message.toStdString();
  chosen.clear();
  tree_->Action("ExportIndexLarge")->trigger();
  EXPECT_FALSE(fs::exists(dir_.file("no-such-folder")));
}

}  // namespace
}  // namespace varnolis::ui
