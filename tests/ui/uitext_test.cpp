// The code-page bridge of the windows, proven through a real widget: text typed into a line
// edit reaches the core as Windows-1250 bytes, and core bytes show as the letters they are.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QTest>

#include "ui/u_UiText.h"
#include "ui/ui_test_support.h"

namespace varnolis::ui {
namespace {

TEST(UiText, TypedLettersReachTheCoreAsCodePageBytes) {
  QLineEdit edit;
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
  testing::TypeText(&edit, QString::fromUtf8("zelená mřížka €"));
  EXPECT_EQ(ToCodePage(edit.text()), "zelen\xE1 m\xF8\xED\x9Eka \x80");
  EXPECT_EQ(ToCodePage(QString::fromUtf8("日本")), "??");
}

TEST(UiText, CodePageBytesShowAsTheirLetters) {
  EXPECT_EQ(FromCodePage("\x8A\x9A\xE8"), QString::fromUtf8("Ššč"));
  EXPECT_EQ(FromCodePage(""), QString());
}

}  // namespace
}  // namespace varnolis::ui
