// The program's windows wired to each other: what the catalogue window's commands and the
// search window's buttons open, and what the global hot key shows.
#pragma once

#include <string>

namespace varnolis::ui {

class TfmMain;
class TfmTree;

// Connects the catalogue window `window` and the search window `search` (both over program
// home `home`, living as long as each other): "Search" chooses the disks and shows the search
// window modally, "Add Disk" shows the add-disk dialog, the search window's Options button the
// options on their Search tab, and the hot key's Activated shows the search window (or raises
// it when it is already open). The hot key itself is registered by the caller.
void ConnectProgramWindows(TfmTree& window, TfmMain& search, const std::string& home);

}  // namespace varnolis::ui
