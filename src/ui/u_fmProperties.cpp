/*
 * Builds a tabbed properties dialog that shows statistics for a category, a disk and its index, a
 * file or a directory, and lets a disk's name, description and category be edited. The constructor
 * makes all five pages, but puts edit fields on the Disk page alone and adds no tabs. Each Show
 * call appends caption and value rows through Add and then adds its own pages as tabs, so a page
 * appears only after its Show call has run. ShowDisk keeps the disk and the field texts it loaded;
 * Accept compares the fields against those texts and writes a changed header through SaveIndexInfo
 * before closing. TPie draws the filled share that sits beside some of the values.
 */
#include "ui/u_fmProperties.h"
#include "ui/u_Language.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "catalogue/u_CatalogueBrowse.h"
#include "catalogue/u_DiskList.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

namespace {

// Turns a code-page string from an index record into a QString through FromCodePage; every value
// taken from a record passes through here.
QString Q(const std::string& s) {
  return FromCodePage(s);
}
// Groups the digits with GroupDigits first and then converts the result, so the grouping follows
// the code-page text.
QString Digits(int64_t n) {
  return Q(GroupDigits(n));
}
// Fixed notation with two decimals, e.g. 33.3333 becomes "33.33".
QString Percent(double p) {
  return QString::number(p, 'f', 2);
}

}  // namespace

TPie::TPie(QWidget* parent) : QWidget(parent) {
  // The fixed 60 by 60 pixels match sizeHint, so a pie keeps its size inside a form row.
  setFixedSize(60, 60);
}

void TPie::SetPercent(int percent) {
  // Clamping keeps the sweep in paintEvent between nothing and one full turn; update schedules a
  // repaint with the new share.
  percent_ = std::clamp(percent, 0, 100);
  update();
}

void TPie::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The disc is inset 2 pixels on each side so the 1-pixel outline is not clipped; a 60 by 60
  // widget gives a 56 by 56 disc.
  const QRectF disc(2, 2, width() - 4, height() - 4);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(disc);
  // A negative span draws clockwise from twelve o'clock. The product is taken before the integer
  // division: 25 percent gives -25*360*16/100 = -1440 sixteenths, a quarter turn, and 33 gives
  // -190080/100 = -1900.
  p.setBrush(QColor(0, 102, 255));
  // Angles in sixteenths of a degree, counter-clockwise from three o'clock: start at twelve.
  p.drawPie(disc, 90 * 16, -percent_ * 360 * 16 / 100);
}

// Makes the tab widget and the five empty pages, and puts the name, description and category
// fields on the Disk page; the pages become tabs only in the Show methods.
TfmProperties::TfmProperties(QWidget* parent) : QDialog(parent) {
  setObjectName("fmProperties");
  setWindowTitle(tr("Properties"));
  pages_ = new QTabWidget(this);
  disk_page_ = Page("tsDisk", tr("Disk"));
  info_page_ = Page("tsIndexInfo", tr("Index info"));
  file_page_ = Page("tsFile", tr("File"));
  category_page_ = Page("tsCategory", tr("Category"));
  directory_page_ = Page("tsDirectory", Tr("Directory"));

  // Page gives every page it makes a QFormLayout, so the cast matches the layout of each page made
  // there.
  auto* form = static_cast<QFormLayout*>(disk_page_->layout());
  name_ = new QLineEdit(disk_page_);
  name_->setObjectName("eIndexName");
  // 32 characters, the same count that Accept later cuts the code-page name to.
  name_->setMaxLength(32);
  MarkAsData(name_);
  description_ = new QLineEdit(disk_page_);
  description_->setObjectName("eDescription");
  description_->setMaxLength(255);
  MarkAsData(description_);
  category_ = new QComboBox(disk_page_);
  category_->setObjectName("cbCategory");
  category_->setEditable(true);
  category_->lineEdit()->setMaxLength(32);
  // Gives each caption label an object name, so the label can be found by that name just like the
  // captions that Add makes.
  const auto caption = [&](const char* name, const QString& text) {
    auto* label = new QLabel(text, disk_page_);
    label->setObjectName(name);
    return label;
  };
  form->addRow(caption("lIndexName", tr("Name:")), name_);
  form->addRow(caption("lDescription", tr("Description:")), description_);
  form->addRow(caption("lCategory", Tr("Category:")), category_);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
  ok_->setObjectName("bOK");
  QPushButton* cancel = buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("bCancel");
  // OK runs this dialog's Accept, so validation and saving happen before the dialog closes; Cancel
  // goes straight to QDialog::reject.
  connect(ok_, &QPushButton::clicked, this, &TfmProperties::Accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addWidget(buttons);
  setMinimumWidth(520);
  setMaximumWidth(720);
  resize(520, 620);
  // Translates the controls made so far; each Show method calls it again for the rows it adds.
  TranslateForm(this);
}

// The title is stored as the page's window title, and the Show methods later use it as the tab
// text; captions are right-aligned beside their values.
QWidget* TfmProperties::Page(const QString& object_name, const QString& title) {
  auto* page = new QWidget(this);
  page->setObjectName(object_name);
  page->setWindowTitle(title);
  auto* form = new QFormLayout(page);
  form->setLabelAlignment(Qt::AlignRight);
  return page;
}

// Appends one caption and value row to the page's form; when a pie is given, the value and the pie
// share one row widget.
void TfmProperties::Add(QWidget* page, const QString& caption, const QString& value, TPie* pie) {
  auto* form = static_cast<QFormLayout*>(page->layout());
  // The caption is a control of the form, named after its page and its words ("Total file
  // size:" on the "tsIndexInfo" page is "lIndexInfoTotalFileSize"), so a language file reaches
  // it; the value beside it is data.
  QString name = QStringLiteral("l") + page->objectName().mid(2);
  // Keeps letters and digits and upper-cases the first one after any other character. "Serial
  // num:" on "tsDisk" gives "l" + "Disk" + "Serial" + "Num" = "lDiskSerialNum".
  bool word_start = true;
  for (const QChar c : caption) {
    if (c.isLetterOrNumber()) name += word_start ? c.toUpper() : c;
    word_start = !c.isLetterOrNumber();
  }
  auto* caption_label = new QLabel(caption, page);
  caption_label->setObjectName(name);
  auto* label = new QLabel(value, page);
  // The value label takes the caption text as its object name, which is the key that Value
  // searches for.
  label->setObjectName(caption);
  MarkAsData(label);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Word wrap lets long paths and extension lists break inside the dialog's 720-pixel maximum
  // width.
  label->setWordWrap(true);
  if (pie == nullptr) {
    form->addRow(caption_label, label);
    return;
  }
  // A margin-free row widget keeps the value aligned with plain rows; stretch 1 on the label
  // pushes the pie to the right edge.
  auto* row = new QWidget(page);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(label, 1);
  // The Show methods create pies without a parent; from here on the row widget owns them.
  pie->setParent(row);
  h->addWidget(pie);
  form->addRow(caption_label, row);
}

// Searches only the pages added as tabs, in tab order, and returns the first label whose object
// name equals the caption; with no match it returns an empty string.
QString TfmProperties::Value(const QString& caption) const {
  for (int i = 0; i < pages_->count(); ++i)
    if (auto* label = pages_->widget(i)->findChild<QLabel*>(caption)) return label->text();
  return {};
}

// findChild searches the dialog's whole child tree, so it finds a pie after Add has moved it into
// its row.
TPie* TfmProperties::Pie(const QString& name) const {
  return findChild<TPie*>(name);
}

// Disables the three fields and hides OK. Accept also treats read-only as a plain close without
// saving.
void TfmProperties::SetReadOnly(bool on) {
  read_only_ = on;
  name_->setEnabled(!on);
  description_->setEnabled(!on);
  category_->setEnabled(!on);
  ok_->setVisible(!on);
}

void TfmProperties::SetCategoryList(const std::vector<std::string>& categories) {
  // Clearing first keeps a second call from listing the categories twice.
  category_->clear();
  for (const std::string& c : categories) category_->addItem(Q(c));
}

// Sums sizes and counts over the given disks and adds only the Category tab.
void TfmProperties::ShowCategory(const std::string& name,
                                 const std::vector<const TIndexInfo*>& disks) {
  int64_t size = 0, files = 0, indexed = 0;
  for (const TIndexInfo* d : disks) {
    size += d->TotalFileSize;
    files += d->TotalFilesCount;
    indexed += d->FilesCount;
  }
  Add(category_page_, tr("Category name:"), Q(name));
  Add(category_page_, tr("Disk Count:"), Digits(static_cast<int64_t>(disks.size())));
  // The total is multiplied by 0.001 and truncated for the MB figure, e.g. 2,500,000 gives 2,500
  // MB.
  Add(category_page_, tr("Total file size:"), Digits(static_cast<int64_t>(size * 0.001)) + " MB");
  Add(category_page_, tr("Total file count:"), Digits(files));
  // With no files there is no percentage or pie, which also avoids dividing by zero.
  if (files > 0) {
    const double percent = 100.0 * static_cast<double>(indexed) / static_cast<double>(files);
    auto* pie = new TPie;
    pie->setObjectName("pieCategory");
    // The pie takes the truncated percentage: 800 indexed out of 1,000 gives 80.00 % in the text
    // and 80 in the pie, and 99.99 gives a pie of 99.
    pie->SetPercent(static_cast<int>(percent));
    Add(category_page_, tr("Total indexed files:"),
        Digits(indexed) + "<b>  (" + Percent(percent) + " %)</b>", pie);
  } else {
    Add(category_page_, tr("Total indexed files:"), Digits(indexed));
  }
  pages_->addTab(category_page_, category_page_->windowTitle());
  TranslateForm(this);  // the captions and tabs just added
}

// The pointer is kept for Accept, which writes the edited header back into this record, so the
// caller's record must live as long as the dialog.
void TfmProperties::ShowDisk(TIndexInfo& disk) {
  disk_ = &disk;
  name_->setText(Q(disk.IndexName));
  description_->setText(Q(disk.Description));
  category_->setCurrentText(Q(disk.Category));
  // The snapshot is read back from the widgets, so a name already shortened by the 32-character
  // limit does not count as a change in Accept.
  old_name_ = name_->text();
  old_category_ = category_->currentText();
  old_description_ = description_->text();
  Add(disk_page_, tr("Medium type:"), Q(disk.MediumType));
  Add(disk_page_, tr("Serial num:"), Q(disk.MediumSN));
  Add(disk_page_, tr("Volume name:"), Q(disk.MediumLabel));
  auto* used = new TPie;
  used->setObjectName("pieUsed");
  // The used share is 100 minus the truncated free share: size 1,000 and free 333 give 33.3,
  // truncated to 33, and 67 % used. With an unknown size or free space the pie is hidden, but it
  // is still added so Pie("pieUsed") finds it.
  if (disk.VolumeSize > 0 && disk.VolumeFree >= 0)
    used->SetPercent(100 - static_cast<int>(100.0 * disk.VolumeFree / disk.VolumeSize));
  else
    used->hide();
  // A volume size below 1 and a negative free space both read as unknown.
  Add(disk_page_, tr("Total capacity:"),
      disk.VolumeSize < 1 ? Tr("unknown") : Digits(disk.VolumeSize) + " KB", used);
  Add(disk_page_, tr("Free space:"),
      disk.VolumeFree < 0 ? Tr("unknown") : Digits(disk.VolumeFree) + " KB");
  Add(disk_page_, tr("Files count:"), Digits(disk.TotalFilesCount));

  Add(info_page_, tr("Root directory:"), Q(disk.RootDir));
  Add(info_page_, tr("Created:"), Q(disk.CreateDate.Format()));
  Add(info_page_, tr("Total files:"), Digits(disk.TotalFilesCount));
  // The pie is added even when the disk has no files and then stays at 0.
  auto* files_pie = new TPie;
  files_pie->setObjectName("pieIndexedFiles");
  QString indexed = Digits(disk.FilesCount);
  if (disk.TotalFilesCount > 0) {
    // 750 indexed out of 1,000 files gives "(75.00 %)" and a pie of 75.
    const double p = 100.0 * disk.FilesCount / disk.TotalFilesCount;
    indexed += "<b>  (" + Percent(p) + " %)</b>";
    files_pie->SetPercent(static_cast<int>(p));
  }
  Add(info_page_, tr("Indexed files:"), indexed, files_pie);
  Add(info_page_, tr("Total file size:"), Digits(disk.TotalFileSize) + " KB");
  auto* size_pie = new TPie;
  size_pie->setObjectName("pieIndexedSize");
  QString indexed_size = Digits(disk.IndexedFileSize) + " KB";
  if (disk.TotalFileSize > 0) {
    // Same calculation by size: 512 KB indexed out of 2,048 KB gives 25.00 %.
    const double p = 100.0 * disk.IndexedFileSize / disk.TotalFileSize;
    indexed_size += "<b>  (" + Percent(p) + " %)</b>";
    size_pie->SetPercent(static_cast<int>(p));
  }
  Add(info_page_, tr("Indexed size:"), indexed_size, size_pie);
  Add(info_page_, tr("Actual Index location:"),
      QString::fromStdString(FolderOf(disk.IndexFilePath)));
  // Divided by 1024 with integer truncation before grouping, so 5,000 becomes 4.
  Add(info_page_, tr("Physical index size:"), Digits(PhysicalIndexSize(disk) / 1024) + " KB");
  Add(info_page_, tr("Max word count:"), Digits(disk.MaxWordsCount));
  // The three extension strings are joined and their semicolons turned into spaces, e.g.
  // ".txt;.doc;" becomes ".txt .doc ".
  QString extensions = Q(disk.Extensions + disk.Extensions2 + disk.Extensions3);
  extensions.replace(';', ' ');
  Add(info_page_, tr("Indexed file extensions:"), extensions);
  // Two tabs, with the Disk page made current.
  pages_->addTab(disk_page_, disk_page_->windowTitle());
  pages_->addTab(info_page_, info_page_->windowTitle());
  pages_->setCurrentWidget(disk_page_);
  TranslateForm(this);  // the captions and tabs just added
}

void TfmProperties::ShowFile(const std::string& name, const std::string& extension,
                             const std::string& located_path, const std::string& time,
                             uint64_t size, const std::string& location) {
  // The MIME database is built once and reused by every later call.
  static const QMimeDatabase mimes;
  // With no located copy, the type is guessed from the name's extension alone; with a located
  // file, Qt may also look at its content.
  const QMimeType type = located_path.empty()
                             ? mimes.mimeTypeForFile(Q(name), QMimeDatabase::MatchExtension)
                             : mimes.mimeTypeForFile(QString::fromStdString(located_path));
  Add(file_page_, tr("Name:"), Q(name));
  // Falls back to the raw extension when Qt has no description for the type.
  Add(file_page_, tr("File type:"), type.comment().isEmpty() ? Q(extension) : type.comment());
  Add(file_page_, tr("File time:"), Q(time));
  Add(file_page_, tr("File size:"), Digits(static_cast<int64_t>(size)) + " B");
  Add(file_page_, tr("Location:"), Q(location));
  pages_->addTab(file_page_, file_page_->windowTitle());
  pages_->setCurrentWidget(file_page_);
  TranslateForm(this);  // the captions and tabs just added
}

// Both roundings add 0.4 before truncating: 3,000,000 bytes gives 2929.69 + 0.4, i.e. 2,930 KB,
// and because it exceeds 1,048,576 bytes also 2.86 + 0.4, i.e. 3 MB.
void TfmProperties::ShowDirectory(const std::string& name, const DirectoryTotalsResult& totals) {
  const uint64_t total = totals.TotalBytes;
  QString size = Digits(static_cast<int64_t>(total / 1024.0 + 0.4)) + " KB";
  if (total > 1048576)
    size += " / " + Digits(static_cast<int64_t>(total / 1048576.0 + 0.4)) + " MB";
  Add(directory_page_, tr("Directory name:"), Q(name));
  Add(directory_page_, tr("Directory size:"), size);
  Add(directory_page_, tr("Total files count:"), Digits(totals.FileCount));
  Add(directory_page_, tr("Total files in archives:"), Digits(totals.ArchiveMemberCount));
  pages_->addTab(directory_page_, directory_page_->windowTitle());
  pages_->setCurrentWidget(directory_page_);
  TranslateForm(this);  // the captions and tabs just added
}

// Without a disk to edit, or in read-only mode, OK just closes; Changed stays false.
void TfmProperties::Accept() {
  if (read_only_ || disk_ == nullptr) {
    accept();
    return;
  }
  // A blank name keeps the dialog open with the focus on the name field.
  if (name_->text().trimmed().isEmpty()) {
    QMessageBox::information(this, "Varnolis", Tr("Please enter index name"));
    name_->setFocus();
    return;
  }
  if (category_->currentText().trimmed().isEmpty()) {
    QMessageBox::information(this, "Varnolis", Tr("Please select or enter category name"));
    category_->setFocus();
    return;
  }
  // A header is written only if a field differs from what ShowDisk loaded; otherwise the dialog
  // closes without writing.
  if (name_->text() != old_name_ || category_->currentText() != old_category_ ||
      description_->text() != old_description_) {
    // The edits go into a copy, so the caller's record is untouched if the save throws.
    TIndexInfo changed = *disk_;
    // The cuts count code-page bytes: 32 for the name and 255 for the description and category.
    changed.IndexName = ToCodePage(name_->text()).substr(0, 32);
    changed.Description = ToCodePage(description_->text()).substr(0, 255);
    changed.Category = ToCodePage(category_->currentText()).substr(0, 255);
    try {
      SaveIndexInfo(disk_->IndexFilePath, changed);
    } catch (const std::exception& e) {
      // The error is shown and the dialog stays open with nothing changed.
      QMessageBox::warning(this, "Varnolis", QString::fromStdString(e.what()));
      return;
    }
    *disk_ = changed;
    // Tells the caller, through Changed, that it must reload what it shows.
    changed_ = true;
  }
  accept();
}

}  // namespace varnolis::ui
