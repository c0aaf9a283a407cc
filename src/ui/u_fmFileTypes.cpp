/*
 * Two dialogs for the file types an index run uses. TfmEditFileType edits one ".EXT (description)"
 * entry and offers the extensions of a MIME map that is built once. TfmFileTypes keeps a working
 * copy of the entries in list_ and shows it as a checkable list. Every change (add, edit, delete,
 * group menus) first copies the ticks back with TakeTicks, then changes list_, then rebuilds the
 * rows with Fill, so row i always shows list_[i]. OK copies list_ to the caller's vector and
 * stores it, while Cancel leaves that vector as it was.
 */
#include "ui/u_fmFileTypes.h"
#include "ui/u_Language.h"

#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

#include "indexer/u_IndexSettings.h"
#include "ui/u_FormParts.h"

namespace varnolis::ui {

// The map is a function-local static, built on the first call and returned by every later call.
// Descriptions are cut to 35 characters to fit eDesc. Because emplace keeps the first value, a
// suffix shared by several MIME types keeps the description of the first one listed.
const std::map<QString, QString>& TfmEditFileType::KnownTypes() {
  static const std::map<QString, QString> types = [] {
    std::map<QString, QString> known;
    const QMimeDatabase database;
    for (const QMimeType& type : database.allMimeTypes()) {
      const QString comment = type.comment().left(35);
      if (comment.isEmpty()) continue;
      for (const QString& suffix : type.suffixes()) {
        // Simple extensions only ("txt", "tar.gz"), as the editor's box holds 12 characters.
        if (suffix.isEmpty() || suffix.size() > 11 || suffix.contains('*')) continue;
        known.emplace(suffix.toLower(), comment);
      }
    }
    return known;
  }();
  return types;
}

TfmEditFileType::TfmEditFileType(const QString& entry, QWidget* parent) : QDialog(parent) {
  setObjectName("fmEditFileType");
  setWindowTitle(QStringLiteral("File Type Definition"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  ext_ = new QComboBox(this);
  ext_->setObjectName("eExt");
  MarkAsData(ext_);  // the extensions the system knows
  ext_->setEditable(true);
  // NoInsert keeps typed text from turning into a new list item.
  ext_->setInsertPolicy(QComboBox::NoInsert);
  ext_->lineEdit()->setMaxLength(12);
  QStringList extensions;
  for (const auto& [ext, description] : KnownTypes()) extensions << ext;
  ext_->addItems(extensions);
  // The known extension completes in the box itself; a pop-up list would take the keys.
  ext_->completer()->setCompletionMode(QCompleter::InlineCompletion);
  ext_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  desc_ = new QLineEdit(this);
  desc_->setObjectName("eDesc");
  desc_->setMaxLength(35);
  form->addRow(NamedLabel(QStringLiteral("Extension:"), "lExtension", this), ext_);
  form->addRow(NamedLabel(QStringLiteral("Description:"), "lDescription", this), desc_);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  auto* ok = NamedButton(QStringLiteral("OK"), "bOK", this);
  auto* cancel = NamedButton(QStringLiteral("Cancel"), "bCancel", this);
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TfmEditFileType::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // A known extension fills its description.
  connect(ext_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    // Normalises typed or entry text, so ".TXT " and "txt" both look up "txt".
    QString key = text.trimmed().toLower();
    if (key.startsWith('.')) key.remove(0, 1);
    const auto found = KnownTypes().find(key);
    // An unknown extension leaves the description as it is.
    if (found != KnownTypes().end()) desc_->setText(found->second);
  });

  // Setting the edit text fires currentTextChanged, so a known extension first takes its MIME
  // description. For an existing entry, its own description is set afterwards and wins.
  if (entry.isEmpty()) {
    ext_->setEditText(QString());
  } else {
    // ".TXT (Text file)" splits into ".TXT" and "Text file" once the parentheses are stripped. An
    // entry with no space is all extension, with an empty description.
    const int space = entry.indexOf(' ');
    ext_->setEditText(space < 0 ? entry : entry.left(space));
    QString description = space < 0 ? QString() : entry.mid(space + 1).trimmed();
    if (description.startsWith('(') && description.endsWith(')'))
      description = description.mid(1, description.size() - 2);
    desc_->setText(description);
  }
  TranslateForm(this);
}

void TfmEditFileType::accept() {
  QString ext = ext_->currentText().trimmed().toUpper();
  // An empty or dot-only extension keeps the dialog open without a message.
  if (ext.isEmpty() || ext == ".") return;
  // A space would end the extension part of the entry.
  ext.replace(' ', '_');
  // "txt" becomes ".TXT" and "my ext" becomes ".MY_EXT", giving the entry ".MY_EXT (description)".
  if (!ext.startsWith('.')) ext.prepend('.');
  entry_ = ext + " (" + desc_->text().trimmed() + ")";
  QDialog::accept();
}

TfmFileTypes::TfmFileTypes(std::vector<TFileTypeEntry>& list, QWidget* parent)
    : QDialog(parent), target_(list), list_(list) {
  setObjectName("fmFileTypes");
  setWindowTitle(QStringLiteral("Select file types to indexing"));
  auto* layout = new QHBoxLayout(this);
  files_ = new QListWidget(this);
  files_->setObjectName("clbFiles");
  // Two columns of entries, as the check list shows them.
  files_->setFlow(QListView::TopToBottom);
  files_->setWrapping(true);
  files_->setResizeMode(QListView::Adjust);
  files_->setUniformItemSizes(true);
  files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  files_->setMinimumSize(560, 360);
  layout->addWidget(files_);
  auto* side = new QVBoxLayout;
  auto* select_all = NamedButton(QStringLiteral("Select ALL"), "bSelectAll", this);
  auto* unselect_all = NamedButton(QStringLiteral("Unselect ALL"), "bUnselectAll", this);
  auto* check_group = NamedButton(QStringLiteral("Select group"), "bSelectGroup", this);
  auto* uncheck_group = NamedButton(QStringLiteral("Unselect group"), "bUnselectGroup", this);
  auto* add = NamedButton(QStringLiteral("Add"), "bAdd", this);
  auto* edit = NamedButton(QStringLiteral("Edit"), "bEdit", this);
  auto* remove = NamedButton(QStringLiteral("Delete"), "bDelete", this);
  auto* ok = NamedButton(QStringLiteral("OK"), "bOK", this);
  auto* cancel = NamedButton(QStringLiteral("Cancel"), "bCancel", this);
  // The menus are built once from FileTypeGroups and owned by the dialog.
  check_group->setMenu(GroupMenu(true));
  uncheck_group->setMenu(GroupMenu(false));
  for (QPushButton* b : {select_all, unselect_all, check_group, uncheck_group, add, edit, remove})
    side->addWidget(b);
  side->addStretch();
  side->addWidget(ok);
  side->addWidget(cancel);
  layout->addLayout(side);

  connect(select_all, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < files_->count(); ++i) files_->item(i)->setCheckState(Qt::Checked);
  });
  connect(unselect_all, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < files_->count(); ++i) files_->item(i)->setCheckState(Qt::Unchecked);
  });
  connect(add, &QPushButton::clicked, this, &TfmFileTypes::OnAdd);
  connect(edit, &QPushButton::clicked, this, &TfmFileTypes::OnEdit);
  connect(remove, &QPushButton::clicked, this, &TfmFileTypes::OnDelete);
  connect(ok, &QPushButton::clicked, this, &TfmFileTypes::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Fill();
  TranslateForm(this);
}

QMenu* TfmFileTypes::GroupMenu(bool check) {
  auto* menu = new QMenu(this);
  menu->setObjectName(check ? "pmSelectGroup" : "pmUnselectGroup");
  int number = 0;
  for (const TFileTypeGroup& group : FileTypeGroups()) {
    // The extensions are copied into the action's lambda, so it does not refer back to the group.
    const std::string extensions = group.Extensions;
    QAction* item =
        menu->addAction(QString::fromLatin1(group.Name), this, [this, extensions, check] {
          // Ticks are taken first, so hand-made ticks outside the group survive the rebuild by
          // Fill.
          TakeTicks();
          CheckGroup(list_, extensions, check);
          Fill();
        });
    // "miSelectGroup1" ...: the groups in their order, so a language file names each.
    item->setObjectName(
        QStringLiteral("mi%1Group%2").arg(check ? "Select" : "Unselect").arg(++number));
  }
  return menu;
}

void TfmFileTypes::Fill() {
  // Clearing deletes every item and loses the current row, so callers set the row again after
  // Fill.
  files_->clear();
  for (const TFileTypeEntry& entry : list_) {
    auto* item = new QListWidgetItem(QString::fromStdString(entry.Text), files_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(entry.Checked ? Qt::Checked : Qt::Unchecked);
  }
}

void TfmFileTypes::TakeTicks() {
  // This is bounded by both sizes and relies on row i showing list_[i], as Fill builds it.
  for (int i = 0; i < files_->count() && i < static_cast<int>(list_.size()); ++i)
    list_[static_cast<size_t>(i)].Checked = files_->item(i)->checkState() == Qt::Checked;
}

void TfmFileTypes::OnAdd() {
  TfmEditFileType editor(QString(), this);
  if (editor.exec() != QDialog::Accepted) return;
  TakeTicks();
  // A new entry is appended last and starts checked, and the new last row is selected.
  list_.push_back({editor.EntryText().toStdString(), true});
  Fill();
  files_->setCurrentRow(files_->count() - 1);
}

void TfmFileTypes::OnEdit() {
  const int row = files_->currentRow();
  if (row < 0) return;
  // The first kBuiltInFileTypes rows are the built-in types and cannot be changed here.
  if (row < static_cast<int>(kBuiltInFileTypes)) {
    QMessageBox::information(this, windowTitle(), Tr("You can't edit default file type"));
    return;
  }
  TfmEditFileType editor(files_->item(row)->text(), this);
  if (editor.exec() != QDialog::Accepted) return;
  TakeTicks();
  // Only the text is replaced; the entry's tick stays as TakeTicks recorded it.
  list_[static_cast<size_t>(row)].Text = editor.EntryText().toStdString();
  Fill();
  files_->setCurrentRow(row);
}

void TfmFileTypes::OnDelete() {
  const int row = files_->currentRow();
  if (row < 0) return;
  if (row < static_cast<int>(kBuiltInFileTypes)) {
    QMessageBox::information(this, windowTitle(), Tr("You can't delete default file type"));
    return;
  }
  TakeTicks();
  // The row index is the vector index because Fill adds rows in list_ order.
  list_.erase(list_.begin() + row);
  Fill();
}

void TfmFileTypes::accept() {
  TakeTicks();
  target_ = list_;
  // target_ is already updated when saving fails, and the dialog still closes after the message.
  if (!SaveFileTypeList(target_))
    QMessageBox::information(
        this, windowTitle(),
        QStringLiteral("There is problem with writing to registry, please check privileges !"));
  QDialog::accept();
}

}  // namespace varnolis::ui
