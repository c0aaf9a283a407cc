// The disk index options dialog (TfmIndexOptions, "Disk Index options") and the duplicate disk
// warning (TfmIndexDuplicity). The dialog gathers the options of a new disk, corrects and
// checks them through the core (ValidateOptions), warns about a disk that is already
// catalogued, and leaves the validated options and their extension list for the run.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "indexer/u_IndexOptions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace varnolis::ui {

class TfmAudio;

// "Disk duplicity warning": the catalogued disks that look like the chosen medium.
class TfmIndexDuplicity : public QDialog {
  Q_OBJECT
 public:
  enum class Choice { kCancel, kCreateNew, kUpdateSelected };
  TfmIndexDuplicity(const std::vector<TIndexInfo>& duplicates, QWidget* parent = nullptr);
  Choice Chosen() const { return chosen_; }
  // The row of the disk chosen for "Update selected", -1 for none.
  int SelectedRow() const;

 private:
  QListWidget* list_;  // ListBoxIndexes
  QPushButton* update_;
  Choice chosen_ = Choice::kCancel;
};

class TfmIndexOptions : public QDialog {
  Q_OBJECT
 public:
  // `home` is the program home (its INDEX/ and SAVE/ folders are used).
  explicit TfmIndexOptions(const std::string& home, QWidget* parent = nullptr);
  // Drops the disc data of an audio CD chosen here once the dialog (and the run) is done.
  ~TfmIndexOptions() override;

  // The folder dialog of the root's "Select" button; tests put their own chooser here. It
  // gets the folder to start in and returns the chosen folder (empty when cancelled).
  std::function<QString(QWidget*, const QString&)> BrowseFolder;
  // Asks for a preset file name to save under (in SAVE/); empty when cancelled.
  std::function<QString(QWidget*, const QString& save_folder)> AskPresetFile;

  // Takes a chosen root as the folder dialog would give it: reports a medium that is not
  // ready, and fills the default disk name, medium type and category. False when the root
  // cannot be used.
  bool SetRoot(const QString& root);
  // Runs the folder dialog; false when it was cancelled or the root refused.
  bool SelectRoot();

  // The CD drives offered in the list of volumes when they hold an audio disc; by default
  // those libcdio finds (tests give a disc image's cue sheet here, then call FillDrives).
  std::function<std::vector<std::string>()> ListCdDrives;
  // Refills the list of volumes: the mounted ones at once, then the drives holding an audio
  // CD. Reading a drive's table of contents waits while its disc spins up, so the drives are
  // read on a thread of the pool and added when that is done (cdDrivesListed).
  void FillDrives();
  // Whether the drives of the last FillDrives are still being read.
  bool CdDrivesPending() const { return drives_pending_; }

 signals:
  // The drives holding an audio CD were added to the list of volumes.
  void cdDrivesListed();

 public:
  // Takes the audio CD in `source` (a drive or a disc image) as the disk: makes its track
  // folder in the home's AUDIOCD/ as the root, names it "Audio CD" in category "CD ROM - Audio",
  // and with the CDDB option on looks the disc up for its titles (the option off clears the name).
  // False when the disc cannot be read.
  bool SetAudioCd(const QString& source);

  // After OK: the validated options and the run's extension list.
  const TIndexOptions& Options() const { return options_; }
  const std::string& IndexedExtensions() const { return extensions_; }

  // The options as the controls hold them now (before correction).
  TIndexOptions GatherOptions() const;
  // Puts options into the controls.
  void ShowOptions(const TIndexOptions& options);
  // Fills the preset list from SAVE/.
  void RefreshPresets();
  // Loads SAVE/<name>.vrn into the controls (read errors are ignored).
  void LoadPresetNamed(const QString& name);
  // The exclusion list the dialog keeps for the run (files exact, folders ending in '/').
  std::vector<std::string>& Exclusions() { return options_.Exclusions; }

  void accept() override;

 private:
  void ApplyDepth(int depth);
  void UpdateEnabled();
  void ShowAdvanced(bool show);
  void Message(const QString& text);
  void OnSavePreset();
  void OnOpenPreset();
  void OnFileTypes();
  void OnExclude();
  void OnDriveChosen(int index);
  bool CheckDuplicatesAndConfirm();

  std::unique_ptr<TfmAudio> audio_;  // made for the first audio CD chosen
  std::string home_;                 // program home
  std::string catalogue_;            // home/INDEX/
  TIndexOptions options_;            // what the dialog keeps beyond its controls
  std::string extensions_;           // the run's IndexedExtensions after OK
  std::string medium_type_;          // medium type of the chosen root
  int drive_scan_ = 0;               // FillDrives calls so far: a late scan's result is dropped
  bool drives_pending_ = false;      // the last scan of the CD drives has not ended
  QString last_browse_;              // where the next folder dialog starts

  QComboBox* drives_;             // cbDrive: mounted volumes
  QLineEdit* dir_;                // eDir
  QLabel* medium_;                // lMedium: type, label, serial, capacity of the root
  QLineEdit* name_;               // lIndexName
  QComboBox* category_;           // cbCategory
  QLineEdit* description_;        // eDescription
  QButtonGroup* depth_;           // rgIndexDetail
  QButtonGroup* file_types_;      // rgFileTypes
  QLineEdit* max_words_;          // eMaxWords
  QLineEdit* min_word_;           // eMinWord
  QLineEdit* max_word_;           // eMaxWord
  QCheckBox* store_info_;         // cbStoreFileInfo
  QCheckBox* compress_;           // cbCompressIndexes
  QCheckBox* add_image_;          // cbAddImage
  QCheckBox* all_file_names_;     // cbAllFileNames (hidden)
  QComboBox* saved_;              // cbSaved
  QWidget* advanced_;             // the advanced panel
  QWidget* word_options_;         // word limits group
  QWidget* types_box_;            // file types group
  QPushButton* advanced_button_;  // bAdvanced
};

}  // namespace varnolis::ui
