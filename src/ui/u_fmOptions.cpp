/*
 * A modal options dialog: the constructor builds four tabs of named controls, loads the stored
 * option record into loaded_ and shows it through Show, and accept validates the result count,
 * then saves what Gather collects. Gather overlays the control values on loaded_, so stored keys
 * with no control are written back unchanged. Some controls act at once rather than on OK: the
 * priority combo applies the process priority, and Set and the default key button register the hot
 * key. Cancel does not undo those. ShowPage and SetProgramHome find their controls by the object
 * names given here.
 */
#include "ui/u_fmOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/SettingKeys.h"
#include "ui/u_FormParts.h"
#include "ui/u_HotKey.h"
#include "ui/u_Language.h"

namespace varnolis::ui {

namespace {

// Both overloads convert through Qt's std::string conversions, which treat the bytes as UTF-8, so
// option text round-trips between the store record and the controls.
QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}
std::string Utf8(const QString& text) {
  return text.toStdString();
}

// Every control gets an object name because findChild looks controls up by those names.
QCheckBox* Check(const QString& text, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  return box;
}

// The range is inclusive at both ends, and the arrows move by `step`. For example, Spin(..., 10,
// 500, 10, ...) allows 10, 20, ... 500 by arrow, and typed values in between.
QSpinBox* Spin(const char* name, int low, int high, int step, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  spin->setRange(low, high);
  spin->setSingleStep(step);
  spin->setMaximumWidth(110);
  return spin;
}

// Editable with NoInsert: a typed separator stays as the edit text and is never added to the list,
// and Gather reads it back through currentText. The three-character limit leaves room for "TAB",
// the longest entry.
QComboBox* Separators(const char* name, const QStringList& choices, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(choices);
  box->lineEdit()->setMaxLength(3);
  // The entries are the separators themselves, and "|" cannot pass through a language file's
  // list value ("||" divides its entries): never translated.
  MarkAsData(box);
  return box;
}

// One label for each viewer checkbox, read by index in the constructor's loop up to kUseIeCount.
// Index 6 is text highlighting, 7 is source highlighting (linked below), and the last is Invert
// colors.
const char* const kUseIeTexts[] = {"HTML documents",
                                   "PDF documents",
                                   "MS Office DOC, RTF",
                                   "MS Excel",
                                   "MS PowerPoint",
                                   "Flash presentation",
                                   "Text files (enabled highlighting)",
                                   "Highlight source codes (C, PAS, JAVA, ...)",
                                   "Invert colors"};

}  // namespace

// The tabs are added in the order of the Page values (System 0, Scan 1, Search 2, CDDB 3), which
// ShowPage relies on. Loading the stored options happens only after every control and connection
// exists.
TfmOptions::TfmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("fmOptions");
  setWindowTitle(QStringLiteral("Options"));
  resize(529, 319);
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName("PageControl");
  layout->addWidget(tabs);

  // System.
  auto* system = new QWidget(tabs);
  system->setObjectName("tsSystem");
  auto* system_layout = new QHBoxLayout(system);
  auto* system_form = new QFormLayout;
  priority_ = new QComboBox(system);
  priority_->setObjectName("cbProgramPriority");
  // The index is what Priority stores and what ApplyProcessPriority receives: 0 high, 1 middle, 2
  // low. Defaults picks 1.
  priority_->addItems({QStringLiteral("high"), QStringLiteral("middle"), QStringLiteral("low")});
  to_tray_ = Check(QStringLiteral("Minimize to tray icon only"), "cbToTray", system);
  export_separator_ =
      Separators("cbExportSeparator", {QStringLiteral("TAB"), ";", ",", "|", ":"}, system);
  email_separator_ = Separators("cbExportSeparatorEmail", {";", ",", "|", ":"}, system);
  auto* editor_row = new QHBoxLayout;
  editor_ = new QLineEdit(system);
  editor_->setObjectName("eEditor");
  auto* select_editor = NamedButton(QStringLiteral("Select"), "bSelectEditor", system);
  editor_row->addWidget(editor_);
  editor_row->addWidget(select_editor);
  auto* languages =
      NamedButton(QStringLiteral("Update language files"), "bUpdateLanguages", system);
  // Stays disabled until SetProgramHome gives a non-empty home. The click handler checks home_
  // again.
  languages->setEnabled(false);
  connect(languages, &QPushButton::clicked, this, [this] {
    if (!home_.empty()) UpdateLanguageFiles(home_);
  });
  system_form->addRow(NamedLabel(QStringLiteral("Program priority"), "lPriority", system),
                      priority_);
  system_form->addRow(to_tray_);
  system_form->addRow(
      NamedLabel(QStringLiteral("Text file export separator"), "lExportSeparator", system),
      export_separator_);
  system_form->addRow(
      NamedLabel(QStringLiteral("e-mail list separator"), "lEmailSeparator", system),
      email_separator_);
  system_form->addRow(
      NamedLabel(QStringLiteral("File text editor (for non-associated files)"), "lEditor", system),
      editor_row);
  system_form->addRow(languages);
  system_layout->addLayout(system_form);
  auto* viewer = new QGroupBox(QStringLiteral("Use Internet Explorer for display"), system);
  viewer->setObjectName("gbViewer");
  auto* viewer_layout = new QVBoxLayout(viewer);
  // The ternary tests the last index first, so the names run cbUseIE for i = 0, then cbUseIE2,
  // cbUseIE3, ..., for the middle boxes (i = 3 gives cbUseIE4), and cbInverse for i = kUseIeCount
  // - 1.
  for (size_t i = 0; i < platform::kUseIeCount; ++i) {
    const std::string name = i + 1 == platform::kUseIeCount ? "cbInverse"
                             : i == 0                       ? "cbUseIE"
                                                            : "cbUseIE" + std::to_string(i + 1);
    // The labels are plain ASCII literals, so Latin-1 decoding reads them as written.
    use_ie_[i] = Check(QString::fromLatin1(kUseIeTexts[i]), name.c_str(), viewer);
    viewer_layout->addWidget(use_ie_[i]);
  }
  system_layout->addWidget(viewer);
  tabs->addTab(system, QStringLiteral("System"));

  // Scan.
  auto* scan = new QWidget(tabs);
  scan->setObjectName("tsScan");
  auto* scan_form = new QFormLayout(scan);
  dont_scan_windows_ =
      Check(QStringLiteral("Don't scan WINDOWS system directory"), "cbDontScanWindows", scan);
  dont_scan_varnolis_ =
      Check(QStringLiteral("Don't scan VARNOLIS index directory"), "cbDontScanVarnolis", scan);
  number_filter_ = Check(QStringLiteral("Use Number filter"), "cbNumberFilter", scan);
  extract_emails_ = Check(QStringLiteral("Extract e-mails"), "cbExtractEmails", scan);
  // Imported text is cropped to between 1 and 20 KB.
  text_limit_ = Spin("seTextLimit", 1, 20, 1, scan);
  text_limit_->setSuffix(QStringLiteral(" KB"));
  eject_ = Check(QStringLiteral("Eject disk after scan"), "cbEjectDisk", scan);
  auto* wav_row = new QHBoxLayout;
  wav_ = new QLineEdit(scan);
  wav_->setObjectName("eWav");
  auto* select_wav = NamedButton(QStringLiteral("Select"), "bSelectWav", scan);
  wav_row->addWidget(wav_);
  wav_row->addWidget(select_wav);
  debug_ = Check(QStringLiteral("Log scanned files"), "cbDebug", scan);
  // Preview sizes run from 10 to 500 in steps of 10. The minimal import sizes below start at 0,
  // which the spin box permits.
  image_x_ = Spin("seImageSizeX", 10, 500, 10, scan);
  image_y_ = Spin("seImageSizeY", 10, 500, 10, scan);
  image_x_min_ = Spin("seImageSizeXMin", 0, 500, 10, scan);
  image_y_min_ = Spin("seImageSizeYMin", 0, 500, 10, scan);
  auto* image_row = new QHBoxLayout;
  image_row->addWidget(image_x_);
  image_row->addWidget(new QLabel(QStringLiteral("x"), scan));
  image_row->addWidget(image_y_);
  image_row->addStretch();
  auto* image_min_row = new QHBoxLayout;
  image_min_row->addWidget(image_x_min_);
  image_min_row->addWidget(new QLabel(QStringLiteral("x"), scan));
  image_min_row->addWidget(image_y_min_);
  image_min_row->addStretch();
  scan_form->addRow(dont_scan_windows_);
  scan_form->addRow(dont_scan_varnolis_);
  scan_form->addRow(number_filter_);
  scan_form->addRow(extract_emails_);
  scan_form->addRow(NamedLabel(QStringLiteral("Crop imported text to"), "lCropText", scan),
                    text_limit_);
  scan_form->addRow(eject_);
  scan_form->addRow(NamedLabel(QStringLiteral("Play sound"), "lPlaySound", scan), wav_row);
  scan_form->addRow(debug_);
  scan_form->addRow(
      NamedLabel(QStringLiteral("Size of imported image preview"), "lImageSize", scan), image_row);
  scan_form->addRow(
      NamedLabel(QStringLiteral("Minimal size for import image"), "lImageMinSize", scan),
      image_min_row);
  tabs->addTab(scan, QStringLiteral("Scan"));

  // Search.
  auto* search = new QWidget(tabs);
  search->setObjectName("tsSearch");
  auto* search_form = new QFormLayout(search);
  // A free-text field: its value is checked only in accept, through ParseResultLimit.
  max_results_ = new QLineEdit(search);
  max_results_->setObjectName("eMaxNumWords");
  auto* key_row = new QHBoxLayout;
  key_modifier_ = new QComboBox(search);
  key_modifier_->setObjectName("cbKey11");
  // Only combo indexes are stored (HotKeyModifier, HotKeyKey), so the order of these lists decides
  // what a stored index means. SetHotKey instead passes the texts.
  for (const std::string& text : platform::HotKeyModifierTexts())
    key_modifier_->addItem(Utf8(text));
  key_ = new QComboBox(search);
  key_->setObjectName("cbKey12");
  for (const std::string& text : platform::HotKeyKeyTexts()) key_->addItem(Utf8(text));
  auto* set_key = NamedButton(QStringLiteral("Set"), "bSetKey", search);
  auto* default_key = NamedButton(QStringLiteral("Default"), "bDefaultKey", search);
  key_row->addWidget(key_modifier_);
  key_row->addWidget(new QLabel(QStringLiteral("+"), search));
  key_row->addWidget(key_);
  key_row->addWidget(set_key);
  key_row->addWidget(default_key);
  auto* order = new QGroupBox(QStringLiteral("Search result order"), search);
  order->setObjectName("rgResultOrder");
  auto* order_layout = new QVBoxLayout(order);
  content_first_ = new QRadioButton(QStringLiteral("Content, File Name, Directory"), order);
  content_first_->setObjectName("rbFileContentFirst");
  content_last_ = new QRadioButton(QStringLiteral("File Name, Directory, Content"), order);
  content_last_->setObjectName("rbFileContentLast");
  order_layout->addWidget(content_first_);
  order_layout->addWidget(content_last_);
  search_form->addRow(
      NamedLabel(QStringLiteral("Max number of displayed documents"), "lMaxResults", search),
      max_results_);
  search_form->addRow(NamedLabel(QStringLiteral("Search hot key"), "lHotKey", search), key_row);
  search_form->addRow(order);
  tabs->addTab(search, QStringLiteral("Search"));

  // CDDB.
  auto* cddb = new QWidget(tabs);
  cddb->setObjectName("tsCDDB");
  auto* cddb_form = new QFormLayout(cddb);
  use_cddb_ = Check(QStringLiteral("Use FreeDB CDDB to retrieve Audio CD info"), "cbUseCDDB", cddb);
  // Each address and port field is a named line edit on the CDDB page.
  auto line = [cddb](const char* name) {
    auto* edit = new QLineEdit(cddb);
    edit->setObjectName(name);
    return edit;
  };
  cddb_address_ = line("eCDDBa");
  cddb_port_ = line("eCDDBp");
  proxy_address_ = line("eProxyA");
  proxy_port_ = line("eProxyP");
  auto* default_cddb = NamedButton(QStringLiteral("Default"), "bDefaultCDDB", cddb);
  auto* default_proxy = NamedButton(QStringLiteral("Default"), "bDefaultProxy", cddb);
  auto* server_row = new QHBoxLayout;
  // Address and port share the row 3 to 1, with the Default button at its natural width.
  server_row->addWidget(cddb_address_, 3);
  server_row->addWidget(cddb_port_, 1);
  server_row->addWidget(default_cddb);
  auto* proxy_row = new QHBoxLayout;
  proxy_row->addWidget(proxy_address_, 3);
  proxy_row->addWidget(proxy_port_, 1);
  proxy_row->addWidget(default_proxy);
  cddb_form->addRow(use_cddb_);
  cddb_form->addRow(NamedLabel(QStringLiteral("CDDB server, port"), "lCDDBServer", cddb),
                    server_row);
  cddb_form->addRow(NamedLabel(QStringLiteral("HTTP proxy, port"), "lProxy", cddb), proxy_row);
  tabs->addTab(cddb, QStringLiteral("Freedb CDDB"));

  auto* buttons = new QHBoxLayout;
  auto* defaults = NamedButton(QStringLiteral("Default"), "bDefault", this);
  auto* ok = NamedButton(QStringLiteral("&OK"), "bOK", this);
  auto* cancel = NamedButton(QStringLiteral("&Cancel"), "bCancel", this);
  ok->setDefault(true);
  buttons->addWidget(defaults);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, &TfmOptions::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(defaults, &QPushButton::clicked, this, &TfmOptions::Defaults);
  // activated fires only on a user's choice, not on setCurrentIndex in Show. The priority
  // therefore changes the moment it is picked, before OK, and stays changed after Cancel.
  connect(priority_, &QComboBox::activated, this,
          [](int index) { platform::ApplyProcessPriority(index); });
  // Highlighted source code is shown in the text view, which the highlighting needs.
  connect(use_ie_[7], &QCheckBox::toggled, this, [this](bool on) {
    if (on) use_ie_[6]->setChecked(true);
  });
  connect(select_editor, &QPushButton::clicked, this, [this] {
    // The file dialog opens at the current path. Cancelling it returns an empty string, which
    // leaves the field as it was.
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("Editor"), editor_->text());
    if (!file.isEmpty()) editor_->setText(file);
  });
  connect(select_wav, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Play sound"), wav_->text(), QStringLiteral("Wave files (*.wav)"));
    if (!file.isEmpty()) wav_->setText(file);
  });
  connect(set_key, &QPushButton::clicked, this, &TfmOptions::SetHotKey);
  connect(default_key, &QPushButton::clicked, this, [this] {
    // The default hot key is modifier index 0 and key index 28 of the two lists. It is registered
    // immediately, not on OK.
    key_modifier_->setCurrentIndex(0);
    key_->setCurrentIndex(28);
    SetHotKey();
  });
  connect(default_cddb, &QPushButton::clicked, this, [this] {
    // The address comes from the settings default for CDDB_Address. The port is fixed at 80.
    cddb_address_->setText(Utf8(platform::SettingDefault("CDDB_Address")));
    cddb_port_->setText(QStringLiteral("80"));
  });
  connect(default_proxy, &QPushButton::clicked, this, [this] {
    std::string address, port;
    // When the environment names no proxy, both fields keep their current text.
    if (!platform::ProxyFromEnvironment(address, port)) return;
    proxy_address_->setText(Utf8(address));
    proxy_port_->setText(Utf8(port));
  });

  // loaded_ keeps the whole stored record for Gather. Translation runs last, after every label and
  // button exists.
  platform::LoadProgramOptions(loaded_);
  Show(loaded_);
  TranslateForm(this);
}

// Puts every field of `o` into its control. Nothing is saved until accept.
void TfmOptions::Show(const platform::TProgramOptions& o) {
  priority_->setCurrentIndex(o.Priority);
  to_tray_->setChecked(o.ToTray);
  export_separator_->setEditText(Utf8(o.ExportSeparator));
  email_separator_->setEditText(Utf8(o.ExportSeparatorEmail));
  editor_->setText(Utf8(o.Editor));
  for (size_t i = 0; i < platform::kUseIeCount; ++i) {
    // Blocking signals keeps the source-to-text highlighting link from firing while loading, so
    // the stored combination appears exactly as saved.
    const QSignalBlocker quiet(use_ie_[i]);
    use_ie_[i]->setChecked(o.UseIe[i]);
  }
  dont_scan_windows_->setChecked(o.DontScanWindows);
  dont_scan_varnolis_->setChecked(o.DontScanVarnolis);
  number_filter_->setChecked(o.NumberFilter);
  extract_emails_->setChecked(o.ExtractEmails);
  text_limit_->setValue(o.TextImportLimit);
  eject_->setChecked(o.EjectDisk);
  wav_->setText(Utf8(o.WavFinished));
  debug_->setChecked(o.LogScan);
  image_x_->setValue(o.ImageSizeX);
  image_y_->setValue(o.ImageSizeY);
  image_x_min_->setValue(o.ImageSizeXMin);
  image_y_min_->setValue(o.ImageSizeYMin);
  max_results_->setText(Utf8(o.MaxSearchCount));
  key_modifier_->setCurrentIndex(o.HotKeyModifier);
  key_->setCurrentIndex(o.HotKeyKey);
  // Both radio buttons are set explicitly, so whichever one the record names ends up checked.
  content_first_->setChecked(o.FileContentFirst);
  content_last_->setChecked(!o.FileContentFirst);
  use_cddb_->setChecked(o.UseCddb);
  cddb_address_->setText(Utf8(o.CddbAddress));
  cddb_port_->setText(Utf8(o.CddbPort));
  proxy_address_->setText(Utf8(o.ProxyAddress));
  proxy_port_->setText(Utf8(o.ProxyPort));
}

// Starting from the copy of loaded_ preserves the fields no control shows. The result order is
// read from content_first_ alone, since the two radio buttons exclude each other.
platform::TProgramOptions TfmOptions::Gather() const {
  platform::TProgramOptions o = loaded_;
  o.Priority = priority_->currentIndex();
  o.ToTray = to_tray_->isChecked();
  o.ExportSeparator = Utf8(export_separator_->currentText());
  o.ExportSeparatorEmail = Utf8(email_separator_->currentText());
  o.Editor = Utf8(editor_->text());
  for (size_t i = 0; i < platform::kUseIeCount; ++i) o.UseIe[i] = use_ie_[i]->isChecked();
  o.DontScanWindows = dont_scan_windows_->isChecked();
  o.DontScanVarnolis = dont_scan_varnolis_->isChecked();
  o.NumberFilter = number_filter_->isChecked();
  o.ExtractEmails = extract_emails_->isChecked();
  o.TextImportLimit = text_limit_->value();
  o.EjectDisk = eject_->isChecked();
  o.WavFinished = Utf8(wav_->text());
  o.LogScan = debug_->isChecked();
  o.ImageSizeX = image_x_->value();
  o.ImageSizeY = image_y_->value();
  o.ImageSizeXMin = image_x_min_->value();
  o.ImageSizeYMin = image_y_min_->value();
  o.MaxSearchCount = Utf8(max_results_->text());
  o.HotKeyModifier = key_modifier_->currentIndex();
  o.HotKeyKey = key_->currentIndex();
  o.FileContentFirst = content_first_->isChecked();
  o.UseCddb = use_cddb_->isChecked();
  o.CddbAddress = Utf8(cddb_address_->text());
  o.CddbPort = Utf8(cddb_port_->text());
  o.ProxyAddress = Utf8(proxy_address_->text());
  o.ProxyPort = Utf8(proxy_port_->text());
  return o;
}

// Resets only a subset of controls. The hot key indexes are set but not registered, unlike the
// default key button. The priority is applied to the process at once. The other options keep their
// current values, and nothing is saved until OK.
void TfmOptions::Defaults() {
  key_modifier_->setCurrentIndex(0);
  key_->setCurrentIndex(28);
  priority_->setCurrentIndex(1);
  platform::ApplyProcessPriority(1);
  dont_scan_windows_->setChecked(true);
  dont_scan_varnolis_->setChecked(true);
  export_separator_->setEditText(QStringLiteral("TAB"));
  eject_->setChecked(false);
  wav_->clear();
  // The two radio buttons share a group box and exclude each other, so this also unchecks
  // content_last_.
  content_first_->setChecked(true);
  max_results_->setText(QStringLiteral("1000"));
}

// Builds the key from the visible texts of both combos and registers it at once, whatever happens
// to the dialog afterwards.
void TfmOptions::SetHotKey() {
  TSearchHotKey::Instance().Register(
      platform::HotKeyOf(Utf8(key_modifier_->currentText()), Utf8(key_->currentText())));
}

void TfmOptions::ShowPage(Page page) {
  // The tab index equals the Page value because of the order in which the constructor adds the
  // tabs.
  findChild<QTabWidget*>("PageControl")->setCurrentIndex(static_cast<int>(page));
}

void TfmOptions::SetProgramHome(const std::string& home) {
  home_ = home;
  // An empty home disables the button again.
  findChild<QPushButton*>("bUpdateLanguages")->setEnabled(!home_.empty());
}

bool ShowOptionsDialog(QWidget* parent, const std::string& home, TfmOptions::Page page) {
  TfmOptions dialog(parent);
  dialog.SetProgramHome(home);
  dialog.ShowPage(page);
  // Blocks until the dialog closes. The result is true only when accept got past both checks, that
  // is, when the options were saved.
  return dialog.exec() == QDialog::Accepted;
}

void TfmOptions::accept() {
  int limit = 0;
  // On a bad value the dialog stays open with focus on the field, and nothing is saved.
  if (!platform::ParseResultLimit(Utf8(max_results_->text()), limit)) {
    QMessageBox::information(this, windowTitle(), Tr("Please correct value"));
    max_results_->setFocus();
    return;
  }
  // The parsed number replaces the typed text before Gather reads the field, so the plain decimal
  // form is what gets stored.
  max_results_->setText(QString::number(limit));
  // A failed save also keeps the dialog open, so the user can retry or cancel. The priority and
  // hot key applied earlier remain in effect either way.
  if (!platform::SaveProgramOptions(Gather())) {
    QMessageBox::information(
        this, windowTitle(),
        QStringLiteral("There is problem with writing to registry, please check privileges !"));
    return;
  }
  QDialog::accept();
}

}  // namespace varnolis::ui
