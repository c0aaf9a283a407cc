/*
 * Runs the search window: it builds the query controls, starts each search on the window's own
 * one-thread pool and shows the results in a grid with a preview panel below or beside it. A
 * TSearchSinkBridge stands between the two threads. Its queued signals feed ShowSearchProgress and
 * AppendInterimRows while disks are searched, and SearchFinished then calls ShowFinalRows, which
 * rearranges the grid into the engine's final order. Previews are read on a short-lived thread and
 * come back through PreviewReady, which drops any result whose generation is stale. The row
 * actions (open, explore, copy, hide, export) all find a row's file through DiskOfRow and RowPath.
 */
#include "ui/search/u_fmMain.h"
#include "ui/u_FormParts.h"
#include "ui/u_Language.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTextBrowser>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include "catalogue/u_DirectoryTree.h"
#include "catalogue/u_LocateFile.h"
#include "export/u_exp.h"
#include "grid/u_GridFilters.h"
#include "indexer/handlers/u_ArchiveHandlers.h"
#include "jobs/u_RowPreview.h"
#include "platform/CatalogPath.h"
#include "platform/ProgramHome.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"
#include "search/u_DiskSelection.h"
#include "ui/preview/u_FormHintMemoHB.h"
#include "ui/preview/u_HighlightSource.h"
#include "ui/preview/u_PreviewCharset.h"
#include "ui/preview/u_QueryHighlight.h"
#include "ui/preview/u_fmContentPreview.h"
#include "ui/preview/u_fmImage.h"
#include "ui/search/u_fmKeywords.h"
#include "ui/search/u_fmSearchAdd.h"
#include "ui/search/u_fmSearchOptions.h"
#include "ui/u_BKStringGrid.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

// The sink of one search, on the searching thread. Each disk's rows are made into grid rows
// there, in the window's column order at the start, and wait until the window takes them; one
// signal stands for all rows come since the last take, so a window busy drawing takes many
// disks at once. The final list is not made into rows again: it names, for each result, the
// row shown while searching (by the result's sequence number), and only results never shown
// (past the limit while searching) are made into rows of their own.
class TSearchSinkBridge : public QObject, public TSearchSink {
  Q_OBJECT
 public:
  // Both values are fixed when the search starts: MakeRows lays out every batch with `logical`, so
  // the rows match the window's column order at that moment, even if the person moves a column
  // later.
  TSearchSinkBridge(bool content_first, std::vector<int> logical)
      : ContentFirst(content_first), logical_(std::move(logical)) {}
  // One signal per searched disk; ShowSearchProgress advances the progress bar by one step for
  // each, against a range of the selected disk count.
  void OnDiskSearched(const TSearchProgress& progress) override {
    emit diskSearched(progress.TotalFiles, progress.ResultCount);
  }
  // Returning true makes the engine call OnDiskRows with each disk's rows, which lets the grid
  // fill while the search is still running.
  bool WantsDiskRows() const override { return true; }
  // Runs on the searching thread. Row 0 of every grid is the header, so result i of the batch goes
  // to row i + 1.
  void OnDiskRows(std::span<const TResultLine> rows) override {
    TSearchGrid batch = MakeRows(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      // The n-th row handed over is the result numbered n; anything else and the final list
      // is made into rows afresh.
      if (rows[i].Sequence != made_) sequence_kept_ = false;
      // made_ grows before the number is stored, so the first row made stores 1 and 0 can mean "no
      // row made while searching".
      ++made_;
      // Rows are numbered from 1 because row 0 of the batch is its header row.
      const int row = static_cast<int>(i) + 1;
      batch.SetRow(row, rows[i], ContentFirst);
      // The row keeps its number (+1) in the location's unused number, so that it is found
      // again after the grid was sorted while searching.
      batch.Data.SetNumber(batch.ColumnOf(kColLocation), row, made_);
    }
    // signal records whether the window had already taken everything; it is decided under the lock
    // but used after it.
    bool signal = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // RowCount() <= 1 means only the header is waiting, so this batch starts a new take and
      // needs a signal. Otherwise it joins rows already signalled. Example: disk A's 10 rows
      // signal; disk B's 5 rows come before the window takes them and are appended silently, so
      // one take gets all 15.
      signal = pending_.Data.RowCount() <= 1;
      if (signal)
        pending_ = std::move(batch);
      else
        pending_.Data.AppendRows(std::move(batch.Data));
    }
    // The emit happens after the lock is released, so the window's TakeRows never waits on a lock
    // held across the signal.
    if (signal) emit rowsArrived();
  }
  // Builds Order. A result shown while searching maps to Sequence + 1, the number stored in its
  // row. Any other result gets a new row in Fresh and a negative entry. Example: made_ = 3 and
  // results with sequences 2, 0, 7 give Order {3, 1, -1}, and Fresh holds one row.
  void OnResults(std::vector<TResultLine> rows, const TSearchReport& report) override {
    Report = report;
    std::vector<const TResultLine*> fresh;
    Order.reserve(rows.size());
    for (const TResultLine& line : rows) {
      // Only sequences below made_ have a row in the grid. Once sequence_kept_ is false, the
      // numbers no longer say which row is which.
      if (sequence_kept_ && line.Sequence >= 0 && line.Sequence < made_) {
        Order.push_back(line.Sequence + 1);
      } else {
        fresh.push_back(&line);
        // The first fresh row is -1, the second -2, and so on: the negated 1-based row of Fresh.
        Order.push_back(-static_cast<int32_t>(fresh.size()));
      }
    }
    // Fresh rows use the same column layout as the interim rows, and ShowFinalRows aligns both
    // with the window.
    Fresh = MakeRows(fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i)
      Fresh.SetRow(static_cast<int>(i) + 1, *fresh[i], ContentFirst);
    // When content comes first, the engine's order is kept as it stands.
    if (!ContentFirst) {
      // "File Name, Directory, Content": ordered by the rate, as TSearchGrid::Fill orders.
      std::vector<int> rate(Order.size());
      // rate has Order.size() entries, which equals rows.size(), so entry i is the rate of result
      // i.
      for (size_t i = 0; i < rows.size(); ++i) rate[i] = TSearchGrid::RateOf(rows[i], false);
      std::vector<uint32_t> index(Order.size());
      for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<uint32_t>(i);
      // The sort is stable, so results with equal rate keep the engine's order. The sort ranks by
      // rate ascending.
      std::stable_sort(index.begin(), index.end(),
                       [&rate](uint32_t a, uint32_t b) { return rate[a] < rate[b]; });
      std::vector<int32_t> sorted(Order.size());
      // Order is permuted through the sorted index list, so each entry still names the same row as
      // before.
      for (size_t i = 0; i < index.size(); ++i) sorted[i] = Order[index[i]];
      Order = std::move(sorted);
    }
  }
  // The rows made since the last call, in the order they came (window thread).
  TSearchGrid TakeRows() {
    // Swaps in an empty grid under the lock; the next OnDiskRows then finds only a header and
    // signals again.
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(pending_, MakeRows(0));
  }
  // The number of rows handed to the window in all.
  int32_t RowsMade() const { return made_; }

  // Fixed at construction; it decides both SetRow's layout and whether OnResults re-sorts by rate.
  const bool ContentFirst;  // the result order "Content, File Name, Directory"
  bool Failed = false;      // the search ended on an error; the grid holds what came before
  // Final, once the search has ended:
  TSearchReport Report;        // the engine's counters
  // Positive entries are made-row numbers (1 is the first row made), not grid rows. ShowFinalRows
  // turns them into current grid rows.
  std::vector<int32_t> Order;  // the results: > 0 a row handed over, < 0 a row of Fresh
  TSearchGrid Fresh;           // rows of results never handed over

 signals:
  void diskSearched(int total_files, int result_count);
  void rowsArrived();
  void finished();

 private:
  // count data rows plus the header row 0, all empty, arranged in logical_.
  TSearchGrid MakeRows(size_t count) const {
    TSearchGrid grid;
    grid.Arrange(logical_);
    grid.Data.SetSize(kSearchColumnCount, static_cast<int>(count) + 1);
    return grid;
  }

  // Entry d is the logical column shown at display position d, as read with BKSG->LogicalAt when
  // the search started.
  const std::vector<int> logical_;  // the window's logical column at each display position
  // Written only on the searching thread. The window reads it through RowsMade after the finished
  // signal, once the search has returned.
  int32_t made_ = 0;                // rows made so far (searching thread)
  // It only ever goes from true to false.
  bool sequence_kept_ = true;       // every row came with the next sequence number
  std::mutex mutex_;
  // Initialised after logical_, which is declared above it, so MakeRows already sees the column
  // order.
  TSearchGrid pending_ = MakeRows(0);  // rows not yet taken by the window
};

namespace {

// One File Types choice: the caption shown and the semicolon-separated patterns passed as
// TypeFilter.
struct TFileGroup {
  // Passed through tr() when the combo box is filled.
  const char* Caption;
  // An empty string passes no file type filter.
  const char* Extensions;
};

// The order here is the order of the cbFileFilter items; ButtonGoClick picks the entry by the
// combo's current index.
constexpr TFileGroup kFileGroups[] = {
    {"All files", ""},
    {"Text files", "*.txt;*.diz;*.nfo;*.bbs;*.me;*.ion;"},
    {"Documents", "*.doc;*.xls;*.pdf;*.rtf;*.asc;*.ans;*.wps;*.wpd;*.mcw;*.ppt;"},
    {"HTML files", "*.htm;*.html;*.phtml;*.mhtml;*.htx;"},
    {"Images",
     "*.ani;*.gif;*.jpeg;*.jpg;*.afi;*.vst;*.tga;*.png;*.dcx;*.pcc;*.pcx;*.tiff;*.tif;*.bmp;"
     "*.ico;*.emf;*.wmf;*.ems;*.icl;*.ldf;*.lwf;*.pcd;*.pgm;*.ppm;*.psd;*.psp;*.psp;*.xbm;*.xpm;"
     "*.jp2;"},
    {"MP3s and Sound",
     "*.wav;*.aif;*.au;*.snd;*.mid;*.rmi;*.med;*.mp3;*.mp2;*.ra;.m3u;.dmf;.far;.stm;.mod;.mtm;"
     ".p16;.ptm;.s3m;.xm;.669;.fpt;.fsm;.pat;.mts;.vwf;.ult;.mac;.ape;.ogg;.mpc;.mp+;.vqf;"
     ".wma;"},
    {"EXEs and Archives",
     ".zip;.jar;.war;.rar;.ace;.gz;.tar.gz;.z;.txz;.tgz;.tar;*.exe;*.scr;*.arj;*.zoo;*.bz2;"
     "*.lzh;"},
    {"Video files",
     "*.avi;*.mpg;*.mpeg;*.mov;*.vob;*.asf;*.rm;*.ra;*.ram;*.qt;*.viv;*.ivf;*.wma;*.wmf;*.m1v;"
     "*.mpa;*.mpe;*.mpv2;*.fli;*.flc;*.wmv;"},
};

// Medium filter items and the medium type each selects ("" every disk).
constexpr const char* kMediumItems[][2] = {{"All", ""},
                                           {"CD ROM", "CDROM Disk"},
                                           {"Local Disk", "Fixed Disk"},
                                           {"Network", "Network Disk"},
                                           {"Removable", "Floppy Disk"}};

// The window's fixed height while no results are shown and only the query area is visible.
constexpr int kCompactHeight = 195;
// The query area's fixed height once the result area is shown under it.
constexpr int kQueryAreaHeight = 140;
// Starting widths for the seven columns, in logical column order (File Name first, Location last),
// indexed by column.
constexpr int kColumnWidths[] = {150, 52, 65, 115, 54, 94, 700};

// Formats with the default locale's grouping, e.g. 1234567 becomes "1,234,567" in an English
// locale.
QString Thousands(int64_t value) {
  return QLocale().toString(static_cast<qlonglong>(value));
}

// A setting counts as on when it is stored and is not "0"; a missing key reads as off.
bool SettingOn(const char* key) {
  return platform::ReadSetting(key) != "0" && !platform::ReadSetting(key).empty();
}

// The Disks button's two pictures: the disks, and the disks with a mark for a restriction.
QIcon DisksPicture(bool restricted) {
  // Each call paints a new pixmap; UpdateDisksPicture calls it on every selection change.
  QPixmap picture(20, 20);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // Three overlapping ellipses, each 4 pixels above the last, stand for a stack of disks.
  for (int i = 0; i < 3; ++i) {
    painter.setPen(QColor(60, 60, 60));
    painter.setBrush(QColor(200, 200, 210));
    painter.drawEllipse(QRectF(2, 12 - i * 4, 14, 6));
  }
  // The red dot in the top-right corner marks a restricted disk selection.
  if (restricted) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 30, 30));
    painter.drawEllipse(QRectF(12, 1, 7, 7));
  }
  return QIcon(picture);
}

// The icon of a file name from the desktop's MIME database, cached by extension.
QIcon FileIconOf(const QString& name) {
  static QHash<QString, QIcon> cache;
  const QString ext = QFileInfo(name).suffix().toLower();
  auto it = cache.find(ext);
  // A hit returns at once, without asking the MIME database again.
  if (it != cache.end()) return *it;
  static QMimeDatabase mimes;
  // MatchExtension matches on the name only; the file is never opened, which matters for files on
  // absent media.
  const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  // With no theme icon for the type or its generic type, the style's plain file icon is used and
  // cached.
  if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
  cache.insert(ext, icon);
  return icon;
}

// Uses the same medium type strings as kMediumItems; any other type, "Fixed Disk" included, gets
// the hard-disk icon.
QIcon MediumIcon(const std::string& medium_type) {
  static QFileIconProvider provider;
  if (medium_type == "CDROM Disk")
    return QIcon::fromTheme("media-optical", provider.icon(QFileIconProvider::Drive));
  if (medium_type == "Network Disk")
    return QIcon::fromTheme("network-server", provider.icon(QFileIconProvider::Network));
  if (medium_type == "Floppy Disk")
    return QIcon::fromTheme("drive-removable-media", provider.icon(QFileIconProvider::Drive));
  return QIcon::fromTheme("drive-harddisk", provider.icon(QFileIconProvider::Drive));
}

// The content mark of the Type column: a small page with lines.
void DrawContentMark(QPainter& painter, const QRect& at, bool selected) {
  // save/restore keeps the pen and brush of the rest of the cell.
  painter.save();
  painter.setPen(selected ? Qt::white : QColor(40, 90, 160));
  painter.setBrush(selected ? QColor(0, 70, 200) : QColor(235, 242, 255));
  painter.drawRect(at.adjusted(2, 1, -3, -2));
  // A line every 3 pixels inside the page outline, leaving a margin at the bottom.
  for (int y = at.top() + 4; y < at.bottom() - 3; y += 3)
    painter.drawLine(at.left() + 4, y, at.right() - 5, y);
  painter.restore();
}

// The text of a File Size cell: whole KB (bytes / 1024 + 1), or MB past 9,999,998 bytes.
QString SizeText(const std::string& cell) {
  bool ok = false;
  const qlonglong bytes = QString::fromLatin1(cell.c_str()).toLongLong(&ok);
  if (!ok) return {};
  if (bytes > 9999998) return Thousands(bytes / 1048576 + 1) + " MB";
  return Thousands(bytes / 1024 + 1) + " KB";
}

// The text of a Rate cell (the stored source byte).
QString RateText(const std::string& cell, int& percent) {
  bool ok = false;
  const int source = QString::fromLatin1(cell.c_str()).trimmed().toInt(&ok);
  // percent is an out-parameter: the cell drawer uses it to draw the bar under the text.
  percent = ok ? 100 - source : 0;
  if (percent == 0 || percent == 102) return " " + Tr("File name");
  if (percent == -1 || percent == 101) return " " + Tr("Directory");
  return QString::number(percent) + " %";
}

// A stored directory as the person reads it: a drive letter path without its letter, a
// Linux path with '/'.
QString LocationText(const std::string& cell) {
  if (cell.size() >= 2 && cell[1] == ':') return FromCodePage(cell.substr(2));
  return FromCodePage(platform::SwapSlashes(cell));
}

}  // namespace

// With no disk list given, the window loads and owns one. With no selection given, it uses the
// program-wide selection.
TfmMain::TfmMain(const std::string& home, DiskList* disks, TDiskSelection* selection,
                 QWidget* parent)
    : QDialog(parent),
      home_(home),
      disks_(disks),
      selection_(selection ? selection : &ProgramDiskSelection()) {
  setObjectName("fmMain");
  setWindowTitle(Tr("Search"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  // One thread, kept between searches: starting one per search cost more than a small search.
  search_pool_.setMaxThreadCount(1);
  // An expiry of -1 keeps the idle thread alive for the window's whole life.
  search_pool_.setExpiryTimeout(-1);
  if (disks_ == nullptr) {
    own_disks_ = std::make_unique<DiskList>();
    disks_ = own_disks_.get();
  }
  // search_disks_ holds pointers to disks_ and selection_, so both must stay valid for as long as
  // searches or the keyword dialog use it.
  search_disks_.CatalogueFolder = platform::CatalogueFolderPath(home_);
  search_disks_.Disks = disks_;
  search_disks_.Selection = selection_;
  // Only a list this window owns is loaded here; a list passed in is left as the caller filled it.
  if (own_disks_) ReloadDisks();
  // The error_code overload of create_directories reports failure instead of throwing, so the
  // window still opens when a folder cannot be made.
  std::error_code ec;
  for (const std::string& folder :
       {platform::CatalogueFolderPath(home_), platform::SaveFolder(home_)})
    std::filesystem::create_directories(folder, ec);  // errors are left to the searches

  // BuildControls must come first: SetExpanded finds the query and result areas by the object
  // names set there.
  BuildControls();
  SetExpanded(false);
  TranslateForm(this);
}

// Order matters: alive_ goes false first, so preview results still queued skip this object. The
// running search is then asked to stop, and the destructor blocks until the pool's thread returns.
TfmMain::~TfmMain() {
  *alive_ = false;
  if (searching_) sink_->StopRequested = true;
  search_pool_.waitForDone();
}

// Does nothing for a list passed in from outside. The extra catalogue folders are read from
// storage again on each reload.
void TfmMain::ReloadDisks() {
  if (!own_disks_) return;
  search_disks_.ExtraCatalogueFolders = StoredExtraCatalogueFolders();
  const VolumeSource volumes = PlatformVolumeSource();
  own_disks_->Load(search_disks_.CatalogueFolder, search_disks_.ExtraCatalogueFolders, &volumes);
}

// Creates every widget with an object name; the names let findChild and the form translation reach
// them.
void TfmMain::BuildControls() {
  // ---- the query area ----
  auto* query_area = new QWidget(this);
  query_area->setObjectName("pQuery");
  EditSearch = new QComboBox(query_area);
  EditSearch->setObjectName("EditSearch");
  EditSearch->setEditable(true);
  // NoInsert stops Enter from adding entries itself; ButtonGoClick keeps the history.
  EditSearch->setInsertPolicy(QComboBox::NoInsert);
  // At most 20 remembered queries, the same bound ButtonGoClick trims to.
  EditSearch->setMaxCount(20);
  EditSearch->setMinimumWidth(260);
  EditSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // autoDefault is off so that Enter in the dialog presses none of these buttons. TabFocus keeps a
  // mouse click from taking focus away from the query.
  auto small_button = [query_area](const QString& caption, const char* name) {
    auto* b = new QPushButton(caption, query_area);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
  };
  eSearchAnd = small_button(tr("and"), "eSearchAnd");
  eSearchOr = small_button(tr("or"), "eSearchOr");
  eSearchNot = small_button(tr("not"), "eSearchNot");
  sbShowKeywords = new QToolButton(query_area);
  sbShowKeywords->setObjectName("sbShowKeywords");
  sbShowKeywords->setText("...");
  sbShowKeywords->setToolTip(tr("Select keyword from list"));
  ButtonGo = small_button(Tr("Search"), "ButtonGo");
  // Stays disabled until QueryChanged sees text.
  ButtonGo->setEnabled(false);
  ButtonGo->setMinimumWidth(90);
  ButtonGo->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  bOptions = small_button(tr("Options"), "bOptions");

  auto* query_row = new QHBoxLayout;
  query_row->addWidget(NamedLabel(tr("Search for:"), "lSearchFor", query_area));
  query_row->addWidget(EditSearch, 1);
  query_row->addWidget(sbShowKeywords);
  query_row->addWidget(eSearchAnd);
  query_row->addWidget(eSearchOr);
  query_row->addWidget(eSearchNot);
  query_row->addSpacing(8);
  query_row->addWidget(ButtonGo);
  query_row->addWidget(bOptions);

  auto* sources = new QGroupBox(tr("Search source"), query_area);
  sources->setObjectName("gbSearchSource");
  cbSearchFileDirectories = new QCheckBox(Tr("Directory "), sources);
  cbSearchFileDirectories->setObjectName("cbSearchFileDirectories");
  cbSearchFileNames = new QCheckBox(Tr("File name"), sources);
  cbSearchFileNames->setObjectName("cbSearchFileNames");
  cbSearchFileContent = new QCheckBox(tr("File content"), sources);
  cbSearchFileContent->setObjectName("cbSearchFileContent");
  auto* sources_layout = new QVBoxLayout(sources);
  sources_layout->setContentsMargins(6, 2, 6, 2);
  sources_layout->setSpacing(0);
  // All three sources start checked. Each toggle goes through SourceToggled, which never lets all
  // three be off.
  for (QCheckBox* box : {cbSearchFileDirectories, cbSearchFileNames, cbSearchFileContent}) {
    box->setChecked(true);
    sources_layout->addWidget(box);
    connect(box, &QCheckBox::toggled, this, [this, box] { SourceToggled(box); });
  }

  auto* types = new QGroupBox(tr("Search type"), query_area);
  types->setObjectName("gbSearchType");
  cbStandardSearch = new QRadioButton(tr("standard search"), types);
  cbStandardSearch->setObjectName("cbStandardSearch");
  cbpartialSearch = new QRadioButton(tr("whole words"), types);
  cbpartialSearch->setObjectName("cbpartialSearch");
  cbTotalSearch = new QRadioButton(tr("total search"), types);
  cbTotalSearch->setObjectName("cbTotalSearch");
  // Standard search is the default; QueryChanged switches it when the query has '*' at a word
  // edge.
  cbStandardSearch->setChecked(true);
  auto* types_layout = new QVBoxLayout(types);
  types_layout->setContentsMargins(6, 2, 6, 2);
  types_layout->setSpacing(0);
  for (QRadioButton* r : {cbStandardSearch, cbpartialSearch, cbTotalSearch})
    types_layout->addWidget(r);

  cbCaseSensitive = new QCheckBox(tr("Case Sensitive"), query_area);
  cbCaseSensitive->setObjectName("cbCaseSensitive");
  cbFileFilter = new QComboBox(query_area);
  cbFileFilter->setObjectName("cbFileFilter");
  // Items are added in kFileGroups order, so the combo index selects the group's patterns.
  for (const TFileGroup& group : kFileGroups) cbFileFilter->addItem(tr(group.Caption));
  cbMediaType = new QComboBox(query_area);
  cbMediaType->setObjectName("cbMediaType");
  // Items follow kMediumItems, whose index MediumChanged uses.
  for (const auto& item : kMediumItems) cbMediaType->addItem(tr(item[0]));
  bAdvanced = small_button(tr("Attributes"), "bAdvanced");
  AttributesMenu = new QMenu(bAdvanced);
  AttributesMenu->setObjectName("PopupMenuAdvanced");
  // Kinds 1, 2 and 3 are cast to TConditionKind in AskAttribute; kind 1 also resets the file type
  // filter there.
  AttributesMenu->addAction(Tr("File extension"), this, [this] { AskAttribute(1); })
      ->setObjectName("miFileExtension");
  AttributesMenu->addAction(tr("File date"), this, [this] { AskAttribute(2); })
      ->setObjectName("miFileDate");
  AttributesMenu->addAction(tr("File size"), this, [this] { AskAttribute(3); })
      ->setObjectName("miFileSize");
  bAdvanced->setMenu(AttributesMenu);
  SpeedButtonDisks = small_button(tr("Disks"), "SpeedButtonDisks");

  auto* filters = new QGridLayout;
  filters->setVerticalSpacing(2);
  filters->addWidget(NamedLabel(tr("File Types"), "lFileTypes", query_area), 0, 0);
  filters->addWidget(cbFileFilter, 0, 1);
  filters->addWidget(NamedLabel(tr("Medium Type"), "lMediumType", query_area), 1, 0);
  filters->addWidget(cbMediaType, 1, 1);
  filters->addWidget(cbCaseSensitive, 2, 0, 1, 2);
  auto* filter_buttons = new QVBoxLayout;
  filter_buttons->setSpacing(2);
  filter_buttons->addWidget(bAdvanced);
  filter_buttons->addWidget(SpeedButtonDisks);
  filter_buttons->addStretch();

  auto* options_row = new QHBoxLayout;
  options_row->addWidget(sources);
  options_row->addWidget(types);
  options_row->addLayout(filters);
  options_row->addLayout(filter_buttons);
  options_row->addStretch();

  auto* query_layout = new QVBoxLayout(query_area);
  query_layout->setContentsMargins(8, 8, 8, 4);
  query_layout->setSpacing(4);
  query_layout->addLayout(query_row);
  query_layout->addLayout(options_row);
  query_layout->addStretch();

  // ---- the information bar ----
  auto* info = new QWidget(this);
  info->setObjectName("pInfo");
  lFileCount = new QLabel(info);
  lFileCount->setObjectName("lFileCount");
  lTimeSearch = new QLabel(info);
  lTimeSearch->setObjectName("lTimeSearch");
  lprogressFiles = new QLabel(info);
  lprogressFiles->setObjectName("lprogressFiles");
  ProgressBarSearch = new QProgressBar(info);
  ProgressBarSearch->setObjectName("ProgressBarSearch");
  ProgressBarSearch->setMaximumWidth(200);
  ProgressBarSearch->hide();
  lprogressFiles->hide();
  lFileName = new QLabel("...", info);
  lFileName->setObjectName("lFileName");
  lFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Flat tool buttons for the information bar, with style icons.
  auto tool = [info](const QString& tip, QStyle::StandardPixmap pixmap, const char* name) {
    auto* b = new QToolButton(info);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setIcon(info->style()->standardIcon(pixmap));
    b->setAutoRaise(true);
    return b;
  };
  sbHighlight = tool(tr("Highlight text"), QStyle::SP_DialogApplyButton, "sbHighlight");
  sbHighlight->setCheckable(true);
  // The highlight button's state is stored under USE_HIGHLIGHT and is on only for "1".
  sbHighlight->setChecked(platform::ReadSetting("USE_HIGHLIGHT") == "1");
  sbShowHideFastPreview =
      tool(tr("Show/Hide fast preview"), QStyle::SP_TitleBarShadeButton, "sbShowHideFastPreview");
  sbRotate = tool(tr("Change view"), QStyle::SP_BrowserReload, "sbRotate");
  sbPreviewCharset = new QToolButton(info);
  sbPreviewCharset->setObjectName("sbPreviewCharset");
  sbPreviewCharset->setText("enc");
  sbPreviewCharset->setToolTip(tr("Preview Charset"));
  sbPreviewCharset->setAutoRaise(true);
  sbPreviewCharset->setPopupMode(QToolButton::InstantPopup);
  PopupMenuPreviewCharset = new QMenu(sbPreviewCharset);
  PopupMenuPreviewCharset->setObjectName("PopupMenuPreviewCharset");
  // The next preview is read again in the chosen set.
  FillPreviewCharsetMenu(PopupMenuPreviewCharset, [this] {
    last_shown_ = -1;
    last_seen_ = -1;
    TimerAutoShow.start();
  });
  sbPreviewCharset->setMenu(PopupMenuPreviewCharset);
  // NoFocus keeps keyboard focus in the grid when one of these buttons is clicked.
  auto action_button = [info](const QString& caption, const char* name) {
    auto* b = new QPushButton(caption, info);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  bShowContent = action_button(tr("Show file content (space)"), "bShowContent");
  bExploreFile = action_button(tr("Explore file"), "bExploreFile");
  bExploreVarnolis = action_button(tr("Explore in Varnolis"), "bExploreVarnolis");
  bHideInaccessible = action_button(tr("Hide inaccessible files"), "bHideInaccessible");
  bHideDuplicates = action_button(tr("Hide duplicated files"), "bHideDuplicates");
  bExport = action_button(tr("Export list of files"), "bExport");
  ExportMenu = new QMenu(bExport);
  ExportMenu->setObjectName("PopupMenuExport");
  // The format strings "HTML", "XLS" and "TXT" are the ones Export matches to pick its file
  // filter.
  ExportMenu->addAction(tr("HTML"), this, [this] { Export("HTML"); })
      ->setObjectName("miExportHTML");
  ExportMenu->addAction(tr("MS Excel"), this, [this] { Export("XLS"); })
      ->setObjectName("miExportExcel");
  ExportMenu->addAction(tr("TXT"), this, [this] { Export("TXT"); })->setObjectName("miExportTXT");
  ExportMenu->addAction(tr("e-mail actual"), this, [this] { ShowEmails(false); })
      ->setObjectName("miEmailActual");
  ExportMenu->addAction(tr("e-mails all"), this, [this] { ShowEmails(true); })
      ->setObjectName("miEmailsAll");
  bExport->setMenu(ExportMenu);

  auto* info_top = new QHBoxLayout;
  info_top->addWidget(NamedLabel(tr("Files Found:"), "lFilesFound", info));
  info_top->addWidget(lFileCount);
  info_top->addSpacing(16);
  info_top->addWidget(NamedLabel(tr("Search Time:"), "lSearchTime", info));
  info_top->addWidget(lTimeSearch);
  info_top->addSpacing(16);
  info_top->addWidget(lprogressFiles);
  info_top->addWidget(ProgressBarSearch);
  info_top->addStretch();
  for (QWidget* w : std::initializer_list<QWidget*>{bShowContent, bExploreFile, bExploreVarnolis,
                                                    bHideInaccessible, bHideDuplicates, bExport})
    info_top->addWidget(w);
  auto* info_bottom = new QHBoxLayout;
  info_bottom->addWidget(lFileName, 1);
  info_bottom->addWidget(sbPreviewCharset);
  info_bottom->addWidget(sbHighlight);
  info_bottom->addWidget(sbShowHideFastPreview);
  info_bottom->addWidget(sbRotate);
  auto* info_layout = new QVBoxLayout(info);
  info_layout->setContentsMargins(8, 0, 8, 0);
  info_layout->setSpacing(0);
  info_layout->addLayout(info_top);
  info_layout->addLayout(info_bottom);

  // ---- the result area: grid and fast preview ----
  SplitterFastPreview = new QSplitter(Qt::Vertical, this);
  SplitterFastPreview->setObjectName("SplitterFastPreview");
  BKSG = new TBKStringGrid(SplitterFastPreview);
  BKSG->setObjectName("BKSG");
  BKSG->SetRowHeight(20);
  {
    // The sort kinds come from a default TSearchGrid at each display position, and the widths from
    // kColumnWidths.
    std::vector<TSortKind> kinds;
    std::vector<int> widths;
    TSearchGrid model;
    for (int d = 0; d < kSearchColumnCount; ++d) {
      kinds.push_back(model.SortKindAt(d));
      widths.push_back(kColumnWidths[d]);
    }
    // The Rate column is widened so that its longest label fits in the current font.
    widths[kColRate] = std::max(widths[kColRate], RateColumnNeed());
    // One row: the header only, filled with the translated titles below.
    BKSG->Data().SetSize(kSearchColumnCount, 1);
    BKSG->Data().CaseSensitive = false;
    BKSG->Data().BlanksDown = true;
    BKSG->SetLayout(TGridLayout::Natural(kinds, widths));
    // The titles are in logical column order, matching kColumnWidths.
    const char* titles[] = {"File Name", "Rate",  "File Size", "File Date",
                            "Type",      "Index", "Location"};
    for (int d = 0; d < kSearchColumnCount; ++d)
      BKSG->Data().SetCell(d, 0, ToCodePage(tr(titles[d])));
    BKSG->DataChanged();
  }
  BKSG->SetDateFormat(TDateFormat::FromSystem());
  BKSG->SetRightAligned({kColRate, kColFileSize, kColFileDate, kColType});
  // col is a display position. The switch goes by LogicalAt(col), so each kind of cell keeps its
  // look after the columns are moved.
  BKSG->SetCellDrawer(
      [this](QPainter& painter, const QRect& rect, int col, int row, bool selected) {
        const TGridData& cells = BKSG->Data();
        // The cell text is copied into a std::string before being passed to the helpers that
        // decode it.
        const std::string cell(cells.Cell(col, row));
        TBKStringGrid::DrawBackground(painter, rect, row, selected);
        const QRect text_rect = rect;
        switch (BKSG->LogicalAt(col)) {
          case kColFileName:
            // The icon takes the first 20 pixels, so the name is drawn 20 pixels further right.
            FileIconOf(FromCodePage(cell)).paint(&painter, rect.left() + 1, rect.top() + 1, 16, 16);
            TBKStringGrid::DrawText(painter, text_rect.adjusted(20, 0, 0, 0), FromCodePage(cell),
                                    false, selected);
            break;
          case kColRate: {
            int percent = 0;
            const QString text = RateText(cell, percent);
            // The bar is drawn only for content hits, rates 1 to 100. Its width is that share of
            // the cell: 80 % of a 100-pixel cell is 80 pixels.
            if (percent >= 1 && percent <= 100)
              painter.fillRect(
                  QRect(rect.left() + 1, rect.bottom() - 2, rect.width() * percent / 100, 3),
                  QColor(153, 187, 153));
            TBKStringGrid::DrawText(painter, text_rect, text, true, selected);
            break;
          }
          case kColFileSize:
            TBKStringGrid::DrawText(painter, text_rect, SizeText(cell), true, selected);
            break;
          case kColType:
            // A content mark is drawn when the number stored in this row's File Size cell is 1.
            if (cells.Number(BKSG->ColumnOf(kColFileSize), row) == 1)
              DrawContentMark(painter, QRect(rect.left() + 1, rect.top() + 2, 14, 16), selected);
            TBKStringGrid::DrawText(painter, text_rect, FromCodePage(cell), true, selected);
            break;
          case kColIndex: {
            // The disk comes from the number in the Rate cell; a row whose disk is gone gets no
            // icon.
            const TIndexInfo* disk = DiskOfRow(row);
            if (disk != nullptr)
              MediumIcon(disk->MediumType).paint(&painter, rect.left() + 1, rect.top() + 1, 16, 16);
            TBKStringGrid::DrawText(painter, text_rect.adjusted(20, 0, 0, 0), FromCodePage(cell),
                                    false, selected);
            break;
          }
          case kColLocation: {
            // A '*' in the stored location marks a path inside an archive, which gets the package
            // icon and a 21-pixel indent.
            const bool member = cell.find('*') != std::string::npos;
            if (member)
              QIcon::fromTheme("package-x-generic", style()->standardIcon(QStyle::SP_DirIcon))
                  .paint(&painter, rect.left() + 1, rect.top() + 1, 16, 16);
            TBKStringGrid::DrawText(painter, text_rect.adjusted(member ? 21 : 0, 0, 0, 0),
                                    LocationText(cell), false, selected);
            break;
          }
          default:
            TBKStringGrid::DrawText(painter, text_rect, FromCodePage(cell), BKSG->RightAligned(col),
                                    selected);
        }
      });
  // Row names are the raw file name cells, still in the stored code page.
  BKSG->SetRowNamer([this](int row) {
    return std::string(BKSG->Data().Cell(BKSG->ColumnOf(kColFileName), row));
  });

  // The panel holds three views; PreviewReady shows at most one of them, and all start hidden.
  pFastPreview = new QWidget(SplitterFastPreview);
  pFastPreview->setObjectName("pFastPreview");
  ImageFastPreview = new QLabel(pFastPreview);
  ImageFastPreview->setObjectName("ImageFastPreview");
  ImageFastPreview->setAlignment(Qt::AlignCenter);
  MemoContent = new QPlainTextEdit(pFastPreview);
  MemoContent->setObjectName("MemoContent");
  MemoContent->setReadOnly(true);
  WebBrowser = new QTextBrowser(pFastPreview);
  WebBrowser->setObjectName("WebBrowser");
  WebBrowser->setOpenLinks(false);
  auto* preview_layout = new QVBoxLayout(pFastPreview);
  preview_layout->setContentsMargins(0, 0, 0, 0);
  preview_layout->addWidget(ImageFastPreview);
  preview_layout->addWidget(MemoContent);
  preview_layout->addWidget(WebBrowser);
  ImageFastPreview->hide();
  MemoContent->hide();
  WebBrowser->hide();
  // USE_IE9 inverts the preview colours; HighlightPreview uses the same setting to pick inverted
  // highlight colours.
  if (SettingOn("USE_IE9")) {
    for (QWidget* w : std::initializer_list<QWidget*>{MemoContent, pFastPreview})
      w->setStyleSheet("background: black; color: white;");
  }
  // The grid takes any extra height and can never be collapsed. The preview can shrink to 1 pixel,
  // which is how ToggleFastPreview hides it.
  SplitterFastPreview->setStretchFactor(0, 1);
  SplitterFastPreview->setCollapsible(0, false);
  // The preview size saved last (only saved while the panel sits below) and the size to restore
  // when it is shown again are separate settings.
  const int stored = platform::ReadSettingInt("VIEW_FASTPREVIEWMAIN", 150);
  remembered_preview_size_ = platform::ReadSettingInt("VIEW_FASTPREVIEWSIZEMAIN", 150);
  SplitterFastPreview->setSizes({400, stored});

  PopupMenuGrid = new QMenu(BKSG);
  PopupMenuGrid->setObjectName("PopupMenuGrid");
  PopupMenuGrid
      ->addAction(tr("Open"), this,
                  [this] {
                    // Ctrl held while choosing Open opens the archive itself rather than
                    // extracting the member.
                    OpenRow(SelectedRow(),
                            QGuiApplication::keyboardModifiers() & Qt::ControlModifier, false);
                  })
      ->setObjectName("miOpen");
  PopupMenuGrid->addAction(tr("Explore"), this, [this] { ExploreRow(SelectedRow()); })
      ->setObjectName("miExplore");
  PopupMenuGrid->addAction(tr("Explore Varnolis"), this, [this] { bExploreVarnolis->click(); })
      ->setObjectName("miExploreVarnolis");
  PopupMenuGrid->addAction(tr("Copy to Clipboard"), this, [this] { CopyRowPath(SelectedRow()); })
      ->setObjectName("miCopyToClipboard");
  PopupMenuGrid
      ->addAction(tr("Copy file to"), this, [this] { OpenRow(SelectedRow(), false, true); })
      ->setObjectName("miCopyFileTo");
  PopupMenuGrid->addAction(tr("Hide unaccessible"), this, &TfmMain::HideInaccessible)
      ->setObjectName("miHideInaccessible");
  PopupMenuGrid->addMenu(ExportMenu)->setText(tr("Export"));
  BKSG->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right click first selects the row under the cursor, so each menu action applies to it. Grid
  // data rows are 1-based, hence index.row() + 1.
  connect(BKSG, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = BKSG->indexAt(at);
    if (index.isValid()) BKSG->SelectRow(index.row() + 1);
    PopupMenuGrid->popup(BKSG->viewport()->mapToGlobal(at));
  });

  auto* result_area = new QWidget(this);
  result_area->setObjectName("pResult");
  auto* result_layout = new QVBoxLayout(result_area);
  result_layout->setContentsMargins(4, 0, 4, 4);
  result_layout->setSpacing(2);
  result_layout->addWidget(info);
  result_layout->addWidget(SplitterFastPreview, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(query_area);
  layout->addWidget(result_area, 1);

  ContentPreview = new TfmContentPreview(this);
  Image = new TfmImage(this);
  SearchAdd = new TfmSearchAdd(this);
  BrowserFind = new TfmFind(this);
  BrowserFind->setObjectName("BrowserFind");
  connect(BrowserFind, &TfmFind::findRequested, this, &TfmMain::FindInBrowser);

  // ---- behaviour ----
  connect(EditSearch, &QComboBox::editTextChanged, this, &TfmMain::QueryChanged);
  // Enter in the query box searches; the key goes no further (the dialog would press a
  // button with it too).
  EditSearch->lineEdit()->installEventFilter(this);
  // A click during a search stops it; see ButtonGoClick.
  connect(ButtonGo, &QPushButton::clicked, this, &TfmMain::ButtonGoClick);
  connect(eSearchAnd, &QPushButton::clicked, this, [this] { AppendToQuery(" and "); });
  connect(eSearchOr, &QPushButton::clicked, this, [this] { AppendToQuery(" or "); });
  connect(eSearchNot, &QPushButton::clicked, this, [this] { AppendToQuery(" not "); });
  connect(sbShowKeywords, &QToolButton::clicked, this, &TfmMain::ShowKeywords);
  connect(cbMediaType, &QComboBox::activated, this, &TfmMain::MediumChanged);
  connect(SpeedButtonDisks, &QPushButton::clicked, this, &TfmMain::ChooseDisks);
  // Enabled in showEvent only when OpenOptions has been set by then.
  bOptions->setEnabled(false);
  connect(bOptions, &QPushButton::clicked, this, [this] {
    if (OpenOptions) OpenOptions(this);
  });
  // Each row change restarts the 300 ms auto-preview timer.
  connect(BKSG, &TBKStringGrid::currentRowChanged, this, &TfmMain::RowChanged);
  connect(BKSG, &TBKStringGrid::rowActivated, this, [this](int row, Qt::KeyboardModifiers mods) {
    OpenRow(row, mods & Qt::ControlModifier, false);
  });
  connect(BKSG, &TBKStringGrid::copyRequested, this, &TfmMain::CopyRowPath);
  // last_shown_ is set first so that AutoShow does not show the same row again in the panel.
  connect(BKSG, &TBKStringGrid::previewRequested, this, [this](int row) {
    last_shown_ = row;
    ShowRowContent(row, true);
  });
  connect(bShowContent, &QPushButton::clicked, this,
          [this] { ShowRowContent(SelectedRow(), true); });
  connect(bExploreFile, &QPushButton::clicked, this, [this] { ExploreRow(SelectedRow()); });
  // The disk index is the Rate cell's number minus 1, as in DiskOfRow. The window is accepted
  // after the catalogue view has been asked to show the file.
  connect(bExploreVarnolis, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow();
    if (row <= 0 || !ExploreInCatalogue) return;
    ExploreInCatalogue(BKSG->Data().Number(BKSG->ColumnOf(kColRate), row) - 1, RowPath(row));
    accept();
  });
  connect(bHideInaccessible, &QPushButton::clicked, this, &TfmMain::HideInaccessible);
  connect(bHideDuplicates, &QPushButton::clicked, this, &TfmMain::HideDuplicates);
  // The choice is stored at once. Turning highlighting on marks the page already shown; turning it
  // off leaves marks in place until the next preview.
  connect(sbHighlight, &QToolButton::toggled, this, [this](bool down) {
    platform::WriteSetting("USE_HIGHLIGHT", down ? "1" : "0");
    if (down) HighlightPreview();
  });
  connect(sbShowHideFastPreview, &QToolButton::clicked, this, &TfmMain::ToggleFastPreview);
  connect(sbRotate, &QToolButton::clicked, this, &TfmMain::RotateFastPreview);
  connect(SplitterFastPreview, &QSplitter::splitterMoved, this, &TfmMain::SaveFastPreviewSize);
  // Single-shot 300 ms: moving quickly through rows previews only the row where the selection
  // stops.
  TimerAutoShow.setInterval(300);
  TimerAutoShow.setSingleShot(true);
  connect(&TimerAutoShow, &QTimer::timeout, this, &TfmMain::AutoShow);
  UpdateDisksPicture();
}

// ---- layout ----------------------------------------------------------------------------------

void TfmMain::SetExpanded(bool expanded) {
  // Both areas are found by the object names that BuildControls gave them.
  QWidget* query_area = findChild<QWidget*>("pQuery");
  QWidget* result_area = findChild<QWidget*>("pResult");
  // Compact: only the query area shows, and the maximum height pins the window at kCompactHeight
  // while keeping it at least 760 wide.
  if (!expanded) {
    result_area->hide();
    query_area->setMinimumHeight(0);
    query_area->setMaximumHeight(QWIDGETSIZE_MAX);
    setMinimumSize(640, kCompactHeight);
    setMaximumHeight(kCompactHeight);
    resize(std::max(width(), 760), kCompactHeight);
    expanded_ = false;
    return;
  }
  // Expanded: the query area is fixed at kQueryAreaHeight, and the result area takes the rest.
  query_area->setFixedHeight(kQueryAreaHeight);
  result_area->show();
  setMaximumHeight(2000);
  setMinimumSize(640, 350);
  // Only the first expansion, of a window that is not maximised, fills the screen: a 1920 by 1080
  // screen gives a window at 25,25 of 1870 by 1000. Later calls keep the size the person chose.
  if (!expanded_ && !isMaximized()) {
    if (const QScreen* screen = this->screen()) {
      const QRect area = screen->geometry();
      setGeometry(area.left() + 25, area.top() + 25, area.width() - 50, area.height() - 80);
    }
  }
  expanded_ = true;
  // A panel that leaves the grid too little room gets half the result area.
  const QList<int> sizes = SplitterFastPreview->sizes();
  // Example: sizes {0, 500} become {250, 250}. A grid of 10 pixels or more, or a panel of 20 or
  // less, is left alone.
  if (sizes.size() == 2 && sizes[0] < 10 && sizes[1] > 20) {
    const int half = (sizes[0] + sizes[1]) / 2;
    SplitterFastPreview->setSizes({half, half});
  }
}

// "100" gives percent 0, the file name label, and "101" gives -1, the directory label. The widest
// of the two, and of the bold header plus 12, gets 12 more pixels of padding.
int TfmMain::RateColumnNeed() const {
  // The texts RateText shows for name and folder hits, in the language now applied.
  int ignored = 0;
  QFont bold = BKSG->font();
  bold.setBold(true);
  const int text = std::max({BKSG->fontMetrics().horizontalAdvance(RateText("100", ignored)),
                             BKSG->fontMetrics().horizontalAdvance(RateText("101", ignored)),
                             QFontMetrics(bold).horizontalAdvance(tr("Rate")) + 12});
  return text + 12;
}

// Only ever widens the Rate column; a column the person made wider is kept.
void TfmMain::FitRateColumn() {
  TGridLayout layout = BKSG->Layout();
  const int position = BKSG->ColumnOf(kColRate);
  // Does nothing when the Rate column's display position lies outside the layout's widths.
  if (position < 0 || position >= static_cast<int>(layout.Widths.size())) return;
  const int need = RateColumnNeed();
  if (layout.Widths[position] >= need) return;
  layout.Widths[position] = need;
  BKSG->SetLayout(layout);
}

void TfmMain::customEvent(QEvent* event) {
  QDialog::customEvent(event);
  // A new language changes the label widths, so the Rate column is fitted again; while BKSG is
  // null nothing is fitted.
  if (event->type() == LanguageAppliedEvent() && BKSG != nullptr) FitRateColumn();
}

// Runs on every show: the result area appears only when the grid holds rows past the header, and
// an empty disk selection resets the medium box to "All".
void TfmMain::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetExpanded(BKSG->Data().RowCount() > 1);
  if (selection_->Text().empty()) cbMediaType->setCurrentIndex(0);
  UpdateDisksPicture();
  // The two buttons follow whether their callbacks have been set by the time the window is shown.
  bOptions->setEnabled(static_cast<bool>(OpenOptions));
  bExploreVarnolis->setEnabled(static_cast<bool>(ExploreInCatalogue));
  EditSearch->setFocus();
}

// ---- the query -------------------------------------------------------------------------------

void TfmMain::QueryChanged(const QString& text) {
  ButtonGo->setEnabled(!text.isEmpty() || Searching());
  // A lone "*" leaves the search type as it is.
  if (text == "*") return;
  const QString padded = " " + text + " ";
  // Example: "*abc" becomes " *abc " and selects total search. "abc*" with whole words on has "* "
  // and switches to standard search.
  if (padded.contains(" *")) {
    cbTotalSearch->setChecked(true);
  } else if (padded.contains("* ") && cbpartialSearch->isChecked()) {
    cbStandardSearch->setChecked(true);
  }
}

// Moves the cursor to the end of the text and runs the query checks on the result.
void TfmMain::AppendToQuery(const QString& text) {
  EditSearch->setEditText(EditSearch->currentText() + text);
  EditSearch->setFocus();
  EditSearch->lineEdit()->end(false);
  QueryChanged(EditSearch->currentText());
}

// When the last source is unchecked, names and content are checked again, so a search always has a
// source.
void TfmMain::SourceToggled(QCheckBox* box) {
  (void)box;
  if (!cbSearchFileDirectories->isChecked() && !cbSearchFileNames->isChecked() &&
      !cbSearchFileContent->isChecked()) {
    cbSearchFileNames->setChecked(true);
    cbSearchFileContent->setChecked(true);
  }
}

// The returned condition is in the stored code page and is decoded before it is appended; an empty
// answer appends nothing.
void TfmMain::AskAttribute(int kind) {
  const std::string condition = SearchAdd->AskCondition(static_cast<TConditionKind>(kind));
  // A file extension condition resets File Types to "All files", so the two extension filters are
  // not combined.
  if (kind == 1) cbFileFilter->setCurrentIndex(0);
  if (!condition.empty()) AppendToQuery(FromCodePage(condition));
}

// Modal. The chosen word is in the stored code page and is appended after a space; when nothing is
// chosen the query is left untouched.
void TfmMain::ShowKeywords() {
  TfmKeywords picker(search_disks_, this);
  picker.exec();
  if (picker.ChosenWord().empty()) return;
  EditSearch->setEditText(EditSearch->currentText() + " " + FromCodePage(picker.ChosenWord()));
  QueryChanged(EditSearch->currentText());
}

// ---- disks -----------------------------------------------------------------------------------

void TfmMain::MediumChanged(int item) {
  // activated fires only on a user choice, so the -1 that ChooseDisks may set never arrives here;
  // the bound check still guards the table.
  if (item < 0 || item >= static_cast<int>(std::size(kMediumItems))) return;
  const std::string type = kMediumItems[item][1];
  // "All" clears the selection; any other item selects the disks of that medium type in the list.
  if (type.empty())
    selection_->ClearSelection();
  else
    selection_->SelectByMediumType(type, *disks_);
  UpdateDisksPicture();
}

// After the disk dialog, the medium box shows "All" for an empty selection and is blanked (-1)
// when the selection changed by hand. An unchanged selection keeps its item.
void TfmMain::ChooseDisks() {
  const std::string before = selection_->Text();
  TfmSearchOptions dialog(*disks_, *selection_, this);
  dialog.exec();
  const std::string after = selection_->Text();
  if (after.empty())
    cbMediaType->setCurrentIndex(0);
  else if (after != before)
    cbMediaType->setCurrentIndex(-1);
  UpdateDisksPicture();
}

void TfmMain::UpdateDisksPicture() {
  // Any non-empty selection text counts as a restriction.
  const bool restricted = !selection_->Text().empty();
  SpeedButtonDisks->setIcon(DisksPicture(restricted));
  // The "restricted" property carries the same state as the red dot.
  SpeedButtonDisks->setProperty("restricted", restricted);
}

// ---- searching -------------------------------------------------------------------------------

void TfmMain::ButtonGoClick() {
  // During a search this only asks the bridge to stop; the search returns and SearchFinished then
  // restores the button and the grid.
  if (Searching()) {
    ProgressBarSearch->hide();
    sink_->StopRequested = true;
    return;
  }
  const QString query = EditSearch->currentText();
  if (query.isEmpty()) return;

  ButtonGo->setText(Tr("Stop"));
  ButtonGo->setEnabled(true);
  // scanned_ counts files over all disks of this search and is added to in ShowSearchProgress.
  scanned_ = 0;
  last_shown_ = -1;
  lprogressFiles->clear();
  lprogressFiles->show();
  // The newest query heads the history; equal entries are kept, the 21st goes.
  EditSearch->blockSignals(true);
  EditSearch->insertItem(0, query);
  while (EditSearch->count() > 20) EditSearch->removeItem(20);
  EditSearch->setCurrentIndex(-1);
  EditSearch->setEditText(query);
  EditSearch->blockSignals(false);

  started_.start();
  // The range is the number of selected disks, at least 1; a 0..0 range would turn the bar into a
  // busy indicator.
  ProgressBarSearch->setRange(0, std::max(1, selection_->SelectedDiskCount(*disks_)));
  ProgressBarSearch->setValue(0);
  ProgressBarSearch->show();
  // The file name label is hidden while the progress shows and returns in SearchFinished.
  lFileName->hide();

  TSearchOptions options;
  options.Query = ToCodePage(query);
  options.CaseSensitive = cbCaseSensitive->isChecked();
  options.WholeWords = cbpartialSearch->isChecked();
  options.TotalSearch = cbTotalSearch->isChecked();
  options.SearchNames = cbSearchFileNames->isChecked();
  options.SearchContent = cbSearchFileContent->isChecked();
  options.SearchDirectories = cbSearchFileDirectories->isChecked();
  // No chosen item (-1) is clamped to index 0, "All files".
  options.TypeFilter = kFileGroups[std::max(0, cbFileFilter->currentIndex())].Extensions;
  options.Limit = StoredResultLimit();
  // Content first is the default; only a stored "0" turns it off.
  options.ContentFirst = platform::ReadSetting("FILE_CONTENT_FIRST", "1") != "0";
  if (own_disks_) search_disks_.ExtraCatalogueFolders = StoredExtraCatalogueFolders();
  // The query and its whole-words choice are kept for highlighting previews, which may be shown
  // after the edit box has changed.
  last_query_ = options.Query;
  last_whole_words_ = options.WholeWords;

  // Shared so that the worker still holds the request if another search replaces request_ while it
  // runs.
  request_ = std::make_shared<TSearchRequest>(MakeSearchRequest(options, search_disks_));
  std::vector<int> logical(kSearchColumnCount);
  // The column order at this moment; the bridge makes every row in it.
  for (int d = 0; d < kSearchColumnCount; ++d) logical[d] = BKSG->LogicalAt(d);
  // The last search's bridge stays until the next one starts: a retry starts from within its
  // signal. It is deleted on the window's thread even when the search's thread lets it go last.
  previous_sink_ = std::move(sink_);
  // The deleter may run on either thread, whichever releases the bridge last; the QObject is only
  // ever deleted on the thread it belongs to.
  sink_ = std::shared_ptr<TSearchSinkBridge>(
      new TSearchSinkBridge(options.ContentFirst, std::move(logical)), [](TSearchSinkBridge* b) {
        if (QThread::currentThread() == b->thread())
          delete b;
        else
          b->deleteLater();
      });
  // Queued connections bring the bridge's signals from the pool thread to this window's thread.
  connect(sink_.get(), &TSearchSinkBridge::diskSearched, this, &TfmMain::ShowSearchProgress,
          Qt::QueuedConnection);
  // Reset so that the first rows of this search clear the previous results.
  interim_ = false;
  TSearchSinkBridge* bridge = sink_.get();
  // The lambda keeps the bridge's pointer, so AppendInterimRows can tell rows of an older search
  // from rows of the current one.
  connect(
      sink_.get(), &TSearchSinkBridge::rowsArrived, this,
      [this, bridge] { AppendInterimRows(bridge); }, Qt::QueuedConnection);
  connect(sink_.get(), &TSearchSinkBridge::finished, this, &TfmMain::SearchFinished,
          Qt::QueuedConnection);
  // The worker holds its own references, so the sink and request outlive the window's fields being
  // replaced.
  std::shared_ptr<TSearchSinkBridge> sink = sink_;
  std::shared_ptr<TSearchRequest> request = request_;
  searching_ = true;
  // Thinning applies to the final list; rows shown while searching are replaced.
  bHideInaccessible->setEnabled(false);
  bHideDuplicates->setEnabled(false);
  // The window's own pool keeps its one thread between searches.
  search_pool_.start([sink, request] {
    try {
      RunSearch(*request, *sink);
    } catch (...) {
      // What the grid holds is shown, as after any search.
      sink->Failed = true;
    }
    emit sink->finished();
  });
}

void TfmMain::ShowSearchProgress(int total_files, int result_count) {
  // Progress arriving after the search has ended is ignored.
  if (!Searching()) return;
  ProgressBarSearch->setValue(ProgressBarSearch->value() + 1);
  scanned_ += total_files;
  // result_count is shown as the engine reports it; scanned_ is the running total over all disks.
  lprogressFiles->setText(
      tr("Scanned %1 files, found %2 files").arg(Thousands(scanned_), Thousands(result_count)));
}

// Example: rows made in the order [File Name, Rate, ...] while the window now shows Rate first. At
// d = 0, Rate is found at 1 and moved to 0; each later position is then settled in turn.
void TfmMain::MatchColumns(TSearchGrid& rows) const {
  // Rows made in the column order of the search's start follow a column moved since.
  for (int d = 0; d < kSearchColumnCount; ++d) {
    const int from = rows.ColumnOf(BKSG->LogicalAt(d));
    if (from != d) rows.MoveColumn(from, d);
  }
}

void TfmMain::ClearRows() {
  // The rows go on a pool thread: freeing a hundred thousand of them takes a while.
  auto dropped = std::make_shared<TGridData>(BKSG->Data().TakeDataRows());
  BKSG->DataChanged();
  QThreadPool::globalInstance()->start([dropped]() mutable { dropped.reset(); });
}

void TfmMain::AppendInterimRows(TSearchSinkBridge* sink) {
  // Rows of a search already finished (or replaced) are dropped: its results are shown.
  if (!Searching() || sink != sink_.get()) return;
  TSearchGrid rows = sink->TakeRows();
  const int count = rows.Data.RowCount() - 1;
  // A signal whose rows were already taken with an earlier batch finds nothing to add.
  if (count <= 0) return;
  if (!interim_) {
    // The first rows of this search replace the last search's results.
    interim_ = true;
    ClearRows();
    SetExpanded(true);
  }
  // Appended as they come; the final results arrive sorted.
  MatchColumns(rows);
  BKSG->AppendRows(std::move(rows.Data));
  // The label counts data rows, not the header.
  lFileCount->setText(Thousands(BKSG->Data().RowCount() - 1));
}

// Runs after the worker has returned. Example: three made rows now sit at grid rows 2, 3 and 1
// (made 1, 2, 3), so row_of = {0, 2, 3, 1}. Order {3, 1, -1} then becomes {1, 2, -1}, and -1 picks
// row 1 of Fresh.
void TfmMain::ShowFinalRows() {
  // Rows still waiting are taken first: the final order names every row made.
  if (sink_->RowsMade() > 0) AppendInterimRows(sink_.get());
  // With no rows shown while searching, the previous search's rows are still in the grid and go
  // now.
  if (!interim_) ClearRows();
  TGridData& cells = BKSG->Data();
  // Where each row made while searching is now (the grid may have been sorted meanwhile).
  const int location = BKSG->ColumnOf(kColLocation);
  std::vector<int32_t> row_of(static_cast<size_t>(sink_->RowsMade()) + 1, 0);
  for (int row = 1; row < cells.RowCount(); ++row) {
    const int32_t made = cells.Number(location, row);
    // Numbers outside 1..RowsMade are ignored; each stored number is then reset to 0, so a later
    // search starts from clean rows.
    if (made > 0 && made < static_cast<int32_t>(row_of.size())) row_of[made] = row;
    cells.SetNumber(location, row, 0);
  }
  // After a failure the grid keeps the rows shown while searching, in their current order.
  if (!sink_->Failed) {
    std::vector<int32_t> order;
    order.reserve(sink_->Order.size());
    for (const int32_t entry : sink_->Order) {
      if (entry < 0)
        order.push_back(entry);
      else if (entry < static_cast<int32_t>(row_of.size()) && row_of[entry] > 0)
        order.push_back(row_of[entry]);
    }
    MatchColumns(sink_->Fresh);
    cells.ArrangeRows(order, std::move(sink_->Fresh.Data));
  }
  // Order is released once used; the next search gets a new bridge.
  sink_->Order = {};
  // The grid now holds the engine's order, so any sort the person chose while searching is
  // cleared.
  BKSG->ResetSortState();
  TGridLayout layout = BKSG->Layout();
  layout.SortColumn = 1;
  BKSG->SetLayout(layout);
}

void TfmMain::SearchFinished() {
  // The report is copied before ShowFinalRows consumes the bridge's final data.
  const TSearchReport report = sink_->Report;
  // Stopped counts a stop reported by the engine or one the person asked for.
  const bool stopped = report.Stopped || sink_->StopRequested;
  ShowFinalRows();
  searching_ = false;
  bHideInaccessible->setEnabled(true);
  bHideDuplicates->setEnabled(true);

  const int rows = BKSG->Data().RowCount() - 1;
  QString count = Thousands(rows);
  // At the result limit the raw hit count is added: a limit of 1000 with 5000 hits shows "1,000 /
  // 5,000".
  if (rows == request_->Options.ResultLimit) count += " / " + Thousands(report.RawHitCount);
  lFileCount->setText(count);
  lprogressFiles->hide();
  ProgressBarSearch->hide();
  SetExpanded(true);
  lFileName->show();
  ButtonGo->setText(Tr("Search"));
  ButtonGo->setEnabled(!EditSearch->currentText().isEmpty());
  if (stopped) {
    lTimeSearch->setText(Tr("Stopped"));
  } else {
    const qint64 ms = started_.elapsed();
    // Example: 12345 ms shows as "12.345 s", with the locale's decimal point.
    lTimeSearch->setText(QString::number(ms / 1000) + QLocale().decimalPoint() +
                         QString("%1").arg(ms % 1000, 3, 10, QChar('0')) + " s");
  }
  BKSG->SelectRow(1);
  // Row 0 makes RowChanged show "..." when there are no results.
  RowChanged(rows > 0 ? 1 : 0);
  sink_->StopRequested = false;
  emit searchFinished();

  // Only a search that ran to the end and found nothing is retried. Each retry starts a new search
  // from within this slot and returns before the focus is set.
  if (!stopped && rows == 0) {
    // In command-line mode the retry with total search happens without asking.
    if (CommandLineMode && !cbTotalSearch->isChecked()) {
      cbTotalSearch->setChecked(true);
      ButtonGoClick();
      return;
    }
    // Case-insensitive is offered before total search; a "No" ends the offers.
    if (!cbTotalSearch->isChecked() && cbCaseSensitive->isChecked()) {
      if (QMessageBox::warning(this, windowTitle(),
                               Tr("Try to search again with Case-insensitive option ?"),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        cbCaseSensitive->setChecked(false);
        ButtonGoClick();
      }
      return;
    }
    if (!cbTotalSearch->isChecked()) {
      if (QMessageBox::warning(this, windowTitle(),
                               Tr("Try to search again with Total search option ?"),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        cbTotalSearch->setChecked(true);
        ButtonGoClick();
      }
      return;
    }
  }
  // last_shown_ is cleared so that the auto-preview shows the selected first row.
  last_shown_ = -1;
  if (rows > 0) BKSG->setFocus();
}

void TfmMain::keyPressEvent(QKeyEvent* event) {
  // Esc stops a running search instead of closing the window.
  if (event->key() == Qt::Key_Escape) {
    if (Searching())
      ButtonGoClick();
    else
      reject();
    return;
  }
  // Ctrl+F opens the find bar only while the browser view shows a page.
  if (event->key() == Qt::Key_F && event->modifiers() == Qt::ControlModifier &&
      WebBrowser->isVisible()) {
    BrowserFind->show();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the query's line edit starts (or stops) a search. Returning true keeps the dialog
  // from also pressing a default button.
  if (watched == EditSearch->lineEdit() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ButtonGoClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfmMain::reject() {
  // Esc during a search stops it; the window closes only when no search runs.
  if (Searching()) {
    ButtonGoClick();
    return;
  }
  QDialog::reject();
}

// ---- rows ------------------------------------------------------------------------------------

int TfmMain::SelectedRow() const {
  return BKSG->CurrentRow();
}

// The Rate cell's number is the disk's index plus 1. The header row, rows out of range, a 0 and
// indices past the disk list all give null.
const TIndexInfo* TfmMain::DiskOfRow(int row) const {
  if (row <= 0 || row >= BKSG->Data().RowCount()) return nullptr;
  const int disk = BKSG->Data().Number(BKSG->ColumnOf(kColRate), row) - 1;
  if (disk < 0 || static_cast<size_t>(disk) >= disks_->Size()) return nullptr;
  return &disks_->At(static_cast<size_t>(disk));
}

// An empty result means the file was not found on its medium; callers take that as "inaccessible".
std::string TfmMain::LocateRowFile(int row) const {
  const TIndexInfo* disk = DiskOfRow(row);
  const std::string path = RowPath(row);
  std::string located;
  // A row whose disk left the disk list has no medium to look on.
  if (disk == nullptr || path.empty() || !LocateFile(ArchivePathOf(path), *disk, false, located))
    return {};
  return located;
}

std::string TfmMain::RowPath(int row) const {
  const TGridData& cells = BKSG->Data();
  // The header row and rows outside the grid have no path, nor does a row with an empty file name.
  if (row <= 0 || row >= cells.RowCount()) return {};
  const std::string name(cells.Cell(BKSG->ColumnOf(kColFileName), row));
  if (name.empty()) return {};
  return RowPathOf(std::string(cells.Cell(BKSG->ColumnOf(kColLocation), row)), name);
}

// Example: index name "Music", location "C:\songs" and file "a.mp3" show "[Music] \songs\a.mp3".
// The separator added is '/' only when the shown location already contains '/'.
void TfmMain::RowChanged(int row) {
  TimerAutoShow.start();
  const TIndexInfo* disk = DiskOfRow(row);
  const std::string path = RowPath(row);
  if (path.empty()) {
    lFileName->setText("...");
    return;
  }
  const QString where =
      LocationText(std::string(BKSG->Data().Cell(BKSG->ColumnOf(kColLocation), row)));
  QString shown = "[" + (disk ? FromCodePage(disk->IndexName) : QString()) + "] " + where;
  if (!shown.endsWith('/') && !shown.endsWith('\\')) shown += where.contains('/') ? "/" : "\\";
  lFileName->setText(shown + FromCodePage(BKSG->Data().Cell(BKSG->ColumnOf(kColFileName), row)));
}

// ---- previews --------------------------------------------------------------------------------

void TfmMain::AutoShow() {
  // Called when the 300 ms timer fires. Nothing is shown while the panel is hidden or under 20
  // pixels, or for the row already shown.
  const int row = SelectedRow();
  const int panel = preview_right_ ? pFastPreview->width() : pFastPreview->height();
  if (panel < 20 || !pFastPreview->isVisible() || row == last_shown_) return;
  // A row is previewed only when it differs from the one last seen; last_seen_ is updated in every
  // case that reaches here.
  if (row != last_seen_) {
    last_shown_ = row;
    ShowRowContent(row, false);
  }
  last_seen_ = row;
}

// What a preview read off the interface thread brings back.
struct TfmMain::TPreviewResult {
  QString Caption;      // the dialog's title, the pop-up window's first line
  QString Text;         // the text, decoded in the preview character set
  QString Page;         // the text as a highlighted page (fast preview with USE_IE7)
  QString Html;         // an HTML file shown as it is in the browser view
  QString HtmlFile;     // its path, for its relative links and pictures
  QByteArray Picture;   // a stored JPEG thumbnail
  QString PicturePath;  // a picture file on its medium
};

// Measures the dimension the splitter changes: the width when the panel sits beside the grid, the
// height when it sits below.
bool TfmMain::PanelShown() const {
  const int panel = preview_right_ ? pFastPreview->width() : pFastPreview->height();
  return pFastPreview->isVisible() && panel > 20;
}

// full is the space bar, button or menu preview in its own window; otherwise the fast panel is
// meant. Nothing happens while a text hint is open.
void TfmMain::ShowRowContent(int row, bool full) {
  if (TextHintShowing()) return;
  last_seen_ = row;
  const TIndexInfo* disk = DiskOfRow(row);
  const std::string path = RowPath(row);
  // The File Name cell's number is the document number plus 1; 0 there, or the header row, means
  // no document to read.
  const int document = row > 0 ? BKSG->Data().Number(BKSG->ColumnOf(kColFileName), row) - 1 : -1;
  // The fast panel is cleared at once, so a row with nothing to show leaves it empty rather than
  // showing the previous file.
  if (!full) {
    ImageFastPreview->hide();
    MemoContent->hide();
    MemoContent->clear();
    WebBrowser->hide();
  }
  if (disk == nullptr || path.empty() || document < 0) return;
  // Each request takes a new generation; PreviewReady drops any result that is not the newest.
  const int generation = ++preview_generation_;
  // The disk record is copied so the thread never reads disks_.
  const TIndexInfo record = *disk;
  TPageOptions page_options;
  // Settings are read here on the interface thread; the thread only sees the copied values.
  page_options.HighlightSource = SettingOn("USE_IE8");
  page_options.Invert = SettingOn("USE_IE9");
  const bool as_page = !full && SettingOn("USE_IE7");
  // HTML files go to the browser view when "HTML documents" is on and the panel shows.
  const std::string extension = ExtensionOf(path);
  const bool html_in_browser =
      SettingOn("USE_IE") && PanelShown() && (extension == ".htm" || extension == ".html");
  const QString charset = PreviewDecodingCharset();
  // alive and self both guard the return: alive_ goes false in the destructor, and the QPointer
  // clears when the window is deleted.
  std::shared_ptr<bool> alive = alive_;
  QPointer<TfmMain> self(this);
  // Reading the file or the index and colouring the text run off the interface thread.
  QThread* thread = QThread::create([=] {
    TRowPreview preview;
    try {
      preview = SearchRowPreview(record, document, path);
    } catch (...) {
      preview = TRowPreview();
    }
    const TFilePreview& what = preview.Preview;
    TPreviewResult result;
    // A located HTML file is read as a page only when it will go to the browser view.
    if (html_in_browser && !what.Located.empty()) {
      result.Html = ReadHtmlPage(what.Located, charset);
      result.HtmlFile = QString::fromStdString(what.Located);
    }
    if (what.What == TFilePreview::Kind::Picture)
      result.PicturePath = QString::fromStdString(what.PicturePath);
    if (what.What == TFilePreview::Kind::Thumbnail)
      result.Picture =
          QByteArray(what.Thumbnail.data(), static_cast<qsizetype>(what.Thumbnail.size()));
    if (what.What == TFilePreview::Kind::Text) result.Text = PreviewTextOf(what.Text, charset);
    // A highlighted page is built only for the fast panel with USE_IE7, and never for an HTML file
    // going to the browser view.
    if (as_page && !result.Text.isEmpty() && result.Html.isEmpty())
      result.Page =
          QString::fromStdString(BuildTextPage(result.Text.toStdString(), path, page_options));
    result.Caption = FromCodePage(preview.Caption);  // a catalogue path, not file content
    // With qApp as the context, the lambda runs on the interface thread, so the widgets are
    // touched only there.
    QMetaObject::invokeMethod(qApp, [=] {
      if (*alive && self) self->PreviewReady(generation, row, full, result);
    });
  });
  // Each preview thread deletes itself once it has run.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

void TfmMain::PreviewReady(int generation, int row, bool full, const TPreviewResult& result) {
  if (generation != preview_generation_) return;  // the selection moved on
  // The order of cases is HTML in the browser view, then a picture, then text for the full window,
  // then the pop-up, then the highlighted page, then plain text.
  if (!result.Html.isEmpty() && PanelShown()) {
    // The browser view: the file as a page, the searched words marked once it is laid out.
    WebBrowser->document()->setBaseUrl(QUrl::fromLocalFile(result.HtmlFile));
    WebBrowser->setHtml(result.Html);
    ImageFastPreview->hide();
    MemoContent->hide();
    WebBrowser->show();
    HighlightPreview();
    emit previewShown(row);
    return;
  }
  QPixmap pixmap;
  // A picture file on its medium is preferred over the stored thumbnail.
  if (!result.PicturePath.isEmpty())
    pixmap.load(result.PicturePath);
  else if (!result.Picture.isEmpty())
    pixmap.loadFromData(result.Picture, "JPEG");
  if (!pixmap.isNull()) {
    if (!full && PanelShown()) {  // else the image window, as for a full preview
      // Scaled to fit the panel less 6 pixels. The scaled copy is used only when it is smaller, so
      // a small picture is never enlarged.
      const QPixmap fitted = pixmap.scaled(pFastPreview->size() - QSize(6, 6), Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation);
      ImageFastPreview->setPixmap(fitted.width() < pixmap.width() ? fitted : pixmap);
      ImageFastPreview->show();
      emit previewShown(row);
      return;
    }
    Image->Direction = TfmImage::TDirection::None;
    Image->SetPicture(pixmap, FromCodePage(RowPath(row)));
    emit previewShown(row);
    // The image window is modal; its Direction says which way the person wanted to move.
    Image->exec();
    const TfmImage::TDirection direction = Image->Direction;
    Image->Direction = TfmImage::TDirection::None;
    // Moving back stops at row 1 and forward at the last row; each move selects the row and opens
    // its full preview in turn.
    if (direction == TfmImage::TDirection::Previous && row > 1) {
      BKSG->SelectRow(row - 1);
      ShowRowContent(row - 1, true);
    } else if (direction == TfmImage::TDirection::Next && row + 1 < BKSG->Data().RowCount()) {
      BKSG->SelectRow(row + 1);
      ShowRowContent(row + 1, true);
    }
    return;
  }
  const QString& text = result.Text;
  if (text.isEmpty()) return;
  if (full) {
    ContentPreview->SetContent(result.Caption, text);
    // The search's own words are marked in the full window, using the query kept when it started.
    if (sbHighlight->isChecked())
      HighlightQueryWords(ContentPreview->Memo->document(), FromCodePage(last_query_),
                          last_whole_words_, THighlightColours());
    emit previewShown(row);
    ContentPreview->exec();
    return;
  }
  // With the panel hidden or too small, an automatic preview shows the pop-up instead.
  if (!PanelShown()) {
    // No panel to show it in: the pop-up text window, the name in bold above the text.
    QPointer<QWidget> focused = QApplication::focusWidget();
    emit previewShown(row);
    ShowTextHint("\\@@B" + result.Caption + "\n\n\\@@F" + text + " ...", false, 50, 15000, 250, 600,
                 50, this);
    if (focused) focused->setFocus();
    return;
  }
  if (!result.Page.isEmpty()) {
    WebBrowser->setHtml(result.Page);
    WebBrowser->show();
    HighlightPreview();
  } else {
    MemoContent->setPlainText(text);
    MemoContent->show();
  }
  emit previewShown(row);
}

void TfmMain::FindInBrowser() {
  // An empty find text, or a hidden browser view, does nothing.
  const QString text = BrowserFind->eFind->text();
  if (text.isEmpty() || !WebBrowser->isVisible()) return;
  const TFindOptions options = BrowserFind->Options();
  QTextDocument::FindFlags flags;
  if (options.CaseSensitive) flags |= QTextDocument::FindCaseSensitively;
  if (options.WholeWords) flags |= QTextDocument::FindWholeWords;
  // Forwards from the selection; found text is selected and scrolled into view.
  WebBrowser->find(text, flags);
}

void TfmMain::HighlightPreview() {
  // Marks only the browser view, and only while highlighting is on.
  if (!sbHighlight->isChecked() || !WebBrowser->isVisible()) return;
  HighlightQueryWords(WebBrowser->document(), FromCodePage(last_query_), last_whole_words_,
                      SettingOn("USE_IE9") ? THighlightColours::Inverted() : THighlightColours());
}

// Example: total 600 with a 150-pixel panel becomes {599, 1} and remembers 150. The next toggle
// gives {450, 150}, or half of 600 when the panel sits beside the grid.
void TfmMain::ToggleFastPreview() {
  // Cleared so that AutoShow previews the current row again once the panel is back.
  last_shown_ = last_seen_ = -1;
  QList<int> sizes = SplitterFastPreview->sizes();
  const int total = sizes[0] + sizes[1];
  if (sizes[1] >= 20) {
    remembered_preview_size_ = sizes[1];
    sizes = {total - 1, 1};
  } else {
    const int size = preview_right_ ? total / 2 : remembered_preview_size_;
    sizes = {total - size, size};
  }
  SplitterFastPreview->setSizes(sizes);
  SaveFastPreviewSize();
}

void TfmMain::RotateFastPreview() {
  QList<int> sizes = SplitterFastPreview->sizes();
  const int total = sizes[0] + sizes[1];
  // A panel under 3 pixels counts as hidden and stays hidden (1 pixel) when moved beside the grid.
  const bool hidden = sizes[1] < 3;
  preview_right_ = !preview_right_;
  SplitterFastPreview->setOrientation(preview_right_ ? Qt::Horizontal : Qt::Vertical);
  // Beside the grid it takes half the width; below it goes back to the remembered height.
  const int size = preview_right_ ? (hidden ? 1 : total / 2) : remembered_preview_size_;
  SplitterFastPreview->setSizes({total - size, size});
  SaveFastPreviewSize();
}

void TfmMain::SaveFastPreviewSize() {
  const QList<int> sizes = SplitterFastPreview->sizes();
  if (sizes.size() != 2) return;
  // The shown height is stored only while the panel sits below; the remembered size is always
  // stored.
  if (!preview_right_) platform::WriteSettingInt("VIEW_FASTPREVIEWMAIN", sizes[1]);
  platform::WriteSettingInt("VIEW_FASTPREVIEWSIZEMAIN", remembered_preview_size_);
}

// ---- actions ---------------------------------------------------------------------------------

void TfmMain::OpenRow(int row, bool archive_itself, bool copy_to) {
  const std::string path = RowPath(row);
  if (path.empty()) return;
  const bool member = path.find('*') != std::string::npos;
  const std::string present = LocateRowFile(row);
  if (present.empty()) {
    QMessageBox::information(this, windowTitle(),
                             tr("Sorry, can't open file ") + "\n" + FromCodePage(path));
    return;
  }
  std::string target = present;
  if (member && (!archive_itself || copy_to)) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Example: "x.zip*\a.rar*\b.txt" gives "\a.rar*\b.txt", then "a.rar*\b.txt". A nested '*' at 5
    // keeps the text from 7, "b.txt".
    std::string inner = path.substr(path.find('*') + 1);
    if (!inner.empty() && inner[0] == '\\') inner.erase(0, 1);
    const size_t nested = inner.find('*');
    if (nested != std::string::npos) inner = inner.substr(std::min(inner.size(), nested + 2));
    std::string extracted;
    try {
      extracted = ExtractMember(present, platform::TempFolder(home_), inner);
    } catch (...) {
      extracted.clear();
    }
    QApplication::restoreOverrideCursor();
    std::error_code ec;
    if (!extracted.empty() && std::filesystem::exists(extracted, ec)) target = extracted;
  }
  // Copying offers the file's own name in a save dialog; cancelling copies nothing.
  if (copy_to) {
    const QString source = QString::fromStdString(target);
    const QString chosen =
        QFileDialog::getSaveFileName(this, tr("Copy file to"), QFileInfo(source).fileName());
    if (chosen.isEmpty()) return;
    // QFile::copy does not overwrite, so an existing target is removed first.
    QFile::remove(chosen);
    QFile::copy(source, chosen);
    return;
  }
  platform::OpenWithDesktop(target);
}

void TfmMain::ExploreRow(int row) {
  const std::string path = RowPath(row);
  if (path.empty()) return;
  const std::string present = LocateRowFile(row);
  if (present.empty()) {
    // The message names the stored folder, up to and including its last backslash, since no folder
    // was found on the medium.
    const std::string folder = ArchivePathOf(path).substr(0, ArchivePathOf(path).rfind('\\') + 1);
    QMessageBox::information(this, windowTitle(),
                             tr("Sorry, can't open directory ") + "\n" + FromCodePage(folder));
    return;
  }
  // Opens the folder holding the located file, not the file itself.
  platform::OpenWithDesktop(std::filesystem::path(present).parent_path().string());
}

void TfmMain::CopyRowPath(int row) {
  const std::string path = RowPath(row);
  if (path.empty()) return;
  // The archive part of the path is copied, shown without its drive letter, the same way the grid
  // shows locations.
  QGuiApplication::clipboard()->setText(LocationText(ArchivePathOf(path)));
}

void TfmMain::HideInaccessible() {
  // The timer is stopped while rows are removed, so no preview starts on a row that may go;
  // locating each row's file can take a while.
  TimerAutoShow.stop();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  RemoveRows(BKSG->Data(), [this](int row) { return LocateRowFile(row).empty(); });
  BKSG->DataChanged();
  lFileCount->setText(Thousands(BKSG->Data().RowCount() - 1));
  QApplication::restoreOverrideCursor();
  TimerAutoShow.start();
}

void TfmMain::HideDuplicates() {
  TimerAutoShow.stop();
  // Rows count as duplicates by the three columns passed, given at their current display
  // positions.
  RemoveDuplicateRows(BKSG->Data(), BKSG->ColumnOf(kColFileName), BKSG->ColumnOf(kColFileSize),
                      BKSG->ColumnOf(kColFileDate));
  BKSG->DataChanged();
  lFileCount->setText(Thousands(BKSG->Data().RowCount() - 1));
  TimerAutoShow.start();
}

// ---- exports ---------------------------------------------------------------------------------

TSearchGrid TfmMain::ExportSnapshot() const {
  TSearchGrid grid;
  for (int d = 0; d < kSearchColumnCount; ++d)
    grid.MoveColumn(grid.ColumnOf(BKSG->LogicalAt(d)), d);
  grid.Data = BKSG->Data();
  grid.Data.ColumnWidths = BKSG->Layout().Widths;
  return grid;
}

void TfmMain::Export(const QString& format) {
  // The format string picks the file filter; any format other than HTML or XLS gets the TXT
  // filter.
  const QString filter = format == "HTML"  ? "HTML " + Tr("files") + " (*.HTML *.HTM *.html *.htm)"
                         : format == "XLS" ? "XLS " + Tr("files") + " (*.XLS *.xls)"
                                           : "TXT " + Tr("files") + " (*.TXT *.txt)";
  QFileDialog dialog(this, tr("Export"), QString(), filter);
  dialog.setObjectName("ExportDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The default suffix is the lower-case format, e.g. "html", added when the chosen name has none.
  dialog.setDefaultSuffix(format.toLower());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const TSearchGrid grid = ExportSnapshot();
  const std::string email_separator = platform::ReadSetting("EXPORT_SEPARATOR_EMAIL");
  const TExportGrid export_grid = SearchExportGrid(
      grid, [&](int row) { return RowEmails(grid, row, *disks_, email_separator); });
  const TDateFormat dates = TDateFormat::FromSystem();
  std::string now = dates.FormatDateTime(TDateTime::Now());
  // When the date format gives only a date, a midnight time is added so the header always has one.
  if (now.find(' ') == std::string::npos) now += " 00:00:00";
  const std::string header = BuildExportHeader(
      ToCodePage(EditSearch->currentText()), grid.Data.RowCount() - 1,
      selection_->SelectedDiskCount(*disks_), cbSearchFileNames->isChecked(),
      cbSearchFileContent->isChecked(), cbSearchFileDirectories->isChecked(), now);
  TExportOptions options;
  options.FileName = dialog.selectedFiles().first().toStdString();
  options.Separator = ExportSeparator(platform::ReadSetting("EXPORT_SEPARATOR"));
  // Each exported path is passed through the disk list's MapVolume.
  options.MapDrive = [this](const std::string& path) { return disks_->MapVolume(path); };
  try {
    // Any std::exception from writing the file is shown as a message box instead of ending the
    // export silently.
    ExportGrid(format.toStdString(), export_grid, header, options);
  } catch (const std::exception& e) {
    QMessageBox::information(this, windowTitle(), QString::fromLocal8Bit(e.what()));
  }
}

// Either every row's e-mails or only the selected row's. An empty result shows nothing.
void TfmMain::ShowEmails(bool all) {
  const TSearchGrid grid = ExportSnapshot();
  const std::string separator = platform::ReadSetting("EXPORT_SEPARATOR_EMAIL");
  std::string text;
  if (all) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    text = AllRowEmails(grid, *disks_, separator);
    QApplication::restoreOverrideCursor();
  } else if (SelectedRow() > 0) {
    text = RowEmails(grid, SelectedRow(), *disks_, separator);
  }
  if (text.empty()) return;
  ContentPreview->SetContent(QString(), FromCodePage(text));
  // open() shows the window modally over this one and returns at once, unlike exec().
  ContentPreview->open();
}

}  // namespace varnolis::ui

#include "u_fmMain.moc"
