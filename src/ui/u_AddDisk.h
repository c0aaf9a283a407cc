// Adding a disk from the windows: the disk index options dialog, then the progress window
// that runs the core's start routine on a worker thread.
#pragma once

#include <string>

class QWidget;

namespace varnolis::ui {

// Shows the disk index options dialog for a new disk of the catalogue in `home` (with `root`
// already chosen, or the folder dialog first when it is empty), then runs the disk in the
// progress window and tells what ended it. Returns true when a disk was added (also one that
// was stopped: it keeps the files catalogued so far). Nothing is done while the catalogue is
// read-only.
bool ShowAddDiskDialog(QWidget* parent, const std::string& home, const std::string& root = {});

}  // namespace varnolis::ui
