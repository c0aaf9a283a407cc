// TfmTree ("fmTree"), the program's main window: the catalogue as a tree of categories,
// disks and their folders (built lazily from each disk's document list), the file grid BKSG
// listing the selected node in disk mode (the disks of a category) or file mode (a folder's
// subfolders and files), the fast-preview panel below the grid, the status bar, the menus,
// the tool bar, the tray icon, and the disk commands: add, update, rename, move, delete,
// properties. Everything the window reads or changes goes through the core (DiskList,
// ListFolder, LocateFile, PreviewFile, UpdateDisk, DeleteDiskIndex, RenameDisk, ...).
#pragma once

#include <QFutureWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "catalogue/u_FilePreview.h"
#include "grid/u_ResultLine.h"
#include "packages/u_IndexPackage.h"
#include "ui/u_BKStringGrid.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTextBrowser;
class QToolBar;
class QToolButton;

namespace varnolis::ui {

class TfmCompare;
class TfmFind;
class TfmTree;

// The tree HETreeView: a left press selects at once; dragging a disk node onto a category node
// asks the window to move it (only category nodes accept a drop; nothing drags in read-only
// mode).
class THETreeView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit THETreeView(TfmTree* window);
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  bool Dragging() const { return drag_item_ != nullptr && drag_started_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TfmTree* window_;
  QTreeWidgetItem* drag_item_ = nullptr;  // the disk node under the press
  QPoint press_;                          // where the left button went down
  bool drag_started_ = false;             // the mouse moved far enough to drag
};

class TfmTree : public QMainWindow {
  Q_OBJECT
 public:
  // Node kinds (item data) and grid modes.
  enum NodeKind { kCategoryNode = 0, kDiskNode = 1, kFolderNode = 2 };
  enum GridMode { kDiskMode = 0, kFileMode = 1 };
  // Logical columns of the two modes.
  enum DiskColumn { kColDiskName, kColDiskType, kColVolumeName, kColCapacity, kColCreated };
  enum FileColumn { kColName, kColSize, kColDate, kColType, kColExtra };

  // The window over the catalogue of program home `home`. Nothing is read until Refresh().
  explicit TfmTree(const std::string& home, QWidget* parent = nullptr);
  ~TfmTree() override;

  // Rebuilds the tree from the catalogue folders (disk list, categories, listing cache).
  void Refresh();
  // The first-show work: restores settings, refreshes the tree, clears the grid.
  void FirstShow();

  // Start-up switches.
  void SetStartMinimised(bool on) { start_minimised_ = on; }
  // What "Search" opens; the search window sets it. Without it the commands say the search
  // window is missing. The argument lists the index files to search (empty: every disk).
  void SetSearchWindowOpener(std::function<void(const std::vector<std::string>&)> opener) {
    search_opener_ = std::move(opener);
  }
  // What "Add Disk" shows; without it, a folder chooser that catalogues the folder with the
  // default options. Returns true when a disk was added.
  void SetAddDiskDialog(std::function<bool(QWidget*)> dialog) { add_disk_ = std::move(dialog); }

  // "Compare to disk": the compare dialog (with its progress and result windows).
  TfmCompare* CompareWindow() const { return compare_; }

  // "Import data": the package chooser; tests put their own here. Returns "" when cancelled.
  std::function<QString(QWidget*)> ChooseImportPackage;
  // "Export index": the save dialog for the package (the second argument is the suggested
  // name); tests put their own here. Returns "" when cancelled.
  std::function<QString(QWidget*, const QString&)> ChooseExportPackage;
  // What "Schedule" opens (the schedule list window sets it).
  void SetScheduleWindowOpener(std::function<void()> opener) {
    schedule_opener_ = std::move(opener);
  }

  // The CD drives an audio-CD disk is looked for in when it is updated; by default those
  // libcdio finds (tests give a disc image's cue sheet).
  std::function<std::vector<std::string>()> ListCdDrives;

  bool ReadOnlyMode() const { return read_only_; }
  void SetReadOnlyMode(bool on);
  // No confirmations and no message boxes (the scheduler's updates).
  void SetSilentMode(bool on) { silent_ = on; }

  // The parts tests and other windows reach.
  THETreeView* Tree() const { return tree_; }
  TBKStringGrid* Grid() const { return grid_; }
  GridMode Mode() const { return mode_; }
  DiskList& Disks() { return disks_; }
  const std::vector<std::string>& CategoryList() const { return category_list_; }
  QAction* Action(const QString& object_name) const;
  QLabel* StatusTotals() const { return status_totals_; }
  QLabel* StatusPath() const { return status_path_; }
  QWidget* PreviewPanel() const { return preview_panel_; }
  QPlainTextEdit* MemoContent() const { return memo_content_; }
  QLabel* ImageFastPreview() const { return image_preview_; }
  QTextBrowser* WebBrowser() const { return web_browser_; }
  TfmFind* BrowserFind() const { return browser_find_; }
  QSplitter* Splitter() const { return splitter_; }

  // The record of a disk node or of any node below one; nullptr for categories.
  TIndexInfo* DiskOf(QTreeWidgetItem* item) const;
  // The catalogue folder path of a disk or folder node (with a trailing '\').
  std::string FolderPathOfNode(QTreeWidgetItem* item) const;
  // Creates the children of a disk or folder node once.
  void BuildChildren(QTreeWidgetItem* item);
  // The child of `parent` whose text is `text` exactly (nullptr when none).
  static QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text);
  // The catalogue path of a grid row in file mode (its trimmed name cell).
  std::string RowPath(int row) const;
  // The document number of a file row, -1 for directories, ".." and disk rows.
  int32_t RowDocument(int row) const;
  // The display path of a row for the status bar ("..." for rows without a file).
  std::string DisplayPathOf(int row) const;

  // The commands (menu, tool bar, keys).
  void AddDisk();
  void UpdateSelectedDisk();
  void DeleteSelectedDisk();
  void RenameSelected();
  void ShowProperties();
  void GoUp();
  void MoveDiskToCategory(QTreeWidgetItem* disk_node, QTreeWidgetItem* category_node);
  void ActivateRow(int row, Qt::KeyboardModifiers modifiers);
  enum class RowCommand { Open, Explore, CopyToClipboard, CopyTo };
  void RowAction(RowCommand command, bool open_archive_itself = false);
  void ExploreArchive();
  void ToggleFastPreview();
  // Previews grid row `row` in the panel (in_panel) or in the content/image window.
  void PreviewRow(int row, bool in_panel);
  // Waits for a running preview to show (tests and the image window's stepping).
  bool PreviewPending() const { return preview_pending_; }
  void ExportGrid(const QString& format, const QString& file_name = QString());
  // "Disk selection": the disk selection dialog over the program's disk selection.
  void ShowDiskSelection();
  // "Index directories": the additional catalogue folders' dialog; when the list changed the
  // tree is rebuilt and true returned.
  bool EditIndexDirectories(QWidget* parent);
  // "Import data": chooses a package and imports its disks into the catalogue folder.
  void ImportData();
  // "Export index" (Small, Medium, Large): the package of the selected disk (climbing from a
  // folder) or of every disk of the selected category, to a file the save dialog names.
  void ExportIndex(TPackageSize size);
  // "Help": opens the manual beside the program.
  void ShowHelp();
  // The title lines of an export of the grid, as lines.
  std::vector<std::string> ExportTitleLines() const;

  // A message box, or nothing in silent mode. Tests replace the way questions are asked.
  void Inform(const QString& text);
  bool Ask(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildTray();
  void SetMenuStates();
  void UpdateStatusTotals();
  void SwitchMode(GridMode mode);
  void FillGrid();
  void FillDiskRows(QTreeWidgetItem* category);
  void FillFileRows(QTreeWidgetItem* node);
  void DrawCell(QPainter& painter, const QRect& rect, int col, int row, bool selected);
  void OnCurrentNodeChanged(QTreeWidgetItem* current);
  void OnNodeEdited(QTreeWidgetItem* item);
  void OnGridRowChanged(int row);
  void OnPreviewTick();
  // What a preview read off the interface thread: the file's preview and, for the browser
  // view, an HTML file's markup or the text's highlighted page.
  struct TTreePreview {
    TFilePreview Preview;
    QString Html;
    QString HtmlFile;
  };
  void ShowPreview(int row, bool in_panel, const TTreePreview& preview);
  void FindInBrowser();
  void LoadViewSettings();
  void SaveViewSettings();
  void KeepPreviewHeight();
  QTreeWidgetItem* SelectedDiskNode(bool move_selection);
  void SelectNode(QTreeWidgetItem* item);
  void IndexFolderVanished(const TIndexInfo& disk, const std::string& why);
  void SearchOnSelection();
  void OpenSearch(const std::vector<std::string>& index_files);
  void RestoreFromTray();

  std::string home_;                // the program home
  std::string catalogue_folder_;    // home + "/INDEX/"
  std::vector<std::string> extra_;  // the additional catalogue folders of the settings
  bool read_only_ = true;           // nothing may change the catalogue (until detected)
  bool silent_ = false;             // no confirmations and no message boxes
  bool loading_ = false;            // the tree is being rebuilt
  bool first_show_done_ = false;    // FirstShow has run
  bool start_minimised_ = false;    // -M, -MIN, -MINIMIZED
  DiskList disks_;                  // every catalogued disk; disk nodes point at its records
  std::vector<std::string> category_list_;  // category names in tree order
  TDateFormat dates_;                       // the user's date and time formats

  THETreeView* tree_ = nullptr;
  TBKStringGrid* grid_ = nullptr;
  QSplitter* splitter_ = nullptr;           // grid above, preview panel below
  QWidget* preview_panel_ = nullptr;        // pFastPreview
  QLabel* image_preview_ = nullptr;         // ImageFastPreview
  QPlainTextEdit* memo_content_ = nullptr;  // MemoContent
  QTextBrowser* web_browser_ = nullptr;     // the browser view of HTML previews
  TfmFind* browser_find_ = nullptr;         // Ctrl+F in the browser view
  QLabel* status_totals_ = nullptr;         // status panel 0
  QLabel* status_path_ = nullptr;           // status panel 1
  QToolBar* tool_bar_ = nullptr;            // pToolBar
  QMenu* popup_tree_ = nullptr;             // PopupMenu
  QMenu* popup_grid_ = nullptr;             // PopupMenuGrid
  QMenu* language_menu_ = nullptr;          // MenuLanguage, filled each time it opens
  QSystemTrayIcon* tray_ = nullptr;         // absent where the desktop has no tray

  GridMode mode_ = kDiskMode;               // the grid's current mode
  TGridLayout layouts_[2];                  // the column layout of each mode
  QTreeWidgetItem* filled_node_ = nullptr;  // the node the grid lists

  QTimer preview_timer_;              // auto preview, 300 ms
  int last_previewed_row_ = -1;       // the row the panel shows
  int seen_row_ = -1;                 // the current row at the previous tick
  int preview_restore_height_ = 150;  // the panel's height when switched on again
  int located_row_ = -1;              // the row whose real file the last preview found
  bool preview_pending_ = false;      // a preview is being read
  int preview_generation_ = 0;        // makes answers to older previews drop out
  QString last_copy_folder_;          // where "Copy file to" copied last
  std::function<void(const std::vector<std::string>&)> search_opener_;
  std::function<bool(QWidget*)> add_disk_;
  TfmCompare* compare_ = nullptr;  // fmCompare
  std::function<void()> schedule_opener_;
};

}  // namespace varnolis::ui
