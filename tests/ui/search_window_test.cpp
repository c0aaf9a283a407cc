// The search window driven by real key and mouse events over disks catalogued by the real
// indexer: the match modes and sources, the query box's rules, the retry questions, Stop,
// sorting and moving columns, hiding rows, the previews and the exports.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>

#include "../search/catalogue_builder.h"
#include "catalogue/u_DiskList.h"
#include "platform/Settings.h"
#include "search/u_SearchRun.h"
#include "search_window_support.h"

namespace varnolis::ui::testing {
namespace {

namespace fs = std::filesystem;
using Names_t = std::set<std::string>;

// Files whose names, folders and contents tell the modes apart.
class ModesTest : public SearchWindowTest {
 protected:
  void SetUp() override {
    SearchWindowTest::SetUp();
    Write("fruit/melon.txt", "melon\n");
    Write("fruit/b.txt", "melons are sweet\n");
    Write("fruit/c.txt", "a watermelon\n");
    Write("fruit/d.txt", "Apricot season\n");
    Write("fruit/Plums/e.txt", "stones\n");
    Catalogue("fruit", "Fruit");
  }
};

TEST_F(ModesTest, EachModeAndSourceFindsItsFiles) {
  struct Case {
    const char* query;
    QRadioButton* TfmMain::*mode;
    bool case_sensitive;
    const char* sources;  // D directories, F file names, C contents
    Names_t expected;
  };
  const Case cases[] = {
      {"melon", &TfmMain::cbStandardSearch, false, "DFC", {"melon.txt", "b.txt"}},
      {"melon", &TfmMain::cbpartialSearch, false, "DFC", {"melon.txt"}},
      {"melon", &TfmMain::cbTotalSearch, false, "DFC", {"melon.txt", "b.txt", "c.txt"}},
      {"PRICOT", &TfmMain::cbTotalSearch, false, "DFC", {"d.txt"}},
      {"PRICOT", &TfmMain::cbTotalSearch, true, "DFC", {}},
      {"pricot", &TfmMain::cbTotalSearch, true, "DFC", {"d.txt"}},
      {"melon", &TfmMain::cbStandardSearch, false, "F", {"melon.txt"}},
      {"melon", &TfmMain::cbStandardSearch, false, "C", {"melon.txt", "b.txt"}},
      {"plums", &TfmMain::cbStandardSearch, false, "D", {"e.txt"}},
      {"plums", &TfmMain::cbStandardSearch, false, "FC", {}},
  };
  ModalAnswerer answerer;  // "search again?" is answered No
  auto window = OpenWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " " + c.sources);
    ClickBox(window.get()->*c.mode);
    if (window->cbCaseSensitive->isChecked() != c.case_sensitive) ClickBox(window->cbCaseSensitive);
    // Tick the wanted sources first: unticking the last one would tick others again.
    const std::string sources = c.sources;
    const std::pair<QCheckBox*, char> boxes[] = {{window->cbSearchFileDirectories, 'D'},
                                                 {window->cbSearchFileNames, 'F'},
                                                 {window->cbSearchFileContent, 'C'}};
    for (const auto& [box, letter] : boxes)
      if (sources.find(letter) != std::string::npos && !box->isChecked()) ClickBox(box);
    for (const auto& [box, letter] : boxes)
      if (sources.find(letter) == std::string::npos && box->isChecked()) ClickBox(box);
    Search(*window, c.query);
    EXPECT_EQ(NameSet(*window), c.expected);
    EXPECT_EQ(window->lFileCount->text(), QString::number(c.expected.size()));
  }
}

TEST_F(ModesTest, EmptyResultsAskToSearchAgainCaseInsensitiveThenTotal) {
  ModalAnswerer answerer;
  answerer.Answers = {QMessageBox::Yes, QMessageBox::Yes};
  auto window = OpenWindow();
  ClickBox(window->cbCaseSensitive);
  QSignalSpy finished(window.get(), &TfmMain::searchFinished);
  Search(*window, "ELON");
  // Both retries run from the finished search; wait for the third search to end.
  while (finished.count() < 3 && finished.wait(30000)) {
  }
  ASSERT_EQ(answerer.Texts.size(), 2);
  EXPECT_EQ(answerer.Texts[0], "Try to search again with Case-insensitive option ?");
  EXPECT_EQ(answerer.Texts[1], "Try to search again with Total search option ?");
  EXPECT_FALSE(window->cbCaseSensitive->isChecked());
  EXPECT_TRUE(window->cbTotalSearch->isChecked());
  EXPECT_EQ(NameSet(*window), (Names_t{"melon.txt", "b.txt", "c.txt"}));
}

TEST_F(ModesTest, CommandLineModeRetriesWithTotalSearchWithoutAsking) {
  ModalAnswerer answerer;
  auto window = OpenWindow();
  window->CommandLineMode = true;
  QSignalSpy finished(window.get(), &TfmMain::searchFinished);
  Search(*window, "elon");
  if (finished.count() < 2) {
    ASSERT_TRUE(finished.wait(30000));
  }
  EXPECT_TRUE(answerer.Texts.isEmpty());
  EXPECT_EQ(NameSet(*window), (Names_t{"melon.txt", "b.txt", "c.txt"}));
}

TEST_F(ModesTest, QueryBoxRulesHistoryAndOperators) {
  ModalAnswerer answerer;
  auto window = OpenWindow();
  QLineEdit* edit = window->EditSearch->lineEdit();
  EXPECT_FALSE(window->ButtonGo->isEnabled());
  // A word that begins with a star selects total search; one that ends with a star leaves
  // whole words for standard search.
  TypeText(edit, "*elon");
  EXPECT_TRUE(window->ButtonGo->isEnabled());
  EXPECT_TRUE(window->cbTotalSearch->isChecked());
  ClickBox(window->cbpartialSearch);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  TypeText(edit, "mel* x");
  EXPECT_TRUE(window->cbStandardSearch->isChecked());
  // The operator buttons append their words, the caret at the end.
  QTest::mouseClick(window->eSearchNot, Qt::LeftButton);
  EXPECT_EQ(edit->text(), "mel* x not ");
  EXPECT_EQ(edit->cursorPosition(), edit->text().size());
  // Unticking the last source ticks file names and contents again.
  ClickBox(window->cbSearchFileNames);
  ClickBox(window->cbSearchFileContent);
  ClickBox(window->cbSearchFileDirectories);
  EXPECT_TRUE(window->cbSearchFileNames->isChecked());
  EXPECT_TRUE(window->cbSearchFileContent->isChecked());
  EXPECT_FALSE(window->cbSearchFileDirectories->isChecked());
  // 22 searches keep the newest 20, newest first, duplicates included.
  for (int i = 0; i < 22; ++i) Search(*window, i % 2 ? "melon" : QString("q%1").arg(i));
  ASSERT_EQ(window->EditSearch->count(), 20);
  EXPECT_EQ(window->EditSearch->itemText(0), "melon");
  EXPECT_EQ(window->EditSearch->itemText(1), "q20");
  EXPECT_EQ(window->EditSearch->itemText(19), "q2");
}

TEST_F(ModesTest, QueriesOfOnlyOperatorsBracketsOrStarsEndQuietly) {
  ModalAnswerer answerer;
  auto window = OpenWindow();
  for (const char* query : {"and or not", "[ ]", "*", "**", "( )", "[FILE SIZE>]", "+ - +"}) {
    SCOPED_TRACE(query);
    Search(*window, query);
    EXPECT_EQ(window->ButtonGo->text(), "Search");
    EXPECT_NE(window->lTimeSearch->text(), "Stopped");
  }
}

TEST_F(ModesTest, FastPreviewShowsTheHighlightedPageWithWholeWordsFirst) {
  platform::WriteSetting("USE_IE7", "1");
  platform::WriteSetting("USE_IE9", "0");
  platform::WriteSetting("USE_HIGHLIGHT", "1");
  Write("more/f.txt", "melon and melons\n");
  Catalogue("more", "More");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  QSignalSpy shown(window.get(), &TfmMain::previewShown);
  Search(*window, "melon");
  ASSERT_TRUE(window->sbHighlight->isChecked());
  // Select f.txt and let the auto preview fire.
  const std::vector<std::string> names = Names(*window);
  const auto at = std::find(names.begin(), names.end(), "f.txt");
  ASSERT_NE(at, names.end());
  window->BKSG->SelectRow(static_cast<int>(at - names.begin()) + 1);
  while (window->WebBrowser->isHidden() && shown.wait(5000)) {
  }
  ASSERT_TRUE(window->WebBrowser->isVisible());
  QTextDocument* document = window->WebBrowser->document();
  const QString text = document->toPlainText();
  auto background_at = [&](const QString& needle) {
    QTextCursor cursor(document);
    cursor.setPosition(static_cast<int>(text.indexOf(needle)) + 1);
    return cursor.charFormat().background().color();
  };
  EXPECT_EQ(background_at("melon and"), QColor("yellow"));
  EXPECT_EQ(background_at("melons"), QColor("#80FFFF"));
}

// A Windows-1250 text: shown right from the file, and from the index with "..." once the
// file is gone.
TEST_F(SearchWindowTest, FastPreviewShowsTheFileThenTheStoredTextWhenTheMediumIsAbsent) {
  const std::string file = Write("letters/h.txt", "Zelen\xE1 m\xF8\xED\x9Eka u jezera\n");
  Catalogue("letters", "Letters");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  QSignalSpy shown(window.get(), &TfmMain::previewShown);
  Search(*window, QString::fromUtf8("zelená"));
  ASSERT_EQ(Names(*window), std::vector<std::string>{"h.txt"});
  while (window->MemoContent->isHidden() && shown.wait(5000)) {
  }
  EXPECT_EQ(window->MemoContent->toPlainText().trimmed(),
            QString::fromUtf8("Zelená mřížka u jezera"));

  fs::remove(file);
  window->ShowRowContent(1, false);
  ASSERT_TRUE(shown.wait(5000));
  const QString stored = window->MemoContent->toPlainText();
  EXPECT_TRUE(stored.startsWith(QString::fromUtf8("Zelená mřížka"))) << stored.toStdString();
  EXPECT_TRUE(stored.endsWith("...")) << stored.toStdString();

  // Its actions now say they cannot reach it.
  window->BKSG->setFocus();
  QTest::keyClick(window->BKSG, Qt::Key_Return);
  ASSERT_FALSE(answerer.Texts.isEmpty());
  EXPECT_TRUE(answerer.Texts.last().startsWith("Sorry, can't open file \n"));
  QTest::mouseClick(window->bExploreFile, Qt::LeftButton);
  EXPECT_TRUE(answerer.Texts.last().startsWith("Sorry, can't open directory \n"));
}

TEST_F(SearchWindowTest, HideDuplicatesThenInaccessible) {
  const std::string file = Write("dup/g.txt", "kiwi\n");
  Write("other/k.txt", "kiwi too\n");
  Catalogue("dup", "First");
  Catalogue("dup", "Second");
  Catalogue("other", "Other");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  Search(*window, "kiwi");
  ASSERT_EQ(Names(*window).size(), 3u);
  QTest::mouseClick(window->bHideDuplicates, Qt::LeftButton);
  EXPECT_EQ(NameSet(*window), (Names_t{"g.txt", "k.txt"}));
  EXPECT_EQ(window->lFileCount->text(), "2");
  fs::remove(file);
  QTest::mouseClick(window->bHideInaccessible, Qt::LeftButton);
  EXPECT_EQ(Names(*window), std::vector<std::string>{"k.txt"});
  EXPECT_EQ(window->lFileCount->text(), "1");
}

// Three files whose sizes, dates and ranks sort differently as numbers, dates and texts.
class SortTest : public SearchWindowTest {
 protected:
  void SetUp() override {
    SearchWindowTest::SetUp();
    const std::string folder = home_ + "/INDEX/sorts/";
    fs::create_directories(folder);
    test::DiskBuilder disk(folder, "Sorts");
    test::TestFile a{"\\x\\a.txt", 900, {2003, 2, 1, 10, 0, 0}, {}, {}, {{"fig", 5}}};
    test::TestFile b{"\\x\\b.txt", 10000, {1999, 5, 1, 10, 0, 0}, {}, {}, {{"fig", 40}}};
    test::TestFile c{"\\x\\c.txt", 20, {2010, 1, 1, 10, 0, 0}, {}, {}, {{"fig", 99}}};
    for (const auto& f : {a, b, c}) disk.Add(f);
    disk.Save();
  }
};

TEST_F(SortTest, EachColumnSortsByItsKindAndAMovedColumnKeepsIt) {
  ModalAnswerer answerer;
  auto window = OpenWindow();
  Search(*window, "fig");
  using V = std::vector<std::string>;
  ClickHeader(*window, 2);  // File Size, as numbers
  EXPECT_EQ(Names(*window), (V{"c.txt", "a.txt", "b.txt"}));
  ClickHeader(*window, 3);  // File Date, as dates
  EXPECT_EQ(Names(*window), (V{"b.txt", "a.txt", "c.txt"}));
  ClickHeader(*window, 0);  // File Name, as text
  EXPECT_EQ(Names(*window), (V{"a.txt", "b.txt", "c.txt"}));
  // The stored ranks 5, 40, 99 sort as numbers: descending first after a search.
  Search(*window, "fig");
  ClickHeader(*window, 1);
  EXPECT_EQ(Names(*window), (V{"c.txt", "b.txt", "a.txt"}));
  // Rate moved to the end still compares numbers.
  window->BKSG->MoveColumn(1, 6);
  ASSERT_EQ(window->BKSG->LogicalAt(6), kColRate);
  ClickHeader(*window, 6);
  EXPECT_EQ(Names(*window), (V{"a.txt", "b.txt", "c.txt"}));
  // A new search fills the columns where the user put them.
  Search(*window, "fig");
  EXPECT_EQ(window->BKSG->Data().Cell(6, 1), "5");
  EXPECT_EQ(window->BKSG->Data().Cell(0, 1), "a.txt");
}

// 300 disks of one file each, "trackN.txt", found by "track"; N is not the disk's number, so
// that at the limit a result found past it sorts in among the first ones.
class ManyDisksTest : public SearchWindowTest {
 protected:
  void SetUp() override {
    SearchWindowTest::SetUp();
    for (int d = 0; d < 300; ++d) {
      const std::string folder = home_ + "/INDEX/disk" + std::to_string(d) + "/";
      fs::create_directories(folder);
      test::DiskBuilder disk(folder, "Disk " + std::to_string(d));
      disk.Add({"\\t\\track" + std::to_string(d * 7 % 300) + ".txt",
                10,
                {2003, 2, 1, 10, 0, 0},
                {"track"}});
      disk.Save();
    }
  }
};

TEST_F(ManyDisksTest, StopDuringASearchOverManyDisksSaysStopped) {
  ModalAnswerer answerer;
  auto window = OpenWindow();
  QLineEdit* edit = window->EditSearch->lineEdit();
  TypeText(edit, "track");
  QSignalSpy finished(window.get(), &TfmMain::searchFinished);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(window->ButtonGo->text(), "Stop");
  QTest::keyClick(edit, Qt::Key_Escape);
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(window->lTimeSearch->text(), "Stopped");
  EXPECT_LT(Names(*window).size(), 300u);
  EXPECT_TRUE(window->isVisible());  // Esc during a search stops it, not the window
  // Without Stop the whole catalogue answers, and the progress names every file scanned.
  window->cbTotalSearch->setChecked(false);
  Search(*window, "track");
  EXPECT_TRUE(window->lFileCount->text().startsWith("100 / "))
      << window->lFileCount->text().toStdString();
  EXPECT_TRUE(window->lprogressFiles->text().startsWith("Scanned "));
  EXPECT_TRUE(window->lTimeSearch->text().endsWith(" s"));
}

TEST_F(ManyDisksTest, RowsAppearWhileTheSearchRunsAndTheResultsReplaceThem) {
  // The final grid is made from the rows shown while searching; whatever the user did to them
  // meanwhile, it equals the grid of a search without rows on the way. 300 hits over the limit
  // of 100: a result past the limit sorts into the final list and rows shown go.
  enum Action { kNothing, kSortByName, kMoveRate, kContentLast };
  for (const Action action : {kNothing, kSortByName, kMoveRate, kContentLast}) {
    SCOPED_TRACE(::testing::Message() << "action " << action);
    platform::WriteSetting("FILE_CONTENT_FIRST", action == kContentLast ? "0" : "1");
    ModalAnswerer answerer;
    auto window = OpenWindow();
    QLineEdit* edit = window->EditSearch->lineEdit();
    TypeText(edit, "track");
    int rows_while_running = 0;
    bool acted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (window->ButtonGo->text() != "Stop") return;
      const int rows = window->BKSG->Data().RowCount() - 1;
      rows_while_running = std::max(rows_while_running, rows);
      if (acted || rows == 0) return;
      acted = true;
      if (action == kSortByName) ClickHeader(*window, 0);
      if (action == kMoveRate) window->BKSG->MoveColumn(1, 6);
    });
    watch.start(0);
    QSignalSpy finished(window.get(), &TfmMain::searchFinished);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(finished.wait(30000));
    watch.stop();
    EXPECT_GT(rows_while_running, 0);
    EXPECT_TRUE(acted);
    EXPECT_LE(rows_while_running, StoredResultLimit());

    DiskList disks;
    disks.Load(platform::CatalogueFolder(home_), {});
    const TDiskSelection every_disk;
    TSearchOptions options;
    options.Query = "track";
    options.Limit = StoredResultLimit();
    options.ContentFirst = action != kContentLast;
    TSearchGridSink sink(options.ContentFirst);
    RunSearch(
        MakeSearchRequest(options, {platform::CatalogueFolder(home_), {}, &disks, &every_disk}),
        sink);
    const TGridData& shown = window->BKSG->Data();
    const TGridData& expected = sink.Grid.Data;
    ASSERT_EQ(shown.RowCount(), expected.RowCount());
    ASSERT_EQ(shown.RowCount(), options.Limit + 1);
    for (int row = 1; row < shown.RowCount(); ++row) {
      for (int c = 0; c < kSearchColumnCount; ++c) {
        const int at = window->BKSG->ColumnOf(c);
        const int from = sink.Grid.ColumnOf(c);
        ASSERT_EQ(shown.Cell(at, row), expected.Cell(from, row)) << "row " << row << " col " << c;
        ASSERT_EQ(shown.Number(at, row), expected.Number(from, row)) << "row " << row;
      }
    }
    // The next search starts from the final rows and ends the same way.
    Search(*window, "track");
    ASSERT_EQ(window->BKSG->Data().RowCount(), expected.RowCount());
    EXPECT_EQ(window->BKSG->Data().Cell(window->BKSG->ColumnOf(kColFileName), 1),
              expected.Cell(sink.Grid.ColumnOf(kColFileName), 1));
  }
}

TEST_F(SearchWindowTest, ExportEntriesWriteFilesTheReadersAccept) {
  Write("exp/report.txt", "invoice 2023\n");
  Catalogue("exp", "Exports");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  Search(*window, "invoice");
  ASSERT_EQ(Names(*window).size(), 1u);
  for (const char* format : {"TXT", "HTML", "MS Excel"}) {
    SCOPED_TRACE(format);
    const std::string target = tmp_.file(std::string("list.") + format);
    answerer.OnFileDialog = [&](QFileDialog* dialog) {
      dialog->selectFile(QString::fromStdString(target));
      QMetaObject::invokeMethod(dialog, "accept");
    };
    QAction* entry = nullptr;
    for (QAction* a : window->ExportMenu->actions())
      if (a->text() == format) entry = a;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    const std::string bytes = test::ReadFileBytes(target);
    if (std::string(format) == "TXT") {
      EXPECT_NE(bytes.find("Search query = invoice"), std::string::npos) << bytes;
      EXPECT_NE(bytes.find("report.txt\t"), std::string::npos) << bytes;
    } else if (std::string(format) == "HTML") {
      EXPECT_NE(bytes.find("report.txt</a>"), std::string::npos) << bytes;
    } else {
      EXPECT_EQ(bytes.substr(0, 2), std::string("\x09\x04", 2));  // BIFF4 BOF
    }
  }
}

TEST_F(SearchWindowTest, MediumFilterWithoutSuchDisksSearchesNothingAndMarksTheDisksButton) {
  Write("plain/x.txt", "grape\n");
  Catalogue("plain", "Plain");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  EXPECT_FALSE(window->SpeedButtonDisks->property("restricted").toBool());
  window->cbMediaType->setFocus();
  QTest::keyClick(window->cbMediaType, Qt::Key_Down);  // "CD ROM"
  EXPECT_EQ(window->cbMediaType->currentText(), "CD ROM");
  EXPECT_TRUE(window->SpeedButtonDisks->property("restricted").toBool());
  Search(*window, "grape");
  EXPECT_TRUE(Names(*window).empty());
  QTest::keyClick(window->cbMediaType, Qt::Key_Up);  // "All"
  EXPECT_FALSE(window->SpeedButtonDisks->property("restricted").toBool());
  Search(*window, "grape");
  EXPECT_EQ(Names(*window), std::vector<std::string>{"x.txt"});
}

// A name hit's Rate cell reads " File name", a folder hit's " Directory": the column is
// wide enough for both, and for its caption beside the sort arrow.
TEST_F(SearchWindowTest, RateColumnFitsItsTexts) {
  auto window = OpenWindow();
  const int width = window->BKSG->horizontalHeader()->sectionSize(window->BKSG->ColumnOf(kColRate));
  const QFontMetrics metrics = window->BKSG->fontMetrics();
  for (const char* text : {" File name", " Directory"})
    EXPECT_GE(width, metrics.horizontalAdvance(text) + 2 + 5) << text;
}

}  // namespace
}  // namespace varnolis::ui::testing
