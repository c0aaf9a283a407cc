// The program options dialog and the additional index directories dialog, driven with real
// clicks and keys: what OK stores is what the next start shows.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <cstdlib>

#include "indexer/u_IndexSettings.h"
#include "platform/Settings.h"
#include "search/u_SearchRun.h"
#include "support/test_support.h"
#include "ui/dialog_driver.h"
#include "ui/u_HotKey.h"
#include "ui/u_fmIndexDirectories.h"
#include "ui/u_fmOptions.h"
#include "ui/ui_test_support.h"

namespace varnolis::ui {
namespace {

using testing::Click;
using testing::DialogDriver;

// Clears the field with Ctrl+A then Delete and types through real key events, so the dialog gets
// the same edit signals a user would cause and the field holds exactly `text`, not `text` added to
// the old value.
void Retype(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  testing::TypeText(edit, text);
}

template <typename T>
T* Child(QWidget* window, const char* name) {
  // A missing widget name is reported as a non-fatal failure that names the widget, and the null
  // pointer is still returned to the caller.
  T* child = window->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

class OptionsTest : public ::testing::Test {
 protected:
  // Points XDG_CONFIG_HOME into this test's own temporary directory, replacing any existing value
  // (last argument 1), so configuration looked up through that variable starts empty for every
  // test.
  void SetUp() override { setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1); }
  test::TempDir tmp_;
};

TEST_F(OptionsTest, EveryOptionSurvivesARestart) {
  platform::TProgramOptions changed;
  {
    TfmOptions options;
    options.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    // A fresh dialog over the empty store shows exactly the default-constructed options, which
    // lets every change below be told apart from a default.
    EXPECT_EQ(options.Gather(), platform::TProgramOptions{});
    // Every box flipped, every field and list given another value.
    for (QCheckBox* box : options.findChildren<QCheckBox*>()) {
      box->setFocus();
      QTest::keyClick(box, Qt::Key_Space);
    }
    for (QSpinBox* spin : options.findChildren<QSpinBox*>()) {
      spin->setFocus();
      spin->selectAll();
      // `selectAll` makes the typed digits replace the value; seTextLimit gets 7 and every other
      // spin box gets 250, the two values checked after OK.
      QTest::keyClicks(spin, spin->objectName() == "seTextLimit" ? "7" : "250");
    }
    Retype(Child<QLineEdit>(&options, "eEditor"), "/usr/bin/gedit");
    Retype(Child<QLineEdit>(&options, "eWav"), QString::fromUtf8("/zvuky/hotovo é.wav"));
    Retype(Child<QLineEdit>(&options, "eMaxNumWords"), "2500");
    Retype(Child<QLineEdit>(&options, "eCDDBa"), "cddb.example.org");
    Retype(Child<QLineEdit>(&options, "eCDDBp"), "8880");
    Retype(Child<QLineEdit>(&options, "eProxyA"), "proxy.local");
    Retype(Child<QLineEdit>(&options, "eProxyP"), "3128");
    Retype(Child<QComboBox>(&options, "cbExportSeparator")->lineEdit(), "|");
    Retype(Child<QComboBox>(&options, "cbExportSeparatorEmail")->lineEdit(), ",");
    for (const char* name : {"cbKey11", "cbKey12"}) {
      auto* box = Child<QComboBox>(&options, name);
      box->setFocus();
      // Down moves each hot-key combo to its next item; changed.HotKeyKey being 29 below is what
      // that step produced.
      QTest::keyClick(box, Qt::Key_Down);
    }
    // "high" needs no lowering of this process below the others.
    auto* priority = Child<QComboBox>(&options, "cbProgramPriority");
    priority->setFocus();
    QTest::keyClick(priority, Qt::Key_Up);
    QTest::mouseClick(Child<QRadioButton>(&options, "rbFileContentLast"), Qt::LeftButton);
    // Taken before OK, so it holds what the widgets show; the block's end destroys the dialog, and
    // a second dialog must load the same values from the store.
    changed = options.Gather();
    Click(&options, "bOK");
    EXPECT_EQ(options.result(), QDialog::Accepted);
  }
  EXPECT_EQ(changed.Priority, 0);
  EXPECT_EQ(changed.HotKeyKey, 29);
  EXPECT_FALSE(changed.FileContentFirst);
  EXPECT_EQ(changed.TextImportLimit, 7);
  EXPECT_EQ(changed.ImageSizeYMin, 250);
  // Only the dialog's own keys change: USE_HIGHLIGHT belongs to the search window.
  EXPECT_EQ(changed.UseHighlight, false);
  platform::ApplyProcessPriority(1);

  TfmOptions restarted;
  EXPECT_EQ(restarted.Gather(), changed);
  // The store holds the documented texts.
  EXPECT_EQ(platform::ReadSetting("USE_IE9", ""), "0");
  // The stored text of SHORT_KEY_2 is the same number Gather reported as HotKeyKey.
  EXPECT_EQ(platform::ReadSetting("SHORT_KEY_2", ""), "29");
  EXPECT_EQ(platform::ReadSetting("FILE_CONTENT_FIRST", ""), "0");
  // The typed path with "é" reads back unchanged, so non-ASCII text survives the round trip
  // through the store.
  EXPECT_EQ(platform::ReadSetting("WAV_FINISHED", ""), "/zvuky/hotovo é.wav");
}

TEST_F(OptionsTest, TheResultCountIsCheckedAndCorrected) {
  struct Case {
    const char* typed;
    const char* message;  // nullptr: accepted
    const char* shown;    // the field after OK
  };
  // Below the range, 5 is raised to 10; above it, 600000 is lowered to 500000; 1234 is kept. Text
  // with a letter, or no text, gets the message and is left as typed.
  const Case cases[] = {
      {"5", nullptr, "10"},
      {"600000", nullptr, "500000"},
      {"1234", nullptr, "1234"},
      {"12a", "Please correct value", "12a"},
      {"", "Please correct value", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TfmOptions options;
    // `open` does not block, so the test can click OK while the dialog is shown.
    options.open();
    auto* field = Child<QLineEdit>(&options, "eMaxNumWords");
    Retype(field, c.typed);
    QString shown;
    DialogDriver driver;
    // Set up before the click, because the message box is modal and would otherwise hold the click
    // until someone answers it.
    if (c.message != nullptr) driver.ExpectMessage(&shown);
    Click(&options, "bOK");
    if (c.message != nullptr) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, 5000));
      EXPECT_EQ(shown, c.message);
      // After a refused value the dialog stays open, so nothing has been stored.
      EXPECT_TRUE(options.isVisible());
    } else {
      EXPECT_EQ(options.result(), QDialog::Accepted);
      EXPECT_EQ(platform::ReadSetting("MAX_SEARCH_COUNT", ""), c.shown);
    }
    EXPECT_EQ(field->text(), c.shown);
  }
}

TEST_F(OptionsTest, CancelStoresNothingAndDefaultResetsTheListedOptions) {
  ASSERT_TRUE(platform::WriteSetting("EJECT_DISK", "1"));
  ASSERT_TRUE(platform::WriteSetting("USE_CDDB", "1"));
  ASSERT_TRUE(platform::WriteSetting("NUMBER_FILTER", "1"));
  {
    TfmOptions options;
    options.open();
    QTest::mouseClick(Child<QCheckBox>(&options, "cbUseCDDB"), Qt::LeftButton);
    Click(&options, "bCancel");
  }
  // The click turned the box off, and Cancel left the stored "1" as it was.
  EXPECT_EQ(platform::ReadSetting("USE_CDDB", ""), "1");

  TfmOptions options;
  options.open();
  EXPECT_TRUE(Child<QCheckBox>(&options, "cbEjectDisk")->isChecked());
  Click(&options, "bDefault");
  EXPECT_FALSE(Child<QCheckBox>(&options, "cbEjectDisk")->isChecked());
  // Default unchecks Eject Disk and puts the second hot-key combo back on "S".
  EXPECT_EQ(Child<QComboBox>(&options, "cbKey12")->currentText(), "S");
  // "Default" leaves the options it does not list.
  EXPECT_TRUE(Child<QCheckBox>(&options, "cbNumberFilter")->isChecked());
  // Highlighted source code needs the text view.
  auto* text_view = Child<QCheckBox>(&options, "cbUseIE7");
  auto* highlight = Child<QCheckBox>(&options, "cbUseIE8");
  QTest::mouseClick(highlight, Qt::LeftButton);  // off (it starts on)
  QTest::mouseClick(highlight, Qt::LeftButton);  // on again
  EXPECT_TRUE(text_view->isChecked());
}

TEST_F(OptionsTest, ProxyDefaultComesFromTheEnvironment) {
  // The proxy URL carries a user, a password and a trailing slash; only the host and the port end
  // up in the two fields.
  setenv("http_proxy", "http://user:pw@cache.example.net:3128/", 1);
  TfmOptions options;
  options.open();
  Click(&options, "bDefaultProxy");
  EXPECT_EQ(Child<QLineEdit>(&options, "eProxyA")->text(), "cache.example.net");
  EXPECT_EQ(Child<QLineEdit>(&options, "eProxyP")->text(), "3128");
  Click(&options, "bDefaultCDDB");
  // The CDDB default is a fixed host and port and does not depend on the environment.
  EXPECT_EQ(Child<QLineEdit>(&options, "eCDDBa")->text(), "gnudb.gnudb.org");
  EXPECT_EQ(Child<QLineEdit>(&options, "eCDDBp")->text(), "80");
  // Unset here so that later tests in the same process do not see the proxy.
  unsetenv("http_proxy");
}

TEST_F(OptionsTest, TheSearchHotKeyIsGrabbedOnX11) {
  TSearchHotKey& key = TSearchHotKey::Instance();
  // Register and Unregister are paired, so the key is not left grabbed after the test.
  EXPECT_TRUE(key.Register(platform::HotKeyOf("CTRL + WIN", "F7")));
  EXPECT_TRUE(key.Registered());
  key.Unregister();
  EXPECT_FALSE(key.Registered());
  // A key the list maps to nothing is refused.
  EXPECT_FALSE(key.Register(platform::HotKeyOf("ALT", "?")));
}

TEST_F(OptionsTest, AdditionalIndexDirectoriesAreStoredAsTheSearchReadsThem) {
  const std::string main = "/srv/varnolis/INDEX/";
  ASSERT_TRUE(platform::WriteSetting("DIRS_0", main));
  // The trailing "-" makes the entry show without it and unchecked. DIRS_0 equals the main folder
  // passed to the dialog, so it is left out of the list, which leaves three rows.
  ASSERT_TRUE(platform::WriteSetting("DIRS_1", "/a/b/-"));
  ASSERT_TRUE(platform::WriteSetting("DIRS_2", "/c"));
  ASSERT_TRUE(platform::WriteSetting("DIRS_3", "/e/f/"));
  TfmIndexDirectories dialog(main);
  dialog.open();
  auto* list = Child<QListWidget>(&dialog, "clbDirectories");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "/a/b/");
  EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
  // The folder chooser is replaced so bAdd gets "/d" without opening a real dialog; a second add
  // of the same folder does not make a fifth row.
  dialog.ChooseFolder = [](QWidget*) { return QStringLiteral("/d"); };
  Click(&dialog, "bAdd");
  Click(&dialog, "bAdd");  // listed once
  ASSERT_EQ(list->count(), 4);
  // Switch /a/b/ on (the check box at the start of its line), remove /c/.
  const QRect first = list->visualItemRect(list->item(0));
  // A point 10 pixels in from the row's left edge lands on its check box, so a real mouse click is
  // what turns /a/b/ on.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    QPoint(first.left() + 10, first.center().y()));
  list->setCurrentRow(1);
  Click(&dialog, "bRemove");
  Click(&dialog, "bOK");
  // Checked entries are stored without the "-", and "/d" gains a trailing slash. With three
  // folders left, the old DIRS_3 slot is emptied, so no removed folder is read back.
  EXPECT_EQ(StoredExtraCatalogueFolders(), (std::vector<std::string>{"/a/b/", "/e/f/", "/d/"}));
  EXPECT_EQ(platform::ReadSetting("DIRS_3", ""), "");
}

}  // namespace
}  // namespace varnolis::ui
