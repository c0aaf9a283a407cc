/*
 * Builds a modal list dialog that shows the lines of several CDDB matches, converted for display,
 * and returns the position the user picks, or -1 when the choice is cancelled.
 */
#include "ui/audiocd/fm_SelectCD.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include "ui/u_Language.h"
#include "ui/u_UiText.h"

#include <algorithm>

namespace varnolis::ui {

TfmSelectCD::TfmSelectCD(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmSelectCD"));
  setWindowTitle(QStringLiteral("Select CD"));
  setModal(true);
  resize(460, 260);
  auto* layout = new QVBoxLayout(this);
  lbCD = new QListWidget(this);
  lbCD->setObjectName(QStringLiteral("lbCD"));
  layout->addWidget(lbCD);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  bOK = new QPushButton(QStringLiteral("OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, [this] {
    // Clearing the selection on Cancel makes SelectedIndex report -1 afterwards as well, not the
    // last highlighted row.
    lbCD->setCurrentRow(-1);
    reject();
  });
  // A double-click on a line accepts it the same way as OK.
  connect(lbCD, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  TranslateForm(this);
}

void TfmSelectCD::SetMatches(const std::vector<audiocd::TCddbMatch>& matches) {
  lbCD->clear();
  // Matches beyond kMaxMatches are not listed and so cannot be chosen; with 120 matches only
  // positions 0 to 95 appear.
  const size_t shown = std::min(matches.size(), static_cast<size_t>(kMaxMatches));
  for (size_t i = 0; i < shown; ++i)
    lbCD->addItem(FromCodePage(audiocd::CddbTextTo1250(matches[i].Line)));
  // The first match is preselected so OK alone picks it; an empty list has no selection and yields
  // -1.
  lbCD->setCurrentRow(shown > 0 ? 0 : -1);
}

int TfmSelectCD::SelectedIndex() const {
  return lbCD->currentRow();
}

int TfmSelectCD::Choose(const std::vector<audiocd::TCddbMatch>& matches) {
  SetMatches(matches);
  // The returned row indexes the matches vector directly, since items were added in its order
  // starting at row 0.
  return exec() == QDialog::Accepted ? SelectedIndex() : -1;
}

}  // namespace varnolis::ui
