// What the window tests share: typing any text (QTest::keyClicks takes ASCII only) as the
// key events a keyboard with those letters sends.
#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace varnolis::ui::testing {

inline void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(widget, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

}  // namespace varnolis::ui::testing
