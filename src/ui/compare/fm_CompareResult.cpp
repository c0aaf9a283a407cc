/*
 * The result window puts three tabs, Added, Changed and Deleted, each with a tree view over its
 * own TCompareRowsModel. Every model points into one of the vectors of result_, and the texts of a
 * cell are made in data() only when the view asks for them. SetResult first detaches the models,
 * then moves the new result in and points them at it again. The titles are translated at each
 * show. Export joins the rows of the checked pages through CompareFileList and writes them to a
 * file chosen by ChooseExportFile or a save dialog.
 */
#include "ui/compare/fm_CompareResult.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "platform/CatalogPath.h"
#include "ui/u_FormParts.h"
#include "ui/u_Language.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

// ---- TCompareRowsModel -----------------------------------------------------------------------

void TCompareRowsModel::SetRows(const std::vector<TCompareRow>* rows, const TDateFormat& dates) {
  // The reset brackets the pointer swap, so attached views drop what they knew and ask for the row
  // count again; a null `rows` shows an empty list.
  beginResetModel();
  rows_ = rows;
  dates_ = dates;
  endResetModel();
}

void TCompareRowsModel::SetTitles(const QStringList& titles) {
  titles_ = titles;
  // Signals all three columns, so the views repaint their titles right away.
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

int TCompareRowsModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, and child indexes get none.
  return parent.isValid() || rows_ == nullptr ? 0 : static_cast<int>(rows_->size());
}

int TCompareRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant TCompareRowsModel::data(const QModelIndex& index, int role) const {
  // Also refuses an index past the end of the current vector, which a view can still hold during a
  // reset.
  if (!index.isValid() || rows_ == nullptr || index.row() >= static_cast<int>(rows_->size()))
    return {};
  const TCompareRow& row = (*rows_)[static_cast<size_t>(index.row())];
  // The size column's alignment is answered before the role filter below, so it holds for every
  // size cell.
  if (role == Qt::TextAlignmentRole && index.column() == kColSize)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kColPath: {
      // The person sees the Linux path, as the command line and the exported list show it.
      const std::string path = platform::DecodeCatalogPath(CompareRowPathText(row));
      return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    }
    case kColDate:
      return FromCodePage(CompareRowDateText(row, dates_));
    case kColSize:
      return FromCodePage(CompareRowSizeText(row));
  }
  return {};
}

QVariant TCompareRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Sections past the titles give nothing. The constructor's default titles are replaced by
  // translated ones at each show.
  if (orientation != Qt::Horizontal || section < 0 || section >= titles_.size()) return {};
  if (role == Qt::DisplayRole) return titles_[section];
  if (role == Qt::TextAlignmentRole && section == kColSize)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

// ---- TfmCompareResult ------------------------------------------------------------------------

TfmCompareResult::TfmCompareResult(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmCompareResult"));
  setWindowTitle(QStringLiteral("Compare result"));
  setModal(true);
  pcResult = new QTabWidget(this);
  pcResult->setObjectName(QStringLiteral("pcResult"));
  // The three arrays run in step with the Page enum: i = 0 fills kAddedPage, 1 kChangedPage and 2
  // kDeletedPage, so models_[page] and lists_[page] match.
  const char* const pages[] = {"tsAdded", "tsChanged", "tsDeleted"};
  const char* const lists[] = {"lvAdded", "lvChanged", "lvDeleted"};
  const char* const titles[] = {"Added", "Changed", "Deleted"};
  for (int i = 0; i < 3; ++i) {
    auto* page = new QWidget(pcResult);
    page->setObjectName(QLatin1String(pages[i]));
    auto* page_layout = new QVBoxLayout(page);
    models_[i] = new TCompareRowsModel(this);
    auto* list = new QTreeView(page);
    list->setObjectName(QLatin1String(lists[i]));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setModel(models_[i]);
    // Without this the last column would stretch and override the fixed size width set below.
    list->header()->setStretchLastSection(false);
    // The date column takes a whole date and time in the window's font.
    const int date_width =
        list->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 16;
    list->setColumnWidth(TCompareRowsModel::kColPath, 350);
    list->setColumnWidth(TCompareRowsModel::kColDate, std::max(120, date_width));
    list->setColumnWidth(TCompareRowsModel::kColSize, 120);
    lists_[i] = list;
    page_layout->addWidget(list);
    pcResult->addTab(page, QLatin1String(titles[i]));
  }
  // The window opens on the Deleted page.
  pcResult->setCurrentIndex(kDeletedPage);

  auto* bottom = new QHBoxLayout;
  bExport = NamedButton(QStringLiteral("Export file list"), "bExport", this);
  cbExportAdded = new QCheckBox(QStringLiteral("Added"), this);
  cbExportAdded->setObjectName(QStringLiteral("cbExportAdded"));
  cbExportAdded->setChecked(true);
  cbExportChanged = new QCheckBox(QStringLiteral("Changed"), this);
  cbExportChanged->setObjectName(QStringLiteral("cbExportChanged"));
  cbExportChanged->setChecked(true);
  // Unlike the other two, Deleted starts unchecked, so by default an export holds only the Added
  // and Changed paths.
  cbExportDeleted = new QCheckBox(QStringLiteral("Deleted"), this);
  cbExportDeleted->setObjectName(QStringLiteral("cbExportDeleted"));
  lStopped = new QLabel(this);
  lStopped->setObjectName(QStringLiteral("lStopped"));
  bClose = NamedButton(QStringLiteral("Close"), "bClose", this);
  bottom->addWidget(bExport);
  bottom->addWidget(cbExportAdded);
  bottom->addWidget(cbExportChanged);
  bottom->addWidget(cbExportDeleted);
  bottom->addStretch(1);
  bottom->addWidget(lStopped);
  bottom->addWidget(bClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcResult, 1);
  layout->addLayout(bottom);
  connect(bExport, &QPushButton::clicked, this, &TfmCompareResult::OnExport);
  connect(bClose, &QPushButton::clicked, this, &QDialog::accept);
  resize(660, 440);
  TranslateForm(this);
}

void TfmCompareResult::SetResult(TCompareResult result, const TDateFormat& dates) {
  // The models are detached first because moving into result_ replaces the vectors they point at;
  // this way no view reads rows that are gone between the two steps.
  for (TCompareRowsModel* model : models_) model->SetRows(nullptr, dates);
  result_ = std::move(result);
  // These pointers stay good until the next SetResult, since nothing else assigns result_.
  models_[kAddedPage]->SetRows(&result_.Added, dates);
  models_[kChangedPage]->SetRows(&result_.Changed, dates);
  models_[kDeletedPage]->SetRows(&result_.Deleted, dates);
  lStopped->setText(result_.Stopped ? Tr("Stopped") : QString());
}

void TfmCompareResult::showEvent(QShowEvent* event) {
  // Titles are set at every show so that they follow the language in use at that moment.
  const QStringList titles = {Tr("File Name"), Tr("File Date"), Tr("File Size")};
  for (TCompareRowsModel* model : models_) model->SetTitles(titles);
  QDialog::showEvent(event);
}

void TfmCompareResult::hideEvent(QHideEvent* event) {
  // The lists stay until the next comparison; the note is no text of the form.
  lStopped->clear();
  QDialog::hideEvent(event);
}

bool TfmCompareResult::ExportFileList(const QString& file) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string text =
      CompareFileList(result_, cbExportAdded->isChecked(), cbExportChanged->isChecked(),
                      cbExportDeleted->isChecked());
  QFile out(file);
  // The && chain stops at the first failure, so `written` is true only when the file opened, every
  // byte went out and the flush succeeded. Truncate drops any earlier contents.
  const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       out.write(text.data(), static_cast<qint64>(text.size())) ==
                           static_cast<qint64>(text.size()) &&
                       out.flush();
  // The wait cursor is restored before any message, on both outcomes.
  QGuiApplication::restoreOverrideCursor();
  if (!written) QMessageBox::warning(this, windowTitle(), Tr("Sorry, can't open file ") + file);
  return written;
}

void TfmCompareResult::OnExport() {
  QString file;
  // The hook takes precedence over the built-in save dialog.
  if (ChooseExportFile) {
    file = ChooseExportFile(this);
  } else {
    QFileDialog dialog(this, bExport->text());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The suffix is added when the typed name has none.
    dialog.setDefaultSuffix(QStringLiteral("TXT"));
    dialog.setNameFilters({QStringLiteral("*.TXT *.txt"), QStringLiteral("*")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      file = dialog.selectedFiles().first();
  }
  // An empty name means cancelled, and nothing is written. Failures have already been reported
  // inside ExportFileList.
  if (!file.isEmpty()) ExportFileList(file);
}

}  // namespace varnolis::ui
