/*
 * Dialog that collects the options for indexing one disk, plus a small dialog that warns about
 * disks with the same parameters. The constructor builds the widgets, gathers categories from the
 * catalogue's disk list, shows the stored index settings, applies the simple depth, fills the
 * drive list (audio CD drives arrive later from a pool thread) and lists the presets. Choosing a
 * drive or folder goes through SetRoot or SetAudioCd, which set the medium fields of options_ and
 * suggest a name and category. options_ also holds the file type list and exclusions, which have
 * no widgets and which the sub-dialogs edit in place. OK gathers the widgets over options_,
 * validates them, checks the drive again, remembers the category per medium type, handles
 * duplicates and stores the settings.
 */
#include "ui/u_fmIndexOptions.h"
#include "ui/u_Language.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <map>
#include <system_error>

#include "audiocd/u_AudioCdAccess.h"
#include "audiocd/u_CdToc.h"
#include "catalogue/u_DiskList.h"
#include "catalogue/u_DiskManagement.h"
#include "indexer/u_AudioCdDisk.h"
#include "indexer/u_IndexSettings.h"
#include "platform/Drives.h"
#include "platform/ProgramHome.h"
#include "platform/ProgramOptions.h"
#include "ui/audiocd/fm_Audio.h"
#include "ui/u_FormParts.h"
#include "ui/u_UiText.h"
#include "ui/u_fmExclude.h"
#include "ui/u_fmFileTypes.h"

namespace varnolis::ui {

namespace {

// These two convert with UTF-8, since QString::fromStdString and toStdString use UTF-8. Catalogue
// data such as categories goes through FromCodePage instead.
QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}
std::string Utf8(const QString& text) {
  return text.toStdString();
}

// The category last confirmed with OK for each medium type, for the next disk of that type.
std::map<std::string, QString>& ConfirmedCategories() {
  // A function-local static shared by every dialog for the life of the program, keyed by medium
  // type text. After OK on a "Fixed Disk" root, the next fixed disk is offered the same category.
  static std::map<std::string, QString> categories;
  return categories;
}

// The index of each text is its radio button's id, which GatherOptions casts to TIndexDepth, so
// the order must match the enum.
const char* const kDepthTexts[] = {"only file names", "simple catalog", "small indexed catalog",
                                   "medium indexed catalog", "full text catalog"};
// These ids are likewise cast to TFileTypeChoice.
const char* const kFileTypeTexts[] = {"all known file types", "text files", "selected types"};
// An audio CD in the list of volumes: its item data is the drive, this role marks it.
constexpr int kAudioCdRole = Qt::UserRole + 1;

const char* const kDefaultCategories[] = {"CD ROM",     "CD ROM - Audio", "CD ROM - Data",
                                          "Fixed Disk", "Network disk",   "Removable"};

QString NotReadyMessage(const std::string& volume) {
  return QStringLiteral("There is no disk in Drive %1\nor Drive is not ready").arg(Utf8(volume));
}

// One line about a volume: medium type, file system, label, serial and capacity.
QString VolumeText(const std::string& path) {
  const std::string volume = platform::VolumeOf(path);
  const platform::TVolumeInfo info = platform::VolumeInfo(volume);
  QStringList parts;
  parts << Utf8(platform::MediumType(path));
  if (!info.FileSystemName.empty()) parts << Utf8(info.FileSystemName);
  if (!info.VolumeLabel.empty()) parts << QStringLiteral("label %1").arg(Utf8(info.VolumeLabel));
  if (info.SerialNumber != 0)
    parts << QStringLiteral("serial %1").arg(Utf8(platform::SerialText(info.SerialNumber)));
  const int32_t kb = platform::VolumeSize(path);
  // Integer division by 1000 with English digit grouping, so 1234567 kB gives "1,234 MB".
  parts << QLocale(QLocale::English).toString(static_cast<qlonglong>(kb / 1000)) + " MB";
  return parts.join(QStringLiteral(", "));
}

QLineEdit* NumberEdit(const char* name, int digits, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(digits);
  // Digits only, as the dialog's word fields accept (and backspace).
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  edit->setMaximumWidth(110);
  return edit;
}

// Empty or non-digit text fails. accept uses this to pick which word field gets the focus.
bool IsNumber(const QString& text) {
  bool ok = false;
  text.toLongLong(&ok);
  return ok;
}

}  // namespace

TfmIndexDuplicity::TfmIndexDuplicity(const std::vector<TIndexInfo>& duplicates, QWidget* parent)
    : QDialog(parent) {
  setObjectName("fmIndexDuplicity");
  setWindowTitle(QStringLiteral("Disk duplicity warning"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Disk(s) with the same parameters was found"), this);
  label->setObjectName("lMessage");
  layout->addWidget(label);
  list_ = new QListWidget(this);
  list_->setObjectName("ListBoxIndexes");
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The fixed-width font keeps the columns of the duplicate lines aligned.
  for (const TIndexInfo& disk : duplicates) list_->addItem(FromCodePage(DuplicateLine(disk)));
  list_->setMinimumWidth(520);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  auto* create = NamedButton(QStringLiteral("Create new"), "bCreateNew", this);
  update_ = NamedButton(QStringLiteral("Update selected"), "bUpdateSelected", this);
  auto* cancel = NamedButton(QStringLiteral("Cancel"), "bCancel", this);
  update_->setEnabled(false);
  buttons->addWidget(create);
  buttons->addWidget(update_);
  buttons->addStretch();
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Only a line the user selected can be updated (the list's focus alone selects nothing).
  connect(list_, &QListWidget::itemSelectionChanged, this,
          [this] { update_->setEnabled(SelectedRow() >= 0); });
  connect(create, &QPushButton::clicked, this, [this] {
    chosen_ = Choice::kCreateNew;
    QDialog::accept();
  });
  connect(update_, &QPushButton::clicked, this, [this] {
    // kUpdateSelected is set only when a row exists, which is what CheckDuplicatesAndConfirm
    // relies on when it indexes the duplicates.
    if (SelectedRow() < 0) return;
    chosen_ = Choice::kUpdateSelected;
    QDialog::accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateForm(this);
}

int TfmIndexDuplicity::SelectedRow() const {
  return list_->currentRow();
}

TfmIndexOptions::TfmIndexOptions(const std::string& home, QWidget* parent)
    : QDialog(parent), home_(home), catalogue_(platform::CatalogueFolder(home)) {
  setObjectName("fmIndexOptions");
  setWindowTitle(QStringLiteral("Disk Index options"));
  // These are default callbacks; the handlers read the members when they run, so replacements made
  // after construction are used.
  BrowseFolder = [](QWidget* owner, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, Tr("Select a directory"), start);
  };
  // FillDrives captures this member by value when a scan starts, so replacing it affects only
  // later scans.
  ListCdDrives = [] { return audiocd::CdDrives(); };
  AskPresetFile = [](QWidget* owner, const QString& folder) {
    return QFileDialog::getSaveFileName(owner, QStringLiteral("Save options"), folder,
                                        QStringLiteral("Varnolis (*.vrn)"));
  };

  auto* layout = new QVBoxLayout(this);

  // The medium: a mounted volume or any folder.
  auto* where = new QGroupBox(QStringLiteral("Disk"), this);
  where->setObjectName("gbDisk");
  auto* where_layout = new QFormLayout(where);
  drives_ = new QComboBox(where);
  drives_->setObjectName("cbDrive");
  where_layout->addRow(NamedLabel(QStringLiteral("Mounted media:"), "lMountedMedia", where),
                       drives_);
  auto* root_row = new QHBoxLayout;
  dir_ = new QLineEdit(where);
  dir_->setObjectName("eDir");
  dir_->setReadOnly(true);
  auto* select = NamedButton(QStringLiteral("Select"), "bSelectDir", where);
  root_row->addWidget(dir_);
  root_row->addWidget(select);
  where_layout->addRow(NamedLabel(QStringLiteral("Root directory:"), "lRootDirectory", where),
                       root_row);
  medium_ = new QLabel(where);
  medium_->setObjectName("lMedium");
  where_layout->addRow(QString(), medium_);
  layout->addWidget(where);

  auto* names = new QFormLayout;
  name_ = new QLineEdit(this);
  name_->setObjectName("lIndexName");
  name_->setMaxLength(32);
  category_ = new QComboBox(this);
  category_->setObjectName("cbCategory");
  category_->setEditable(true);
  category_->setInsertPolicy(QComboBox::NoInsert);
  category_->lineEdit()->setMaxLength(32);
  description_ = new QLineEdit(this);
  description_->setObjectName("eDescription");
  description_->setMaxLength(255);
  names->addRow(NamedLabel(QStringLiteral("Disk name:"), "lDiskName", this), name_);
  names->addRow(NamedLabel(QStringLiteral("Category:"), "lCategory", this), category_);
  names->addRow(NamedLabel(QStringLiteral("Description:"), "lDescription", this), description_);
  layout->addLayout(names);

  auto* depth_box = new QGroupBox(QStringLiteral("Indexing depth"), this);
  depth_box->setObjectName("rgIndexDetail");
  auto* depth_layout = new QVBoxLayout(depth_box);
  depth_ = new QButtonGroup(this);
  for (int i = 0; i < 5; ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(kDepthTexts[i]), depth_box);
    radio->setObjectName(QStringLiteral("rgIndexDetail_%1").arg(i));
    depth_->addButton(radio, i);
    depth_layout->addWidget(radio);
  }
  layout->addWidget(depth_box);

  // The advanced panel: word options, file types, standard options.
  advanced_ = new QWidget(this);
  advanced_->setObjectName("pAdvanced");
  auto* advanced_layout = new QHBoxLayout(advanced_);
  advanced_layout->setContentsMargins(0, 0, 0, 0);
  auto* words = new QGroupBox(QStringLiteral("Word options"), advanced_);
  words->setObjectName("gbWordOptions");
  word_options_ = words;
  auto* words_layout = new QFormLayout(words);
  max_words_ = NumberEdit("eMaxWords", 8, words);
  min_word_ = NumberEdit("eMinWord", 2, words);
  max_word_ = NumberEdit("eMaxWord", 2, words);
  words_layout->addRow(NamedLabel(QStringLiteral("Words per file:"), "lWordsPerFile", words),
                       max_words_);
  words_layout->addRow(NamedLabel(QStringLiteral("Min. word length:"), "lMinWordLength", words),
                       min_word_);
  words_layout->addRow(NamedLabel(QStringLiteral("Max. word length:"), "lMaxWordLength", words),
                       max_word_);
  advanced_layout->addWidget(words);

  auto* types = new QGroupBox(QStringLiteral("File types"), advanced_);
  types->setObjectName("rgFileTypes");
  types_box_ = types;
  auto* types_layout = new QVBoxLayout(types);
  file_types_ = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(kFileTypeTexts[i]), types);
    radio->setObjectName(QStringLiteral("rgFileTypes_%1").arg(i));
    file_types_->addButton(radio, i);
    types_layout->addWidget(radio);
  }
  auto* select_types = NamedButton(QStringLiteral("Select"), "bFileTypes", types);
  types_layout->addWidget(select_types);
  advanced_layout->addWidget(types);

  auto* standard = new QGroupBox(QStringLiteral("Standard options"), advanced_);
  standard->setObjectName("gbStandardOptions");
  auto* standard_layout = new QVBoxLayout(standard);
  store_info_ = new QCheckBox(QStringLiteral("Store file info"), standard);
  store_info_->setObjectName("cbStoreFileInfo");
  compress_ = new QCheckBox(QStringLiteral("Create compressed indexes"), standard);
  compress_->setObjectName("cbCompressIndexes");
  add_image_ = new QCheckBox(QStringLiteral("Add image preview"), standard);
  add_image_->setObjectName("cbAddImage");
  all_file_names_ = new QCheckBox(QStringLiteral("Index all file names"), standard);
  all_file_names_->setObjectName("cbAllFileNames");
  // The box is hidden but still shown and gathered, so its stored value goes round unchanged.
  all_file_names_->hide();
  auto* exclude = NamedButton(QStringLiteral("Exclude"), "bExclude", standard);
  standard_layout->addWidget(store_info_);
  standard_layout->addWidget(compress_);
  standard_layout->addWidget(add_image_);
  standard_layout->addWidget(all_file_names_);
  standard_layout->addWidget(exclude);
  advanced_layout->addWidget(standard);
  layout->addWidget(advanced_);

  auto* presets = new QHBoxLayout;
  saved_ = new QComboBox(this);
  saved_->setObjectName("cbSaved");
  saved_->setMinimumWidth(160);
  auto* save_preset = NamedButton(QStringLiteral("Save options"), "bSavePreset", this);
  auto* open_preset = NamedButton(QStringLiteral("Open options"), "bOpenPreset", this);
  presets->addWidget(NamedLabel(QStringLiteral("Saved options:"), "lSavedOptions", this));
  presets->addWidget(saved_);
  presets->addWidget(save_preset);
  presets->addWidget(open_preset);
  presets->addStretch();
  layout->addLayout(presets);

  auto* buttons = new QHBoxLayout;
  advanced_button_ = NamedButton(QStringLiteral("Advanced >>"), "bAdvanced", this);
  auto* ok = NamedButton(QStringLiteral("OK"), "bOK", this);
  auto* cancel = NamedButton(QStringLiteral("Cancel"), "bCancel", this);
  buttons->addWidget(advanced_button_);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(select, &QPushButton::clicked, this, [this] { SelectRoot(); });
  // activated fires only on a user's choice, not when FillDrives adds items, so filling the list
  // never changes the root.
  connect(drives_, &QComboBox::activated, this, &TfmIndexOptions::OnDriveChosen);
  connect(depth_, &QButtonGroup::idClicked, this, &TfmIndexOptions::ApplyDepth);
  connect(advanced_button_, &QPushButton::clicked, this,
          [this] { ShowAdvanced(advanced_->isHidden()); });
  connect(select_types, &QPushButton::clicked, this, &TfmIndexOptions::OnFileTypes);
  connect(exclude, &QPushButton::clicked, this, &TfmIndexOptions::OnExclude);
  connect(save_preset, &QPushButton::clicked, this, &TfmIndexOptions::OnSavePreset);
  connect(open_preset, &QPushButton::clicked, this, &TfmIndexOptions::OnOpenPreset);
  connect(saved_, &QComboBox::activated, this,
          [this](int index) { LoadPresetNamed(saved_->itemText(index)); });
  connect(ok, &QPushButton::clicked, this, &TfmIndexOptions::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Return moves the focus from name to category to description to OK.
  connect(name_, &QLineEdit::returnPressed, category_, [this] { category_->setFocus(); });
  connect(category_->lineEdit(), &QLineEdit::returnPressed, description_,
          [this] { description_->setFocus(); });
  connect(description_, &QLineEdit::returnPressed, ok, [ok] { ok->setFocus(); });

  // The categories already used, then the usual ones not yet present.
  DiskList disks;
  // Categories are deduplicated case-insensitively, and the first spelling met is kept. The
  // default categories follow only where no spelling of them exists yet.
  disks.Load(catalogue_, {});
  QStringList categories;
  for (size_t i = 0; i < disks.Size(); ++i) {
    const QString category = FromCodePage(disks.At(i).Category);
    if (!category.isEmpty() && !categories.contains(category, Qt::CaseInsensitive))
      categories << category;
  }
  for (const char* category : kDefaultCategories)
    if (!categories.contains(QString::fromLatin1(category), Qt::CaseInsensitive))
      categories << QString::fromLatin1(category);
  category_->addItems(categories);
  // No category is preselected and the text is empty, which lets SetRoot fill in the medium type.
  category_->setCurrentIndex(-1);
  category_->setEditText(QString());

  // The order matters: ApplyDepth comes after ShowOptions, so the simple depth, with its word
  // count and file info defaults, replaces the stored depth each time the dialog opens.
  LoadIndexSettings(options_);
  ShowOptions(options_);
  ApplyDepth(static_cast<int>(TIndexDepth::kSimple));
  FillDrives();
  RefreshPresets();
  advanced_->hide();
  TranslateForm(this);
}

TfmIndexOptions::~TfmIndexOptions() {
  // Clears any disc data this dialog installed before the TfmAudio it belongs to is destroyed.
  if (audio_) audio_->ClearAudioCd();
}

void TfmIndexOptions::FillDrives() {
  drives_->clear();
  // Empty item data marks the folder entry; OnDriveChosen opens the folder browser for it.
  drives_->addItem(QStringLiteral("(a folder)"), QString());
  for (const std::string& mount : platform::DriveLetters())
    drives_->addItem(Utf8(mount) + "  (" + VolumeText(mount) + ")", Utf8(mount));
  // Linux mounts no file system for an audio CD; a drive whose disc has a table of audio
  // tracks is offered as a volume of its own. The drives are read on a pool thread, so that
  // the dialog stays usable while a disc spins up.
  const int scan = ++drive_scan_;
  drives_pending_ = true;
  auto* watcher = new QFutureWatcher<std::vector<std::string>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, scan] {
    // deleteLater is used because the watcher is the sender of the signal being handled.
    watcher->deleteLater();
    if (scan != drive_scan_) return;  // the list was filled again meanwhile
    for (const std::string& drive : watcher->result()) {
      drives_->addItem(Utf8(drive) + "  (" + kAudioCdMedium + ", " + kAudioCdLabel + ")",
                       Utf8(drive));
      // An audio CD entry's data is the drive, like a mount, so this role is what tells
      // OnDriveChosen to use SetAudioCd.
      drives_->setItemData(drives_->count() - 1, true, kAudioCdRole);
    }
    drives_pending_ = false;
    // Only the latest scan clears drives_pending_ and emits cdDrivesListed.
    emit cdDrivesListed();
  });
  // The lambda runs on a pool thread and touches no widget; its result is read in the finished
  // handler on the GUI thread. Without a ListCdDrives function it returns an empty list.
  watcher->setFuture(QtConcurrent::run([list = ListCdDrives] {
    audiocd::TLocalAudioCdAccess access;
    access.ListDrives = list ? list : [] { return std::vector<std::string>{}; };
    return access.Drives();
  }));
}

void TfmIndexOptions::OnDriveChosen(int index) {
  const QString mount = drives_->itemData(index).toString();
  // The audio CD role is checked first, because audio CD items also carry non-empty data.
  if (drives_->itemData(index, kAudioCdRole).toBool()) {
    SetAudioCd(mount);
    return;
  }
  if (mount.isEmpty()) {
    SelectRoot();
    return;
  }
  SetRoot(mount);
}

bool TfmIndexOptions::SelectRoot() {
  // Browsing starts at the last root set, and a cancelled browse changes nothing.
  const QString chosen = BrowseFolder ? BrowseFolder(this, last_browse_) : QString();
  if (chosen.isEmpty()) return false;
  return SetRoot(chosen);
}

bool TfmIndexOptions::SetAudioCd(const QString& source) {
  // The titles of a disc chosen before must not label this one's tracks.
  if (audio_) audio_->ClearAudioCd();
  platform::TProgramOptions program;
  platform::LoadProgramOptions(program);
  // The TfmAudio is created only with the CDDB option on, and then only once, so later discs reuse
  // it.
  if (program.UseCddb && !audio_) audio_ = std::make_unique<TfmAudio>(this);
  // The disc data stays installed for the track handler of the run unless it is refused.
  audiocd::TLocalAudioCdAccess access;
  // The disc title is returned only when a lookup succeeds and the user confirms it with 1.
  // Otherwise the disc data is cleared and the name is left empty.
  access.Lookup = [this](const std::string& disc) {
    if (audio_->LookupAudioCd(Utf8(disc))) {
      if (audio_->ConfirmAudioCd() == 1) return audio_->Record().DiscTitle();
      audio_->ClearAudioCd();
    }
    return std::string();
  };
  TIndexOptions prepared;
  // The category last confirmed for audio CDs is suggested for this disc.
  const auto confirmed = ConfirmedCategories().find(kAudioCdMedium);
  if (confirmed != ConfirmedCategories().end()) prepared.Category = Utf8(confirmed->second);
  medium_->setText(QStringLiteral("%1, %2").arg(kAudioCdMedium, kAudioCdLabel));
  try {
    // The track folder lies in the home's AUDIOCD/, not under TEMP: the run skips that folder
    // and empties it. The header names the disc, not the volume the track folder lies on.
    PrepareAudioCdAdd(prepared, access, Utf8(source), home_, program.UseCddb);
  } catch (const std::exception&) {
    medium_->clear();
    Message(NotReadyMessage(Utf8(source)));
    return false;
  }
  // Only the medium fields go into options_. The prepared root, name and category go to the
  // widgets, and GatherOptions reads them back from there.
  options_.MediumType = prepared.MediumType;
  options_.MediumLabel = prepared.MediumLabel;
  options_.MediumSerial = prepared.MediumSerial;
  options_.MediumSizeKb = prepared.MediumSizeKb;
  medium_type_ = kAudioCdMedium;
  dir_->setText(Utf8(prepared.Root));
  category_->setEditText(Utf8(prepared.Category));
  // Empty with the CDDB option off, for the user to type.
  name_->setText(Utf8(prepared.IndexName));
  name_->setFocus();
  return true;
}

bool TfmIndexOptions::SetRoot(const QString& chosen) {
  // Another root is no audio CD: the track handler must not label its .cda files.
  if (audio_) audio_->ClearAudioCd();
  // A folder root has no stored medium identity; the size is -1.
  options_.MediumType.clear();
  options_.MediumLabel.clear();
  options_.MediumSerial.clear();
  options_.MediumSizeKb = -1;
  std::error_code ec;
  // A relative or untidy path such as "data/../disk/" becomes absolute and normalised. Trailing
  // slashes are then stripped, except for the root "/" itself.
  std::string root = std::filesystem::absolute(Utf8(chosen), ec).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  dir_->setText(Utf8(root));
  // The browse start is updated even when the drive turns out not to be ready.
  last_browse_ = Utf8(root);
  const std::string volume = platform::VolumeOf(root);
  if (!std::filesystem::is_directory(root, ec) || !platform::DriveReady(volume)) {
    medium_->clear();
    Message(NotReadyMessage(volume.empty() ? root : volume));
    return false;
  }
  const platform::TVolumeInfo info = platform::VolumeInfo(volume);
  // A name already typed is kept; the default name is cut to 32 to match the field's length.
  if (name_->text().trimmed().isEmpty())
    name_->setText(
        Utf8(DefaultDiskName(root, info.VolumeLabel, platform::PathBelowVolume(root))).left(32));
  medium_type_ = platform::MediumType(root);
  // The category chosen is the one confirmed for this medium type, else the text already typed,
  // else the medium type's own name.
  const auto confirmed = ConfirmedCategories().find(medium_type_);
  if (confirmed != ConfirmedCategories().end())
    category_->setEditText(confirmed->second);
  else if (category_->currentText().trimmed().isEmpty())
    category_->setEditText(Utf8(medium_type_));
  medium_->setText(VolumeText(root));
  name_->setFocus();
  return true;
}

void TfmIndexOptions::ApplyDepth(int depth) {
  const TDepthDefaults defaults = DepthDefaults(static_cast<TIndexDepth>(depth));
  if (QAbstractButton* button = depth_->button(depth)) button->setChecked(true);
  // DepthDefaults gives MaxWords as narrow text, hence the Latin-1 conversion.
  max_words_->setText(QString::fromLatin1(defaults.MaxWords));
  store_info_->setChecked(defaults.StoreFileInfo);
  UpdateEnabled();
}

void TfmIndexOptions::UpdateEnabled() {
  // Word options and file types apply only from the small indexed depth upward.
  const bool indexed = depth_->checkedId() >= static_cast<int>(TIndexDepth::kSmall);
  word_options_->setEnabled(indexed);
  types_box_->setEnabled(indexed);
}

void TfmIndexOptions::ShowAdvanced(bool show) {
  advanced_->setVisible(show);
  advanced_button_->setText(show ? QStringLiteral("Advanced <<") : QStringLiteral("Advanced >>"));
  // Opening the panel at a lower depth raises it to small. Through ApplyDepth this also resets the
  // word count and the file info box.
  if (show && depth_->checkedId() < static_cast<int>(TIndexDepth::kSmall))
    ApplyDepth(static_cast<int>(TIndexDepth::kSmall));
  adjustSize();
}

TIndexOptions TfmIndexOptions::GatherOptions() const {
  // The copy starts from options_, so the fields without widgets (medium, file type list,
  // exclusions) pass through unchanged.
  TIndexOptions options = options_;
  options.Root = Utf8(dir_->text());
  options.IndexName = Utf8(name_->text());
  options.Category = Utf8(category_->currentText());
  options.Description = Utf8(description_->text());
  // checkedId is -1 when nothing is checked, which is clamped to the first value.
  options.Depth = static_cast<TIndexDepth>(std::max(0, depth_->checkedId()));
  options.FileTypes = static_cast<TFileTypeChoice>(std::max(0, file_types_->checkedId()));
  options.MaxWords = Utf8(max_words_->text());
  options.MinWord = Utf8(min_word_->text());
  options.MaxWord = Utf8(max_word_->text());
  options.StoreFileInfo = store_info_->isChecked();
  options.CompressIndexes = compress_->isChecked();
  options.AddImages = add_image_->isChecked();
  options.AllFileNames = all_file_names_->isChecked();
  return options;
}

void TfmIndexOptions::ShowOptions(const TIndexOptions& options) {
  // An empty root keeps the root already shown.
  if (!options.Root.empty()) dir_->setText(Utf8(options.Root));
  name_->setText(Utf8(options.IndexName));
  category_->setEditText(Utf8(options.Category));
  description_->setText(Utf8(options.Description));
  if (QAbstractButton* b = depth_->button(static_cast<int>(options.Depth))) b->setChecked(true);
  if (QAbstractButton* b = file_types_->button(static_cast<int>(options.FileTypes)))
    b->setChecked(true);
  max_words_->setText(Utf8(options.MaxWords));
  min_word_->setText(Utf8(options.MinWord));
  max_word_->setText(Utf8(options.MaxWord));
  store_info_->setChecked(options.StoreFileInfo);
  compress_->setChecked(options.CompressIndexes);
  add_image_->setChecked(options.AddImages);
  all_file_names_->setChecked(options.AllFileNames);
  // Only these two widgetless fields come from the argument; the medium fields of options_ stay as
  // SetRoot or SetAudioCd set them.
  options_.FileTypeList = options.FileTypeList;
  options_.Exclusions = options.Exclusions;
  UpdateEnabled();
}

void TfmIndexOptions::Message(const QString& text) {
  QMessageBox::information(this, windowTitle(), text);
}

void TfmIndexOptions::accept() {
  TIndexOptions options = GatherOptions();
  std::string message;
  extensions_.clear();
  // ValidateOptions may correct the word limits in `options` and fills extensions_; on failure it
  // leaves a message.
  if (!ValidateOptions(options, message, extensions_)) {
    // The control the message is about takes the focus.
    QWidget* focus = nullptr;
    // rfind at position 0 is a prefix test. Empty roots and root messages focus Select. Name and
    // category messages focus their fields. Any other message goes to the first word field that is
    // not a number, else to the maximum word length.
    if (options.Root.empty() || message.rfind("The root folder", 0) == 0)
      focus = findChild<QPushButton*>("bSelectDir");
    else if (message == "Please enter index name")
      focus = name_;
    else if (message == "Please select or enter category name")
      focus = category_;
    else if (!IsNumber(max_words_->text()))
      focus = max_words_;
    else if (!IsNumber(min_word_->text()))
      focus = min_word_;
    else
      focus = max_word_;
    Message(Utf8(message));
    if (focus != nullptr) {
      // The word fields live in the hidden panel, which is opened so the focused field can be
      // seen.
      if (focus == word_options_ || word_options_->isAncestorOf(focus)) ShowAdvanced(true);
      focus->setFocus();
    }
    return;
  }
  // The corrected limits go back into their fields.
  max_words_->setText(Utf8(options.MaxWords));
  min_word_->setText(Utf8(options.MinWord));
  max_word_->setText(Utf8(options.MaxWord));

  std::error_code ec;
  const std::string volume = platform::VolumeOf(options.Root);
  // Readiness is checked again, since the medium may have been removed after it was chosen.
  if (!std::filesystem::is_directory(options.Root, ec) || !platform::DriveReady(volume)) {
    Message(NotReadyMessage(volume.empty() ? options.Root : volume));
    return;
  }
  // The category is remembered before the duplicate check, so it is kept even if the user then
  // cancels.
  ConfirmedCategories()[medium_type_] = Utf8(options.Category);
  options_ = options;
  // Cancel in the duplicate warning closes the whole dialog as rejected.
  if (!CheckDuplicatesAndConfirm()) {
    QDialog::reject();
    return;
  }
  // The settings are stored after any carry-over from an updated disk. The dialog closes even when
  // storing fails.
  if (!SaveIndexSettings(options_))
    Message(QStringLiteral("There is problem with writing to registry, please check privileges !"));
  QDialog::accept();
}

bool TfmIndexOptions::CheckDuplicatesAndConfirm() {
  const std::vector<TIndexInfo> duplicates = CheckDuplicates(catalogue_, options_);
  // Without duplicates no warning is shown.
  if (duplicates.empty()) return true;
  TfmIndexDuplicity warning(duplicates, this);
  warning.exec();
  switch (warning.Chosen()) {
    case TfmIndexDuplicity::Choice::kCancel:
      return false;
    case TfmIndexDuplicity::Choice::kCreateNew:
      return true;
    case TfmIndexDuplicity::Choice::kUpdateSelected:
      break;
  }
  const TIndexInfo& old = duplicates[static_cast<size_t>(warning.SelectedRow())];
  // The old disk's index goes; its name, category, description, word limits, compression and
  // extension list carry over to the new run.
  DeleteDiskIndex(old, {catalogue_}, platform::IsReadOnlyHome(home_));
  const TIndexOptions kept = OptionsFromHeader(old);
  options_.IndexName = kept.IndexName;
  options_.Category = kept.Category;
  options_.Description = kept.Description;
  options_.MinWord = kept.MinWord;
  options_.MaxWord = kept.MaxWord;
  options_.MaxWords = kept.MaxWords;
  options_.CompressIndexes = kept.CompressIndexes;
  // The old disk's three extension strings replace what ValidateOptions produced, so the update
  // indexes the same extensions.
  extensions_ = old.Extensions + old.Extensions2 + old.Extensions3;
  ShowOptions(options_);
  return true;
}

void TfmIndexOptions::RefreshPresets() {
  saved_->clear();
  for (const std::string& name : PresetNames(platform::SaveFolder(home_)))
    saved_->addItem(Utf8(name));
  // No item is preselected, so choosing any preset, even the first, fires activated and loads it.
  saved_->setCurrentIndex(-1);
}

void TfmIndexOptions::LoadPresetNamed(const QString& name) {
  if (name.isEmpty()) return;
  // The preset is loaded over the values currently in the widgets.
  TIndexOptions options = GatherOptions();
  LoadPreset(platform::SaveFolder(home_) + Utf8(name) + ".vrn", options);
  ShowOptions(options);
}

void TfmIndexOptions::OnSavePreset() {
  TIndexOptions options = GatherOptions();
  std::string message, extensions;
  // A preset needs no root, name or category; only the values it keeps are checked.
  if (options.Root.empty()) options.Root = "/";
  if (options.IndexName.empty()) options.IndexName = "-";
  if (options.Category.empty()) options.Category = "-";
  if (!ValidateOptions(options, message, extensions)) {
    Message(Utf8(message));
    return;
  }
  const std::string folder = platform::SaveFolder(home_);
  std::error_code ec;
  // The save folder is created so the file dialog can open in it; a failure here is left to the
  // dialog and SavePreset.
  std::filesystem::create_directories(folder, ec);
  QString file = AskPresetFile ? AskPresetFile(this, Utf8(folder)) : QString();
  if (file.isEmpty()) return;
  // "cd" becomes "cd.vrn", and a bare file name is put in the save folder.
  if (!file.endsWith(QStringLiteral(".vrn"), Qt::CaseInsensitive)) file += ".vrn";
  if (!file.contains('/')) file = Utf8(folder) + file;
  try {
    SavePreset(Utf8(file), options, extensions);
  } catch (const std::exception& e) {
    Message(QString::fromStdString(e.what()));
  }
  // The preset list is refreshed even after a failed save.
  RefreshPresets();
}

void TfmIndexOptions::OnOpenPreset() {
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open options"),
                                                    Utf8(platform::SaveFolder(home_)),
                                                    QStringLiteral("Varnolis (*.vrn)"));
  if (file.isEmpty()) return;
  TIndexOptions options = GatherOptions();
  LoadPreset(Utf8(file), options);
  ShowOptions(options);
}

void TfmIndexOptions::OnFileTypes() {
  // Opening the selection switches to "selected types", even if the selection dialog is then
  // cancelled.
  if (QAbstractButton* b = file_types_->button(static_cast<int>(TFileTypeChoice::kSelected)))
    b->setChecked(true);
  // OK in the selection dialog writes straight into options_.FileTypeList, which GatherOptions
  // then carries over.
  TfmFileTypes types(options_.FileTypeList, this);
  types.exec();
}

void TfmIndexOptions::OnExclude() {
  // The exclusion dialog edits options_.Exclusions in place and starts its file dialogs at the
  // root shown.
  TfmExclude exclude(options_.Exclusions, Utf8(dir_->text()), this);
  exclude.exec();
}

}  // namespace varnolis::ui
