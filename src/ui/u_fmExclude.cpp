/*
 * Dialog that edits a list of excluded paths. The constructor copies the caller's list into a list
 * widget, and the two add buttons go through the replaceable ChooseFiles and ChooseFolder
 * callbacks into Add, which drops empty and already listed paths. Delete buttons act on the widget
 * only. accept writes the widget rows back into the caller's vector in display order, and Cancel
 * leaves that vector untouched.
 */
#include "ui/u_fmExclude.h"
#include "ui/u_Language.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/u_FormParts.h"

namespace varnolis::ui {

TfmExclude::TfmExclude(std::vector<std::string>& list, const std::string& root, QWidget* parent)
    : QDialog(parent), target_(list), root_(QString::fromStdString(root)) {
  setObjectName("fmExclude");
  setWindowTitle(QStringLiteral("Exclude files/directories"));
  // These are defaults only. The click handlers read the members at click time, so a chooser
  // assigned after construction takes effect.
  ChooseFiles = [](QWidget* owner, const QString& start) {
    return QFileDialog::getOpenFileNames(owner, QStringLiteral("Exclude files"), start);
  };
  ChooseFolder = [](QWidget* owner, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, Tr("Select a directory"), start);
  };
  auto* layout = new QHBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("lbExclude");
  list_->setMinimumSize(420, 240);
  // The initial entries are added directly, without Add's duplicate check.
  for (const std::string& path : list) list_->addItem(QString::fromStdString(path));
  layout->addWidget(list_);
  auto* side = new QVBoxLayout;
  auto* add_file = NamedButton(QStringLiteral("Add file"), "bAddFile", this);
  auto* add_dir = NamedButton(QStringLiteral("Add dir"), "bAddDir", this);
  auto* remove = NamedButton(QStringLiteral("Delete"), "bDelete", this);
  auto* remove_all = NamedButton(QStringLiteral("Delete all"), "bDeleteAll", this);
  auto* ok = NamedButton(QStringLiteral("OK"), "bOK", this);
  auto* cancel = NamedButton(QStringLiteral("Cancel"), "bCancel", this);
  for (QPushButton* b : {add_file, add_dir, remove, remove_all}) side->addWidget(b);
  side->addStretch();
  side->addWidget(ok);
  side->addWidget(cancel);
  layout->addLayout(side);

  connect(add_file, &QPushButton::clicked, this, [this] {
    if (!ChooseFiles) return;
    for (const QString& file : ChooseFiles(this, root_)) Add(file);
  });
  connect(add_dir, &QPushButton::clicked, this, [this] {
    if (!ChooseFolder) return;
    QString folder = ChooseFolder(this, root_);
    if (folder.isEmpty()) return;
    // Folders get a trailing '/', so they differ from file entries and the duplicate check in Add
    // compares the same form whatever the folder dialog returned.
    if (!folder.endsWith('/')) folder += '/';
    Add(folder);
  });
  // Deleting the current item removes its row. With no current item, this deletes nullptr and does
  // nothing.
  connect(remove, &QPushButton::clicked, this, [this] { delete list_->currentItem(); });
  // Only the widget is cleared; the caller's list changes only if OK follows.
  connect(remove_all, &QPushButton::clicked, list_, &QListWidget::clear);
  connect(ok, &QPushButton::clicked, this, &TfmExclude::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateForm(this);
}

void TfmExclude::Add(const QString& path) {
  // An exact, case-sensitive match against the rows shown, so "/a/b" and "/A/b" are both kept.
  if (path.isEmpty() || !list_->findItems(path, Qt::MatchExactly).isEmpty()) return;
  list_->addItem(path);
}

void TfmExclude::accept() {
  // The caller's vector is replaced as a whole, in row order, so removed rows disappear from it
  // too.
  target_.clear();
  for (int i = 0; i < list_->count(); ++i) target_.push_back(list_->item(i)->text().toStdString());
  QDialog::accept();
}

}  // namespace varnolis::ui
