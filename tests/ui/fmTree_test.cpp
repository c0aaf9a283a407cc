// The catalogue window over real catalogues made by the indexer in the test's folder, driven
// by mouse and key events: the tree and the grid's two modes, sorting, rename in place, drag
// and drop, delete, update, the fast preview with the medium present and absent, read-only
// mode, and damaged or vanished disks.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <filesystem>

#include "audiocd/fake_cddb_server.h"
#include "audiocd/u_AudioCdAccess.h"
#include "catalogue/u_DiskList.h"
#include "indexer/handlers/u_AudioCdSource.h"
#include "indexer/u_AudioCdDisk.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/Settings.h"
#include "storage/u_IndexInfo.h"
#include "support/test_support.h"
#include "ui/dialog_driver.h"
#include "ui/preview/u_FormHintMemoHB.h"
#include "ui/preview/u_PreviewCharset.h"
#include "ui/preview/u_fmContentPreview.h"
#include "ui/u_UiText.h"
#include "ui/u_fmProperties.h"
#include "ui/u_fmTree.h"
#include "ui/ui_test_support.h"

namespace varnolis::ui {
namespace {

namespace fs = std::filesystem;

// Presses OK (or Cancel) on the next message box that opens, and records its text.
struct BoxAnswer {
  QString text;
  int seen = 0;
};
void AnswerNextBox(bool ok, BoxAnswer* answer = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, ok, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (answer != nullptr) {
      answer->text = box->text();
      ++answer->seen;
    }
    QAbstractButton* button = box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel);
    if (button == nullptr) button = box->buttons().value(0);
    button->click();
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

class TreeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    home_ = dir_.file("home");
    fs::create_directories(home_ + "/INDEX");
    fs::create_directories(home_ + "/TEMP");
  }

  // Catalogues folder `root` as disk `name` in `category` with the real indexer.
  std::string AddDisk(const std::string& root, const std::string& name, const std::string& category,
                      bool images = false) {
    TIndexOptions options;
    options.Root = root;
    options.IndexName = name;
    options.Category = category;
    options.AddImages = images;
    std::string message, extensions;
    EXPECT_TRUE(ValidateOptions(options, message, extensions)) << message;
    TIndexerCreator driver;
    return StartIndexing(driver, options, extensions, home_, home_ + "/TEMP", home_ + "/INDEX");
  }

  // Holiday (Family): letters/ann.txt, notes.txt, docs.zip, a picture; Letters (Family);
  // Music (Archive).
  void MakeCatalogue() {
    holiday_ = dir_.file("holiday");
    fs::create_directories(holiday_ + "/letters");
    test::WriteFileBytes(holiday_ + "/letters/ann.txt", "Dear Ann, the sea was warm.");
    test::WriteFileBytes(holiday_ + "/notes.txt", "packing list: towel");
    test::WriteFileBytes(holiday_ + "/big.txt", std::string(20000, 'x'));
    fs::copy_file(test::Fixture("archives/docs.zip"), holiday_ + "/docs.zip");
    fs::copy_file(test::Fixture("images/picture.jpg"), holiday_ + "/beach.jpg");
    holiday_index_ = AddDisk(holiday_, "Holiday", "Family", true);
    const std::string letters = dir_.file("letters");
    fs::create_directories(letters);
    test::WriteFileBytes(letters + "/bob.txt", "Dear Bob");
    AddDisk(letters, "Letters", "Family");
    const std::string music = dir_.file("music");
    fs::create_directories(music);
    test::WriteFileBytes(music + "/song.txt", "la la");
    AddDisk(music, "Music", "Archive");
  }

  void Open() {
    window_ = std::make_unique<TfmTree>(home_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  QTreeWidgetItem* Node(const QString& category, const QString& disk = {}) {
    QTreeWidget* tree = window_->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* c = tree->topLevelItem(i);
      if (c->text(0) != category) continue;
      return disk.isEmpty() ? c : TfmTree::ChildNamed(c, disk);
    }
    return nullptr;
  }
  void Click(QTreeWidgetItem* item) {
    QTreeWidget* tree = window_->Tree();
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  }
  // The visible texts of a grid column (logical), rows 1..
  std::vector<std::string> Column(int logical) {
    TBKStringGrid* grid = window_->Grid();
    std::vector<std::string> out;
    for (int r = 1; r < grid->Data().RowCount(); ++r)
      out.emplace_back(grid->Data().Cell(grid->ColumnOf(logical), r));
    return out;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const std::string& cell : Column(TfmTree::kColName)) {
      const size_t slash = cell.rfind('\\');
      out.push_back(slash == std::string::npos ? cell : cell.substr(slash + 1));
    }
    return out;
  }
  int RowNamed(const std::string& name) {
    const std::vector<std::string> names = Names();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i) + 1;
    return -1;
  }
  TIndexInfo Header(const std::string& index_folder) {
    TIndexInfo info;
    LoadIndexInfo(index_folder + "INDEX.IDX", info);
    return info;
  }

  test::TempDir dir_;
  std::string home_, holiday_, holiday_index_;
  std::unique_ptr<TfmTree> window_;
};

TEST_F(TreeWindow, AnEmptyCatalogueShowsNothingAndOffersNoDiskCommands) {
  Open();
  EXPECT_EQ(window_->Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(window_->StatusTotals()->text(), "0 disks, 0 files, 0 MB");
  EXPECT_FALSE(window_->Action("bProperties")->isEnabled());
  EXPECT_FALSE(window_->Action("bSearch")->isEnabled());
  EXPECT_EQ(window_->Mode(), TfmTree::kDiskMode);
  EXPECT_EQ(window_->Grid()->Data().RowCount(), 1);
}

TEST_F(TreeWindow, CategoriesDisksFoldersAndArchivesFillTheGridByMode) {
  MakeCatalogue();
  Open();
  QTreeWidget* tree = window_->Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "Family");
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
  EXPECT_TRUE(window_->StatusTotals()->text().startsWith("3 disks, 10 files"));

  // A category: disk mode, one row per disk, capacity sorts as a number.
  Click(Node("Family"));
  EXPECT_EQ(window_->Mode(), TfmTree::kDiskMode);
  EXPECT_EQ(Column(TfmTree::kColDiskName), (std::vector<std::string>{"Holiday", "Letters"}));

  // A disk: file mode; "..", the plain folder, then the files; the archive is no folder row.
  QTreeWidgetItem* holiday = Node("Family", "Holiday");
  Click(holiday);
  EXPECT_EQ(window_->Mode(), TfmTree::kFileMode);
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", " letters", "beach.jpg", "big.txt", "docs.zip",
                                               "notes.txt"}));
  // Selecting built the children: the folder and the archive as a folder ending in '*'.
  ASSERT_EQ(holiday->childCount(), 2);
  EXPECT_EQ(holiday->child(0)->text(0), "docs.zip*");
  EXPECT_EQ(holiday->child(1)->text(0), "letters");
  EXPECT_EQ(holiday->child(1)->childIndicatorPolicy(),
            QTreeWidgetItem::DontShowIndicatorWhenChildless);

  // Sorting by size (a number) and by date (a date) through header clicks.
  TBKStringGrid* grid = window_->Grid();
  QHeaderView* header = grid->horizontalHeader();
  auto click_header = [&](int logical) {
    const int section = grid->ColumnOf(logical);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
  };
  click_header(TfmTree::kColSize);
  EXPECT_EQ(Names().front(), "..");  // the parent row stays on top
  EXPECT_EQ(Names().back(), "big.txt");
  click_header(TfmTree::kColSize);
  EXPECT_EQ(Names()[1], "big.txt");

  // Double-clicking the archive row opens its node; Enter on ".." goes back up.
  const int zip_row = RowNamed("docs.zip");
  ASSERT_GT(zip_row, 0);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                     grid->visualRect(grid->model()->index(zip_row - 1, 0)).center());
  EXPECT_EQ(tree->currentItem()->text(0), "docs.zip*");
  // Still sorted by size, largest first: the folder row has no size, date or type (before, it
  // showed those of the file that stood in its row in the last listing, and sorted by them).
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "inner.zip", "logo.bmp", " docs"}));
  for (int logical : {TfmTree::kColSize, TfmTree::kColDate, TfmTree::kColType})
    EXPECT_EQ(Column(logical)[3], "") << logical;
  EXPECT_EQ(window_->StatusPath()->text(), "...");  // ".." is current: no file
  grid->setFocus();
  grid->SelectRow(1);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(tree->currentItem(), holiday);

  // The status bar names the selected file.
  grid->SelectRow(RowNamed("notes.txt"));
  EXPECT_TRUE(window_->StatusPath()->text().startsWith("[Holiday] "));
  EXPECT_TRUE(window_->StatusPath()->text().endsWith("/notes.txt") ||
              window_->StatusPath()->text().endsWith("\\notes.txt"));

  // Each mode keeps its own column order: a column moved in file mode is still moved after a
  // visit to disk mode.
  grid->MoveColumn(grid->ColumnOf(TfmTree::kColSize), 0);
  Click(Node("Archive"));
  EXPECT_EQ(grid->LogicalAt(0), TfmTree::kColDiskName);
  Click(holiday);
  EXPECT_EQ(grid->LogicalAt(0), TfmTree::kColSize);
  EXPECT_EQ(grid->SortKindAt(0), TSortKind::Integer);
}

TEST_F(TreeWindow, RenameInPlaceAndDragToACategoryAreWrittenToTheHeader) {
  MakeCatalogue();
  Open();
  QTreeWidget* tree = window_->Tree();
  Click(Node("Family", "Letters"));
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_F2);
  QLineEdit* editor = tree->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  testing::TypeText(editor, QString::fromUtf8("Dopisy 2024 – léto"));
  QTest::keyClick(editor, Qt::Key_Return);
  // The editor hands its text over once the event loop runs.
  QTRY_VERIFY(Node("Family", QString::fromUtf8("Dopisy 2024 – léto")) != nullptr);
  DiskList disks;
  disks.Load(home_ + "/INDEX/", {});
  bool renamed = false;
  for (size_t i = 0; i < disks.Size(); ++i)
    renamed = renamed || disks.At(i).IndexName == "Dopisy 2024 \x96 l\xE9to";
  EXPECT_TRUE(renamed);

  // Drag Holiday onto Archive.
  QTreeWidgetItem* holiday = Node("Family", "Holiday");
  QTreeWidgetItem* archive = Node("Archive");
  const QPoint from = tree->visualItemRect(holiday).center();
  const QPoint to = tree->visualItemRect(archive).center();
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 10; ++i) QTest::mouseMove(tree->viewport(), from + (to - from) * i / 10);
  QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, to);
  EXPECT_EQ(Node("Family", "Holiday"), nullptr);
  ASSERT_NE(Node("Archive", "Holiday"), nullptr);
  EXPECT_EQ(Header(holiday_index_).Category, "Archive");
  // A disk dropped on a disk node is refused.
  const QPoint music = tree->visualItemRect(Node("Archive", "Music")).center();
  const QPoint dopisy =
      tree->visualItemRect(Node("Family", QString::fromUtf8("Dopisy 2024 – léto"))).center();
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, music);
  for (int i = 1; i <= 10; ++i)
    QTest::mouseMove(tree->viewport(), music + (dopisy - music) * i / 10);
  QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, dopisy);
  EXPECT_NE(Node("Archive", "Music"), nullptr);
}

TEST_F(TreeWindow, DeleteRemovesTheDiskAndUpdateKeepsItsName) {
  MakeCatalogue();
  Open();
  QTreeWidget* tree = window_->Tree();
  // Update Holiday after a file was added: a new index folder with the same name.
  test::WriteFileBytes(holiday_ + "/added.txt", "new file");
  Click(Node("Family", "Holiday"));
  const int32_t files_before = window_->DiskOf(Node("Family", "Holiday"))->TotalFilesCount;
  AnswerNextBox(true);
  window_->Action("Update")->trigger();
  EXPECT_FALSE(fs::exists(holiday_index_ + "INDEX.IDX"));
  QTreeWidgetItem* updated = Node("Family", "Holiday");
  ASSERT_NE(updated, nullptr);
  const TIndexInfo* record = window_->DiskOf(updated);
  EXPECT_EQ(record->TotalFilesCount, files_before + 1);
  const std::string new_folder = FolderOf(record->IndexFilePath);
  EXPECT_NE(new_folder, holiday_index_);

  // Delete with the Delete key; Cancel keeps it, OK removes folder and node.
  Click(updated);
  tree->setFocus();
  BoxAnswer answer;
  AnswerNextBox(false, &answer);
  QTest::keyClick(tree, Qt::Key_Delete);
  EXPECT_EQ(answer.text, "Delete Index Holiday ?");
  EXPECT_TRUE(fs::exists(new_folder));
  AnswerNextBox(true);
  QTest::keyClick(tree, Qt::Key_Delete);
  EXPECT_FALSE(fs::exists(new_folder));
  EXPECT_EQ(Node("Family", "Holiday"), nullptr);
  EXPECT_TRUE(window_->StatusTotals()->text().startsWith("2 disks"));
}

// Updating a disk catalogued from an audio CD reads the disc again from the drive (a disc
// image's cue sheet stands in for it): another disc there is refused and the index kept; with
// CDDB off the name is asked for; with CDDB on the confirmed disc title alone is the name.
TEST_F(TreeWindow, UpdatingAnAudioCdReadsTheDiscAgain) {
  const std::string entry =
      "210 misc 09019003 CD database entry follows\r\nDTITLE=Brass / Bridge\r\n"
      "TTITLE0=Wombat Overture\r\nTTITLE1=Quokka Waltz\r\nTTITLE2=Numbat March\r\n.\r\n";
  test::FakeCddbServer server([&](const std::string& target) {
    return test::Answer{target.find("cddb+read") != std::string::npos
                            ? entry
                            : std::string("200 misc 09019003 Brass / Bridge\r\n")};
  });
  ASSERT_TRUE(platform::WriteSetting("CDDB_Address", "127.0.0.1"));
  ASSERT_TRUE(platform::WriteSetting("CDDB_Port", std::to_string(server.port())));
  fs::create_directories(dir_.path() / "a");
  fs::create_directories(dir_.path() / "b");
  const std::string disc = test::WriteCueImage(dir_.file("a"), {0, 100, 200}, 400);
  const std::string other = test::WriteCueImage(dir_.file("b"), {0, 50}, 300);
  {
    audiocd::TLocalAudioCdAccess access;
    TIndexOptions options;
    PrepareAudioCdAdd(options, access, disc, home_, false);
    options.IndexName = "My disc";
    std::string message, extensions;
    ASSERT_TRUE(ValidateOptions(options, message, extensions)) << message;
    TIndexerCreator driver;
    StartIndexing(driver, options, extensions, home_, home_ + "/TEMP", home_ + "/INDEX");
  }
  Open();
  std::string drive = other;
  window_->ListCdDrives = [&drive] { return std::vector<std::string>{drive}; };
  const auto update = [&](const QString& disk, testing::DialogDriver& driver) {
    Click(Node("CD ROM - Audio", disk));
    window_->Action("Update")->trigger();
    EXPECT_TRUE(driver.Done());
  };

  // Another disc in the drive: said so, and nothing changes.
  ASSERT_TRUE(platform::WriteSetting("USE_CDDB", "0"));
  const std::string index = window_->DiskOf(Node("CD ROM - Audio", "My disc"))->IndexFilePath;
  {
    testing::DialogDriver driver;
    QString shown;
    driver.ExpectMessage(nullptr);  // "Update Index My disc ?"
    driver.ExpectMessage(&shown);
    update("My disc", driver);
    EXPECT_TRUE(shown.startsWith("The disc in " + QString::fromStdString(other) +
                                 " is another disc (disc id 09012C02) than My disc"))
        << shown.toStdString();
    EXPECT_TRUE(fs::exists(index));
  }
  // CDDB off: the name is asked for, and the disc stays the medium.
  drive = disc;
  {
    testing::DialogDriver driver;
    driver.ExpectMessage(nullptr);
    driver.Expect("AskIndexName", [](QWidget* w) {
      EXPECT_EQ(w->findChild<QLineEdit*>()->text(), "");
      QTest::keyClicks(w->findChild<QLineEdit*>(), "Typed name");
      QTest::mouseClick(w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                        Qt::LeftButton);
    });
    update("My disc", driver);
    EXPECT_FALSE(fs::exists(index));
    const TIndexInfo* typed = window_->DiskOf(Node("CD ROM - Audio", "Typed name"));
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->MediumType, "CDROM Disk");
    EXPECT_EQ(typed->MediumLabel, "Audio CD");
    EXPECT_EQ(typed->MediumSN, "09019003");
    EXPECT_EQ(typed->VolumeSize, 30000 * 2352 / 1024);
    EXPECT_EQ(typed->TotalFilesCount, 3);
  }
  // CDDB on, the titles confirmed: the disc title alone.
  ASSERT_TRUE(platform::WriteSetting("USE_CDDB", "1"));
  {
    testing::DialogDriver driver;
    driver.ExpectMessage(nullptr);
    driver.Expect("fmAudio", [](QWidget* w) {
      EXPECT_EQ(w->findChild<QTableWidget*>("sgTracks")->rowCount(), 3);
      QTest::mouseClick(w->findChild<QPushButton*>("bOK"), Qt::LeftButton);
    });
    update("Typed name", driver);
    EXPECT_NE(Node("CD ROM - Audio", "Brass / Bridge"), nullptr);
    EXPECT_EQ(Node("CD ROM - Audio", "Typed name"), nullptr);
  }
  EXPECT_FALSE(CurrentAudioCdSource());  // the titles served that run only
}

TEST_F(TreeWindow, FastPreviewShowsTheRealFileOrWhatTheIndexStored) {
  MakeCatalogue();
  Open();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QSplitter* splitter = window_->Splitter();
  splitter->setSizes({200, 200});
  Click(Node("Family", "Holiday"));
  TBKStringGrid* grid = window_->Grid();
  QPlainTextEdit* memo = window_->MemoContent();

  // Present: the real file's text (changed since it was catalogued).
  test::WriteFileBytes(holiday_ + "/notes.txt", "packing list: towel, hat");
  grid->SelectRow(RowNamed("notes.txt"));
  QTRY_COMPARE(memo->toPlainText(), QString("packing list: towel, hat"));

  // Absent: the stored text followed by "...", and the stored thumbnail of the picture.
  fs::remove_all(holiday_);
  grid->SelectRow(RowNamed("notes.txt") == 2 ? 3 : 2);
  grid->SelectRow(RowNamed("notes.txt"));
  QTRY_COMPARE(memo->toPlainText(), QString("packing list: towel..."));
  grid->SelectRow(RowNamed("beach.jpg"));
  QTRY_VERIFY(window_->ImageFastPreview()->isVisible());
  EXPECT_FALSE(window_->ImageFastPreview()->pixmap().isNull());
  EXPECT_FALSE(memo->isVisible());

  // Space shows the content window; opening an absent file says it cannot.
  grid->SelectRow(RowNamed("notes.txt"));
  grid->setFocus();
  BoxAnswer answer;
  AnswerNextBox(true, &answer);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_TRUE(answer.text.startsWith("Sorry, can't open file \n"));
}

// The tool bar's "Preview Charset" reads the previewed text again in the chosen set.
TEST_F(TreeWindow, PreviewCharsetReadsThePreviewAgain) {
  MakeCatalogue();
  Open();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  window_->Splitter()->setSizes({200, 200});
  Click(Node("Family", "Holiday"));
  // "Привет мир" in windows-1251, on the present medium.
  test::WriteFileBytes(holiday_ + "/notes.txt", "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0");
  window_->Grid()->SelectRow(RowNamed("notes.txt"));
  QPlainTextEdit* memo = window_->MemoContent();
  QTRY_VERIFY(!memo->toPlainText().isEmpty());
  EXPECT_NE(memo->toPlainText(), QString::fromUtf8("Привет мир"));
  QAction* charset = window_->Action("bPreviewCharset");
  ASSERT_NE(charset, nullptr);
  ASSERT_EQ(charset->menu()->actions().size(), 24);
  QWidget* button = window_->findChild<QToolBar*>("pToolBar")->widgetForAction(charset);
  ASSERT_NE(button, nullptr);
  bool chosen = false;
  QTimer::singleShot(100, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* item : menu->actions())
      if (item->text() == "windows-1251 Cyrillic (Windows)") {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        chosen = true;
      }
  });
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY(chosen);
  QTRY_COMPARE(memo->toPlainText(), QString::fromUtf8("Привет мир"));
  ChoosePreviewCharset("windows-1250   Central European (Windows)");
}

// A preview for the panel that finds the panel hidden pops the text up under the file's name.
TEST_F(TreeWindow, PreviewWithThePanelHiddenPopsUpTheText) {
  MakeCatalogue();
  Open();
  window_->Splitter()->setSizes({200, 200});
  Click(Node("Family", "Holiday"));
  test::WriteFileBytes(holiday_ + "/notes.txt", "packing list: towel, hat");
  QWidget* toggle =
      window_->findChild<QToolBar*>("pToolBar")->widgetForAction(window_->Action("bFastPreview"));
  QTest::mouseClick(toggle, Qt::LeftButton);
  ASSERT_LE(window_->Splitter()->sizes().value(1), 1);
  std::vector<THintRun> lines;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* hint = qobject_cast<TFormHintMemoHB*>(QApplication::activeModalWidget());
    if (hint == nullptr || !hint->isVisible()) return;
    poll.stop();
    lines = hint->Lines();
    QTest::mouseClick(hint, Qt::LeftButton);
  });
  poll.start();
  window_->PreviewRow(RowNamed("notes.txt"), true);
  QTRY_VERIFY(!lines.empty());
  QTRY_VERIFY(!TextHintShowing());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Marker, 'B');
  EXPECT_EQ(lines[0].Text, "notes.txt");
  EXPECT_EQ(lines[1].Text, "");
  EXPECT_EQ(lines[2].Text, "packing list: towel, hat ...");
  EXPECT_EQ(lines[2].Marker, 'F');
}

// "HTML documents" on: an HTML file is a page in the browser view, Ctrl+F finds in it;
// "Text files (enabled highlighting)" on: a text is a page too.
TEST_F(TreeWindow, BrowserViewShowsHtmlFilesAndTextPagesAndCtrlFFinds) {
  const std::string web = dir_.file("web");
  fs::create_directories(web);
  test::WriteFileBytes(web + "/page.html",
                       "<html><head><meta charset=\"windows-1250\"></head><body><p>Zelen\xE1 "
                       "salad and more salad</p></body></html>");
  test::WriteFileBytes(web + "/list.txt", "apples <and> pears");
  AddDisk(web, "Web", "Family");
  platform::WriteSetting("USE_IE", "1");
  platform::WriteSetting("USE_IE7", "1");
  Open();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  window_->Splitter()->setSizes({200, 200});
  Click(Node("Family", "Web"));
  TBKStringGrid* grid = window_->Grid();
  QTextBrowser* browser = window_->WebBrowser();
  grid->SelectRow(RowNamed("page.html"));
  QTRY_VERIFY(browser->isVisible());
  EXPECT_FALSE(window_->MemoContent()->isVisible());
  EXPECT_EQ(browser->document()->toPlainText().trimmed(),
            QString::fromUtf8("Zelená salad and more salad"));
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(window_->BrowserFind()->isVisible());
  testing::TypeText(window_->BrowserFind()->eFind, "salad");
  QTest::mouseClick(window_->BrowserFind()->bFind, Qt::LeftButton);
  EXPECT_EQ(browser->textCursor().selectedText(), "salad");
  EXPECT_EQ(browser->textCursor().selectionStart(), 7);

  grid->SelectRow(RowNamed("list.txt"));
  QTRY_VERIFY(browser->document()->toPlainText().contains("apples <and> pears"));
  EXPECT_TRUE(browser->isVisible());
  platform::WriteSetting("USE_IE", "0");
  platform::WriteSetting("USE_IE7", "0");
}

TEST_F(TreeWindow, ReadOnlyModeHidesAddUpdateAndDelete) {
  MakeCatalogue();
  Open();
  window_->SetReadOnlyMode(true);
  Click(Node("Family", "Holiday"));
  for (const char* name : {"AddDisk", "bAddDisk", "bUpdateDisk", "bDeleteDisk", "Update", "Delete",
                           "Rename", "PopupUpdate", "PopupDelete", "PopupRename"})
    EXPECT_FALSE(window_->Action(name)->isVisible()) << name;
  // Keys do nothing either.
  QTreeWidget* tree = window_->Tree();
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Delete);
  QTest::keyClick(tree, Qt::Key_F2);
  EXPECT_EQ(tree->viewport()->findChild<QLineEdit*>(), nullptr);
  EXPECT_TRUE(fs::exists(holiday_index_ + "INDEX.IDX"));
  // Out of read-only mode they come back.
  window_->SetReadOnlyMode(false);
  Click(Node("Family", "Letters"));
  EXPECT_TRUE(window_->Action("bDeleteDisk")->isVisible());
  EXPECT_TRUE(window_->Action("Delete")->isEnabled());
}

TEST_F(TreeWindow, DamagedAndVanishedDisksNeverCrashTheWindow) {
  MakeCatalogue();
  // A header of garbage (it reads, as a disk without name or files) and a folder without a
  // header (a run that never saved: not a disk).
  fs::create_directories(home_ + "/INDEX/broken");
  test::WriteFileBytes(home_ + "/INDEX/broken/INDEX.IDX", std::string("\xFF\x00garbage", 9));
  fs::create_directories(home_ + "/INDEX/half");
  Open();
  EXPECT_TRUE(window_->StatusTotals()->text().startsWith("4 disks"));
  // Browsing the disk whose document list is missing says so instead of failing.
  QTreeWidget* tree = window_->Tree();
  QTreeWidgetItem* broken = nullptr;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
      if (window_->DiskOf(tree->topLevelItem(i)->child(j))->IndexFilePath.find("broken") !=
          std::string::npos)
        broken = tree->topLevelItem(i)->child(j);
  ASSERT_NE(broken, nullptr);
  Click(broken);
  EXPECT_EQ(window_->Mode(), TfmTree::kFileMode);
  EXPECT_EQ(Names(), (std::vector<std::string>{".."}));
  // The index folder vanishes while its disk is shown: the next selection says so and the
  // tree is read again.
  QTreeWidgetItem* holiday = Node("Family", "Holiday");
  fs::remove_all(holiday_index_);
  BoxAnswer answer;
  AnswerNextBox(true, &answer);
  Click(holiday);
  EXPECT_TRUE(answer.text.contains("Holiday"));
  QTRY_VERIFY(Node("Family", "Holiday") == nullptr);
  EXPECT_NE(Node("Family", "Letters"), nullptr);
}

TEST_F(TreeWindow, ExpandingBuildsChildrenAndFolderRowsLeadIntoTheirNodes) {
  MakeCatalogue();
  Open();
  QTreeWidgetItem* letters_disk = Node("Family", "Letters");
  Click(Node("Archive"));
  // Expanding creates the children once, without touching the grid.
  letters_disk->setExpanded(true);
  QTreeWidgetItem* holiday = Node("Family", "Holiday");
  holiday->setExpanded(true);
  EXPECT_EQ(holiday->childCount(), 2);
  EXPECT_EQ(window_->Mode(), TfmTree::kDiskMode);
  EXPECT_EQ(Column(TfmTree::kColDiskName), (std::vector<std::string>{"Music"}));
  // A folder row leads into its node, which lists its files.
  Click(holiday);
  TBKStringGrid* grid = window_->Grid();
  grid->setFocus();
  grid->SelectRow(RowNamed(" letters"));
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(window_->Tree()->currentItem()->text(0), "letters");
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "ann.txt"}));
  // Backspace goes up again.
  QTest::keyClick(grid, Qt::Key_Backspace);
  EXPECT_EQ(window_->Tree()->currentItem(), holiday);
}

TEST_F(TreeWindow, PropertiesShowTheDiskAndWriteAnEditedName) {
  MakeCatalogue();
  Open();
  Click(Node("Family"));
  // The category page: two disks and their totals.
  QString disks, files;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<TfmProperties*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    disks = dialog->Value("Disk Count:");
    files = dialog->Value("Total file count:");
    dialog->reject();
  });
  window_->Tree()->setFocus();
  QTest::keyClick(window_->Tree(), Qt::Key_Space);
  EXPECT_EQ(disks, "2");
  EXPECT_FALSE(files.isEmpty());

  // A disk: its pages, then a new name through the dialog's field and OK.
  Click(Node("Family", "Holiday"));
  QString type, root;
  int pie = -1;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<TfmProperties*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    type = dialog->Value("Medium type:");
    root = dialog->Value("Root directory:");
    pie = dialog->Pie("pieIndexedFiles")->Percent();
    dialog->NameField()->selectAll();
    testing::TypeText(dialog->NameField(), "Summer");
    QTest::mouseClick(dialog->findChild<QPushButton*>("bOK"), Qt::LeftButton);
  });
  window_->Tree()->setFocus();
  QTest::keyClick(window_->Tree(), Qt::Key_Space);
  EXPECT_FALSE(type.isEmpty());
  EXPECT_TRUE(root.endsWith("holiday\\")) << root.toStdString();
  EXPECT_GT(pie, 0);
  EXPECT_EQ(Header(holiday_index_).IndexName, "Summer");
  EXPECT_NE(Node("Family", "Summer"), nullptr);
}

TEST_F(TreeWindow, BadSettingsOddNamesAndTheGridExport) {
  MakeCatalogue();
  // A name that is no UTF-8 (a Latin-1 byte) on a disk of its own.
  const std::string odd = dir_.file("odd");
  fs::create_directories(odd);
  test::WriteFileBytes(odd + "/caf\xE9.txt", "coffee");
  AddDisk(odd, "Odd", "Odd");
  // Text where the preview height belongs: the window falls back to 150 pixels (on).
  platform::WriteSetting("VIEW_FASTPREVIEW", "tall");
  Open();
  EXPECT_TRUE(window_->Action("FastPreview")->isChecked());
  Click(Node("Odd", "Odd"));
  ASSERT_EQ(Names().size(), 2u);
  EXPECT_FALSE(Names()[1].empty());

  // The grid of a category exported as text, with the window's title lines.
  Click(Node("Family"));
  const std::string file = dir_.file("family.txt");
  window_->ExportGrid("TXT", QString::fromStdString(file));
  const std::string text = test::ReadFileBytes(file);
  EXPECT_NE(text.find("Items Count: 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Category: Family"), std::string::npos) << text;
  EXPECT_NE(text.find("Holiday"), std::string::npos) << text;
  EXPECT_NE(text.find("Letters"), std::string::npos) << text;
}

}  // namespace
}  // namespace varnolis::ui
