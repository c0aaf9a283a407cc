// TfmCompareResult ("Compare result"): the files a comparison found added, changed and
// deleted, one page each, and "Export file list", which writes the paths of the checked pages
// through the core's CompareFileList. The lists are models over the result's rows; texts are
// made only for the rows painted.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>

#include "compare/u_Compare.h"
#include "grid/u_ResultLine.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeView;

namespace varnolis::ui {

// The rows of one kind as a read-only report list: path, date, size.
class TCompareRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kColPath, kColDate, kColSize, kColumnCount };
  explicit TCompareRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // `rows` stays owned by the caller and must outlive the model's use of it.
  void SetRows(const std::vector<TCompareRow>* rows, const TDateFormat& dates);
  void SetTitles(const QStringList& titles);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const std::vector<TCompareRow>* rows_ = nullptr;
  TDateFormat dates_;
  QStringList titles_{"File name", "Date", "Size"};
};

class TfmCompareResult : public QDialog {
  Q_OBJECT

 public:
  enum Page { kAddedPage, kChangedPage, kDeletedPage };

  explicit TfmCompareResult(QWidget* parent = nullptr);

  // Takes the rows of a comparison (the last ones are dropped); a comparison that was stopped
  // early says so beside the buttons.
  void SetResult(TCompareResult result, const TDateFormat& dates);
  const TCompareResult& Result() const { return result_; }

  // The save dialog of "Export file list"; tests put their own here. Returns "" when
  // cancelled.
  std::function<QString(QWidget*)> ChooseExportFile;
  // Writes the path of every row of the checked pages to `file`, Added first; false (after a
  // message) when the file cannot be written.
  bool ExportFileList(const QString& file);

  QTabWidget* Pages() const { return pcResult; }
  QTreeView* List(Page page) const { return lists_[page]; }
  const TCompareRowsModel* Model(Page page) const { return models_[page]; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void OnExport();

  QTabWidget* pcResult = nullptr;        // the pages tsAdded, tsChanged, tsDeleted
  QTreeView* lists_[3] = {};             // lvAdded, lvChanged, lvDeleted
  TCompareRowsModel* models_[3] = {};    // their rows
  QCheckBox* cbExportAdded = nullptr;    // which pages "Export file list" writes
  QCheckBox* cbExportChanged = nullptr;  //
  QCheckBox* cbExportDeleted = nullptr;  //
  QLabel* lStopped = nullptr;            // "Stopped" after a comparison that was stopped
  QPushButton* bExport = nullptr;
  QPushButton* bClose = nullptr;
  TCompareResult result_;  // the rows the lists show
};

}  // namespace varnolis::ui
