#include "ui/u_ProgramWindows.h"

#include <QAction>

#include "search/u_DiskSelection.h"
#include "ui/search/u_fmMain.h"
#include "ui/u_AddDisk.h"
#include "ui/u_HotKey.h"
#include "ui/u_fmOptions.h"
#include "ui/u_fmTree.h"

namespace varnolis::ui {

void ConnectProgramWindows(TfmTree& window, TfmMain& search, const std::string& home) {
  // The catalogue window's search commands choose the disks first (none named: every disk).
  window.SetSearchWindowOpener([&search](const std::vector<std::string>& files) {
    TDiskSelection& selection = ProgramDiskSelection();
    selection.ClearSelection();
    for (const std::string& file : files) selection.SelectDisk(file);
    search.exec();
  });
  window.SetAddDiskDialog([home](QWidget* parent) { return ShowAddDiskDialog(parent, home); });
  search.OpenOptions = [home](QWidget* parent) {
    ShowOptionsDialog(parent, home, TfmOptions::kSearchPage);
  };
  QObject::connect(&TSearchHotKey::Instance(), &TSearchHotKey::Activated, &window,
                   [&window, &search] {
                     if (search.isVisible()) {
                       search.raise();
                       search.activateWindow();
                     } else if (window.Action("Search")->isEnabled()) {
                       window.Action("Search")->trigger();
                     }
                   });
}

}  // namespace varnolis::ui
