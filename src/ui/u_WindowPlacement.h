// The main window's placement in the settings store: "WPOS_ShowCmd", "WPOS_Flags",
// "WPOS_NormPos" (left, top, right, bottom) and "WPOS_MinMaxPos", the position keys also under
// the screen size ("WPOS_NormPos(1600x1200)") so that each screen keeps its own placement.
#pragma once

#include <QRect>
#include <string>

class QWidget;

namespace varnolis::ui {

// A "%d,%d,%d,%d" value split at blanks and commas; missing numbers take `fallback`'s.
QRect ParsePlacementRect(const std::string& value, const QRect& fallback);

// Restores the window's normal rectangle and state. Without stored positions the window opens
// maximised. `start_minimised` makes the state minimised whatever is stored.
void RestoreWindowPlacement(QWidget* window, bool start_minimised);
// Writes the placement; errors are ignored.
void SaveWindowPlacement(const QWidget* window);

}  // namespace varnolis::ui
