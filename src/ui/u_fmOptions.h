// The program options dialog (TfmOptions, "Options"): every option of its four tabs, read from
// and written to the settings store through the core's option record.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "platform/ProgramOptions.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace varnolis::ui {

class TfmOptions : public QDialog {
  Q_OBJECT
 public:
  // The tabs, in order.
  enum Page { kSystemPage = 0, kScanPage = 1, kSearchPage = 2, kCddbPage = 3 };

  // Shows the stored options.
  explicit TfmOptions(QWidget* parent = nullptr);

  // Turns to tab `page`.
  void ShowPage(Page page);
  // The program home whose language files "Update language files" extends; the button is
  // disabled until it is set.
  void SetProgramHome(const std::string& home);

  // The options as the controls hold them.
  platform::TProgramOptions Gather() const;
  void Show(const platform::TProgramOptions& options);

  // OK: checks the result count (10 ... 500000), stores every option and closes.
  void accept() override;

 private:
  void Defaults();
  void SetHotKey();

  platform::TProgramOptions loaded_;  // what the store held (keeps keys no control shows)
  std::string home_;                  // the program home of the language files ("" unknown)

  QComboBox* priority_;                                   // cbProgramPriority
  QCheckBox* to_tray_;                                    // cbToTray
  QComboBox* export_separator_;                           // cbExportSeparator
  QComboBox* email_separator_;                            // cbExportSeparatorEmail
  QLineEdit* editor_;                                     // eEditor
  std::array<QCheckBox*, platform::kUseIeCount> use_ie_;  // cbUseIE ... cbUseIE8, cbInverse
  QCheckBox* dont_scan_windows_;                          // cbDontScanWindows
  QCheckBox* dont_scan_varnolis_;                         // cbDontScanVarnolis
  QCheckBox* number_filter_;                              // cbNumberFilter
  QCheckBox* extract_emails_;                             // cbExtractEmails
  QSpinBox* text_limit_;                                  // seTextLimit
  QCheckBox* eject_;                                      // cbEjectDisk
  QLineEdit* wav_;                                        // eWav
  QCheckBox* debug_;                                      // cbDebug
  QSpinBox* image_x_;                                     // seImageSizeX
  QSpinBox* image_y_;                                     // seImageSizeY
  QSpinBox* image_x_min_;                                 // seImageSizeXMin
  QSpinBox* image_y_min_;                                 // seImageSizeYMin
  QLineEdit* max_results_;                                // eMaxNumWords
  QComboBox* key_modifier_;                               // cbKey11
  QComboBox* key_;                                        // cbKey12
  QRadioButton* content_first_;                           // rbFileContentFirst
  QRadioButton* content_last_;                            // rbFileContentLast
  QCheckBox* use_cddb_;                                   // cbUseCDDB
  QLineEdit* cddb_address_;                               // eCDDBa
  QLineEdit* cddb_port_;                                  // eCDDBp
  QLineEdit* proxy_address_;                              // eProxyA
  QLineEdit* proxy_port_;                                 // eProxyP
};

// The options dialog of the menus for program home `home`: modal over `parent`, opened on tab
// `page`. True after OK.
bool ShowOptionsDialog(QWidget* parent, const std::string& home,
                       TfmOptions::Page page = TfmOptions::kSystemPage);

}  // namespace varnolis::ui
