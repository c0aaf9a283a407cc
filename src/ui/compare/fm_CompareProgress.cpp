#include "ui/compare/fm_CompareProgress.h"
#include "ui/u_Language.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/u_FormParts.h"

namespace varnolis::ui {

TfmCompareProgress::TfmCompareProgress(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmCompareProgress"));
  setWindowTitle(QStringLiteral("Compare progress"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  lFolder = new QLabel(this);
  lFolder->setObjectName(QStringLiteral("lFolder"));
  lFolder->setWordWrap(true);
  lFolder->setMinimumSize(460, 48);
  lFolder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(lFolder, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  bStop = NamedButton(QStringLiteral("Stop"), "bStop", this);
  buttons->addWidget(bStop);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(bStop, &QPushButton::clicked, this, &TfmCompareProgress::stopRequested);
  resize(500, 120);
  TranslateForm(this);
}

void TfmCompareProgress::SetFolder(const QString& folder) {
  if (folder == folder_) return;
  folder_ = folder;
  // A path has no blanks to wrap at: a zero-width space after each '/' lets a long one break
  // there instead of widening the window.
  QString shown = folder;
  shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
  lFolder->setText(shown);
}

void TfmCompareProgress::reject() {
  emit stopRequested();
}

void TfmCompareProgress::showEvent(QShowEvent* event) {
  SetFolder(QString());
  QDialog::showEvent(event);
}

void TfmCompareProgress::hideEvent(QHideEvent* event) {
  // A folder is no text of the form (language files are written from the windows' texts).
  SetFolder(QString());
  QDialog::hideEvent(event);
}

void TfmCompareProgress::closeEvent(QCloseEvent* event) {
  event->ignore();
  emit stopRequested();
}

}  // namespace varnolis::ui
