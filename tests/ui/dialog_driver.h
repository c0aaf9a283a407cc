// Driving modal dialogs from a test: a dialog opened with exec() runs its own event loop, so
// the test hands over what to do with each window before it opens. Every few milliseconds the
// driver looks at the active modal window; when it is the next expected one (by object name),
// it runs that step's action with real clicks and key presses.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <utility>

namespace varnolis::ui::testing {

class DialogDriver {
 public:
  // `action` runs once on the first modal window named `object_name` (a QMessageBox when the
  // name is "QMessageBox").
  void Expect(QString object_name, std::function<void(QWidget*)> action) {
    steps_.push_back({std::move(object_name), std::move(action)});
  }
  // A message box: its text is kept in `*text`, then its OK is clicked.
  void ExpectMessage(QString* text) {
    Expect(QStringLiteral("QMessageBox"), [text](QWidget* w) {
      auto* box = static_cast<QMessageBox*>(w);
      if (text != nullptr) *text = box->text();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
  }
  bool Done() const { return steps_.empty(); }

  DialogDriver() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

 private:
  void Poll() {
    if (steps_.empty()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    const bool is_box = qobject_cast<QMessageBox*>(modal) != nullptr;
    const QString& want = steps_.front().first;
    if (!(want == QStringLiteral("QMessageBox") ? is_box : modal->objectName() == want)) return;
    auto step = std::move(steps_.front());
    steps_.pop_front();
    // The action may open a nested modal window. It runs from a timer of its own, so that this
    // poll has returned and can serve the next steps inside the nested loop (a timer does not
    // fire again while its own handler runs).
    QPointer<QWidget> target(modal);
    QTimer::singleShot(0, [target, action = std::move(step.second)] {
      if (target) action(target);
    });
  }

  std::deque<std::pair<QString, std::function<void(QWidget*)>>> steps_;
  QTimer timer_;
};

// Clicks the push button named `name` inside `window`.
inline void Click(QWidget* window, const char* name) {
  auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
  ASSERT_NE(button, nullptr) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace varnolis::ui::testing
