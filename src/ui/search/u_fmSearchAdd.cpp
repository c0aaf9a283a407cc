/*
 * Builds a small dialog with a comparison combo, a value field and a unit combo, and turns what it
 * holds into condition text through ConditionText. Prepare resets the fields and shows only the
 * combos the kind uses. OkClicked closes the dialog only when ValidateCondition has no refusal.
 * Condition then reads the fields, passing "" for any combo that is hidden. AskCondition runs
 * these steps in that order for callers that want a single blocking call.
 */
#include "ui/search/u_fmSearchAdd.h"
#include "ui/u_Language.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/u_UiText.h"

namespace varnolis::ui {

TfmSearchAdd::TfmSearchAdd(QWidget* parent) : QDialog(parent) {
  setObjectName("fmSearchAdd");
  setWindowTitle(tr("Search add"));
  eInput = new QLineEdit(this);
  eInput->setObjectName("eInput");
  cbCompare = new QComboBox(this);
  cbCompare->setObjectName("cbCompare");
  cbCompare->addItems({"<", "=", ">"});
  cbSize = new QComboBox(this);
  cbSize->setObjectName("cbSize");
  cbSize->addItems({"B", "KB", "MB"});
  bOK = new QPushButton(tr("OK"), this);
  bOK->setObjectName("bOK");
  bOK->setDefault(true);
  bCancel = new QPushButton(tr("Cancel"), this);
  bCancel->setObjectName("bCancel");

  auto* fields = new QHBoxLayout;
  fields->addWidget(cbCompare);
  fields->addWidget(eInput, 1);
  fields->addWidget(cbSize);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  setMinimumWidth(320);

  connect(bOK, &QPushButton::clicked, this, &TfmSearchAdd::OkClicked);
  // Cancel empties the value before rejecting, so a later Condition call yields no condition; Esc
  // reaches reject() without this lambda and keeps the value.
  connect(bCancel, &QPushButton::clicked, this, [this] {
    eInput->clear();
    reject();
  });
  TranslateForm(this);
}

void TfmSearchAdd::Prepare(TConditionKind kind) {
  kind_ = kind;
  eInput->clear();
  // ">" and "KB" are set for every kind, even when the combo is then hidden; Condition ignores
  // hidden combos, so these defaults only matter when shown.
  cbCompare->setCurrentText(">");
  cbSize->setCurrentText("KB");
  // Extension hides the comparison, Date shows it without the unit, and Size shows both.
  cbCompare->setVisible(kind != TConditionKind::Extension);
  cbSize->setVisible(kind == TConditionKind::Size);
  switch (kind) {
    case TConditionKind::Extension:
      setWindowTitle(Tr("File extension"));
      break;
    case TConditionKind::Date:
      setWindowTitle(Tr("File Date"));
      break;
    case TConditionKind::Size:
      setWindowTitle(Tr("File Size"));
      break;
  }
  eInput->setFocus();
}

void TfmSearchAdd::OkClicked() {
  // ValidateCondition returns the refusal text, empty when the value passes; on refusal the dialog
  // stays open with focus back on the value.
  const std::string refusal = ValidateCondition(kind_, ToCodePage(eInput->text()));
  if (!refusal.empty()) {
    QMessageBox::information(this, windowTitle(), tr(refusal.c_str()));
    eInput->setFocus();
    return;
  }
  accept();
}

std::string TfmSearchAdd::Condition() const {
  return ConditionText(kind_,
                       cbCompare->isVisibleTo(this) ? ToCodePage(cbCompare->currentText()) : "",
                       ToCodePage(eInput->text()),
                       cbSize->isVisibleTo(this) ? ToCodePage(cbSize->currentText()) : "");
}

std::string TfmSearchAdd::AskCondition(TConditionKind kind) {
  Prepare(kind);
  // The exec() result is not used; Cancel is carried by the emptied value instead.
  exec();
  return Condition();
}

}  // namespace varnolis::ui
