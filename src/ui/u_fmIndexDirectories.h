// The additional catalogue folders (TfmIndexDirectories, "Additional index directories"): a
// check list of folders the search scans besides the main catalogue folder, kept in the
// "DIRS_" keys of the settings store.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QListWidget;

namespace varnolis::ui {

class TfmIndexDirectories : public QDialog {
  Q_OBJECT
 public:
  // `main_catalogue` is the program's own catalogue folder, never listed.
  explicit TfmIndexDirectories(const std::string& main_catalogue, QWidget* parent = nullptr);

  // "Add directory": the folder dialog; tests put their own chooser here.
  std::function<QString(QWidget*)> ChooseFolder;

  // OK: stores the list (unchecked folders as switched off) and closes.
  void accept() override;

 private:
  std::string main_;   // the main catalogue folder
  QListWidget* list_;  // clbDirectories
};

}  // namespace varnolis::ui
