// What the search window tests share: a program home with disks catalogued by the real
// indexer, the window over it, a query typed and run with real key events, and an answerer
// that presses the buttons of the message boxes and file dialogs the window opens.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/ProgramHome.h"
#include "platform/Settings.h"
#include "search/u_DiskSelection.h"
#include "support/test_support.h"
#include "ui/search/u_fmMain.h"
#include "ui/u_BKStringGrid.h"
#include "ui/u_UiText.h"
#include "ui_test_support.h"

namespace varnolis::ui::testing {

// Presses a button of every message box that becomes the active modal window (the next of
// `Answers`, else No, else OK) and remembers its text; hands file dialogs to `OnFileDialog`.
class ModalAnswerer {
 public:
  ModalAnswerer() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  std::deque<QMessageBox::StandardButton> Answers;  // pressed in order
  QStringList Texts;                                // the texts of the boxes answered
  std::function<void(QFileDialog*)> OnFileDialog;   // fills and accepts (or rejects) a dialog

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      Texts << box->text();
      QMessageBox::StandardButton answer = QMessageBox::No;
      if (!Answers.empty()) {
        answer = Answers.front();
        Answers.pop_front();
      }
      QAbstractButton* button = box->button(answer);
      if (button == nullptr) button = box->button(QMessageBox::Ok);
      if (button == nullptr) button = box->buttons().value(0);
      QTest::mouseClick(button, Qt::LeftButton);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (OnFileDialog)
        OnFileDialog(dialog);
      else
        dialog->reject();
    }
  }
  QTimer timer_;
};

class SearchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
    home_ = (tmp_.path() / "home").string();
    std::filesystem::create_directories(home_ + "/INDEX");
    std::filesystem::create_directories(home_ + "/TEMP");
    // The preview options a test may change start from their defaults.
    for (const char* key : {"USE_IE7", "USE_HIGHLIGHT"}) platform::WriteSetting(key, "0");
  }

  // Writes a file below the test folder (relative path, bytes as given).
  std::string Write(const std::string& relative, std::string_view bytes) {
    const std::filesystem::path p = tmp_.path() / relative;
    std::filesystem::create_directories(p.parent_path());
    test::WriteFileBytes(p, bytes);
    return p.string();
  }
  std::string Folder(const std::string& relative) const {
    return (tmp_.path() / relative).string();
  }

  // Catalogues a folder below the test folder with the real indexer, full depth.
  void Catalogue(const std::string& relative, const std::string& name,
                 const std::string& category = "Tests") {
    TIndexOptions options;
    ApplyDepth(options, TIndexDepth::kFull);
    options.Root = Folder(relative);
    options.IndexName = name;
    options.Category = category;
    std::string message, extensions;
    ASSERT_TRUE(ValidateOptions(options, message, extensions)) << message;
    TIndexerCreator driver;
    StartIndexing(driver, options, extensions, home_, home_ + "/TEMP",
                  platform::CatalogueFolderPath(home_));
  }

  // The window over the home, shown.
  std::unique_ptr<TfmMain> OpenWindow() {
    auto window = std::make_unique<TfmMain>(home_, nullptr, &selection_);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }

  // Types the query into the query box (replacing what it held) and presses Enter; returns
  // when the search has ended.
  static void Search(TfmMain& window, const QString& query) {
    QLineEdit* edit = window.EditSearch->lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    TypeText(edit, query);
    QSignalSpy finished(&window, &TfmMain::searchFinished);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(finished.wait(30000)) << query.toStdString();
  }

  // Clicks the header of display column `col`.
  static void ClickHeader(TfmMain& window, int col) {
    QHeaderView* header = window.BKSG->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  // Clicks a check box or radio button on its indicator (a box stretched by its layout does
  // not take clicks far right of its label).
  static void ClickBox(QAbstractButton* box) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
  }

  // The file names of the grid's rows, in row order (UTF-8).
  static std::vector<std::string> Names(const TfmMain& window) {
    std::vector<std::string> names;
    const TGridData& data = window.BKSG->Data();
    for (int row = 1; row < data.RowCount(); ++row)
      names.push_back(
          FromCodePage(data.Cell(window.BKSG->ColumnOf(kColFileName), row)).toStdString());
    return names;
  }
  static std::set<std::string> NameSet(const TfmMain& window) {
    const std::vector<std::string> names = Names(window);
    return {names.begin(), names.end()};
  }

  test::TempDir tmp_;
  std::string home_;
  TDiskSelection selection_;  // the window's disk selection (the program's one stays alone)
};

}  // namespace varnolis::ui::testing
