// Operations that change one catalogued disk as a whole: deleting its index, renaming it,
// moving it to another category, renaming a category, and the steps around re-indexing it
// (the run itself belongs to the indexing driver, which plugs in between PrepareDiskUpdate and
// FinishDiskUpdate). The windows and the command line ask and report; these functions act.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

// Longest text kept by a rename of a disk or category and by a move to a category.
inline constexpr size_t kMaxNameLength = 32;

// True when `folder` (with or without a trailing '/') is a real directory (no symbolic link)
// whose parent is one of `catalogue_folders` (compared after resolving links and dots).
bool IsIndexFolderBelow(const std::string& folder,
                        const std::vector<std::string>& catalogue_folders);

// Deletes the index of a disk: the eleven index files in the folder of its IndexFilePath, its
// journal and the "_TEMP"/".tmp" leftovers of an interrupted save (failures skipped), the
// header last, then the folder itself when it is empty. Returns true when the header is gone
// (the disk is no longer listed). Returns false without touching anything in read-only mode,
// when `confirm` is given and returns false, when a run holds the folder, or when the folder
// is not an index folder below one of `catalogue_folders` (anything else in the folder is
// never deleted, so a folder holding other files stays).
bool DeleteDiskIndex(const TIndexInfo& record, const std::vector<std::string>& catalogue_folders,
                     bool read_only,
                     const std::function<bool(const TIndexInfo&)>& confirm = nullptr);
// The question shown before a deletion: "Delete Index <name> ?" with `delete_index` the
// (translated) text "Delete Index".
std::string DeleteQuestion(const TIndexInfo& record,
                           const std::string& delete_index = "Delete Index");

// Sets IndexName to the first kMaxNameLength bytes of `name` and saves the header. Returns
// false (nothing changed) in read-only mode or for an empty name. Throws FileError when the
// header cannot be written; the record then keeps its old name.
bool RenameDisk(TIndexInfo& record, const std::string& name, bool read_only);

// Sets Category to the first kMaxNameLength bytes of `category` and saves the header. Returns
// false (nothing changed) in read-only mode, for an empty category, or when the disk is
// already in that category. Throws FileError as RenameDisk.
bool MoveDiskToCategory(TIndexInfo& record, const std::string& category, bool read_only);

// Renames a category: every disk of the list in category `old_name` gets the first
// kMaxNameLength bytes of `new_name` and is saved. Returns the number of disks changed; 0 in
// read-only mode or for an empty new name. Throws FileError at the first header that cannot be
// written (the disks before it keep the new name).
int RenameCategory(DiskList& disks, const std::string& old_name, const std::string& new_name,
                   bool read_only);

// What re-indexing a disk needs before the run: the old record, the root to index, and the
// catalogue folder to create the new index folder in (the parent of the old one), so that the
// new index lands beside the old.
struct DiskUpdatePlan {
  TIndexInfo OldRecord;                   // copy of the disk's header: the index to delete
  std::string Root;                       // RootDir to index again
  std::string CatalogueFolder;            // parent folder of the old index folder, with '/'
  std::vector<std::string> Restrictions;  // the excluded paths stored with the disk
  bool ServerRoot = false;                // Root names a whole network server ("\\server\")
};
// True for a bare network server root: "\\server" or "\\server\" (no share below it).
bool IsBareServerRoot(const std::string& root);
// Fills the plan for re-indexing `record`. The caller then finds the medium, runs the indexer
// into a folder made by MakeIndexFolder(plan.CatalogueFolder, ...), and calls FinishDiskUpdate
// however the run ended.
DiskUpdatePlan PrepareDiskUpdate(const TIndexInfo& record);
// Deletes the old index of an update (without asking); true when it is gone.
bool FinishDiskUpdate(const DiskUpdatePlan& plan, const std::vector<std::string>& catalogue_folders,
                      bool read_only);

}  // namespace varnolis
