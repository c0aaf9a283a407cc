/*
 * Dialog for the additional index folders. The constructor loads the stored folders for the main
 * catalogue into a check list, where a tick means the folder is switched on. Adding goes through
 * the replaceable ChooseFolder callback, and removing deletes the current row. Nothing is stored
 * until OK, which writes the whole list at once through SaveIndexDirectories.
 */
#include "ui/u_fmIndexDirectories.h"
#include "ui/u_Language.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "indexer/u_IndexSettings.h"
#include "ui/u_FormParts.h"

namespace varnolis::ui {

namespace {

// The item is created with the list as its view, so the list owns it and deleting the item removes
// its row.
void AddFolder(QListWidget* list, const QString& path, bool enabled) {
  auto* item = new QListWidgetItem(path, list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

TfmIndexDirectories::TfmIndexDirectories(const std::string& main_catalogue, QWidget* parent)
    : QDialog(parent), main_(main_catalogue) {
  setObjectName("fmIndexDirectories");
  setWindowTitle(QStringLiteral("Additional index directories"));
  ChooseFolder = [](QWidget* owner) {
    return QFileDialog::getExistingDirectory(owner, Tr("Select a directory"));
  };
  auto* layout = new QHBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("clbDirectories");
  list_->setMinimumSize(420, 200);
  // The rows come from LoadIndexDirectories given main_, with each folder's stored on/off state as
  // its tick.
  for (const TIndexDirectory& folder : LoadIndexDirectories(main_))
    AddFolder(list_, QString::fromStdString(folder.Path), folder.Enabled);
  layout->addWidget(list_);
  auto* side = new QVBoxLayout;
  auto* add = NamedButton(QStringLiteral("Add directory"), "bAdd", this);
  auto* remove = NamedButton(QStringLiteral("Remove directory"), "bRemove", this);
  auto* ok = NamedButton(QStringLiteral("OK"), "bOK", this);
  auto* cancel = NamedButton(QStringLiteral("Cancel"), "bCancel", this);
  side->addWidget(add);
  side->addWidget(remove);
  side->addStretch();
  side->addWidget(ok);
  side->addWidget(cancel);
  layout->addLayout(side);

  connect(add, &QPushButton::clicked, this, [this] {
    if (!ChooseFolder) return;
    QString folder = ChooseFolder(this);
    if (folder.isEmpty()) return;
    // The trailing '/' makes the duplicate check compare one form of the path. A newly added
    // folder starts switched on.
    if (!folder.endsWith('/')) folder += '/';
    if (list_->findItems(folder, Qt::MatchExactly).isEmpty()) AddFolder(list_, folder, true);
  });
  // With no current item this deletes nullptr and nothing happens.
  connect(remove, &QPushButton::clicked, this, [this] { delete list_->currentItem(); });
  connect(ok, &QPushButton::clicked, this, &TfmIndexDirectories::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateForm(this);
}

void TfmIndexDirectories::accept() {
  std::vector<TIndexDirectory> folders;
  // Rows are stored in display order, and unticked ones are stored with Enabled false rather than
  // left out.
  for (int i = 0; i < list_->count(); ++i)
    folders.push_back(
        {list_->item(i)->text().toStdString(), list_->item(i)->checkState() == Qt::Checked});
  // The dialog closes even when storing fails, after the message.
  if (!SaveIndexDirectories(folders))
    QMessageBox::information(
        this, windowTitle(),
        QStringLiteral("There is problem with writing to registry, please check privileges !"));
  QDialog::accept();
}

}  // namespace varnolis::ui
