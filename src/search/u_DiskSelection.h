// Which catalogued disks a search visits, the additional catalogue folders, and the text of
// an attribute condition ("[FILE SIZE>100KB]") that the search window appends to a query.
//
// The selection is a text: empty selects every disk; otherwise one entry per selected disk,
// the path of its INDEX.IDX (as the disk list holds it in IndexFilePath) followed by
// "||$$||". "NONO" is a restriction that selects no disk. It lives for one program run.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis {

class DiskList;

inline constexpr std::string_view kSelectionSeparator = "||$$||";
inline constexpr std::string_view kSelectNoDisk = "NONO";

class TDiskSelection {
 public:
  // True when the selection is empty, or when `header_path` is one of its entries (whole
  // entries only: a path that merely ends like an entry does not count).
  bool IsDiskSelected(const std::string& header_path) const;
  // The number of disks of `disks` when the selection is empty; else the number of entries.
  int SelectedDiskCount(const DiskList& disks) const;
  // Appends the path as an entry.
  void SelectDisk(const std::string& header_path);
  // Appends the path only while a restriction is active (the selection is not empty), so a
  // disk written during a restricted search session joins it.
  void SelectDiskIfRestricted(const std::string& header_path);
  // Empties the selection: every disk.
  void ClearSelection();
  // Selects every disk of `disks` whose MediumType equals `medium_type` exactly, in list
  // order; "NONO" when none does; an empty type just clears the selection.
  void SelectByMediumType(const std::string& medium_type, const DiskList& disks);
  // The selection text.
  std::string Text() const;
  void SetText(const std::string& text);

  // Additional catalogue folders, one per entry; an entry ending in "-" is switched off.
  std::vector<std::string> ExtraCatalogueFolders;

 private:
  mutable std::mutex mutex_;  // the header hook may call in from an indexing thread
  std::string selection_;     // the selection text
};

// The program's one selection; SelectDiskIfRestricted of it is hooked to every index header
// write (SetHeaderWrittenHook) when it is first used.
TDiskSelection& ProgramDiskSelection();

// Kinds of attribute condition.
enum class TConditionKind { Extension = 1, Date = 2, Size = 3 };

// The message that refuses the typed value of the condition dialog, or "" when it is fine:
// "Please enter file extension", "Please enter file Date", "Please correct file Date" (text
// that is no date in the user's format), "Please enter file size".
std::string ValidateCondition(TConditionKind kind, std::string_view value);
// The condition text: " [" key compare value unit "] " with key "EXTENSION ", "FILE DATE" or
// "FILE SIZE"; the comparison ("<", "=", ">") for dates and sizes, the unit ("B", "KB", "MB")
// for sizes only. The value goes in as typed; "" when the value trimmed is empty.
std::string ConditionText(TConditionKind kind, std::string_view compare, std::string_view value,
                          std::string_view unit);

}  // namespace varnolis
