/*
 * Restores and saves a top-level widget's placement through the settings store. Each position key
 * is read first under the current screen's size suffix and then under its plain name.
 * RestoreWindowPlacement parses the stored normal rectangle and maps the stored show code to a
 * window state. SaveWindowPlacement writes the same keys both plain and suffixed, so a later
 * restore on a screen of any size still finds a value. The two functions agree on the rectangle
 * format and on the show codes 1, 2 and 3.
 */
#include "ui/u_WindowPlacement.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include "platform/Settings.h"

namespace varnolis::ui {

namespace {

// The suffix comes from the window's screen, or the primary screen if it has none; a 1600x1200
// screen gives "(1600x1200)". With no screen at all the suffix is empty, so only the plain keys
// are used.
std::string ScreenSuffix(const QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QSize size = screen->size();
  return "(" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ")";
}

// `found` is OR-ed rather than assigned, so two calls can share one flag that ends up true if
// either key held a value. The suffixed key wins, and the plain key is only the fallback.
std::string ReadPosition(const std::string& key, const std::string& suffix, bool& found) {
  std::string value = platform::ReadSetting(key + suffix);
  if (value.empty()) value = platform::ReadSetting(key);
  found = found || !value.empty();
  return value;
}

}  // namespace

QRect ParsePlacementRect(const std::string& value, const QRect& fallback) {
  const QStringList parts =
      QString::fromStdString(value).split(QRegularExpression("[ ,]+"), Qt::SkipEmptyParts);
  // The fallback is stored as exclusive right and bottom (left + width), the same form
  // SaveWindowPlacement writes, so a partly parsed value mixes consistently with it.
  int n[4] = {fallback.left(), fallback.top(), fallback.left() + fallback.width(),
              fallback.top() + fallback.height()};
  for (int i = 0; i < 4 && i < parts.size(); ++i) {
    bool ok = false;
    const int v = parts[i].toInt(&ok);
    if (ok) n[i] = v;
  }
  // Converts the exclusive edges back to QRect's inclusive corners: "10,20,110,220" gives
  // (10,20)-(109,219), which is 100 wide and 200 high.
  return QRect(QPoint(n[0], n[1]), QPoint(n[2] - 1, n[3] - 1));
}

void RestoreWindowPlacement(QWidget* window, bool start_minimised) {
  const std::string suffix = ScreenSuffix(window);
  bool found = false;
  const std::string normal = ReadPosition("WPOS_NormPos", suffix, found);
  // Its value is discarded; the key is read only so that its presence counts as a stored
  // placement.
  ReadPosition("WPOS_MinMaxPos", suffix, found);
  if (!found) {
    window->setWindowState(start_minimised ? Qt::WindowMinimized : Qt::WindowMaximized);
    return;
  }
  const QRect rect = ParsePlacementRect(normal, window->geometry());
  // An empty or reversed rectangle is not applied, and the window keeps its current geometry.
  if (rect.left() < rect.right()) window->setGeometry(rect);
  int show = platform::ReadSettingInt("WPOS_ShowCmd", 0);
  if (start_minimised) show = 2;
  // Codes 1, 5 and 9 restore the normal state, and 2, 6 and 7 minimise. Any other code, including
  // the 3 that Save writes and the default 0, maximises.
  switch (show) {
    case 1:
    case 5:
    case 9:
      window->setWindowState(Qt::WindowNoState);
      break;
    case 2:
    case 6:
    case 7:
      window->setWindowState(Qt::WindowMinimized);
      break;
    default:
      window->setWindowState(Qt::WindowMaximized);
      break;
  }
}

void SaveWindowPlacement(const QWidget* window) {
  const QRect r =
      window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
  // These codes are 2 for minimised, 3 for maximised and 1 for normal, and
  // RestoreWindowPlacement's switch reads them back.
  const int show = window->isMinimized() ? 2 : (window->isMaximized() ? 3 : 1);
  const std::string normal = std::to_string(r.left()) + "," + std::to_string(r.top()) + "," +
                             std::to_string(r.left() + r.width()) + "," +
                             std::to_string(r.top() + r.height());
  const std::string minmax = "-1,-1,-1,-1";
  const std::string suffix = ScreenSuffix(window);
  platform::WriteSettingInt("WPOS_Flags", 0);
  platform::WriteSettingInt("WPOS_ShowCmd", show);
  // The plain key is always written. If the suffix is empty, the same key is simply written twice.
  for (const std::string& s : {std::string(), suffix}) {
    platform::WriteSetting("WPOS_NormPos" + s, normal);
    platform::WriteSetting("WPOS_MinMaxPos" + s, minmax);
  }
}

}  // namespace varnolis::ui
