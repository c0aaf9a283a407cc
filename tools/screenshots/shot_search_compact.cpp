// The search window in its compact layout, before a search.
#include <QComboBox>

#include "screenshot.h"
#include "ui/search/u_fmMain.h"

VARNOLIS_SCREENSHOT(search_compact) {
  auto window = std::make_unique<varnolis::ui::TfmMain>(context.Home.toStdString());
  window->EditSearch->setEditText("tangerine");
  return window;
}
