// TfmSelectCD: the choice among the discs a CDDB query found for one table of contents.
#pragma once

#include "audiocd/u_Cddb.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include <vector>

namespace varnolis::ui {

class TfmSelectCD : public QDialog {
  Q_OBJECT

 public:
  // The list shows at most this many matches.
  static constexpr int kMaxMatches = 96;

  explicit TfmSelectCD(QWidget* parent = nullptr);

  // Fills the list with the matches' lines (at most kMaxMatches), the first one selected.
  void SetMatches(const std::vector<audiocd::TCddbMatch>& matches);
  // The selected position; -1 after "Cancel" or when nothing is selected.
  int SelectedIndex() const;
  // SetMatches, then the dialog modally: the position chosen with "OK", -1 after "Cancel".
  int Choose(const std::vector<audiocd::TCddbMatch>& matches);

 private:
  QListWidget* lbCD = nullptr;  // the matches' lines
  QPushButton* bOK = nullptr;
  QPushButton* bCancel = nullptr;
};

}  // namespace varnolis::ui
