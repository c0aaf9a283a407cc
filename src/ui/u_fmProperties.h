// TfmProperties ("fmProperties"): statistics of a category, disk, folder or file, with pies
// drawn by QPainter, and the fields that edit a disk's name, category and description
// (written back through the core's header save when "&OK" is pressed).
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>
#include <vector>

#include "catalogue/u_DirectoryTree.h"
#include "storage/u_IndexInfo.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace varnolis::ui {

// A pie: `percent` of the disc filled (blue), the rest white.
class TPie : public QWidget {
  Q_OBJECT
 public:
  explicit TPie(QWidget* parent = nullptr);
  void SetPercent(int percent);
  int Percent() const { return percent_; }
  QSize sizeHint() const override { return {60, 60}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int percent_ = 0;  // 0..100
};

class TfmProperties : public QDialog {
  Q_OBJECT
 public:
  explicit TfmProperties(QWidget* parent = nullptr);

  void SetReadOnly(bool on);
  void SetCategoryList(const std::vector<std::string>& categories);
  // Fills the "Category" page alone.
  void ShowCategory(const std::string& name, const std::vector<const TIndexInfo*>& disks);
  // Fills the "Disk" and "Index info" pages from `disk` (kept for "&OK").
  void ShowDisk(TIndexInfo& disk);
  // Shows and activates the "File" page.
  void ShowFile(const std::string& name, const std::string& extension,
                const std::string& located_path, const std::string& time, uint64_t size,
                const std::string& location);
  // Shows and activates the "Directory" page.
  void ShowDirectory(const std::string& name, const DirectoryTotalsResult& totals);

  // "&OK" wrote a changed header.
  bool Changed() const { return changed_; }
  QTabWidget* Pages() const { return pages_; }
  // The value label of `caption` on the visible pages ("Total capacity:", ...).
  QString Value(const QString& caption) const;
  TPie* Pie(const QString& name) const;
  QLineEdit* NameField() const { return name_; }
  QComboBox* CategoryField() const { return category_; }
  QLineEdit* DescriptionField() const { return description_; }

 private:
  void Accept();
  QWidget* Page(const QString& object_name, const QString& title);
  void Add(QWidget* page, const QString& caption, const QString& value, TPie* pie = nullptr);

  QTabWidget* pages_;
  QWidget* disk_page_;
  QWidget* info_page_;
  QWidget* file_page_;
  QWidget* category_page_;
  QWidget* directory_page_;
  QLineEdit* name_;
  QComboBox* category_;
  QLineEdit* description_;
  QPushButton* ok_;
  TIndexInfo* disk_ = nullptr;  // the disk the fields edit
  bool read_only_ = false;
  bool changed_ = false;
  QString old_name_, old_category_, old_description_;
};

}  // namespace varnolis::ui
