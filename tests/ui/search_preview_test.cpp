// The preview pieces of the search window: the coloured page of a text, the marking of the
// searched words, the content dialog's find, the condition dialog, the disk selection dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include "../search/catalogue_builder.h"
#include "catalogue/u_DiskList.h"
#include "search/u_DiskSelection.h"
#include "support/test_support.h"
#include "ui/preview/u_HighlightSource.h"
#include "ui/preview/u_QueryHighlight.h"
#include "ui/preview/u_fmContentPreview.h"
#include "ui/search/u_fmSearchAdd.h"
#include "ui/search/u_fmSearchOptions.h"
#include "ui_test_support.h"

namespace varnolis::ui::testing {
namespace {

// Each case builds a page with BuildTextPage and checks three things: whether a `<font color=` tag
// appears, that the expected fragment is present, and that the page starts with the fixed html
// head. The second main.cpp case shows that with HighlightSource off a source is left uncoloured
// and `<` is escaped as `&lt;`.
TEST(TextPageTest, SourcesAreColouredByExtensionAndEverythingElseIsEscapedText) {
  struct Case {
    const char* path;
    const char* text;
    bool highlight;
    bool coloured;
    const char* contains;
  };
  // In the notes.txt case both CRLF and LF turn into `<br>`, and `<`, `>` and `&` become entities.
  // Upper-case extensions such as .PAS are still coloured.
  const Case cases[] = {
      {"C:\\src\\main.cpp", "int main() { return 0; } // done", true, true, "main"},
      {"/home/a/style.xsl", "<xsl:template match=\"/\"/>", true, true, "xsl:template"},
      {"C:\\src\\main.cpp", "int a<b;", false, false, "int a&lt;b;"},
      {"notes.txt", "a<b> & c\r\nnext\nlast", true, false, "a&lt;b&gt; &amp; c<br>next<br>last"},
      {"unit.PAS", "begin end.", true, true, "begin"},
      {"x.p", "DISPLAY x.", true, false, "DISPLAY x."},  // Progress: no highlighter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TPageOptions options;
    options.HighlightSource = c.highlight;
    const std::string page = BuildTextPage(c.text, c.path, options);
    EXPECT_EQ(page.find("<font color=") != std::string::npos, c.coloured) << page;
    EXPECT_NE(page.find(c.contains), std::string::npos) << page;
    // rfind with position 0 can only return 0 when the page begins with the prefix, so this is a
    // starts-with test.
    EXPECT_EQ(page.rfind("<html><head><title>Varnolis</title>", 0), 0u);
  }
  // HighlighterFor maps extensions to highlighter names. An upper-case ".H" still gives cpp.lang,
  // and an empty extension gives an empty name.
  EXPECT_EQ(HighlighterFor(".H"), "cpp.lang");
  EXPECT_EQ(HighlighterFor(".bas"), "vbscript.lang");
  EXPECT_EQ(HighlighterFor(".ini"), "desktop.lang");
  EXPECT_EQ(HighlighterFor(""), "");
}

// With Invert set, the body is black with white text.
TEST(TextPageTest, InvertedPageDrawsNoTextInTheBackgroundColour) {
  TPageOptions options;
  options.Invert = true;
  const std::string page = BuildTextPage("int main() { return 0; }", "a.cpp", options);
  EXPECT_NE(page.find("bgcolor=\"#000000\" text=\"#FFFFFF\""), std::string::npos);
  // The page is lowercased before searching, so a black font colour is caught whatever letter case
  // it is written in.
  std::string lower = page;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(lower.find("font color=\"#000000\""), std::string::npos) << page;
}

TEST(QueryHighlightTest, WholeWordsFirstThenPartsOfWords) {
  // The cursor goes one character into the first, case-sensitive occurrence of the needle.
  // charFormat reports the character just before the cursor, which is the needle's first
  // character.
  const auto background = [](QTextDocument& document, const QString& needle) {
    QTextCursor cursor(&document);
    cursor.setPosition(static_cast<int>(document.toPlainText().indexOf(needle)) + 1);
    return cursor.charFormat().background().color();
  };
  QTextDocument both;
  both.setPlainText("Melon, melons and a watermelon; apple.");
  // Operators are not marked but the word after "not" is. That gives 4 marks: "Melon" and "apple"
  // as whole words in yellow, and "melons" and "watermelon" as word parts in #80FFFF.
  EXPECT_EQ(HighlightQueryWords(&both, "melon and not apple", false), 4);
  EXPECT_EQ(background(both, "Melon,"), QColor("yellow"));
  EXPECT_EQ(background(both, "melons"), QColor("#80FFFF"));
  EXPECT_EQ(background(both, "melon;"), QColor("#80FFFF"));
  EXPECT_EQ(background(both, "apple"), QColor("yellow"));

  QTextDocument whole;
  whole.setPlainText("Melon, melons.");
  // With whole words only and the inverted colours, the leading + is dropped. Only "Melon" is
  // marked (count 1, colour #008844), and "melons" gets no brush at all.
  EXPECT_EQ(HighlightQueryWords(&whole, "+melon", true, THighlightColours::Inverted()), 1);
  EXPECT_EQ(background(whole, "Melon"), QColor("#008844"));
  QTextCursor plural(&whole);
  plural.setPosition(static_cast<int>(whole.toPlainText().indexOf("melons")) + 1);
  EXPECT_EQ(plural.charFormat().background().style(), Qt::NoBrush);
  // QueryWordsOf drops the operator "or" and the bracketed condition, and splits "pomelo-seed" at
  // the hyphen.
  EXPECT_EQ(QueryWordsOf("tangerine or [FILE SIZE>1KB] pomelo-seed"),
            (QStringList{"tangerine", "pomelo", "seed"}));
}

TEST(ContentPreviewTest, FindWholeWordsSkipsTheVeryStartAndF3SearchesAgain) {
  TfmContentPreview dialog;
  dialog.SetContent("x", "word one, words, word two");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Ctrl+F on the memo opens the find panel.
  QTest::keyClick(dialog.Memo, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(dialog.Find->isVisible());
  TypeText(dialog.Find->eFind, "WORD");
  // The click lands at x = 8 so that it hits the check box indicator rather than the stretched
  // label area.
  QTest::mouseClick(dialog.Find->cbWholeWord, Qt::LeftButton, Qt::NoModifier,
                    QPoint(8, dialog.Find->cbWholeWord->height() / 2));
  // "WORD" is typed in capitals and still matches "word", so this find ignores case. Starting from
  // the caret at 0, the match at 0 is skipped and "words" at 10 is not a whole word, which leaves
  // offset 17.
  QTest::mouseClick(dialog.Find->bFind, Qt::LeftButton);
  EXPECT_FALSE(dialog.Find->isVisible());
  // Not the word at the very start, not "words": the third.
  EXPECT_EQ(dialog.Memo->textCursor().selectionStart(), 17);
  // F3 repeats the last find from the current selection.
  QTest::keyClick(dialog.Memo, Qt::Key_F3);
  EXPECT_EQ(dialog.Memo->textCursor().selectionStart(), 17);  // no further match: unchanged
  // Case sensitive: "WORD" is nowhere; without whole words "word" is found inside "words".
  dialog.Memo->moveCursor(QTextCursor::Start);
  // Starting from position 0, FindInMemo does select the match at 0, unlike the panel's find. The
  // next call continues past that selection to "words" at offset 10.
  EXPECT_TRUE(FindInMemo(dialog.Memo, "word", {false, false}));
  EXPECT_EQ(dialog.Memo->textCursor().selectionStart(), 0);
  EXPECT_TRUE(FindInMemo(dialog.Memo, "word", {false, false}));
  EXPECT_EQ(dialog.Memo->textCursor().selectionStart(), 10);
  EXPECT_FALSE(FindInMemo(dialog.Memo, "WORD", {true, false}));
  // Space in the memo closes the dialog.
  QTest::keyClick(dialog.Memo, Qt::Key_Space);
  EXPECT_FALSE(dialog.isVisible());
}

// Answers the next message box with OK and keeps its text.
QString AnswerNextBox() {
  // A single-shot timer fires at 50 ms, inside the 200 ms qWait event loop. It reads the active
  // modal message box and clicks OK. If no box is modal by then, the returned text is empty.
  auto* text = new QString;
  QTimer::singleShot(50, [text] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      *text = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  QTest::qWait(200);
  QString result = *text;
  delete text;
  return result;
}

// One dialog is reused for all cases, and Prepare sets it up for each kind. The expected texts
// show that a condition is padded with spaces, a size gets KB and ">", and a date gets ">".
TEST(SearchAddTest, ConditionsAsTypedEscKeepsCancelDropsValidationKeepsOpen) {
  TfmSearchAdd dialog;
  struct Case {
    TConditionKind kind;
    const char* typed;
    int key;  // Qt::Key_Escape, or 0 for the OK button, or -1 for Cancel
    std::string expected;
  };
  const Case cases[] = {
      {TConditionKind::Extension, "mp3", 0, " [EXTENSION mp3] "},
      {TConditionKind::Size, "100", 0, " [FILE SIZE>100KB] "},
      {TConditionKind::Date, "01.01.2003", Qt::Key_Escape, " [FILE DATE>01.01.2003] "},
      {TConditionKind::Size, "5", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    dialog.Prepare(c.kind);
    dialog.open();
    TypeText(dialog.eInput, c.typed);
    if (c.key == Qt::Key_Escape)
      QTest::keyClick(dialog.eInput, Qt::Key_Escape);
    else
      QTest::mouseClick(c.key == 0 ? dialog.bOK : dialog.bCancel, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Condition(), c.expected);
  }
  // isVisibleTo checks visibility relative to the dialog, so the dialog need not be open for these
  // checks.
  dialog.Prepare(TConditionKind::Date);
  EXPECT_FALSE(dialog.cbSize->isVisibleTo(&dialog));  // a date has no unit
  EXPECT_TRUE(dialog.cbCompare->isVisibleTo(&dialog));
  // An empty extension is refused and the dialog stays open.
  dialog.Prepare(TConditionKind::Extension);
  dialog.open();
  // The OK click is deferred to a zero timer so that it runs inside AnswerNextBox's wait. The
  // refusal box it raises is then up when the 50 ms answer fires.
  QTimer::singleShot(0, [&dialog] { QTest::mouseClick(dialog.bOK, Qt::LeftButton); });
  EXPECT_EQ(AnswerNextBox(), "Please enter file extension");
  EXPECT_TRUE(dialog.isVisible());
  // Closes the dialog that the refused OK left open.
  dialog.reject();
}

// Three disks are catalogued under one INDEX folder, and the shared selection starts with only the
// first of them. The tree is expected to mirror that: its first child is checked and the second is
// not.
TEST(SearchOptionsTest, AllCheckedIsNoRestrictionNoneCheckedIsRefused) {
  test::TempDir tmp;
  const std::string catalogue = tmp.path().string() + "/INDEX/";
  for (const char* name : {"One", "Two", "Three"}) {
    const std::string folder = catalogue + name + "/";
    std::filesystem::create_directories(folder);
    test::DiskBuilder disk(folder, name);
    disk.Save();
  }
  DiskList disks;
  disks.Load(catalogue, {});
  ASSERT_EQ(disks.Size(), 3u);
  TDiskSelection selection;
  selection.SelectDisk(disks.At(0).IndexFilePath);
  TfmSearchOptions dialog(disks, selection);
  dialog.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTreeWidgetItem* category = dialog.IndexTree->topLevelItem(0);
  ASSERT_EQ(category->childCount(), 3);
  EXPECT_EQ(category->child(0)->checkState(0), Qt::Checked);
  EXPECT_EQ(category->child(1)->checkState(0), Qt::Unchecked);

  // After "unselect all", OK is refused, and the selection object is left unchanged.
  QTest::mouseClick(dialog.bUnselectAll, Qt::LeftButton);
  QTimer::singleShot(0, [&dialog] { QTest::mouseClick(dialog.bOK, Qt::LeftButton); });
  EXPECT_EQ(AnswerNextBox(), "At least one index must be selected");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(selection.SelectedDiskCount(disks), 1);  // untouched by the refused OK

  // Checking the category checks its disks: every disk is no restriction.
  category->setCheckState(0, Qt::Checked);
  QTest::mouseClick(dialog.bOK, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(selection.Text(), "");

  dialog.open();
  // The item is fetched again because the old pointer belongs to the tree from before the rebuild.
  // Unchecking the third disk then leaves two selected.
  category = dialog.IndexTree->topLevelItem(0);  // the tree is rebuilt on show
  category->child(2)->setCheckState(0, Qt::Unchecked);
  QTest::mouseClick(dialog.bOK, Qt::LeftButton);
  EXPECT_EQ(selection.SelectedDiskCount(disks), 2);
  EXPECT_FALSE(selection.IsDiskSelected(disks.At(2).IndexFilePath));
}

}  // namespace
}  // namespace varnolis::ui::testing
