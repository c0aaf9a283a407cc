// TfmSearchAdd ("Search add"): asks for one extension, date or size condition and gives it
// back as the bracketed text the search window appends to its query.
#pragma once

#include <QDialog>
#include <string>

#include "search/u_DiskSelection.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace varnolis::ui {

class TfmSearchAdd : public QDialog {
  Q_OBJECT
 public:
  explicit TfmSearchAdd(QWidget* parent = nullptr);

  // Prepares the dialog for `kind` (empty value, ">" and "KB" chosen, caption and visible
  // combos by kind). Show it with exec() or open(), then read Condition().
  void Prepare(TConditionKind kind);
  // The condition text of what the dialog holds (" [FILE SIZE>100KB] "), "" when the value is
  // empty. Esc keeps the typed value (the condition still counts); Cancel empties it.
  std::string Condition() const;
  // Prepare, exec, Condition.
  std::string AskCondition(TConditionKind kind);

  QLineEdit* eInput;
  QComboBox* cbCompare;
  QComboBox* cbSize;
  QPushButton* bOK;
  QPushButton* bCancel;

 private:
  void OkClicked();

  TConditionKind kind_ = TConditionKind::Extension;  // the condition asked for
};

}  // namespace varnolis::ui
