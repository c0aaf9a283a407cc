// TfmKeywords ("Keywords"): lists index words of the selected disks that begin with the typed
// text, and hands the chosen word to the search window. The lookup runs off the interface
// thread; typing only restarts a one-second timer.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/u_SearchRequest.h"

class QLineEdit;
class QListWidget;

namespace varnolis::ui {

class TfmKeywords : public QDialog {
  Q_OBJECT
 public:
  // `disks` names the catalogue and the selection the words come from (only the main
  // catalogue folder's disks are listed); it must outlive the dialog.
  TfmKeywords(const TSearchDisks& disks, QWidget* parent = nullptr);
  ~TfmKeywords() override;

  // The word chosen by a double click or Enter in the list; "" when none (Windows-1250).
  const std::string& ChosenWord() const { return chosen_; }
  // Lists the words for the typed text now (what the timer and Enter do).
  void Refresh();

  QLineEdit* eBasic;
  QListWidget* lbKeyWords;
  QTimer Timer;

 signals:
  // The list was filled for a text.
  void listed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Choose();
  void Listed(const std::string& text, const std::vector<std::string>& words);

  const TSearchDisks& disks_;  // where the words come from
  std::string last_text_;      // the text of the last refresh
  std::string chosen_;         // the word handed back
  bool busy_ = false;          // a lookup runs
  // Set when the dialog goes, so that a lookup finishing later does not touch it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace varnolis::ui
