// The file type selection (TfmFileTypes, "Select file types to indexing") and its entry editor
// (TfmEditFileType, "File Type Definition"), whose extension box offers the extensions of the
// desktop's MIME database with their descriptions.
#pragma once

#include <QDialog>
#include <map>
#include <vector>

#include "indexer/u_IndexOptions.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;

namespace varnolis::ui {

class TfmEditFileType : public QDialog {
  Q_OBJECT
 public:
  // Empty `entry` for a new type; otherwise the entry's text ".EXT (description)".
  explicit TfmEditFileType(const QString& entry = QString(), QWidget* parent = nullptr);
  // After OK: ".EXT (description)".
  QString EntryText() const { return entry_; }

  // Lower-case extensions (without dot) of the desktop's MIME database and their descriptions.
  static const std::map<QString, QString>& KnownTypes();

  void accept() override;

 private:
  QComboBox* ext_;   // eExt
  QLineEdit* desc_;  // eDesc
  QString entry_;    // the entry made by OK
};

class TfmFileTypes : public QDialog {
  Q_OBJECT
 public:
  // Edits `list` (the dialog's ticks and entries are taken over by OK, which also stores the
  // list in the settings; Cancel leaves `list` as it was).
  explicit TfmFileTypes(std::vector<TFileTypeEntry>& list, QWidget* parent = nullptr);

  void accept() override;

 private:
  void Fill();
  void TakeTicks();
  void OnAdd();
  void OnEdit();
  void OnDelete();
  QMenu* GroupMenu(bool check);

  std::vector<TFileTypeEntry>& target_;  // the list OK writes to
  std::vector<TFileTypeEntry> list_;     // the list being edited
  QListWidget* files_;                   // clbFiles
};

}  // namespace varnolis::ui
