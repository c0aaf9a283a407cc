/*
 * Wires the program's always-present windows to each other and builds never-shown samples of the
 * windows made on demand. ConnectProgramWindows hands the catalogue window closures that open the
 * search window and the add-disk dialog, gives the search window its options opener, and routes
 * the search hot key to whichever of the two fits. TWindowSamples makes one window per form name
 * that no application window already carries. It keeps the empty data those windows were built
 * over in its own TData, so the samples and their data live and die together.
 */
#include "ui/u_ProgramWindows.h"

#include <QAction>
#include <QApplication>

#include <set>

#include "catalogue/u_DiskList.h"
#include "indexer/u_IndexOptions.h"
#include "platform/ProgramHome.h"
#include "search/u_DiskSelection.h"
#include "search/u_SearchRequest.h"
#include "storage/u_IndexInfo.h"
#include "ui/audiocd/fm_Audio.h"
#include "ui/search/u_fmKeywords.h"
#include "ui/search/u_fmMain.h"
#include "ui/search/u_fmSearchOptions.h"
#include "ui/u_AddDisk.h"
#include "ui/u_HotKey.h"
#include "ui/u_Language.h"
#include "ui/u_fmExclude.h"
#include "ui/u_fmFileTypes.h"
#include "ui/u_fmIndexDirectories.h"
#include "ui/u_fmIndexOptions.h"
#include "ui/u_fmIndexing.h"
#include "ui/u_fmOptions.h"
#include "ui/u_fmProperties.h"
#include "ui/u_fmTree.h"
#include "ui/u_fmViewers.h"

namespace varnolis::ui {

// The closures capture `search` and `window` by reference, so both must outlive the connections;
// `home` is captured by copy and stays valid after the caller's string is gone.
void ConnectProgramWindows(TfmTree& window, TfmMain& search, const std::string& home) {
  // The catalogue window's search commands choose the disks first (none named: every disk).
  window.SetSearchWindowOpener([&search](const std::vector<std::string>& files) {
    TDiskSelection& selection = ProgramDiskSelection();
    selection.ClearSelection();
    for (const std::string& file : files) selection.SelectDisk(file);
    // exec shows the search window modally, so the catalogue window's Search command returns only
    // once it is closed.
    search.exec();
  });
  window.SetAddDiskDialog([home](QWidget* parent) { return ShowAddDiskDialog(parent, home); });
  search.OpenOptions = [home](QWidget* parent) {
    ShowOptionsDialog(parent, home, TfmOptions::kSearchPage);
  };
  // With `window` as the context object, Qt drops this connection when the catalogue window is
  // destroyed.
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

// Members are given to the sample constructors by reference or pointer. data_ is declared before
// windows_, so the windows are destroyed before this data.
struct TWindowSamples::TData {
  DiskList disks;
  TDiskSelection selection;
  TSearchDisks search_disks;
  TIndexOptions index_options;
  std::vector<TIndexInfo> duplicates;
  TIndexInfo disk;
  std::vector<TFileTypeEntry> file_types;
  std::vector<std::string> exclusions;
};

TWindowSamples::TWindowSamples(const std::string& home) : data_(std::make_unique<TData>()) {
  // Scoped to the constructor: once it returns, TranslateForm applies language files to new forms
  // again.
  const TKeepEnglish english;  // the samples show the program's own texts
  // Windows marked as data are left out, so a progress dialog named after a form does not stop
  // that form's sample from being made.
  std::set<QString> present;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (!IsMarkedAsData(widget)) present.insert(widget->objectName());
  const auto add = [&](const char* name, auto make) {
    // When the name is already present, the lambda returns before `make` runs, so no second window
    // of that form is ever constructed. The insert also keeps a name listed twice from being made
    // twice.
    if (!present.insert(QString::fromLatin1(name)).second) return;
    windows_.push_back(make());
  };
  TData& d = *data_;
  add("fmMain", [&] { return std::make_unique<TfmMain>(home, &d.disks, &d.selection); });
  add("fmOptions", [] { return std::make_unique<TfmOptions>(); });
  add("fmIndexOptions", [&] { return std::make_unique<TfmIndexOptions>(home); });
  add("fmIndexDuplicity", [&] { return std::make_unique<TfmIndexDuplicity>(d.duplicates); });
  add("fmIndexing",
      [&] { return std::make_unique<TfmIndexing>(d.index_options, std::string(), home); });
  add("fmFileTypes", [&] { return std::make_unique<TfmFileTypes>(d.file_types); });
  add("fmEditFileType", [] { return std::make_unique<TfmEditFileType>(); });
  add("fmExclude", [&] { return std::make_unique<TfmExclude>(d.exclusions, "/"); });
  add("fmIndexDirectories",
      [&] { return std::make_unique<TfmIndexDirectories>(platform::CatalogueFolder(home)); });
  add("fmProperties", [&] {
    // Every page, so that the captions of all of them are there.
    auto properties = std::make_unique<TfmProperties>();
    properties->ShowCategory("", {});
    properties->ShowDisk(d.disk);
    // Empty strings and a size of 0 serve only to make the file page show its captions.
    properties->ShowFile("", "", "", "", 0, "");
    properties->ShowDirectory("", {});
    return properties;
  });
  add("fmSearchOptions", [&] { return std::make_unique<TfmSearchOptions>(d.disks, d.selection); });
  add("fmKeywords", [&] { return std::make_unique<TfmKeywords>(d.search_disks); });
  add("fmContent", [] { return std::make_unique<TfmContent>(); });
  add("fmImageView", [] { return std::make_unique<TfmImageView>(); });
  add("fmAudio", [] { return std::make_unique<TfmAudio>(); });
}

TWindowSamples::~TWindowSamples() = default;

// The pointers stay owned by the samples and are invalid once this object is destroyed.
QList<QWidget*> TWindowSamples::Windows() const {
  QList<QWidget*> windows;
  for (const std::unique_ptr<QWidget>& window : windows_) windows << window.get();
  return windows;
}

}  // namespace varnolis::ui
