// The previews of the search window beyond the panel's text: the pop-up text window and its
// closing rules, the "Preview Charset" menus, HTML files in the browser view with Ctrl+F,
// converted documents, paging through pictures, and a search while another disk is added.
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <atomic>
#include <thread>

#include "catalogue/u_FilePreview.h"
#include "platform/Settings.h"
#include "search_window_support.h"
#include "ui/preview/u_FormHintMemoHB.h"
#include "ui/preview/u_PreviewCharset.h"
#include "ui/preview/u_fmContentPreview.h"
#include "ui/preview/u_fmImage.h"

namespace varnolis::ui::testing {
namespace {

namespace fs = std::filesystem;

// Runs `action` on the pop-up text window once it shows (polling while the caller's modal
// loop runs).
void OnHint(std::function<void(TFormHintMemoHB*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    auto* hint = qobject_cast<TFormHintMemoHB*>(QApplication::activeModalWidget());
    if (hint == nullptr || !hint->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(hint);
  });
  timer->start();
}

TEST(HintWindowTest, MarkersSplitTheTextIntoStyledPieces) {
  struct Case {
    QString text;
    std::vector<std::pair<char, QString>> runs;
  };
  const Case cases[] = {
      {"\\@@Bname\n\n\\@@Ftext ...", {{'B', "name\n\n"}, {'F', "text ..."}}},
      {"plain", {{'F', "plain"}}},
      {"a\\@@Ub\\@@Ic\\@@Od\\@@We", {{'F', "a"}, {'U', "b"}, {'I', "c"}, {'O', "d"}, {'W', "e"}}},
      {"\\@@B\\@@Fx \\@@Zy", {{'F', "x \\@@Zy"}}},  // empty pieces dropped, unknown kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    std::vector<std::pair<char, QString>> runs;
    for (const THintRun& run : ParseHintText(c.text)) runs.emplace_back(run.Marker, run.Text);
    EXPECT_EQ(runs, c.runs);
  }
}

// Each way the window closes, with real key and mouse events; the mouse comes back to where
// it was.
TEST(HintWindowTest, ClosesOnKeyMouseMovesLeavingAndTimeOut) {
  QWidget owner;
  owner.resize(300, 200);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  struct Case {
    const char* what;
    int arming_ms;
    int longest_ms;
    std::function<void(TFormHintMemoHB*)> act;
    THintClose expected;
  };
  const auto inside = [](int i) { return QPoint(20 + 7 * i, 10 + i); };
  const Case cases[] = {
      {"key", 250, 15000, [](TFormHintMemoHB* h) { QTest::keyClick(h, Qt::Key_A); },
       THintClose::Key},
      {"mouse press", 250, 15000,
       [](TFormHintMemoHB* h) { QTest::mouseClick(h, Qt::LeftButton, {}, QPoint(30, 10)); },
       THintClose::MousePress},
      {"eleven moves once armed", 50, 15000,
       [inside](TFormHintMemoHB* h) {
         QTest::qWait(150);
         // Each move is its own (the display would merge moves made at once).
         for (int i = 0; i < 10; ++i) {
           QTest::mouseMove(h, inside(i));
           QTest::qWait(20);
         }
         EXPECT_TRUE(h->isVisible()) << "ten moves keep it open";
         QTest::mouseMove(h, inside(10));
         QTest::qWait(20);
       },
       THintClose::MouseMoves},
      {"mouse leaves once armed", 300, 15000,
       [](TFormHintMemoHB* h) {
         // Before arming the mouse may leave; the window closes only after the arming delay.
         QCursor::setPos(h->frameGeometry().bottomRight() + QPoint(40, 40));
         QTest::qWait(120);
         EXPECT_TRUE(h->isVisible());
         EXPECT_FALSE(h->Armed());
       },
       THintClose::MouseLeft},
      {"longest showing time", 10000, 300, [](TFormHintMemoHB*) {}, THintClose::TimeOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QPoint before(5, 5);
    QCursor::setPos(before);
    bool acted = false;
    OnHint([&](TFormHintMemoHB* hint) {
      // Placed at (left, top) unless that is too near the screen's edges; the mouse on its
      // centre.
      const QRect screen = hint->screen()->geometry();
      const QPoint expected(
          std::max(std::min(50, screen.right() - 50 - 600), screen.left() + 25),
          std::max(std::min(50, screen.bottom() - 50 - hint->height()), screen.top() + 25));
      EXPECT_EQ(hint->pos(), expected);
      EXPECT_EQ(hint->width(), 600);
      EXPECT_EQ(QCursor::pos(), hint->mapToGlobal(hint->rect().center()));
      acted = true;
      c.act(hint);
    });
    QElapsedTimer clock;
    clock.start();
    const THintClose reason = ShowTextHint("\\@@Bname\n\n\\@@Fsome text ...", false, 50,
                                           c.longest_ms, c.arming_ms, 600, 50, &owner);
    EXPECT_TRUE(acted);
    EXPECT_EQ(reason, c.expected);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(TextHintShowing());
    EXPECT_EQ(QCursor::pos(), before);
  }
}

TEST(HintWindowTest, LongTextIsWrappedAndStopsAboveTheScreenBottom) {
  const QString line(300, 'x');
  QString text = "\\@@F";
  for (int i = 0; i < 1000; ++i) text += line + "\n";
  TFormHintMemoHB hint(text, 600, 15000, 250);
  ASSERT_FALSE(hint.Lines().empty());
  // 300 characters never fit on one line of a 600-pixel window.
  EXPECT_LT(hint.Lines().front().Text.size(), 300);
  const int screen = QGuiApplication::primaryScreen()->geometry().height();
  EXPECT_LE(hint.height(), screen - 50);
  EXPECT_LT(static_cast<int>(hint.Lines().size()), 500);
}

class PreviewWindowTest : public SearchWindowTest {
 protected:
  void SetUp() override {
    SearchWindowTest::SetUp();
    for (const char* key : {"USE_IE", "USE_IE2", "USE_IE9"}) platform::WriteSetting(key, "0");
  }
  void TearDown() override {
    // The program-wide set back to the catalogue's own code page for the next test.
    ChoosePreviewCharset("windows-1250   Central European (Windows)");
  }
  // Selects the row of file `name` and waits until the auto preview shows it.
  static void PreviewByName(TfmMain& window, const std::string& name) {
    const std::vector<std::string> names = Names(window);
    const auto at = std::find(names.begin(), names.end(), name);
    ASSERT_NE(at, names.end()) << name;
    QSignalSpy shown(&window, &TfmMain::previewShown);
    window.BKSG->setFocus();
    window.BKSG->SelectRow(static_cast<int>(at - names.begin()) + 1);
    ASSERT_TRUE(shown.wait(5000)) << name;
  }
  // Opens a "Preview Charset" menu by clicking its button and clicks the item `caption`.
  static void ChooseCharset(QWidget* button, const QString& caption) {
    bool chosen = false;
    QTimer::singleShot(100, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      for (QAction* action : menu->actions()) {
        if (action->text() != caption) continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        chosen = true;
      }
      if (!chosen) menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(150);
    ASSERT_TRUE(chosen) << caption.toStdString();
  }
};

// With the panel hidden, a fast preview pops up: the row's name in bold red, an empty line,
// the text with " ..." after it; a key closes it and the focus goes back.
TEST_F(PreviewWindowTest, HiddenPanelPopsUpTheTextUnderItsBoldName) {
  Write("fruit/kiwi.txt", "green kiwi fruit\nsecond line\n");
  Catalogue("fruit", "Fruit");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  Search(*window, "kiwi");
  ASSERT_EQ(Names(*window), std::vector<std::string>{"kiwi.txt"});
  QTest::mouseClick(window->sbShowHideFastPreview, Qt::LeftButton);
  ASSERT_LE(window->SplitterFastPreview->sizes().value(1), 1);
  window->BKSG->setFocus();
  std::vector<THintRun> lines;
  OnHint([&](TFormHintMemoHB* hint) {
    lines = hint->Lines();
    // A second preview waits while the pop-up shows.
    QSignalSpy again(window.get(), &TfmMain::previewShown);
    window->ShowRowContent(1, false);
    EXPECT_FALSE(again.wait(300));
    QTest::keyClick(hint, Qt::Key_Escape);
  });
  QSignalSpy shown(window.get(), &TfmMain::previewShown);
  window->ShowRowContent(1, false);
  ASSERT_TRUE(shown.wait(5000));
  QTest::qWait(50);
  EXPECT_FALSE(TextHintShowing());
  // The name (over one or more lines), an empty line, the text, " ...".
  size_t empty = 0;
  QString name;
  while (empty < lines.size() && !lines[empty].Text.isEmpty()) {
    EXPECT_EQ(lines[empty].Marker, 'B');
    name += lines[empty++].Text;
  }
  EXPECT_TRUE(name.endsWith("kiwi.txt")) << name.toStdString();
  ASSERT_EQ(lines.size(), empty + 4);
  EXPECT_EQ(lines[empty + 1].Marker, 'F');
  EXPECT_EQ(lines[empty + 1].Text, "green kiwi fruit");
  EXPECT_EQ(lines[empty + 2].Text, "second line");
  EXPECT_EQ(lines[empty + 3].Text, " ...");
  EXPECT_EQ(window->focusWidget(), window->BKSG);
  // The panel shown again previews in it, no pop-up.
  QTest::mouseClick(window->sbShowHideFastPreview, Qt::LeftButton);
  window->ShowRowContent(1, false);
  ASSERT_TRUE(shown.wait(5000));
  EXPECT_TRUE(window->MemoContent->isVisible());
}

TEST(PreviewCharsetTest, EachItemNamesItsSetByItsFirstWord) {
  EXPECT_EQ(PreviewCharsetCaptions().size(), 24);
  struct Case {
    const char* caption;
    const char* set;
    const char* bytes;
    const char* shown;  // UTF-8
  };
  const Case cases[] = {
      {"windows-1253 Greek (Windows)", "windows-1253", "\xE1\xE2", "αβ"},
      {"charset=iso-8859-1   Western European (ISO)", "charset=iso-8859-1", "caf\xE9", "café"},
      {"KOI8-R Cyrillic (KOI8-R)", "KOI8-R", "\xC1", "а"},
      {"x-mac-cyrillic Cyrillic (Mac)", "x-mac-cyrillic", "\x80", "А"},
      {"iso-8859-8-i    Hebrew (ISO-Logical)", "iso-8859-8-i", "\xE0", "א"},
      {"windows-1250   Central European (Windows)", "windows-1250", "m\xF8\xED\x9E", "mříž"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ASSERT_TRUE(PreviewCharsetCaptions().contains(c.caption));
    ChoosePreviewCharset(c.caption);
    EXPECT_EQ(PreviewCharset(), c.set);
    EXPECT_EQ(PreviewTextOf(c.bytes), QString::fromUtf8(c.shown));
  }
}

// A Cyrillic text in windows-1251 and a Czech one in windows-1250: each reads right in the
// panel right after its set is chosen from the "enc" button's menu.
TEST_F(PreviewWindowTest, ChoosingAPreviewCharsetReadsThePreviewAgainInIt) {
  // "marker Привет мир" in windows-1251.
  Write("texts/cyr.txt", "marker \xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0\n");
  Write("texts/cz.txt", "marker Zelen\xE1 m\xF8\xED\x9Eka\n");
  Catalogue("texts", "Texts");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  Search(*window, "marker");
  PreviewByName(*window, "cyr.txt");
  EXPECT_FALSE(window->MemoContent->toPlainText().contains(QString::fromUtf8("Привет")));
  ChooseCharset(window->sbPreviewCharset, "windows-1251 Cyrillic (Windows)");
  const QString cyrillic = QString::fromUtf8("marker Привет мир");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window->MemoContent->toPlainText().trimmed() == cyrillic; }, 5000))
      << window->MemoContent->toPlainText().toStdString();
  EXPECT_EQ(PreviewCharset(), "windows-1251");

  ChooseCharset(window->sbPreviewCharset, "windows-1250   Central European (Windows)");
  PreviewByName(*window, "cz.txt");
  EXPECT_EQ(window->MemoContent->toPlainText().trimmed(),
            QString::fromUtf8("marker Zelená mřížka"));
  EXPECT_EQ(PreviewCharset(), "windows-1250");
}

// "HTML documents" on: an HTML file is shown as a page in the browser view, in the set it
// declares, with the searched words marked; Ctrl+F finds text in it. Off: its text.
TEST_F(PreviewWindowTest, HtmlFilesShowAsPagesAndCtrlFFindsInThem) {
  Write("web/page.html",
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=windows-1250\"></head><body><h1>Kiwi</h1><p>Zelen\xE1 kiwi salad and "
        "more salad</p></body></html>");
  Catalogue("web", "Web");
  platform::WriteSetting("USE_IE", "1");
  platform::WriteSetting("USE_HIGHLIGHT", "1");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  Search(*window, "kiwi");
  PreviewByName(*window, "page.html");
  ASSERT_TRUE(window->WebBrowser->isVisible());
  EXPECT_FALSE(window->MemoContent->isVisible());
  QTextDocument* document = window->WebBrowser->document();
  const QString text = document->toPlainText();
  EXPECT_TRUE(text.contains(QString::fromUtf8("Zelená kiwi salad"))) << text.toStdString();
  QTextCursor at(document);
  at.setPosition(static_cast<int>(text.indexOf("kiwi salad")) + 1);
  EXPECT_EQ(at.charFormat().background().color(), QColor("yellow"));

  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(window->BrowserFind->isVisible());
  TypeText(window->BrowserFind->eFind, "salad");
  QTest::mouseClick(window->BrowserFind->bFind, Qt::LeftButton);
  EXPECT_FALSE(window->BrowserFind->isVisible());
  const int first = window->WebBrowser->textCursor().selectionStart();
  EXPECT_EQ(window->WebBrowser->textCursor().selectedText(), "salad");
  // Searching ahead: the next find goes on from the selection.
  window->BrowserFind->show();
  QTest::mouseClick(window->BrowserFind->bFind, Qt::LeftButton);
  EXPECT_GT(window->WebBrowser->textCursor().selectionStart(), first);

  platform::WriteSetting("USE_IE", "0");
  QSignalSpy shown(window.get(), &TfmMain::previewShown);
  window->ShowRowContent(1, false);
  ASSERT_TRUE(shown.wait(5000));
  EXPECT_FALSE(window->WebBrowser->isVisible());
  EXPECT_TRUE(window->MemoContent->toPlainText().contains(QString::fromUtf8("Zelená kiwi")));
}

// What converters read (a PDF) previews as its stored, converted text, also with "PDF
// documents" on; a text beyond 60,000 bytes is cut there; a binary file shows nothing.
TEST_F(PreviewWindowTest, ConvertedHugeAndBinaryFiles) {
  fs::create_directories(Folder("docs"));
  fs::copy_file(std::string(VARNOLIS_TEST_DATA) + "/converters/sample.pdf",
                Folder("docs") + "/survey.pdf");
  Write("docs/huge.txt", "tintagel " + std::string(100000, 'x') + "\n");
  std::string binary(5000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  Write("docs/tintagel.dat", binary);
  Catalogue("docs", "Docs");
  platform::WriteSetting("USE_IE2", "1");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  Search(*window, "tintagel");
  ASSERT_EQ(NameSet(*window), (std::set<std::string>{"survey.pdf", "huge.txt", "tintagel.dat"}));

  PreviewByName(*window, "survey.pdf");
  const QString pdf = window->MemoContent->toPlainText();
  EXPECT_TRUE(pdf.contains("Tintagel Survey")) << pdf.toStdString();
  EXPECT_TRUE(pdf.endsWith("...")) << pdf.toStdString();

  PreviewByName(*window, "huge.txt");
  const QString huge = window->MemoContent->toPlainText();
  EXPECT_EQ(huge.size(), static_cast<qsizetype>(kPreviewTextLimit + 3));
  EXPECT_TRUE(huge.startsWith("tintagel xxx"));
  EXPECT_TRUE(huge.endsWith("x..."));

  const std::vector<std::string> names = Names(*window);
  const int row =
      static_cast<int>(std::find(names.begin(), names.end(), "tintagel.dat") - names.begin()) + 1;
  window->BKSG->SelectRow(row);
  QTest::qWait(800);
  EXPECT_FALSE(window->MemoContent->isVisible());
  EXPECT_FALSE(window->WebBrowser->isVisible());
  EXPECT_FALSE(window->ImageFastPreview->isVisible());
}

// Space shows a picture in the image window; Down and Up step through the results' pictures
// there, any other key just closes it.
TEST_F(PreviewWindowTest, UpAndDownPageThroughThePicturesInTheImageWindow) {
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
  for (int i = 0; i < 3; ++i) {
    QImage picture(40 + 10 * i, 30, QImage::Format_RGB32);
    picture.fill(colours[i]);
    const std::string folder = Folder("pics/p" + std::to_string(i));
    fs::create_directories(folder);
    ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/photo.png")));
  }
  Catalogue("pics", "Pics");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  Search(*window, "photo");
  ASSERT_EQ(Names(*window).size(), 3u);
  QStringList captions;  // the image window's caption at each showing
  std::vector<int> widths;
  // Down, Up, Down, Down, then Escape closes for good.
  const std::vector<int> keys = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down,
                                 Qt::Key_Escape};
  size_t next_key = 0;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window->Image->isVisible() || next_key >= keys.size()) return;
    captions << window->Image->windowTitle();
    widths.push_back(window->Image->Image->pixmap().width());
    QTest::keyClick(window->Image, static_cast<Qt::Key>(keys[next_key++]));
  });
  poll.start();
  window->BKSG->setFocus();
  window->BKSG->SelectRow(1);
  QTest::keyClick(window->BKSG, Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return next_key == keys.size() && !window->Image->isVisible(); }, 10000));
  QTest::qWait(300);  // nothing more shows
  poll.stop();
  const auto path = [&](int row) { return FromCodePage(window->RowPath(row)); };
  EXPECT_EQ(captions, (QStringList{path(1), path(2), path(1), path(2), path(3)}));
  EXPECT_EQ(window->SelectedRow(), 3);
  ASSERT_EQ(widths.size(), 5u);
  EXPECT_NE(widths[0], widths[1]);
}

// A search started while another disk is being added: it finds the right rows and ends; the
// new disk is searched once its add has finished.
TEST_F(PreviewWindowTest, SearchWhileAnotherDiskIsAdded) {
  Write("fruit/kiwi.txt", "kiwi\n");
  Catalogue("fruit", "Fruit");
  for (int i = 0; i < 3000; ++i)
    Write("big/d" + std::to_string(i / 100) + "/n" + std::to_string(i) + ".txt",
          i == 77 ? "plum quince\n" : "plum\n");
  ModalAnswerer answerer;
  auto window = OpenWindow();
  std::atomic<bool> done{false};
  std::thread add([&] {
    TIndexOptions options;
    ApplyDepth(options, TIndexDepth::kFull);
    options.Root = Folder("big");
    options.IndexName = "Big";
    options.Category = "Tests";
    std::string message, extensions;
    if (ValidateOptions(options, message, extensions)) {
      TIndexerCreator driver;
      StartIndexing(driver, options, extensions, home_, home_ + "/TEMP",
                    platform::CatalogueFolderPath(home_));
    }
    done = true;
  });
  // The disk being written joins the window's disk list as soon as its header is there.
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 20000) {
    DiskList disks;
    disks.Load(platform::CatalogueFolderPath(home_), {});
    if (disks.Size() >= 2) break;
    QTest::qWait(20);
  }
  const bool during = !done;
  window->ReloadDisks();
  Search(*window, "kiwi");
  EXPECT_EQ(Names(*window), std::vector<std::string>{"kiwi.txt"});
  Search(*window, "plum");  // ends, whatever part of the new disk is saved yet
  EXPECT_FALSE(window->Searching());
  add.join();
  window->ReloadDisks();
  Search(*window, "quince");
  EXPECT_EQ(Names(*window), std::vector<std::string>{"n77.txt"});
  if (!during) GTEST_SKIP() << "the add ended before the search started";
}

}  // namespace
}  // namespace varnolis::ui::testing
