// The program's windows wired to each other: what the catalogue window's commands and the
// search window's buttons open, and what the global hot key shows.
#pragma once

#include <QList>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace varnolis::ui {

class TfmMain;
class TfmTree;

// Connects the catalogue window `window` and the search window `search` (both over program
// home `home`, living as long as each other): "Search" chooses the disks and shows the search
// window modally, "Add Disk" shows the add-disk dialog, the search window's Options button the
// options on their Search tab, and the hot key's Activated shows the search window (or raises
// it when it is already open). The hot key itself is registered by the caller.
void ConnectProgramWindows(TfmTree& window, TfmMain& search, const std::string& home);

// One of each window the program builds only when a command opens it (the dialogs of the
// catalogue, search and add-disk windows, the viewers, the audio CD windows), made over empty
// data and never shown. Language files are written from these together with the windows that
// always exist, so that every window's texts reach them. Forms whose object name a window of
// the application already has are not made again.
class TWindowSamples {
 public:
  explicit TWindowSamples(const std::string& home);
  ~TWindowSamples();
  TWindowSamples(const TWindowSamples&) = delete;
  TWindowSamples& operator=(const TWindowSamples&) = delete;

  // The samples' top-level windows (child windows of a sample are found through it).
  QList<QWidget*> Windows() const;

 private:
  struct TData;
  std::unique_ptr<TData> data_;  // what the samples' constructors keep references to
  std::vector<std::unique_ptr<QWidget>> windows_;
};

}  // namespace varnolis::ui
