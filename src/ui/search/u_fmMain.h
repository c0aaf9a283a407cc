// TfmMain ("Search"): the search window. It gathers the query and the options, runs the
// search (RunSearch, the command line's search) on a worker thread that reports each searched
// disk, shows the results in the shared grid with their previews, and exports the list.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "catalogue/u_DiskList.h"
#include "search/u_SearchRun.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTextBrowser;
class QToolButton;

namespace varnolis {
class TDiskSelection;
}

namespace varnolis::ui {

class TBKStringGrid;
class TfmContentPreview;
class TfmFind;
class TfmImage;
class TfmSearchAdd;
class TSearchSinkBridge;

class TfmMain : public QDialog {
  Q_OBJECT
 public:
  // `home`: the program home (INDEX/ and TEMP/ in it). `disks`: the catalogue's disk list
  // (nullptr: the window loads its own); `selection`: the program's disk selection (nullptr:
  // ProgramDiskSelection()). Both must outlive the window.
  explicit TfmMain(const std::string& home, DiskList* disks = nullptr,
                   TDiskSelection* selection = nullptr, QWidget* parent = nullptr);
  ~TfmMain() override;

  // Starts a search with the query and the options, or stops the running one.
  void ButtonGoClick();
  // Appends text to the query, the caret at its end, and runs the change handler.
  void AppendToQuery(const QString& text);
  // True while a search runs.
  bool Searching() const { return searching_; }
  // The grid row shown in the preview / selected (0: none).
  int SelectedRow() const;
  // Shows a row's content: in the fast preview panel (`full` off) or the content dialog /
  // image window (`full` on).
  void ShowRowContent(int row, bool full);
  // The catalogue path of a grid row ("" for no data row).
  std::string RowPath(int row) const;
  // The Linux path of a row's file (its archive for a member) on a present medium; "" when
  // it cannot be found or the row's disk is not in the disk list.
  std::string LocateRowFile(int row) const;
  // Reloads the disk list the window owns (after disks were added or removed elsewhere).
  void ReloadDisks();

  // Started from the command line: an empty result retries once with total search, silently.
  bool CommandLineMode = false;
  // Opens the program options on their "Search" page; the button is disabled when unset.
  std::function<void(QWidget* parent)> OpenOptions;
  // Shows a result in the catalogue window (disk position, catalogue path); the buttons are
  // disabled when unset.
  std::function<void(int disk, const std::string& path)> ExploreInCatalogue;

  // The controls, by their names in the window.
  QComboBox* EditSearch;
  QPushButton* eSearchAnd;
  QPushButton* eSearchOr;
  QPushButton* eSearchNot;
  QToolButton* sbShowKeywords;
  QCheckBox* cbCaseSensitive;
  QCheckBox* cbSearchFileDirectories;
  QCheckBox* cbSearchFileNames;
  QCheckBox* cbSearchFileContent;
  QRadioButton* cbStandardSearch;
  QRadioButton* cbpartialSearch;
  QRadioButton* cbTotalSearch;
  QComboBox* cbFileFilter;
  QPushButton* bAdvanced;
  QMenu* AttributesMenu;
  QComboBox* cbMediaType;
  QPushButton* SpeedButtonDisks;
  QPushButton* ButtonGo;
  QPushButton* bOptions;
  QLabel* lFileCount;
  QLabel* lTimeSearch;
  QLabel* lprogressFiles;
  QProgressBar* ProgressBarSearch;
  QLabel* lFileName;
  TBKStringGrid* BKSG;
  QSplitter* SplitterFastPreview;
  QWidget* pFastPreview;
  QLabel* ImageFastPreview;
  QPlainTextEdit* MemoContent;
  QTextBrowser* WebBrowser;
  QToolButton* sbHighlight;
  QToolButton* sbShowHideFastPreview;
  QToolButton* sbRotate;
  QToolButton* sbPreviewCharset;  // "enc": the "Preview Charset" menu
  QMenu* PopupMenuPreviewCharset;
  QPushButton* bExport;
  QMenu* ExportMenu;
  QPushButton* bExploreFile;
  QPushButton* bExploreVarnolis;
  QPushButton* bHideInaccessible;
  QPushButton* bHideDuplicates;
  QPushButton* bShowContent;
  QMenu* PopupMenuGrid;
  QTimer TimerAutoShow;
  TfmContentPreview* ContentPreview;
  TfmImage* Image;
  TfmSearchAdd* SearchAdd;
  TfmFind* BrowserFind;  // Ctrl+F: finds text in the browser view of the preview panel

 signals:
  // A search ended and the grid holds its rows.
  void searchFinished();
  // A preview was shown for a row (fast or full).
  void previewShown(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;
  // A language was applied: the Rate column is measured again for its texts.
  void customEvent(QEvent* event) override;

 private:
  // The width the Rate column needs for " File name" and " Directory" in the current language
  // and for its bold caption beside the sort arrow.
  int RateColumnNeed() const;
  // Widens the Rate column to RateColumnNeed() when it is narrower.
  void FitRateColumn();
  void BuildControls();
  void QueryChanged(const QString& text);
  void SourceToggled(QCheckBox* box);
  void MediumChanged(int item);
  void ChooseDisks();
  void ShowKeywords();
  void AskAttribute(int kind);
  void UpdateDisksPicture();
  void SetExpanded(bool expanded);
  void ShowSearchProgress(int total_files, int result_count);
  void SearchFinished();
  void AppendInterimRows(TSearchSinkBridge* sink);
  void ShowFinalRows();
  void ClearRows();
  void MatchColumns(TSearchGrid& rows) const;
  void RowChanged(int row);
  void AutoShow();
  struct TPreviewResult;
  void PreviewReady(int generation, int row, bool full, const TPreviewResult& result);
  bool PanelShown() const;
  void FindInBrowser();
  void OpenRow(int row, bool archive_itself, bool copy_to);
  void ExploreRow(int row);
  void CopyRowPath(int row);
  void HideInaccessible();
  void HideDuplicates();
  void Export(const QString& format);
  void ShowEmails(bool all);
  void ToggleFastPreview();
  void RotateFastPreview();
  void SaveFastPreviewSize();
  void HighlightPreview();
  TSearchGrid ExportSnapshot() const;
  const TIndexInfo* DiskOfRow(int row) const;

  std::string home_;                                  // the program home
  std::unique_ptr<DiskList> own_disks_;               // the disk list when the window loads its own
  DiskList* disks_;                                   // the catalogue's disk list
  TDiskSelection* selection_;                         // the program's disk selection
  TSearchDisks search_disks_;                         // where searches and the keyword picker look
  std::string last_query_;                            // the query of the last search (highlighting)
  bool last_whole_words_ = false;                     // the last search ran on whole words
  QElapsedTimer started_;                             // when the running search started
  int64_t scanned_ = 0;                               // files of the disks searched so far
  bool interim_ = false;                              // the grid shows rows of the running search
  bool searching_ = false;                            // a search runs
  QThreadPool search_pool_;                           // runs the searches, one at a time
  std::shared_ptr<TSearchSinkBridge> sink_;           // its sink (progress, rows, stop flag)
  std::shared_ptr<TSearchSinkBridge> previous_sink_;  // the search before
  std::shared_ptr<TSearchRequest> request_;           // its request
  bool expanded_ = false;                             // the expanded layout is shown
  int last_shown_ = -1;                               // the row last shown in the fast preview
  int last_seen_ = -1;                                // the row last seen by the preview timer
  int preview_generation_ = 0;         // previews finishing for older rows are dropped
  int remembered_preview_size_ = 150;  // panel size to restore when shown again
  bool preview_right_ = false;         // the panel is beside the grid
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace varnolis::ui
