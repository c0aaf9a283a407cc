/*
 * Runs the catalogue's main window: a tree of categories, disks and lazily built folder nodes, a
 * five-column grid, and a fast-preview panel below the grid. A change of tree node runs FillGrid,
 * which switches the grid between disk mode (the disks of a category) and file mode (the folders
 * and files of a disk folder). In file mode the name cell's number holds the document number plus
 * one, which RowDocument, the preview and the row commands read back. Disk commands change the
 * catalogue through catalogue functions, then either rebuild the tree with Refresh or patch the
 * affected nodes while loading_ keeps node signals from refilling the grid. Previews run on a
 * worker thread, where a generation counter discards stale answers, and THETreeView adds dragging
 * a disk onto a category.
 */
#include "ui/u_fmTree.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>

#include "audiocd/u_AudioCdAccess.h"
#include "catalogue/u_CatalogueBrowse.h"
#include "catalogue/u_DiskManagement.h"
#include "catalogue/u_LocateFile.h"
#include "export/u_exp.h"
#include "indexer/u_AudioCdDisk.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "packages/u_IndexPackage.h"
#include "platform/CatalogPath.h"
#include "platform/ProgramHome.h"
#include "platform/ProgramOptions.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "schedule/u_Schedule.h"
#include "search/u_DiskSelection.h"
#include "search/u_SearchRun.h"
#include "storage/u_CodePage.h"
#include "storage/u_DateTime.h"
#include "storage/u_DocumentRecord.h"
#include "storage/u_IndexCodec.h"
#include "ui/audiocd/fm_Audio.h"
#include "ui/compare/fm_Compare.h"
#include "ui/preview/u_FormHintMemoHB.h"
#include "ui/preview/u_HighlightSource.h"
#include "ui/preview/u_PreviewCharset.h"
#include "ui/preview/u_fmContentPreview.h"
#include "ui/schedule/fm_ExportIndex.h"
#include "ui/search/u_fmSearchOptions.h"
#include "ui/u_FileActions.h"
#include "ui/u_Language.h"
#include "ui/u_TreeImages.h"
#include "ui/u_UiText.h"
#include "ui/u_WindowPlacement.h"
#include "ui/u_fmIndexDirectories.h"
#include "ui/u_fmOptions.h"
#include "ui/u_fmProperties.h"
#include "ui/u_fmViewers.h"

namespace varnolis::ui {

namespace {

// Item data of tree nodes.
constexpr int kKindRole = Qt::UserRole;       // NodeKind
// The node holds the address of a record inside disks_, which DiskOf reads back; Refresh therefore
// clears the tree before disks_ is loaded again.
constexpr int kDiskRole = Qt::UserRole + 1;   // TIndexInfo* of a disk node
// Set once BuildChildren has listed the folder, so a second expand adds no duplicate children.
constexpr int kBuiltRole = Qt::UserRole + 2;  // children created
// OnNodeEdited compares against this name and puts it back when a rename fails; FolderPathOfNode
// reads folder names from it.
constexpr int kNameRole = Qt::UserRole + 3;   // the text before an in-place edit

// Initial column widths of the two modes.
const std::vector<int> kDiskWidths = {220, 110, 130, 90, 140};
// Widths and titles are in logical column order; the grid may show the columns moved, so cells are
// always written through ColumnOf.
const std::vector<int> kFileWidths = {280, 90, 140, 70, 20};
const char* const kDiskTitles[] = {"Disk Name", "Disk Type", "Volume Name", "Capacity", "Created"};
const char* const kFileTitles[] = {"File Name", "File Size", "File Date", "Type", ""};

// The preview panel is "on" from this height.
constexpr int kPreviewMinHeight = 20;

QString Q(const std::string& cp1250) {
  return FromCodePage(cp1250);
}

// A null item gives -1, which matches no node kind, so "no selection" fails every kind test.
int KindOf(const QTreeWidgetItem* item) {
  return item == nullptr ? -1 : item->data(0, kKindRole).toInt();
}

std::string Trimmed(const std::string& text) {
  return TrimBlanks(text);
}

}  // namespace

// ---- THETreeView ---------------------------------------------------------------------------

THETreeView::THETreeView(TfmTree* window) : QTreeWidget(window), window_(window) {
  setObjectName("HETreeView");
  setHeaderHidden(true);
  setColumnCount(1);
  // With no edit triggers, a node is edited only through RenameSelected's editItem (F2 or the
  // Rename commands).
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  setExpandsOnDoubleClick(true);
}

// The base handler runs first so the press still selects. Each press clears the drag state, and
// only a left press on a disk node outside read-only mode arms a drag.
void THETreeView::mousePressEvent(QMouseEvent* event) {
  QTreeWidget::mousePressEvent(event);
  drag_item_ = nullptr;
  drag_started_ = false;
  if (event->button() != Qt::LeftButton) return;
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (item != nullptr && KindOf(item) == TfmTree::kDiskNode && !window_->ReadOnlyMode()) {
    drag_item_ = item;
    press_ = event->position().toPoint();
  }
}

// While a drag is armed, moves are not passed to the base view, so they cannot change the
// selection; the cursor shows whether the node under it is a category and so a drop target.
void THETreeView::mouseMoveEvent(QMouseEvent* event) {
  if (drag_item_ != nullptr && (event->buttons() & Qt::LeftButton)) {
    const QPoint pos = event->position().toPoint();
    // Dragging begins once the nodes 2 pixels above and below the cursor differ from the
    // pressed one or the mouse moved past the drag distance.
    if (!drag_started_ && ((pos - press_).manhattanLength() >= QApplication::startDragDistance() ||
                           itemAt(pos + QPoint(0, 2)) != itemAt(pos - QPoint(0, 2)))) {
      drag_started_ = true;
    }
    if (drag_started_) {
      QTreeWidgetItem* target = itemAt(pos);
      viewport()->setCursor(KindOf(target) == TfmTree::kCategoryNode ? Qt::DragMoveCursor
                                                                     : Qt::ForbiddenCursor);
      return;
    }
  }
  QTreeWidget::mouseMoveEvent(event);
}

// The drag state is copied and cleared before acting, so a move that rebuilds nodes finds no stale
// item. A release that ends a drag is not passed on; dropping anywhere but on a category does
// nothing.
void THETreeView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidgetItem* dragged = drag_item_;
  const bool dragging = drag_started_;
  drag_item_ = nullptr;
  drag_started_ = false;
  viewport()->unsetCursor();
  if (dragging && dragged != nullptr && event->button() == Qt::LeftButton) {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (KindOf(target) == TfmTree::kCategoryNode) window_->MoveDiskToCategory(dragged, target);
    return;
  }
  QTreeWidget::mouseReleaseEvent(event);
}

// ---- TfmTree: construction ----------------------------------------------------------------

TfmTree::TfmTree(const std::string& home, QWidget* parent)
    : QMainWindow(parent), home_(home), dates_(TDateFormat::FromSystem()) {
  setObjectName("fmTree");
  setWindowTitle("Varnolis");
  setWindowIcon(ProgramIcon());
  setMinimumSize(500, 300);
  resize(900, 600);
  // The catalogue folder is derived from the home folder before anything reads disks.
  catalogue_folder_ = platform::CatalogueFolderPath(home_);

  tree_ = new THETreeView(this);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  grid_ = new TBKStringGrid(this);
  grid_->SetRowHeight(17);
  grid_->SetDateFormat(dates_);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Every grid cell is painted by DrawCell, which formats sizes, dates and icons from the raw cell
  // text.
  grid_->SetCellDrawer([this](QPainter& p, const QRect& r, int col, int row, bool selected) {
    DrawCell(p, r, col, row, selected);
  });

  preview_panel_ = new QWidget(this);
  preview_panel_->setObjectName("pFastPreview");
  image_preview_ = new QLabel(preview_panel_);
  image_preview_->setObjectName("ImageFastPreview");
  image_preview_->setAlignment(Qt::AlignCenter);
  image_preview_->hide();
  memo_content_ = new QPlainTextEdit(preview_panel_);
  memo_content_->setObjectName("MemoContent");
  memo_content_->setReadOnly(true);
  memo_content_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  memo_content_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* preview_layout = new QVBoxLayout(preview_panel_);
  preview_layout->setContentsMargins(0, 0, 0, 0);
  preview_layout->addWidget(image_preview_);
  preview_layout->addWidget(memo_content_);
  web_browser_ = new QTextBrowser(preview_panel_);
  web_browser_->setObjectName("WebBrowser");
  // Links in the preview page are not followed when clicked.
  web_browser_->setOpenLinks(false);
  web_browser_->hide();
  preview_layout->addWidget(web_browser_);
  browser_find_ = new TfmFind(this);
  browser_find_->setObjectName("BrowserFind");
  connect(browser_find_, &TfmFind::findRequested, this, &TfmTree::FindInBrowser);
  // The panel hides by shrinking to 1 pixel: its text box must not hold it open.
  preview_panel_->setMinimumHeight(1);

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->addWidget(grid_);
  splitter_->addWidget(preview_panel_);
  // The grid cannot collapse; the preview panel can, and a height under kPreviewMinHeight counts
  // as hidden.
  splitter_->setCollapsible(0, false);
  splitter_->setCollapsible(1, true);
  splitter_->setStretchFactor(0, 1);
  auto* main_splitter = new QSplitter(Qt::Horizontal, this);
  main_splitter->addWidget(tree_);
  main_splitter->addWidget(splitter_);
  main_splitter->setStretchFactor(1, 1);
  main_splitter->setSizes({260, 640});
  setCentralWidget(main_splitter);

  status_totals_ = new QLabel(this);
  status_totals_->setObjectName("lStatusTotals");
  MarkAsData(status_totals_);  // filled from the message "%s disks, %s files, %s MB"
  status_totals_->setMinimumWidth(200);
  status_path_ = new QLabel("...", this);
  statusBar()->addWidget(status_totals_);
  statusBar()->addWidget(status_path_, 1);

  // Sort kinds per logical column: a disk's capacity sorts as a number and its creation date as a
  // date, and in file mode the size and date do.
  std::vector<TSortKind> disk_kinds = {TSortKind::Text, TSortKind::Text, TSortKind::Text,
                                       TSortKind::Integer, TSortKind::DateTime};
  std::vector<TSortKind> file_kinds = {TSortKind::Text, TSortKind::Integer, TSortKind::DateTime,
                                       TSortKind::Text, TSortKind::Text};
  // Each mode keeps its own layout in layouts_; SwitchMode saves the leaving mode's layout and
  // installs the other.
  layouts_[kDiskMode] = TGridLayout::Natural(disk_kinds, kDiskWidths);
  layouts_[kFileMode] = TGridLayout::Natural(file_kinds, kFileWidths);
  // Both modes start sorted by their first column, ascending.
  layouts_[kDiskMode].Ascending[0] = layouts_[kFileMode].Ascending[0] = true;
  mode_ = kFileMode;  // so that the first switch writes the disk mode's header
  SwitchMode(kDiskMode);

  BuildMenus();
  BuildToolBar();
  BuildTray();

  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { OnCurrentNodeChanged(current); });
  // An expanded folder gets the open-folder icon, and its children are listed lazily on the first
  // expand.
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    if (KindOf(item) == kFolderNode)
      item->setIcon(0, TreeImage(FolderImageIndex(ToCodePage(item->text(0)), true)));
    BuildChildren(item);
  });
  connect(tree_, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
    if (KindOf(item) == kFolderNode)
      item->setIcon(0, TreeImage(FolderImageIndex(ToCodePage(item->text(0)), false)));
  });
  // itemChanged fires for any change to an item's data, so code that sets node data blocks the
  // tree's signals or sets loading_.
  connect(tree_, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int) { OnNodeEdited(item); });
  // A right click first makes the clicked node current, so SetMenuStates sets the pop-up for that
  // node.
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (QTreeWidgetItem* item = tree_->itemAt(pos)) tree_->setCurrentItem(item);
    SetMenuStates();
    popup_tree_->popup(tree_->viewport()->mapToGlobal(pos));
  });
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = grid_->indexAt(pos);
    // Grid rows count from 1 because row 0 holds the titles; the view's index row is therefore
    // shifted by one.
    if (index.isValid()) grid_->SelectRow(index.row() + 1);
    const int row = grid_->CurrentRow();
    // "Explore Archive" shows only in file mode for a file row whose extension is in
    // kArchiveExtensions and which is not itself inside an archive.
    const bool archive = mode_ == kFileMode && row >= 1 && RowDocument(row) >= 0 &&
                         ExtensionInList(ExtensionOf(RowPath(row)), kArchiveExtensions) &&
                         !IsArchiveMember(RowPath(row));
    Action("ExploreArchive")->setVisible(archive);
    Action("Explore")->setEnabled(mode_ == kFileMode);
    popup_grid_->popup(grid_->viewport()->mapToGlobal(pos));
  });
  connect(grid_, &TBKStringGrid::currentRowChanged, this,
          [this](int row) { OnGridRowChanged(row); });
  connect(grid_, &TBKStringGrid::rowActivated, this, &TfmTree::ActivateRow);
  connect(grid_, &TBKStringGrid::copyRequested, this,
          [this](int) { RowAction(RowCommand::CopyToClipboard); });
  connect(grid_, &TBKStringGrid::previewRequested, this,
          [this](int row) { PreviewRow(row, false); });
  // A moved column is stored at once, so a later SwitchMode brings the mode back with the same
  // order.
  connect(grid_, &TBKStringGrid::columnMoved, this,
          [this](int, int) { layouts_[mode_] = grid_->Layout(); });
  // After a drag of the splitter the grid keeps a minimum share, and the new heights are saved.
  connect(splitter_, &QSplitter::splitterMoved, this, [this](int, int) {
    KeepPreviewHeight();
    SaveViewSettings();
  });

  // The filter handles the keys of both the tree and the grid (see eventFilter).
  tree_->installEventFilter(this);
  grid_->installEventFilter(this);
  // Every 300 ms OnPreviewTick checks whether the current row should be previewed.
  preview_timer_.setInterval(300);
  connect(&preview_timer_, &QTimer::timeout, this, &TfmTree::OnPreviewTick);
  preview_timer_.start();
  TranslateForm(this);
}

// Exceptions from clearing the listing cache are swallowed so that destruction always finishes.
TfmTree::~TfmTree() {
  try {
    ResetListingCache();
  } catch (...) {
  }
}

// Looks an action up by object name; it returns null for an unknown name, which is why most
// callers test the result.
QAction* TfmTree::Action(const QString& object_name) const {
  return findChild<QAction*>(object_name);
}

// Each action gets an object name, which Action, SetMenuStates and SetReadOnlyMode use to find it
// later.
void TfmTree::BuildMenus() {
  auto make = [this](const QString& name, const QString& text, auto slot,
                     const QKeySequence& key = {}) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    if (!key.isEmpty()) action->setShortcut(key);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  QMenuBar* bar = menuBar();
  QMenu* program = bar->addMenu(tr("&Program"));
  program->setObjectName("MenuProgram");
  program->addAction(make("Exit", tr("E&xit"), [this] { close(); }));

  QMenu* action = bar->addMenu(tr("&Action"));
  action->setObjectName("MenuAction");
  action->addAction(make("AddDisk", tr("&Add Disk"), [this] { AddDisk(); }));
  action->addAction(make("Properties", tr("&Properties"), [this] { ShowProperties(); }));
  action->addSeparator()->setObjectName("SepUpdate");
  action->addAction(make("Update", tr("&Update"), [this] { UpdateSelectedDisk(); }));
  action->addAction(make("Rename", tr("Rename"), [this] { RenameSelected(); }));
  action->addSeparator()->setObjectName("SepDelete");
  action->addAction(make("Delete", tr("Delete"), [this] { DeleteSelectedDisk(); }));

  QMenu* search = bar->addMenu(tr("&Search"));
  search->setObjectName("MenuSearch");
  search->addAction(make("Search", tr("&Search"), [this] { OpenSearch({}); }));
  search->addAction(make("SearchDetail", tr("Search detail"), [this] { SearchOnSelection(); }));
  search->addAction(make("DiskSelection", tr("Disk selection"), [this] { ShowDiskSelection(); }));

  QMenu* index = bar->addMenu(Tr("Index"));
  index->setObjectName("MenuIndex");
  compare_ = new TfmCompare(disks_, home_, this);
  index->addAction(make("CompareToDisk", tr("Compare to disk"), [this] { compare_->exec(); }));
  index->addAction(make("ImportData", tr("Import data"), [this] { ImportData(); }));
  // "Export" and the tree pop-up's "Export index": a package of Small, Medium or Large size.
  auto export_index_menu = [this, &make](QMenu* parent, const QString& menu_name,
                                         const QString& caption, const QString& prefix) {
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(menu_name);
    const std::pair<const char*, TPackageSize> sizes[] = {{"Small", TPackageSize::Small},
                                                          {"Medium", TPackageSize::Medium},
                                                          {"Large", TPackageSize::Large}};
    for (const auto& [name, size] : sizes)
      menu->addAction(make(prefix + name, tr(name), [this, size = size] { ExportIndex(size); }));
    return menu;
  };
  export_index_menu(index, "MenuExportIndex", tr("Export"), "ExportIndex");
  index->addAction(
      make("IndexDirectories", tr("Index directories"), [this] { EditIndexDirectories(this); }));

  QMenu* extra = bar->addMenu(tr("&Extra"));
  extra->setObjectName("MenuExtra");
  extra->addAction(make("Schedule", Tr("Schedule"), [this] {
    // Does nothing in read-only mode or when no schedule opener was installed.
    if (schedule_opener_ && !read_only_) schedule_opener_();
  }));
  extra->addSeparator()->setObjectName("SepSchedule");
  extra->addAction(make("Options", tr("Options"), [this] { ShowOptionsDialog(this, home_); }));
  language_menu_ = extra->addMenu(tr("Language"));
  language_menu_->setObjectName("MenuLanguage");
  // Language files may come and go while the program runs: the menu lists them as they are.
  connect(language_menu_, &QMenu::aboutToShow, this,
          [this] { FillLanguageMenu(language_menu_, home_, [this] { UpdateStatusTotals(); }); });
  QMenu* export_menu = extra->addMenu(tr("Export"));
  export_menu->setObjectName("MenuExportGrid");
  // "MS Excel" is passed on as "XLS", and spaces leave the object name, e.g. "ExportGridMSExcel".
  for (const char* format : {"HTML", "MS Excel", "TXT"}) {
    const QString f = format;
    export_menu->addAction(make("ExportGrid" + QString(f).remove(' '), f,
                                [this, f] { ExportGrid(f == "MS Excel" ? "XLS" : f); }));
  }

  QMenu* view = bar->addMenu(tr("&View"));
  view->setObjectName("MenuView");
  // Rebuilds the tree and then selects the first category, so the grid lists its disks.
  view->addAction(make(
      "Refresh", tr("&Refresh"),
      [this] {
        Refresh();
        if (tree_->topLevelItemCount() > 0) tree_->setCurrentItem(tree_->topLevelItem(0));
      },
      QKeySequence(Qt::Key_F5)));
  // Showing or hiding the toolbar is saved at once as VIEW_TOOLBAR.
  QAction* toolbar = make("ViewToolbar", tr("View Toolbar"), [this](bool on) {
    tool_bar_->setVisible(on);
    SaveViewSettings();
  });
  toolbar->setCheckable(true);
  toolbar->setChecked(true);
  view->addAction(toolbar);
  // The check mark does not decide anything by itself: ToggleFastPreview and SaveViewSettings set
  // it from the panel's height.
  QAction* preview = make("FastPreview", tr("Fast preview"), [this] { ToggleFastPreview(); });
  preview->setCheckable(true);
  view->addAction(preview);

  QMenu* help = bar->addMenu(tr("&Help"));
  help->setObjectName("MenuHelp");
  help->addAction(make(
      "Help", tr("Help"), [this] { ShowHelp(); }, QKeySequence(Qt::Key_F1)));
  help->addAction(make("About", tr("About"), [this] {
    QMessageBox about(QMessageBox::NoIcon, tr("About"),
                      "Varnolis\n\n" + tr("A catalogue of disks with full-text search."),
                      QMessageBox::Ok, this);
    about.setObjectName("fmAbout");
    about.setIconPixmap(ProgramIcon().pixmap(64, 64));
    about.exec();
  }));

  // The tree's pop-up menu.
  popup_tree_ = new QMenu(this);
  popup_tree_->setObjectName("PopupMenu");
  popup_tree_->addAction(make("PopupProperties", tr("Properties"), [this] { ShowProperties(); }));
  popup_tree_->addSeparator()->setObjectName("PopupSep1");
  popup_tree_->addAction(make("PopupUpdate", tr("Update"), [this] { UpdateSelectedDisk(); }));
  popup_tree_->addAction(make("PopupRename", tr("Rename"), [this] { RenameSelected(); }));
  popup_tree_->addAction(make("PopupDelete", tr("Delete"), [this] { DeleteSelectedDisk(); }));
  popup_tree_->addSeparator()->setObjectName("PopupSep2");
  popup_tree_->addAction(
      make("PopupSearchOnDisk", Tr("Search on disk"), [this] { SearchOnSelection(); }));
  popup_tree_->addSeparator()->setObjectName("PopupSepExport");
  export_index_menu(popup_tree_, "PopupExportIndex", Tr("Export Index"), "PopupExport");

  // The grid's pop-up menu.
  popup_grid_ = new QMenu(this);
  popup_grid_->setObjectName("PopupMenuGrid");
  // Whether this entry is visible is decided afresh each time the grid's pop-up opens.
  popup_grid_->addAction(
      make("ExploreArchive", tr("Explore Archive"), [this] { ExploreArchive(); }));
  popup_grid_->addAction(make("Open", tr("Open"), [this] { RowAction(RowCommand::Open); }));
  popup_grid_->addAction(
      make("Explore", tr("Explore"), [this] { RowAction(RowCommand::Explore); }));
  popup_grid_->addAction(make("CopyToClipboard", tr("Copy to Clipboard"),
                              [this] { RowAction(RowCommand::CopyToClipboard); }));
  popup_grid_->addAction(
      make("CopyFileTo", tr("Copy file to"), [this] { RowAction(RowCommand::CopyTo); }));
  popup_grid_->addSeparator();
  popup_grid_->addAction(make("GridProperties", tr("Properties"), [this] { ShowProperties(); }));
  // The same Export submenu object serves both the Extra menu and the grid's pop-up.
  popup_grid_->addMenu(export_menu);
}

void TfmTree::BuildToolBar() {
  tool_bar_ = addToolBar(tr("Tool bar"));
  tool_bar_->setObjectName("pToolBar");
  tool_bar_->toggleViewAction()->setObjectName("ToggleToolBar");
  tool_bar_->setMovable(false);
  tool_bar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  auto button = [this](const QString& name, const QString& hint, QIcon icon, auto slot) {
    auto* action = new QAction(icon, hint, this);
    action->setObjectName(name);
    action->setToolTip(hint);
    connect(action, &QAction::triggered, this, slot);
    tool_bar_->addAction(action);
    return action;
  };
  // A theme icon where the desktop has one, otherwise a standard Qt icon.
  auto themed = [](const char* name, QStyle::StandardPixmap fallback) {
    QIcon icon = QIcon::fromTheme(name);
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
  };
  button("bAddDisk", tr("Add disk"), themed("list-add", QStyle::SP_FileDialogNewFolder),
         [this] { AddDisk(); });
  button("bUpdateDisk", tr("Update disk"), themed("view-refresh", QStyle::SP_BrowserReload),
         [this] { UpdateSelectedDisk(); });
  button("bDeleteDisk", tr("Delete disk"), themed("edit-delete", QStyle::SP_TrashIcon),
         [this] { DeleteSelectedDisk(); });
  tool_bar_->addSeparator()->setObjectName("bSepDisk");
  button("bSearch", Tr("Search"), themed("edit-find", QStyle::SP_FileDialogContentsView),
         [this] { OpenSearch({}); });
  // Both search buttons start with the same hint; SetMenuStates later gives bSearchDetail a hint
  // naming the selected disk or category.
  button("bSearchDetail", Tr("Search"), themed("system-search", QStyle::SP_FileDialogDetailedView),
         [this] { SearchOnSelection(); });
  button("bProperties", tr("Properties"),
         themed("document-properties", QStyle::SP_FileDialogInfoView),
         [this] { ShowProperties(); });
  button("bRefresh", tr("Refresh"), themed("view-refresh", QStyle::SP_BrowserReload), [this] {
    Refresh();
    if (tree_->topLevelItemCount() > 0) tree_->setCurrentItem(tree_->topLevelItem(0));
  });
  button("bUp", tr("Up"), themed("go-up", QStyle::SP_ArrowUp), [this] { GoUp(); });
  tool_bar_->addSeparator();
  // "enc": the character set previews are read in; the next preview is read again.
  auto* charset_menu = new QMenu(this);
  charset_menu->setObjectName("PopupMenuPreviewCharset");
  // Changing the character set clears both remembered rows, so OnPreviewTick reads the current row
  // again in the new charset.
  FillPreviewCharsetMenu(charset_menu, [this] {
    last_previewed_row_ = -1;
    seen_row_ = -1;
  });
  auto* charset = new QAction("enc", this);
  charset->setObjectName("bPreviewCharset");
  charset->setToolTip(tr("Preview Charset"));
  charset->setMenu(charset_menu);
  tool_bar_->addAction(charset);
  // InstantPopup opens the charset menu on a plain click instead of needing the arrow.
  if (auto* charset_button = qobject_cast<QToolButton*>(tool_bar_->widgetForAction(charset))) {
    charset_button->setPopupMode(QToolButton::InstantPopup);
    charset_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
  button("bOpenFile", tr("Open file"), themed("document-open", QStyle::SP_DialogOpenButton),
         [this] { RowAction(RowCommand::Open); });
  button("bExploreFile", tr("Explore file"), themed("folder-open", QStyle::SP_DirOpenIcon),
         [this] { RowAction(RowCommand::Explore); });
  // The remembered row is cleared first, so the current row may be previewed again in the reopened
  // panel.
  button("bFastPreview", tr("Show/Hide fast preview"),
         themed("view-preview", QStyle::SP_FileDialogListView), [this] {
           last_previewed_row_ = -1;
           ToggleFastPreview();
         });
  button("bShowContent", tr("Show file content (space)"),
         themed("text-x-generic", QStyle::SP_FileIcon),
         [this] { PreviewRow(grid_->CurrentRow(), false); });
}

void TfmTree::BuildTray() {
  // Without a system tray, tray_ stays null; closeEvent and changeEvent test for that.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(ProgramIcon(), this);
  tray_->setToolTip("Varnolis");
  auto* menu = new QMenu(this);
  menu->addAction(tr("Show"), this, [this] { RestoreFromTray(); });
  menu->addAction(tr("Exit"), this, [this] { close(); });
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) RestoreFromTray();
  });
  tray_->show();
}

void TfmTree::RestoreFromTray() {
  // showNormal undoes both the minimize and the hide that changeEvent performs.
  showNormal();
  raise();
  activateWindow();
}

// ---- Settings and first show ---------------------------------------------------------------

void TfmTree::SetReadOnlyMode(bool on) {
  read_only_ = on;
  // Actions that change the catalogue are hidden in read-only mode, and SetMenuStates then sets
  // the rest for the current node.
  for (const char* name :
       {"AddDisk", "bAddDisk", "bUpdateDisk", "bDeleteDisk", "bSepDisk", "Schedule", "SepSchedule"})
    if (QAction* a = Action(name)) a->setVisible(!on);
  SetMenuStates();
}

void TfmTree::LoadViewSettings() {
  // The toolbar shows unless the stored value is exactly "0", so a missing setting means visible.
  const bool toolbar = platform::ReadSetting("VIEW_TOOLBAR") != "0";
  Action("ViewToolbar")->setChecked(toolbar);
  tool_bar_->setVisible(toolbar);
  const int height = platform::ReadSettingInt("VIEW_FASTPREVIEW", 150);
  preview_restore_height_ = platform::ReadSettingInt("VIEW_FASTPREVIEWSIZE", 150);
  // A remembered open height below kPreviewMinHeight would reopen the panel as hidden, so 150 is
  // used instead.
  if (preview_restore_height_ < kPreviewMinHeight) preview_restore_height_ = 150;
  // At least 200 pixels is assumed while the splitter may not have its final height.
  const int total = std::max(splitter_->height(), 200);
  int panel = std::max(height, 0);
  // A stored panel that would squeeze the grid gets half the height: with a total of 400, a panel
  // of 300 leaves 100, under 310, so it becomes 200; a panel of 150 leaves 250, not under 160, and
  // stays.
  if (total - panel < 10 + panel) panel = panel >= kPreviewMinHeight ? total / 2 : panel;
  splitter_->setSizes({std::max(total - panel, 1), panel});
  // The check mark follows the stored height: 21 pixels or more counts as shown.
  Action("FastPreview")->setChecked(height >= 21);
}

void TfmTree::SaveViewSettings() {
  // value(1) gives 0 if the splitter reports no second size.
  const int height = splitter_->sizes().value(1);
  Action("FastPreview")->setChecked(height >= 21);
  platform::WriteSetting("VIEW_TOOLBAR", Action("ViewToolbar")->isChecked() ? "1" : "0");
  platform::WriteSettingInt("VIEW_FASTPREVIEW", height);
  platform::WriteSettingInt("VIEW_FASTPREVIEWSIZE", preview_restore_height_);
}

// When the panel is shown but leaves the grid under 10 pixels, the rest is split evenly: total 400
// with a panel of 395 gives half = 195 and sizes 205 and 195.
void TfmTree::KeepPreviewHeight() {
  const QList<int> sizes = splitter_->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  if (sizes.value(1) >= kPreviewMinHeight && sizes.value(1) > total - 10) {
    const int half = (total - 10) / 2;
    splitter_->setSizes({total - half, half});
  }
}

// A panel under kPreviewMinHeight counts as hidden. Opening restores the remembered height, at
// most half the total (total 500 and remembered 300 give 250); hiding remembers the current height
// and leaves 1 pixel.
void TfmTree::ToggleFastPreview() {
  QAction* action = Action("FastPreview");
  const QList<int> sizes = splitter_->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  if (sizes.value(1) < kPreviewMinHeight) {
    const int height = std::min(preview_restore_height_, std::max(total / 2, 1));
    splitter_->setSizes({total - height, height});
  } else {
    preview_restore_height_ = sizes.value(1);
    splitter_->setSizes({total - 1, 1});
  }
  action->setChecked(splitter_->sizes().value(1) >= 21);
  SaveViewSettings();
}

void TfmTree::FirstShow() {
  // The first show does the loading once; later shows skip it.
  if (first_show_done_) return;
  first_show_done_ = true;
  extra_ = StoredExtraCatalogueFolders();
  // The main catalogue folder is dropped from the extra list so its disks are not loaded twice.
  std::erase(extra_, catalogue_folder_);
  // Read-only mode is set before Refresh, because Refresh passes read_only_ on to the schedule
  // clean-up.
  SetReadOnlyMode(platform::IsReadOnlyHome(home_));
  LoadViewSettings();
  Refresh();
  SwitchMode(kDiskMode);
}

void TfmTree::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!first_show_done_) FirstShow();
}

// ---- The tree -----------------------------------------------------------------------------

void TfmTree::Refresh() {
  // The wait cursor is restored at the end. While loading_ is set, OnCurrentNodeChanged ignores
  // the node changes caused by clearing the tree.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  loading_ = true;
  category_list_.clear();
  ResetListingCache();
  tree_->blockSignals(true);
  // The tree goes before disks_ is loaded again, since its nodes hold addresses of the old
  // records; filled_node_ pointed at one of those nodes and is cleared with them.
  tree_->clear();
  tree_->blockSignals(false);
  filled_node_ = nullptr;
  SwitchMode(kDiskMode);
  // The grid is cut back to its title row until a node is chosen.
  grid_->Data().SetSize(grid_->Data().ColCount(), 1);
  grid_->DataChanged();
  const VolumeSource volumes = PlatformVolumeSource();
  try {
    disks_.Load(catalogue_folder_, extra_, &volumes);
    DropVanishedFromSchedule(catalogue_folder_, disks_, read_only_);
  } catch (const std::exception&) {
    // What was loaded stays; an unreadable catalogue folder is an empty catalogue.
  }
  tree_->blockSignals(true);
  // One top-level node per category group, with its disks below. Names are editable, and disks
  // show an expand arrow before their folders are listed.
  for (const CategoryGroup& group : GroupDisksByCategory(disks_)) {
    auto* category = new QTreeWidgetItem(tree_, {Q(group.Name)});
    category->setData(0, kKindRole, kCategoryNode);
    category->setData(0, kNameRole, category->text(0));
    category->setIcon(0, TreeImage(kImgCategory));
    category->setFlags(category->flags() | Qt::ItemIsEditable);
    // The category names feed the category list of the properties dialog.
    category_list_.push_back(group.Name);
    for (size_t index : group.Disks) {
      TIndexInfo& disk = disks_.At(index);
      auto* node = new QTreeWidgetItem(category, {Q(disk.IndexName)});
      node->setData(0, kKindRole, kDiskNode);
      node->setData(0, kDiskRole, QVariant::fromValue(reinterpret_cast<quintptr>(&disk)));
      node->setData(0, kNameRole, node->text(0));
      node->setIcon(0, TreeImage(DiskImageIndex(disk.MediumType, disk.VolumeSize)));
      node->setFlags(node->flags() | Qt::ItemIsEditable);
      node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
  }
  tree_->blockSignals(false);
  // No node is current after a refresh, so the grid stays empty until a node is selected.
  tree_->setCurrentItem(nullptr);
  tree_->clearSelection();
  loading_ = false;
  UpdateStatusTotals();
  const bool any = tree_->topLevelItemCount() > 0;
  // These actions are enabled only when at least one category exists.
  for (const char* name : {"bProperties", "bSearch", "bSearchDetail", "Properties", "Search",
                           "SearchDetail", "Schedule"})
    if (QAction* a = Action(name)) a->setEnabled(any);
  SetMenuStates();
  QApplication::restoreOverrideCursor();
}

void TfmTree::UpdateStatusTotals() {
  const DiskList::Totals& t = disks_.GetTotals();
  const char sep = ',';
  // The message of the language file, its "%s" filled in order.
  QString text = Tr("%s disks, %s files, %s MB");
  for (const QString& value :
       {Q(GroupDigits(static_cast<int64_t>(disks_.Size()), sep)),
        Q(GroupDigits(t.TotalFilesCount, sep)),
        Q(GroupDigits(static_cast<int64_t>(t.TotalFileSize * 0.001 + 0.5), sep))}) {
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at < 0) break;
    text.replace(at, 2, value);
  }
  status_totals_->setText(text);
}

TIndexInfo* TfmTree::DiskOf(QTreeWidgetItem* item) const {
  while (item != nullptr && KindOf(item) == kFolderNode) item = item->parent();
  if (KindOf(item) != kDiskNode) return nullptr;
  return reinterpret_cast<TIndexInfo*>(item->data(0, kDiskRole).value<quintptr>());
}

std::string TfmTree::FolderPathOfNode(QTreeWidgetItem* item) const {
  const TIndexInfo* disk = DiskOf(item);
  if (disk == nullptr) return {};
  std::vector<std::string> parts;
  // Folder names are gathered from the node up to the disk and put in front, so they end in
  // root-to-leaf order; for the disk node itself the list is empty.
  for (; item != nullptr && KindOf(item) == kFolderNode; item = item->parent())
    parts.insert(parts.begin(), ToCodePage(item->data(0, kNameRole).toString()));
  return FolderPathOf(*disk, parts);
}

// The first child whose shown text matches exactly, or null when there is none or the parent is
// null.
QTreeWidgetItem* TfmTree::ChildNamed(QTreeWidgetItem* parent, const QString& text) {
  if (parent == nullptr) return nullptr;
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == text) return parent->child(i);
  return nullptr;
}

void TfmTree::IndexFolderVanished(const TIndexInfo& disk, const std::string& why) {
  Inform(tr("The index of disk %1 cannot be read (%2). The catalogue is read again.")
             .arg(Q(disk.IndexName), QString::fromStdString(why)));
  // Later, not here: the caller may be a signal of the very node the refresh deletes.
  QTimer::singleShot(0, this, &TfmTree::Refresh);
}

// Lists a disk or folder node's subfolders once. If the listing fails, the node is not marked as
// built, and the catalogue is read again.
void TfmTree::BuildChildren(QTreeWidgetItem* item) {
  const int kind = KindOf(item);
  if ((kind != kDiskNode && kind != kFolderNode) || item->data(0, kBuiltRole).toBool()) return;
  const TIndexInfo* disk = DiskOf(item);
  if (disk == nullptr) return;
  FolderContents contents;
  try {
    contents = ListFolder(*disk, FolderPathOfNode(item));
  } catch (const std::exception& e) {
    IndexFolderVanished(*disk, e.what());
    return;
  }
  item->setData(0, kBuiltRole, true);
  // Signals are blocked while children are added and then set back to their previous state, so
  // OnNodeEdited sees nothing of it.
  const bool blocked = tree_->blockSignals(true);
  for (const FolderEntry& folder : contents.Folders) {
    auto* child = new QTreeWidgetItem(item, {Q(folder.Name)});
    child->setData(0, kKindRole, kFolderNode);
    child->setData(0, kNameRole, child->text(0));
    child->setIcon(0, TreeImage(FolderImageIndex(folder.Name, false)));
    // A child shows an arrow only when the index says it has subfolders.
    child->setChildIndicatorPolicy(folder.HasSubfolders
                                       ? QTreeWidgetItem::ShowIndicator
                                       : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  }
  // A node without subfolders loses the arrow it was given before it was listed.
  if (contents.Folders.empty())
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  tree_->blockSignals(blocked);
}

void TfmTree::SelectNode(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  tree_->setCurrentItem(item);
  tree_->scrollToItem(item);
}

// ---- The grid -----------------------------------------------------------------------------

void TfmTree::SwitchMode(GridMode mode) {
  // Nothing to do when the mode stays and the grid already has its five columns. On the first call
  // the grid has no five columns, so no layout is saved from it.
  if (mode == mode_ && grid_->Data().ColCount() == 5) return;
  if (grid_->Data().ColCount() == 5) layouts_[mode_] = grid_->Layout();
  mode_ = mode;
  // Switching mode drops every data row and keeps only the title row.
  grid_->Data().SetSize(5, 1);
  grid_->SetLayout(layouts_[mode]);
  const char* const* titles = mode == kDiskMode ? kDiskTitles : kFileTitles;
  // The title of each logical column is written where ColumnOf places it, translated by tr.
  for (int logical = 0; logical < 5; ++logical)
    grid_->Data().SetCell(grid_->ColumnOf(logical), 0, ToCodePage(tr(titles[logical])));
  grid_->SetRightAligned(mode == kDiskMode
                             ? std::vector<int>{kColCapacity}
                             : std::vector<int>{kColSize, kColDate, kColType, kColExtra});
  grid_->DataChanged();
}

void TfmTree::OnCurrentNodeChanged(QTreeWidgetItem* current) {
  // Node changes caused by Refresh, a delete or a move are ignored while loading_ is set.
  if (loading_) return;
  FillGrid();
  SetMenuStates();
  (void)current;
}

// Disk and folder nodes fill the grid with files; a category or no node fills it with disks.
// filled_node_ remembers whose rows the grid shows, for DrawCell, DisplayPathOf and the row
// commands.
void TfmTree::FillGrid() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  last_previewed_row_ = -1;
  located_row_ = -1;
  QTreeWidgetItem* node = tree_->currentItem();
  filled_node_ = node;
  const int kind = KindOf(node);
  if (kind == kDiskNode || kind == kFolderNode) {
    SwitchMode(kFileMode);
    FillFileRows(node);
  } else {
    SwitchMode(kDiskMode);
    FillDiskRows(node);
  }
  grid_->SortByColumn(grid_->SortColumn(), false);
  // The first data row is selected when there is one, since row 0 holds the titles.
  if (grid_->Data().RowCount() > 1) grid_->SelectRow(1);
  // The status path is set even when no data row is selected.
  OnGridRowChanged(grid_->CurrentRow());
  QApplication::restoreOverrideCursor();
}

// With no category the grid keeps only its title row. Capacity is stored as a plain number and
// formatted by DrawCell.
void TfmTree::FillDiskRows(QTreeWidgetItem* category) {
  TGridData& cells = grid_->Data();
  std::vector<const TIndexInfo*> rows;
  if (category != nullptr)
    for (int i = 0; i < category->childCount(); ++i) rows.push_back(DiskOf(category->child(i)));
  cells.SetSize(5, 1);  // the rows of the last listing go with their numbers
  cells.SetSize(5, static_cast<int>(rows.size()) + 1);
  int r = 1;
  for (const TIndexInfo* disk : rows) {
    cells.SetCell(grid_->ColumnOf(kColDiskName), r, disk->IndexName);
    cells.SetCell(grid_->ColumnOf(kColDiskType), r, disk->MediumType);
    cells.SetCell(grid_->ColumnOf(kColVolumeName), r, disk->MediumLabel);
    cells.SetCell(grid_->ColumnOf(kColCapacity), r, std::to_string(disk->VolumeSize));
    cells.SetCell(grid_->ColumnOf(kColCreated), r, dates_.FormatDateTime(disk->CreateDate));
    ++r;
  }
  grid_->DataChanged();
}

// Called only for disk and folder nodes, so DiskOf finds a disk. A failed listing shows a message
// and reads the catalogue again.
void TfmTree::FillFileRows(QTreeWidgetItem* node) {
  TIndexInfo* disk = DiskOf(node);
  FolderContents contents;
  try {
    contents = ListFolder(*disk, FolderPathOfNode(node));
  } catch (const std::exception& e) {
    IndexFolderVanished(*disk, e.what());
    return;
  }
  // Builds the tree children too, so ActivateRow can find a folder's child node by name.
  if (!node->data(0, kBuiltRole).toBool()) BuildChildren(node);
  TGridData& cells = grid_->Data();
  int plain_folders = 0;
  // Archive entries of the folder list get no row; an archive shows as a file row and as a child
  // node in the tree.
  for (const FolderEntry& f : contents.Folders) plain_folders += f.IsArchive() ? 0 : 1;
  // The rows of the last listing go: a folder row sets its name alone, and would otherwise show
  // the size and date of the file that stood there.
  cells.SetSize(5, 1);
  // Title row, "..", plain folders and files: 2 folders (one an archive) and 3 files give 1 + 1 +
  // 1 + 3 = 6 rows.
  cells.SetSize(5, 1 + 1 + plain_folders + static_cast<int>(contents.Files.size()));
  const int name = grid_->ColumnOf(kColName), size = grid_->ColumnOf(kColSize),
            date = grid_->ColumnOf(kColDate), type = grid_->ColumnOf(kColType);
  int r = 1;
  cells.SetCell(name, r++, "..");
  for (const FolderEntry& f : contents.Folders) {
    if (f.IsArchive()) continue;
    // Folder names get a leading blank, which RowPath and DrawCell strip with Trimmed. Their
    // number stays 0, so RowDocument gives -1 for them.
    cells.SetCell(name, r++, " " + f.Name);
  }
  for (const FileEntry& f : contents.Files) {
    // One row at a time: a row is one block, made once.
    const std::string size_text = std::to_string(f.Size);
    const TDateTime time = TDateTime::FromDos(f.DosTime);
    const std::string date_text = time.IsNull() ? std::string("-") : dates_.FormatDateTime(time);
    const std::string type_text = ExtensionOf(f.Path);
    std::string_view row_cells[5];
    int32_t numbers[5] = {};
    row_cells[name] = f.Path;
    // The document number is stored plus one, so 0 means "no document" (folders and "..");
    // document 0 is stored as 1.
    numbers[name] = f.Document + 1;
    row_cells[size] = size_text;
    // The size cell's number records whether stored text exists; DrawCell's type column reads it
    // for the content icon.
    numbers[size] = f.StoredText ? 1 : 0;
    row_cells[date] = date_text;
    row_cells[type] = type_text;
    cells.SetRow(r, row_cells, numbers);
    ++r;
  }
  grid_->DataChanged();
}

// The trimmed name cell, or an empty string for the title row and rows out of range.
std::string TfmTree::RowPath(int row) const {
  const TGridData& cells = grid_->Data();
  if (row < 1 || row >= cells.RowCount()) return {};
  return Trimmed(std::string(cells.Cell(grid_->ColumnOf(kColName), row)));
}

// -1 in disk mode, for rows out of range, and for ".." and folder rows.
int32_t TfmTree::RowDocument(int row) const {
  const TGridData& cells = grid_->Data();
  if (mode_ != kFileMode || row < 1 || row >= cells.RowCount()) return -1;
  return cells.Number(grid_->ColumnOf(kColName), row) - 1;
}

std::string TfmTree::DisplayPathOf(int row) const {
  if (mode_ != kFileMode || RowDocument(row) < 0) return "...";
  const TIndexInfo* disk = DiskOf(filled_node_);
  if (disk == nullptr) return "...";
  std::string root = disk->RootDir;
  // A root that starts with a drive letter and colon, and not with "\\\\", loses those two
  // characters, so for RootDir "D:\Photos" the shown root starts at "\Photos".
  if (root.rfind("\\\\", 0) != 0 && root.size() >= 2 && root[1] == ':') root = root.substr(2);
  const std::string path = RowPath(row);
  const std::string base = IncludeBackslash(disk->RootDir);
  // A path that starts with the root plus separator is shown relative to it; any other path is
  // kept whole.
  const std::string below = path.rfind(base, 0) == 0 ? path.substr(base.size()) : path;
  return "[" + disk->IndexName + "] " + IncludeBackslash(root) + below;
}

void TfmTree::OnGridRowChanged(int row) {
  // Non-file rows show "..." in the status bar.
  status_path_->setText(Q(DisplayPathOf(row)));
}

// col is the on-screen column; LogicalAt maps it back to the logical column whose formatting
// applies.
void TfmTree::DrawCell(QPainter& painter, const QRect& rect, int col, int row, bool selected) {
  const TGridData& cells = grid_->Data();
  if (row >= cells.RowCount() || col >= cells.ColCount()) return;
  const int logical = grid_->LogicalAt(col);
  const std::string cell(cells.Cell(col, row));
  const bool right = grid_->RightAligned(col);
  if (mode_ == kDiskMode) {
    if (logical == kColDiskName) {
      const TIndexInfo* disk = nullptr;
      // The disk is found by comparing the cell with the names of filled_node_'s children; the
      // first match wins, so disks with the same name share the first one's icon.
      if (filled_node_ != nullptr && row - 1 < filled_node_->childCount())
        for (int i = 0; i < filled_node_->childCount() && disk == nullptr; ++i)
          if (ToCodePage(filled_node_->child(i)->text(0)) == cell)
            disk = DiskOf(filled_node_->child(i));
      if (disk != nullptr)
        TreeImage(DiskImageIndex(disk->MediumType, disk->VolumeSize))
            .paint(&painter, QRect(rect.left() + 1, rect.top() + 1, 16, 16));
      TBKStringGrid::DrawText(painter, rect.adjusted(20, 0, 0, 0), Q(cell), false, selected);
      return;
    }
    if (logical == kColCapacity) {
      // The raw number is multiplied by 0.001, has 1 added and is truncated: 1,234,567 gives
      // 1234.567 + 1, i.e. "1,235 MB".
      const int64_t kib = std::atoll(cell.c_str());
      TBKStringGrid::DrawText(painter, rect,
                              Q(GroupDigits(static_cast<int64_t>(kib * 0.001 + 1)) + " MB"), true,
                              selected);
      return;
    }
    TBKStringGrid::DrawText(painter, rect, Q(cell), right, selected);
    return;
  }
  if (logical == kColName) {
    const int32_t document = cells.Number(col, row) - 1;
    QIcon icon;
    QString text;
    // ".." gets the up icon, rows without a document get the folder icon, and file rows show only
    // the file name with an icon chosen by that name.
    if (cell == "..") {
      icon = TreeImage(kImgUp);
      text = "..";
    } else if (document < 0) {
      icon = TreeImage(kImgFolder);
      text = Q(Trimmed(cell));
    } else {
      text = Q(FileNameOf(cell));
      icon = FileIconByName(text);
    }
    icon.paint(&painter, QRect(rect.left() + 1, rect.top(), 16, 16));
    TBKStringGrid::DrawText(painter, rect.adjusted(20, 0, 0, 0), text, false, selected);
    return;
  }
  if (logical == kColSize) {
    // Folder rows have no size, so nothing is drawn.
    if (cell.empty()) return;
    TBKStringGrid::DrawText(painter, rect, Q(SizeText(std::strtoull(cell.c_str(), nullptr, 10))),
                            true, selected);
    return;
  }
  if (logical == kColType) {
    const bool content = cells.Number(grid_->ColumnOf(kColSize), row) == 1;
    int image = -1;
    // The previewable mark goes only on the selected row that a preview has located, and only for
    // image or text extensions; otherwise rows with stored text show the content icon.
    if (selected && row == located_row_ &&
        (ExtensionInList(cell, kImageExtensions) || ExtensionInList(cell, kTextExtensions)))
      image = kImgPreviewable;
    else if (content)
      image = selected ? kImgContentSelected : kImgContent;
    if (image >= 0) TreeImage(image).paint(&painter, QRect(rect.left() + 1, rect.top(), 16, 16));
    TBKStringGrid::DrawText(painter, rect, Q(cell), true, selected);
    return;
  }
  TBKStringGrid::DrawText(painter, rect, Q(cell), right, selected);
}

// ---- Menu states ---------------------------------------------------------------------------

void TfmTree::SetMenuStates() {
  // Everything disk-specific is first hidden or disabled, then turned back on for the current
  // node's kind and read-only mode.
  QTreeWidgetItem* node = tree_->currentItem();
  const int kind = KindOf(node);
  auto show = [this](const char* name, bool on) {
    if (QAction* a = Action(name)) a->setVisible(on);
  };
  auto enable = [this](const char* name, bool on) {
    if (QAction* a = Action(name)) a->setEnabled(on);
  };
  for (const char* name : {"PopupDelete", "PopupRename", "PopupUpdate", "PopupSep1"})
    show(name, false);
  for (const char* name : {"Rename", "Delete", "Update"}) enable(name, false);
  // In read-only mode the commands that change the catalogue are hidden, not just disabled.
  for (const char* name :
       {"Rename", "Delete", "Update", "bUpdateDisk", "bDeleteDisk", "SepUpdate", "SepDelete"})
    show(name, !read_only_);
  enable("bUpdateDisk", false);
  enable("bDeleteDisk", false);
  // The main menu's index export serves a disk (or a folder of one); the pop-up's also a
  // category.
  if (auto* menu = findChild<QMenu*>("MenuExportIndex"))
    menu->setEnabled(!read_only_ && (kind == kDiskNode || kind == kFolderNode));
  if (auto* menu = findChild<QMenu*>("PopupExportIndex"))
    menu->setTitle(Tr(kind == kCategoryNode ? "Export Category" : "Export Index"));
  const QString search_detail = tr("Search detail");
  // On a category, rename and properties are offered; update and delete are not.
  if (kind == kCategoryNode) {
    show("PopupProperties", true);
    Action("PopupSearchOnDisk")->setText(Tr("Search in category"));
    const QString caption = Tr("Search in category") + " \"" + node->text(0) + "\"";
    Action("bSearchDetail")->setToolTip(caption);
    Action("SearchDetail")->setText(caption);
    if (!read_only_) {
      enable("Rename", true);
      show("PopupRename", true);
      show("PopupSep1", true);
    }
    enable("bProperties", true);
  } else if (kind == kDiskNode) {
    show("PopupProperties", true);
    Action("PopupSearchOnDisk")->setText(Tr("Search on disk"));
    const QString caption = Tr("Search on disk") + " \"" + node->text(0) + "\"";
    Action("bSearchDetail")->setToolTip(caption);
    Action("SearchDetail")->setText(caption);
    enable("bProperties", true);
    if (!read_only_) {
      for (const char* name : {"PopupDelete", "PopupRename", "PopupUpdate", "PopupSep1"})
        show(name, true);
      for (const char* name : {"Rename", "Delete", "Update", "bUpdateDisk", "bDeleteDisk"})
        enable(name, true);
    }
  } else if (kind == kFolderNode) {
    show("PopupProperties", true);
    Action("PopupSearchOnDisk")->setText(Tr("Search on disk"));
    Action("bSearchDetail")->setToolTip(Tr("Search on disk"));
    Action("SearchDetail")->setText(Tr("Search on disk"));
    if (!read_only_) {
      // On a folder, the toolbar's update and delete act on its disk, because SelectedDiskNode
      // walks up to it.
      enable("bUpdateDisk", true);
      enable("bDeleteDisk", true);
    }
  } else {
    // With no node current, the search action goes back to its plain text.
    Action("SearchDetail")->setText(search_detail);
  }
}

// ---- Keys ---------------------------------------------------------------------------------

bool TfmTree::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses are handled, for the tree and the grid; every other event goes to the base
  // class.
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const bool in_tree = watched == tree_;
  const bool editing = tree_->Editing();
  switch (key->key()) {
    case Qt::Key_F2:
      if (in_tree) {
        // F2 in the tree is taken even in read-only mode, where it does nothing.
        if (!read_only_) RenameSelected();
        return true;
      }
      break;
    case Qt::Key_Insert:
      if (in_tree && !editing) {
        if (!read_only_) AddDisk();
        return true;
      }
      break;
    case Qt::Key_Delete:
      if (in_tree && !editing) {
        if (!read_only_) DeleteSelectedDisk();
        return true;
      }
      break;
    case Qt::Key_Backspace:
      // Backspace goes up from both the tree and the grid, unless a node is being edited.
      if (!editing) {
        GoUp();
        return true;
      }
      break;
    case Qt::Key_Escape:
      if (!editing) {
        // Escape minimizes, and changeEvent may then move the window to the tray.
        showMinimized();
        return true;
      }
      break;
    case Qt::Key_Space:
      if (in_tree && !editing) {
        ShowProperties();
        return true;
      }
      break;
    case Qt::Key_F:
      // Ctrl+F finds in the browser view when one shows (not in read-only mode).
      if (key->modifiers() == Qt::ControlModifier && !editing && !read_only_ &&
          web_browser_->isVisible()) {
        browser_find_->show();
        return true;
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfmTree::GoUp() {
  // Selects the parent node; at a top-level node it collapses it instead.
  QTreeWidgetItem* node = tree_->currentItem();
  if (node == nullptr) return;
  if (node->parent() != nullptr) {
    SelectNode(node->parent());
  } else if (node->isExpanded()) {
    node->setExpanded(false);
  }
}

// ---- Grid navigation and row actions -------------------------------------------------------

void TfmTree::ActivateRow(int row, Qt::KeyboardModifiers modifiers) {
  // In disk mode the row's disk is found by name under the current category, expanded and
  // selected.
  if (row < 1 || row >= grid_->Data().RowCount()) return;
  QTreeWidgetItem* node = tree_->currentItem();
  if (mode_ == kDiskMode) {
    const QString name = Q(std::string(grid_->Data().Cell(grid_->ColumnOf(kColDiskName), row)));
    if (QTreeWidgetItem* disk = ChildNamed(node, name)) {
      disk->setExpanded(true);
      SelectNode(disk);
    }
    return;
  }
  const std::string path = RowPath(row);
  if (path == "..") {
    GoUp();
    return;
  }
  // A folder row expands the current node, which lists its children through itemExpanded, and then
  // selects the child with the row's name.
  if (RowDocument(row) < 0) {
    node->setExpanded(true);
    if (QTreeWidgetItem* child = ChildNamed(node, Q(path))) SelectNode(child);
    return;
  }
  // Ctrl opens an archive as a file, except ".tar", which is always explored. Without Ctrl, an
  // archive row selects the child node named after the file plus "*".
  const bool as_file = (modifiers & Qt::ControlModifier) != 0;
  const std::string ext = ExtensionOf(path);
  if (ExtensionInList(ext, kArchiveExtensions) && !IsArchiveMember(path) &&
      (!as_file || ext == ".tar")) {
    node->setExpanded(true);
    if (QTreeWidgetItem* child = ChildNamed(node, Q(FileNameOf(path) + "*"))) SelectNode(child);
    return;
  }
  RowAction(RowCommand::Open, as_file);
}

// Selects the tree node of the archive in the current row, as a double click on that row does
// without Ctrl.
void TfmTree::ExploreArchive() {
  const int row = grid_->CurrentRow();
  const std::string path = RowPath(row);
  QTreeWidgetItem* node = tree_->currentItem();
  if (node == nullptr || RowDocument(row) < 0) return;
  node->setExpanded(true);
  if (QTreeWidgetItem* child = ChildNamed(node, Q(FileNameOf(path) + "*"))) SelectNode(child);
}

// In disk mode, Open and Explore both open the row's disk in the tree, and the other commands do
// nothing.
void TfmTree::RowAction(RowCommand command, bool open_archive_itself) {
  const int row = grid_->CurrentRow();
  if (row < 1) return;
  if (mode_ == kDiskMode) {
    if (command == RowCommand::Open || command == RowCommand::Explore) ActivateRow(row, {});
    return;
  }
  const std::string path = RowPath(row);
  const std::string ext = ExtensionOf(path);
  const bool member = IsArchiveMember(path);
  const bool archive = ExtensionInList(ext, kArchiveExtensions) && !member;
  // Directories, ".." and archives to be explored navigate whatever the command.
  if (RowDocument(row) < 0 ||
      (archive && ext == ".tar" && command != RowCommand::CopyToClipboard)) {
    if (command != RowCommand::CopyToClipboard) ActivateRow(row, {});
    return;
  }
  // For an archive member this is the containing archive's path, the one the medium has to
  // provide.
  const std::string archive_path(ArchivePathOf(path));
  if (command == RowCommand::CopyToClipboard) {
    // The clipboard gets the decoded catalogue path.
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(platform::DecodeCatalogPath(archive_path)));
    return;
  }
  TIndexInfo* disk = DiskOf(filled_node_);
  if (disk == nullptr) return;
  std::string located;
  auto ask = [this](const std::string& question) { return Ask(Q(question)); };
  // The search for the file on its medium may ask the user through Ask, which answers yes when
  // silent_ is set.
  const bool found = LocateFileAsking(archive_path, *disk, false, located, ask);
  if (command == RowCommand::Explore) {
    if (!found) {
      Inform(tr("Sorry, can't open directory ") + "\n" + Q(LocationOf(archive_path)));
      return;
    }
    ExploreFile(QString::fromStdString(located));
    return;
  }
  if (!found) {
    Inform(tr("Sorry, can't open file ") + "\n" + Q(archive_path));
    return;
  }
  QString target = QString::fromStdString(located);
  if (member && !open_archive_itself) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The part after the archive path and kArchiveMemberMark names the member to extract. If
    // extraction yields no existing file, the archive itself is used.
    const std::string below = path.substr(archive_path.size() + kArchiveMemberMark.size());
    const std::string extracted = ExtractCataloguedMember(located, below);
    QApplication::restoreOverrideCursor();
    if (!extracted.empty() && std::filesystem::exists(extracted))
      target = QString::fromStdString(extracted);
  }
  if (command == RowCommand::CopyTo) {
    // The target folder is remembered in last_copy_folder_ for the next copy.
    CopyFileTo(this, target, last_copy_folder_);
    return;
  }
  OpenFile(this, target);
}

// ---- Fast preview -------------------------------------------------------------------------

void TfmTree::OnPreviewTick() {
  // A preview starts on the first tick after the current row changed (seen_row_ holds the row of
  // the previous tick), and not for a row already previewed. The window must be active, the panel
  // shown and a data row selected.
  const int row = grid_->CurrentRow();
  const bool panel_on = splitter_->sizes().value(1) >= kPreviewMinHeight;
  if (panel_on && isActiveWindow() && row != last_previewed_row_ && row != seen_row_ && row >= 1)
    PreviewRow(row, true);
  seen_row_ = row;
}

void TfmTree::PreviewRow(int row, bool in_panel) {
  // A panel preview waits while one is pending; none starts while the text hint is showing.
  if ((preview_pending_ && in_panel) || TextHintShowing()) return;
  if (in_panel) {
    // The panel is emptied and the text box shown before the answer arrives.
    last_previewed_row_ = row;
    memo_content_->clear();
    image_preview_->clear();
    image_preview_->hide();
    web_browser_->hide();
    memo_content_->show();
  }
  const int32_t document = RowDocument(row);
  const TIndexInfo* disk = DiskOf(filled_node_);
  if (document < 0 || disk == nullptr) return;
  // Reading the medium or the index may take long: it runs off the interface thread, and the
  // answer is dropped when another preview started meanwhile.
  const TIndexInfo record = *disk;
  const std::string path = RowPath(row);
  const int generation = ++preview_generation_;
  preview_pending_ = true;
  // The browser view shows HTML files ("HTML documents") and text as a coloured page ("Text
  // files (enabled highlighting)"), in the panel only.
  platform::TProgramOptions options;
  // The program options are read again for every preview, so changes in the Options dialog apply
  // at once.
  platform::LoadProgramOptions(options);
  const std::string extension = ExtensionOf(path);
  const bool html = in_panel && options.UseIe[0] && (extension == ".htm" || extension == ".html");
  const bool as_page = in_panel && options.UseIe[6];
  TPageOptions page;
  page.HighlightSource = options.UseIe[7];
  page.Invert = options.UseIe[8];
  const QString charset = PreviewDecodingCharset();
  auto* watcher = new QFutureWatcher<TTreePreview>(this);
  // The handler runs on the interface thread. A stale generation is ignored and leaves
  // preview_pending_ as the newer preview set it.
  connect(watcher, &QFutureWatcher<TTreePreview>::finished, this,
          [this, watcher, generation, row, in_panel] {
            watcher->deleteLater();
            if (generation != preview_generation_) return;
            preview_pending_ = false;
            ShowPreview(row, in_panel, watcher->result());
          });
  // The worker captures copies only and touches no widget; the HTML page or highlighted text page
  // is built there too.
  watcher->setFuture(QtConcurrent::run([record, document, path, html, as_page, page, charset] {
    TTreePreview result;
    result.Preview = PreviewFile(record, document, path);
    const TFilePreview& preview = result.Preview;
    if (html && !preview.Located.empty()) {
      result.Html = ReadHtmlPage(preview.Located, charset);
      result.HtmlFile = QString::fromStdString(preview.Located);
    } else if (as_page && preview.What == TFilePreview::Kind::Text) {
      result.Html = QString::fromStdString(
          BuildTextPage(PreviewTextOf(preview.Text, charset).toStdString(), path, page));
    }
    return result;
  }));
}

void TfmTree::ShowPreview(int row, bool in_panel, const TTreePreview& result) {
  const TFilePreview& preview = result.Preview;
  // A built page goes to the browser only if the panel is still taller than kPreviewMinHeight;
  // otherwise the plain preview below is used.
  if (!result.Html.isEmpty() && in_panel && preview_panel_->height() > kPreviewMinHeight) {
    if (!result.HtmlFile.isEmpty())
      web_browser_->document()->setBaseUrl(QUrl::fromLocalFile(result.HtmlFile));
    web_browser_->setHtml(result.Html);
    memo_content_->hide();
    image_preview_->hide();
    web_browser_->show();
    return;
  }
  if (!preview.Located.empty()) {
    // Marks the row whose file was found on its medium, so DrawCell can show the previewable icon
    // on it.
    located_row_ = row;
    grid_->viewport()->update();
  }
  const QString title = Q(FileNameOf(RowPath(row)));
  QImage picture;
  // A picture is loaded from the located file; a thumbnail is decoded from the stored JPEG bytes.
  if (preview.What == TFilePreview::Kind::Picture)
    picture.load(QString::fromStdString(preview.PicturePath));
  else if (preview.What == TFilePreview::Kind::Thumbnail)
    picture.loadFromData(reinterpret_cast<const uchar*>(preview.Thumbnail.data()),
                         static_cast<int>(preview.Thumbnail.size()), "JPEG");
  const bool panel = in_panel && preview_panel_->height() > kPreviewMinHeight;
  if (!picture.isNull()) {
    if (panel) {
      // Thumbnails keep their own size; pictures are fitted into the panel less 6 pixels.
      const QSize size = preview.What == TFilePreview::Kind::Thumbnail
                             ? picture.size()
                             : FitPictureSize(picture.size(), preview_panel_->width() - 6,
                                              preview_panel_->height() - 6);
      image_preview_->setPixmap(QPixmap::fromImage(
          picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
      memo_content_->hide();
      web_browser_->hide();
      image_preview_->show();
    } else {
      // Outside the panel a picture opens in its own window, deleted on close. Stepping moves the
      // grid by delta rows within the data rows and previews the new row.
      auto* view = new TfmImageView(this);
      view->setAttribute(Qt::WA_DeleteOnClose);
      view->SetPicture(title, picture, preview.What == TFilePreview::Kind::Thumbnail);
      connect(view, &TfmImageView::stepRequested, this, [this, view](int delta) {
        const int next = grid_->CurrentRow() + delta;
        if (next < 1 || next >= grid_->Data().RowCount()) return;
        grid_->SelectRow(next);
        view->close();
        PreviewRow(next, false);
      });
      view->open();
    }
    return;
  }
  // Any other kind of preview shows nothing.
  if (preview.What != TFilePreview::Kind::Text) return;
  const QString text = PreviewTextOf(preview.Text);
  if (panel) {
    memo_content_->setPlainText(text);
    image_preview_->hide();
    web_browser_->hide();
    memo_content_->show();
  } else if (in_panel) {
    // The panel was hidden meanwhile: the pop-up text window, the name in bold above it.
    ShowTextHint("\\@@B" + title + "\n\n\\@@F" + text + " ...", false, 50, 15000, 250, 600, 50,
                 this);
  } else {
    // The explicit preview of a text opens a content window, deleted on close.
    auto* content = new TfmContent(this);
    content->setAttribute(Qt::WA_DeleteOnClose);
    content->SetContent(title, text);
    content->open();
  }
}

void TfmTree::FindInBrowser() {
  const QString text = browser_find_->eFind->text();
  // An empty search text, or a browser that is not shown, does nothing.
  if (text.isEmpty() || !web_browser_->isVisible()) return;
  const TFindOptions options = browser_find_->Options();
  QTextDocument::FindFlags flags;
  if (options.CaseSensitive) flags |= QTextDocument::FindCaseSensitively;
  if (options.WholeWords) flags |= QTextDocument::FindWholeWords;
  web_browser_->find(text, flags);  // forwards from the selection
}

// ---- Disk commands -------------------------------------------------------------------------

void TfmTree::Inform(const QString& text) {
  // With silent_ set, messages are dropped.
  if (silent_) return;
  QMessageBox box(QMessageBox::Information, "Varnolis", text, QMessageBox::Ok, this);
  box.exec();
}

bool TfmTree::Ask(const QString& text) {
  // With silent_ set, every question is answered yes.
  if (silent_) return true;
  QMessageBox box(QMessageBox::Information, "Varnolis", text, QMessageBox::Ok | QMessageBox::Cancel,
                  this);
  return box.exec() == QMessageBox::Ok;
}

// Walks up from a folder to its disk node; with move_selection the disk node becomes current,
// which refills the grid.
QTreeWidgetItem* TfmTree::SelectedDiskNode(bool move_selection) {
  QTreeWidgetItem* node = tree_->currentItem();
  while (node != nullptr && KindOf(node) == kFolderNode) node = node->parent();
  if (KindOf(node) != kDiskNode) return nullptr;
  if (move_selection && node != tree_->currentItem()) SelectNode(node);
  return node;
}

void TfmTree::AddDisk() {
  if (read_only_) return;
  bool added = false;
  // An installed add_disk_ hook replaces the built-in folder choice.
  if (add_disk_) {
    added = add_disk_(this);
  } else {
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Add Disk"), QDir::homePath());
    if (folder.isEmpty()) return;
    TIndexOptions options;
    options.Root = folder.toStdString();
    // The index is named after the chosen folder, cut to 32 characters, and goes into the category
    // "Disks".
    options.IndexName = ToCodePage(QFileInfo(folder).fileName().left(32));
    options.Category = "Disks";
    std::string message, extensions;
    if (!ValidateOptions(options, message, extensions)) {
      Inform(Q(message));
      return;
    }
    try {
      const std::string temp = platform::TempFolder(home_);
      const std::string catalogue = platform::CatalogueFolder(home_);
      TIndexerCreator driver;
      QProgressDialog progress(tr("Indexing") + " " + folder, Tr("Stop"), 0, 0, this);
      progress.setWindowModality(Qt::WindowModal);
      // Indexing runs on a worker while a local event loop keeps the window responsive. The lambda
      // captures locals by reference, which holds because waitForFinished returns only after the
      // worker ends; Stop asks the driver to end early.
      QFutureWatcher<void> watcher;
      QEventLoop loop;
      connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
      connect(&progress, &QProgressDialog::canceled, this, [&driver] { driver.Stop(); });
      watcher.setFuture(QtConcurrent::run(
          [&] { StartIndexing(driver, options, extensions, home_, temp, catalogue); }));
      progress.show();
      loop.exec();
      watcher.waitForFinished();
      added = true;
    } catch (const std::exception& e) {
      Inform(QString::fromStdString(e.what()));
    }
  }
  // The tree is rebuilt only after an addition, and the main window is activated again in every
  // case.
  if (added) Refresh();
  activateWindow();
}

void TfmTree::ShowDiskSelection() {
  TfmSearchOptions dialog(disks_, ProgramDiskSelection(), this);
  // The options dialog edits index directories through this window, so the tree is refreshed when
  // they change.
  dialog.EditIndexDirectories = [this](QWidget* parent) { return EditIndexDirectories(parent); };
  dialog.exec();
}

bool TfmTree::EditIndexDirectories(QWidget* parent) {
  // The stored lists before and after the dialog are compared; only a real change reloads the
  // catalogue, minus the main folder.
  const std::vector<std::string> before = StoredExtraCatalogueFolders();
  TfmIndexDirectories dialog(catalogue_folder_, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  std::vector<std::string> after = StoredExtraCatalogueFolders();
  if (after == before) return false;
  std::erase(after, catalogue_folder_);
  extra_ = std::move(after);
  Refresh();
  return true;
}

void TfmTree::ImportData() {
  if (read_only_) return;
  // An installed ChooseImportPackage hook replaces the file dialog.
  const QString package = ChooseImportPackage
                              ? ChooseImportPackage(this)
                              : QFileDialog::getOpenFileName(this, tr("Import data"), QString(),
                                                             tr("Index packages (*.zip)"));
  if (package.isEmpty()) return;
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ImportPackage(QFile::encodeName(package).toStdString(), catalogue_folder_);
    // The wait cursor is restored on both the normal path and the error path.
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    Inform(QString::fromStdString(e.what()));
    return;
  }
  Refresh();
}

void TfmTree::ExportIndex(TPackageSize size) {
  QTreeWidgetItem* node = tree_->currentItem();
  while (node != nullptr && KindOf(node) == kFolderNode) node = node->parent();
  std::vector<TIndexInfo> disks;
  if (KindOf(node) == kDiskNode) {
    disks.push_back(*DiskOf(node));
  } else if (KindOf(node) == kCategoryNode) {
    for (int i = 0; i < node->childCount(); ++i) disks.push_back(*DiskOf(node->child(i)));
  }
  if (disks.empty()) return;
  // The suggested file name is the node's text plus ".zip".
  const QString suggested = node->text(0) + ".zip";
  const QString chosen =
      ChooseExportPackage
          ? ChooseExportPackage(this, suggested)
          : QFileDialog::getSaveFileName(this, findChild<QMenu*>("PopupExportIndex")->title(),
                                         suggested, tr("Index packages (*.zip)"));
  if (chosen.isEmpty()) return;
  const QString error = ExportIndexPackage(this, disks, size, PackageFileName(chosen));
  if (!error.isEmpty()) Inform(error);
}

void TfmTree::ShowHelp() {
  // The manual is looked for relative to the executable's folder; a missing file or a failed open
  // shows a message.
  const std::string manual = platform::ExecutableFolder() + "/../share/varnolis/manual.html";
  const QFileInfo file(QString::fromStdString(manual));
  if (!file.isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(file.canonicalFilePath())))
    Inform(Tr("Sorry, can't open file ") + file.absoluteFilePath());
}

void TfmTree::UpdateSelectedDisk() {
  // The disk node is selected first, so from a folder the update acts on its disk.
  QTreeWidgetItem* node = SelectedDiskNode(true);
  if (read_only_ || node == nullptr) return;
  // A copy of the record is updated, so the worker never reads disks_, which Refresh replaces
  // afterwards.
  const TIndexInfo record = *DiskOf(node);
  if (!Ask(Tr("Update Index") + " " + Q(record.IndexName) + " ?")) return;
  std::string error;
  // An audio CD is read again from its drive and, with CDDB on, looked up again here, before
  // the run: the lookup's windows belong to this thread.
  std::unique_ptr<TfmAudio> audio;
  std::unique_ptr<TAudioCdUpdatePlan> audio_plan;
  if (IsAudioCdDisk(record)) {
    audio = std::make_unique<TfmAudio>(this);
    audiocd::TLocalAudioCdAccess access;
    access.ListDrives = ListCdDrives;
    // Returns the disc title the user confirmed (ConfirmAudioCd returning 1); otherwise it clears
    // the lookup and returns an empty string.
    access.Lookup = [&audio](const std::string& source) {
      if (audio->LookupAudioCd(QString::fromStdString(source))) {
        if (audio->ConfirmAudioCd() == 1) return audio->Record().DiscTitle();
        audio->ClearAudioCd();
      }
      return std::string();
    };
    platform::TProgramOptions program;
    platform::LoadProgramOptions(program);
    TAudioCdUpdate update;
    update.Access = &access;
    update.UseCddb = program.UseCddb;
    // Cancel or a blank entry gives no name; otherwise the trimmed name, cut to 32 characters.
    update.AskName = [this]() -> std::optional<std::string> {
      QInputDialog ask(this);
      ask.setObjectName("AskIndexName");
      ask.setWindowTitle(Tr("Update Index"));
      ask.setLabelText(Tr("Please enter index name"));
      if (ask.exec() != QDialog::Accepted || ask.textValue().trimmed().isEmpty())
        return std::nullopt;
      return ask.textValue().trimmed().left(32).toStdString();
    };
    audio_plan = std::make_unique<TAudioCdUpdatePlan>();
    try {
      // A false result stops the update without a message.
      if (!PrepareAudioCdUpdate(record, update, home_, *audio_plan)) return;
    } catch (const std::exception& e) {
      audio->ClearAudioCd();
      Inform(QString::fromStdString(e.what()));
      return;
    }
  }
  try {
    const std::string temp = platform::TempFolder(home_);
    TIndexerCreator driver;
    QProgressDialog progress(Tr("Update Index") + " " + Q(record.IndexName), Tr("Stop"), 0, 0,
                             this);
    progress.setObjectName("fmIndexing");
    MarkAsData(&progress);  // its texts name the disk; not the form fmIndexing
    progress.setWindowModality(Qt::WindowModal);
    // Minimum duration 0 shows the dialog at once instead of after Qt's delay.
    progress.setMinimumDuration(0);
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QTimer counters;
    // Every 200 ms the label is refreshed from the driver's counters, since the worker touches no
    // widget.
    connect(&counters, &QTimer::timeout, this, [&] {
      const TIndexerProgress p = driver.Progress();
      progress.setLabelText(Tr("Update Index") + " " + Q(record.IndexName) + "\n" +
                            tr("%1 files, %2 indexed").arg(p.TotalFiles).arg(p.FilesCount));
    });
    connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    connect(&progress, &QProgressDialog::canceled, this, [&driver] { driver.Stop(); });
    // The worker gets copies of the home folder, the read-only flag and the plan; error is written
    // there and read only after waitForFinished.
    const std::string home = home_;
    const bool read_only = read_only_;
    const TAudioCdUpdatePlan* plan = audio_plan.get();
    watcher.setFuture(QtConcurrent::run([&driver, &record, &error, home, temp, read_only, plan] {
      try {
        const std::string folder = UpdateDisk(driver, record, home, temp, plan);
        // The disk's scheduled updates follow it to its new folder.
        FollowDiskInSchedule(record.IndexName, record.IndexFilePath, folder + "INDEX.IDX",
                             read_only);
      } catch (const std::exception& e) {
        error = e.what();
      }
    }));
    counters.start(200);
    // In silent mode the run shows no progress dialog.
    if (!silent_) progress.show();
    loop.exec();
    watcher.waitForFinished();
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The disc's titles served this run only.
  if (audio) audio->ClearAudioCd();
  if (!error.empty()) Inform(QString::fromStdString(error));
  // In silent mode the tree is not rebuilt.
  if (!silent_) Refresh();
}

// DeleteDiskIndex asks through confirm. After it succeeds, the node, its category if now empty,
// and the record with the same address in disks_ are removed, the nodes first.
void TfmTree::DeleteSelectedDisk() {
  QTreeWidgetItem* node = SelectedDiskNode(true);
  if (read_only_ || node == nullptr) return;
  TIndexInfo* disk = DiskOf(node);
  auto confirm = [this](const TIndexInfo& record) {
    return Ask(Q(DeleteQuestion(record, ToCodePage(Tr("Delete Index")))));
  };
  if (DeleteDiskIndex(*disk, disks_.Folders(), read_only_, confirm)) {
    for (size_t i = 0; i < disks_.Size(); ++i) {
      if (&disks_.At(i) != disk) continue;
      QTreeWidgetItem* category = node->parent();
      // loading_ keeps the node changes caused by the deletes from refilling the grid while nodes
      // and records are removed.
      loading_ = true;
      delete node;
      if (category != nullptr && category->childCount() == 0) {
        std::erase(category_list_, ToCodePage(category->text(0)));
        delete category;
      }
      loading_ = false;
      disks_.Remove(i);
      break;
    }
    try {
      DropVanishedFromSchedule(catalogue_folder_, disks_, read_only_);
    } catch (const std::exception&) {
      // The schedule keeps the entry; the next refresh drops it.
    }
    // The grid and menus are refreshed afterwards, since the current node changed while signals
    // were ignored.
    FillGrid();
    SetMenuStates();
  }
  // The totals are refreshed whether or not anything was deleted.
  UpdateStatusTotals();
}

void TfmTree::RenameSelected() {
  QTreeWidgetItem* node = tree_->currentItem();
  const int kind = KindOf(node);
  if (read_only_ || (kind != kCategoryNode && kind != kDiskNode)) return;
  // The current text is saved as the name that OnNodeEdited compares against and restores.
  node->setData(0, kNameRole, node->text(0));
  tree_->editItem(node, 0);
}

// Handles the end of an in-place edit: a disk renames its header, a category renames every disk in
// it. Edits during loading, on other kinds or without a change in text are ignored.
void TfmTree::OnNodeEdited(QTreeWidgetItem* item) {
  if (loading_) return;
  const int kind = KindOf(item);
  if (kind != kCategoryNode && kind != kDiskNode) return;
  const QString old = item->data(0, kNameRole).toString();
  // The new name is cut to kMaxNameLength code-page bytes.
  const std::string text = ToCodePage(item->text(0)).substr(0, kMaxNameLength);
  if (item->text(0) == old) return;
  bool changed = false;
  try {
    // An empty name, read-only mode or a failed rename puts the old text back.
    if (read_only_ || text.empty()) {
      changed = false;
    } else if (kind == kDiskNode) {
      changed = RenameDisk(*DiskOf(item), text, read_only_);
    } else {
      changed = RenameCategory(disks_, ToCodePage(old), text, read_only_) > 0;
    }
  } catch (const std::exception&) {
    changed = false;  // the header could not be written: the node keeps its name
  }
  // The final text is set with signals blocked, so setting it does not start this handler again.
  const bool blocked = tree_->blockSignals(true);
  item->setText(0, changed ? Q(text) : old);
  item->setData(0, kNameRole, item->text(0));
  tree_->blockSignals(blocked);
  if (changed && kind == kCategoryNode) {
    // A renamed category is renamed in category_list_ too, e.g. "Photos" to "Pics".
    for (std::string& name : category_list_)
      if (name == ToCodePage(old)) name = text;
  }
  if (changed) FillGrid();
}

void TfmTree::MoveDiskToCategory(QTreeWidgetItem* disk_node, QTreeWidgetItem* category_node) {
  if (read_only_ || KindOf(disk_node) != kDiskNode || KindOf(category_node) != kCategoryNode)
    return;
  // A drop on the disk's own category, or on a category with an empty name, is ignored.
  if (disk_node->parent() == category_node || category_node->text(0).isEmpty()) return;
  TIndexInfo* disk = DiskOf(disk_node);
  try {
    if (!varnolis::MoveDiskToCategory(*disk, ToCodePage(category_node->text(0)), read_only_))
      return;
  } catch (const std::exception&) {
    return;
  }
  // The disk node is made anew under the target instead of being moved. Its folder children are
  // not kept and are listed again when it is expanded, since kBuiltRole is not set.
  loading_ = true;
  QTreeWidgetItem* old_category = disk_node->parent();
  old_category->removeChild(disk_node);
  delete disk_node;
  auto* node = new QTreeWidgetItem(category_node, {Q(disk->IndexName)});
  node->setData(0, kKindRole, kDiskNode);
  node->setData(0, kDiskRole, QVariant::fromValue(reinterpret_cast<quintptr>(disk)));
  node->setData(0, kNameRole, node->text(0));
  node->setIcon(0, TreeImage(DiskImageIndex(disk->MediumType, disk->VolumeSize)));
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  // A category left with no disks disappears from both the tree and category_list_.
  if (old_category->childCount() == 0) {
    std::erase(category_list_, ToCodePage(old_category->text(0)));
    delete old_category;
  }
  loading_ = false;
  SelectNode(node);
  FillGrid();
}

// A category shows its totals. A disk or folder shows the Disk pages, plus a File page for a file
// row in the focused grid, or a Directory page for a folder node or folder row. A disk node with
// the tree focused or ".." selected gets no third page.
void TfmTree::ShowProperties() {
  QTreeWidgetItem* node = tree_->currentItem();
  if (node == nullptr) return;
  TfmProperties dialog(this);
  dialog.SetReadOnly(read_only_);
  dialog.SetCategoryList(category_list_);
  const int kind = KindOf(node);
  if (kind == kCategoryNode) {
    std::vector<const TIndexInfo*> disks;
    for (int i = 0; i < node->childCount(); ++i) disks.push_back(DiskOf(node->child(i)));
    dialog.ShowCategory(ToCodePage(node->text(0)), disks);
  } else {
    TIndexInfo* disk = DiskOf(node);
    dialog.ShowDisk(*disk);
    const int row = grid_->CurrentRow();
    const bool grid_focus = !tree_->hasFocus();
    const std::string path = RowPath(row);
    if (grid_focus && row >= 1 && path != ".." && RowDocument(row) >= 0) {
      const TGridData& cells = grid_->Data();
      std::string located;
      // The file is looked for without asking; when found, its path lets ShowFile guess the type
      // from the file itself.
      const bool found = LocateFile(path, *disk, false, located);
      dialog.ShowFile(FileNameOf(path), ExtensionOf(path), found ? located : std::string(),
                      std::string(cells.Cell(grid_->ColumnOf(kColDate), row)),
                      std::strtoull(std::string(cells.Cell(grid_->ColumnOf(kColSize), row)).c_str(),
                                    nullptr, 10),
                      LocationOf(DisplayPathOf(row)));
    } else if (!(kind == kDiskNode && (path == ".." || !grid_focus))) {
      std::string folder = FolderPathOfNode(node);
      std::string name = ToCodePage(node->text(0));
      // A folder row in the focused grid shows the folder below the current one, its path followed
      // by a backslash.
      if (grid_focus && row >= 1 && path != ".." && RowDocument(row) < 0) {
        folder += path + "\\";
        name = path;
      }
      try {
        dialog.ShowDirectory(name, DirectoryTotals(DocListPath(*disk), folder));
      } catch (const std::exception& e) {
        IndexFolderVanished(*disk, e.what());
        return;
      }
    }
  }
  // The tree is rebuilt only when the dialog saved a changed header.
  if (dialog.exec() == QDialog::Accepted && dialog.Changed()) Refresh();
}

// ---- Search, export, window ----------------------------------------------------------------

void TfmTree::OpenSearch(const std::vector<std::string>& index_files) {
  // An installed search opener takes the index files; without one a message is shown.
  if (search_opener_) {
    search_opener_(index_files);
    return;
  }
  Inform(tr("The search window is not part of this build; use varnolis-cli search."));
}

void TfmTree::SearchOnSelection() {
  // From a folder the walk goes up to its disk. A disk searches its own index file, a category the
  // index files of all its disks.
  QTreeWidgetItem* node = tree_->currentItem();
  while (node != nullptr && KindOf(node) == kFolderNode) node = node->parent();
  if (node == nullptr) return;
  SelectNode(node);
  std::vector<std::string> files;
  if (KindOf(node) == kDiskNode) {
    files.push_back(DiskOf(node)->IndexFilePath);
  } else {
    for (int i = 0; i < node->childCount(); ++i)
      files.push_back(DiskOf(node->child(i))->IndexFilePath);
  }
  OpenSearch(files);
}

// The lines above an exported grid: program name, export time, row count without the title row,
// the category of the current branch when there is one, and the folder from the status path unless
// it is "...". A blank line closes them.
std::vector<std::string> TfmTree::ExportTitleLines() const {
  std::vector<std::string> lines;
  lines.push_back("Varnolis");
  lines.push_back(ToCodePage(Tr("Exported:")) + " " + dates_.FormatDateTime(TDateTime::Now()));
  lines.push_back(ToCodePage(Tr("Items Count:")) + " " +
                  std::to_string(grid_->Data().RowCount() - 1));
  QTreeWidgetItem* root = tree_->currentItem();
  while (root != nullptr && root->parent() != nullptr) root = root->parent();
  if (root != nullptr && KindOf(root) == kCategoryNode)
    lines.push_back(ToCodePage(Tr("Category:")) + " " + ToCodePage(root->text(0)));
  const std::string path = ToCodePage(status_path_->text());
  if (path != "...")
    lines.push_back(ToCodePage(Tr("Directory:")) + " " + IncludeBackslash(LocationOf(path)));
  lines.push_back("");
  return lines;
}

void TfmTree::ExportGrid(const QString& format, const QString& file_name) {
  QString target = file_name;
  if (target.isEmpty()) {
    // The file filter follows the format; anything but XLS and TXT counts as HTML.
    const QString filter = format == "XLS" ? "*.xls" : (format == "TXT" ? "*.txt" : "*.html");
    target = QFileDialog::getSaveFileName(this, tr("Export"), QString(), filter);
    if (target.isEmpty()) return;
  }
  TExportGrid grid;
  grid.Data = &grid_->Data();
  grid.Kind = mode_ == kFileMode ? TGridKind::CatalogueDirectory : TGridKind::CatalogueDisk;
  // The physical column that shows logical column 0, the name.
  grid.NameColumn = grid_->ColumnOf(0);
  TExportOptions options;
  options.FileName = target.toStdString();
  options.Separator = ExportSeparator(platform::ReadSetting("EXPORT_SEPARATOR"));
  std::string header;
  for (const std::string& line : ExportTitleLines()) {
    std::string quoted = "\"";
    // Each title line is quoted with a trailing comma, and its double quotes become single quotes:
    // a line a "b" becomes "a 'b'",.
    for (char c : line) quoted += c == '"' ? '\'' : c;
    header += quoted + "\",";
  }
  try {
    varnolis::ExportGrid(format.toStdString(), grid, header, options);
  } catch (const std::exception& e) {
    Inform(QString::fromStdString(e.what()));
  }
}

void TfmTree::closeEvent(QCloseEvent* event) {
  // The preview timer stops first, so no tick runs while the window closes; view settings and
  // window placement are saved, and the tray icon goes.
  preview_timer_.stop();
  SaveViewSettings();
  SaveWindowPlacement(this);
  if (tray_ != nullptr) tray_->hide();
  QMainWindow::closeEvent(event);
}

void TfmTree::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // When minimized with tray use on (TRAYI, "1" by default), the window hides; the hide is posted
  // to the event loop instead of running inside the state-change event.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ != nullptr &&
      platform::ReadSetting("TRAYI", "1") == "1") {
    QTimer::singleShot(0, this, &QWidget::hide);
  }
}

}  // namespace varnolis::ui
