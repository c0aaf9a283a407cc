// The exclusion list of a run (TfmExclude, "Exclude files/directories"): files left out by
// their exact path, folders (ending in '/') with everything below them.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QListWidget;

namespace varnolis::ui {

class TfmExclude : public QDialog {
  Q_OBJECT
 public:
  // Edits `list`; OK takes the edited list over, Cancel leaves it. `root` is where the file
  // and folder dialogs start.
  TfmExclude(std::vector<std::string>& list, const std::string& root, QWidget* parent = nullptr);

  // "Add file": existing files chosen below the root; tests put their own chooser here.
  std::function<QStringList(QWidget*, const QString& root)> ChooseFiles;
  // "Add dir": a folder; empty when cancelled.
  std::function<QString(QWidget*, const QString& root)> ChooseFolder;

  void accept() override;

 private:
  void Add(const QString& path);

  std::vector<std::string>& target_;  // the list OK writes to
  QString root_;                      // the run's root folder
  QListWidget* list_;                 // lbExclude
};

}  // namespace varnolis::ui
