// The search window expanded with the results of a search over the demo catalogue and the
// fast preview of a letter with the searched words marked.
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include "platform/Settings.h"
#include "screenshot.h"
#include "ui/preview/u_QueryHighlight.h"
#include "ui/preview/u_fmContentPreview.h"
#include "ui/search/u_fmMain.h"
#include "ui/u_BKStringGrid.h"
#include "ui/u_UiText.h"

namespace {

using varnolis::ui::TfmMain;

// The window over the demo home, with the preview options of the pictures; settings go to a
// folder of the scratch home.
std::unique_ptr<TfmMain> SearchWindow(const varnolis::screenshots::TShotContext& context) {
  qputenv("XDG_CONFIG_HOME", (context.Home + "/config").toLocal8Bit());
  varnolis::platform::WriteSetting("USE_IE7", "1");
  varnolis::platform::WriteSetting("USE_IE9", "0");
  varnolis::platform::WriteSetting("USE_HIGHLIGHT", "1");
  return std::make_unique<TfmMain>(context.Home.toStdString());
}

// Runs a query and waits for its end.
void RunQuery(TfmMain& window, const QString& query) {
  window.EditSearch->setEditText(query);
  QEventLoop loop;
  QObject::connect(&window, &TfmMain::searchFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  window.ButtonGoClick();
  loop.exec();
}

// Selects the first row whose file name is `name` (`plain_file`: not one inside an
// archive) and waits for its fast preview.
void PreviewRow(TfmMain& window, const std::string& name, bool plain_file = false) {
  const varnolis::TGridData& data = window.BKSG->Data();
  for (int row = 1; row < data.RowCount(); ++row) {
    if (data.Cell(window.BKSG->ColumnOf(varnolis::kColFileName), row) != name) continue;
    if (plain_file && window.RowPath(row).find('*') != std::string::npos) continue;
    QEventLoop loop;
    QObject::connect(&window, &TfmMain::previewShown, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    window.BKSG->SelectRow(row);
    loop.exec();
    return;
  }
}

}  // namespace

VARNOLIS_SCREENSHOT(search_results) {
  auto window = SearchWindow(context);
  window->show();
  RunQuery(*window, "tangerine or track");
  window->showNormal();
  window->setGeometry(40, 40, 1180, 720);
  PreviewRow(*window, "harvest.txt");
  return window;
}

VARNOLIS_SCREENSHOT(search_html_preview) {
  // "HTML documents" on: the page of an HTML file in the browser view, the word marked.
  auto window = SearchWindow(context);
  varnolis::platform::WriteSetting("USE_IE", "1");
  window->show();
  RunQuery(*window, "mřížka");
  window->showNormal();
  window->setGeometry(40, 40, 1180, 720);
  PreviewRow(*window, "trip.html", true);
  varnolis::platform::WriteSetting("USE_IE", "0");
  return window;
}
