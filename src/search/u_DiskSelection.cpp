/*
 * Keeps, under a mutex, the text that names which disks a search visits: empty for every disk,
 * otherwise header paths each followed by a separator, or the no-disk marker. Lookups match whole
 * entries, and the program-wide instance appends newly written headers while a restriction is
 * active. The file also validates and formats the attribute conditions the search window adds to a
 * query.
 */
#include "search/u_DiskSelection.h"

#include "catalogue/u_DiskList.h"
#include "search/u_IndexerFinder.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

namespace {
// Empty text also counts as blank; every byte of code 32 or below is blank.
bool BlankOnly(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 32) return false;
  }
  return true;
}
}  // namespace

bool TDiskSelection::IsDiskSelected(const std::string& header_path) const {
  std::lock_guard lock(mutex_);
  if (selection_.empty()) return true;
  // Reached only with a restriction active, so an empty path is never selected.
  if (header_path.empty()) return false;
  const std::string entry = header_path + std::string(kSelectionSeparator);
  for (size_t at = selection_.find(entry); at != std::string::npos;
       at = selection_.find(entry, at + 1)) {
    if (at == 0) return true;
    if (at >= kSelectionSeparator.size() &&
        std::string_view(selection_)
                .substr(at - kSelectionSeparator.size(), kSelectionSeparator.size()) ==
            kSelectionSeparator)
      return true;
  }
  return false;
}

int TDiskSelection::SelectedDiskCount(const DiskList& disks) const {
  std::lock_guard lock(mutex_);
  // `disks` matters only here. The no-disk marker contains no separator and counts 0.
  if (selection_.empty()) return static_cast<int>(disks.Size());
  int count = 0;
  for (size_t at = selection_.find(kSelectionSeparator); at != std::string::npos;
       at = selection_.find(kSelectionSeparator, at + kSelectionSeparator.size()))
    ++count;
  return count;
}

void TDiskSelection::SelectDisk(const std::string& header_path) {
  std::lock_guard lock(mutex_);
  // The marker is dropped so that the first entry starts at offset 0, where IsDiskSelected accepts
  // it.
  if (selection_ == kSelectNoDisk) selection_.clear();
  selection_ += header_path;
  selection_ += kSelectionSeparator;
}

void TDiskSelection::SelectDiskIfRestricted(const std::string& header_path) {
  {
    std::lock_guard lock(mutex_);
    if (selection_.empty()) return;
  }
  SelectDisk(header_path);
}

void TDiskSelection::ClearSelection() {
  std::lock_guard lock(mutex_);
  selection_.clear();
}

void TDiskSelection::SelectByMediumType(const std::string& medium_type, const DiskList& disks) {
  ClearSelection();
  if (medium_type.empty()) return;
  for (size_t i = 0; i < disks.Size(); ++i) {
    if (disks.At(i).MediumType == medium_type) SelectDisk(disks.At(i).IndexFilePath);
  }
  std::lock_guard lock(mutex_);
  // Without the marker, an empty result would mean every disk rather than none.
  if (selection_.empty()) selection_ = kSelectNoDisk;
}

std::string TDiskSelection::Text() const {
  std::lock_guard lock(mutex_);
  return selection_;
}

void TDiskSelection::SetText(const std::string& text) {
  std::lock_guard lock(mutex_);
  selection_ = text;
}

TDiskSelection& ProgramDiskSelection() {
  // Built once, thread-safe as a function-local static, and kept for the program run, so the hook
  // registered with it stays valid.
  static TDiskSelection* selection = [] {
    auto* s = new TDiskSelection();
    SetHeaderWrittenHook([s](const std::string& path) { s->SelectDiskIfRestricted(path); });
    return s;
  }();
  return *selection;
}

std::string ValidateCondition(TConditionKind kind, std::string_view value) {
  switch (kind) {
    case TConditionKind::Extension:
      return value.empty() ? "Please enter file extension" : "";
    case TConditionKind::Date: {
      if (value.empty()) return "Please enter file Date";
      TDateTime when;
      // The parsed date is discarded; only whether the text parses in the system format matters.
      return TDateFormat::FromSystem().ParseDateTime(value, when) ? "" : "Please correct file Date";
    }
    case TConditionKind::Size:
      return value.empty() ? "Please enter file size" : "";
  }
  // Reached only for a value outside the enum's three kinds.
  return "";
}

std::string ConditionText(TConditionKind kind, std::string_view compare, std::string_view value,
                          std::string_view unit) {
  if (BlankOnly(value)) return {};
  std::string text = " [";
  switch (kind) {
    case TConditionKind::Extension:
      // Only this key carries a trailing space. For dates and sizes the comparison follows the key
      // directly: Size, ">", "100", "KB" gives " [FILE SIZE>100KB] ".
      text += "EXTENSION ";
      break;
    case TConditionKind::Date:
      text += "FILE DATE";
      text += compare;
      break;
    case TConditionKind::Size:
      text += "FILE SIZE";
      text += compare;
      break;
  }
  text += value;
  if (kind == TConditionKind::Size) text += unit;
  text += "] ";
  return text;
}

}  // namespace varnolis
