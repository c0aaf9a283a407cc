#include "catalogue/u_DiskManagement.h"

#include <unistd.h>

#include <string_view>

#include <filesystem>

#include "platform/IndexFolderLock.h"
#include "search/u_SearchAid.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_IndexJournal.h"

namespace varnolis {

namespace fs = std::filesystem;

namespace {

fs::path WithoutTrailingSlash(const std::string& folder) {
  std::string text = folder;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// Takes the lock of the index folder that holds `index_file_path`, so that no indexing run
// writes the folder meanwhile. Throws FileError when another holder has it.
platform::IndexFolderLock LockIndexFolder(const std::string& index_file_path) {
  platform::IndexFolderLock lock(FolderOf(index_file_path));
  if (!lock.TryLock())
    throw FileError("Cannot lock index folder \"" + lock.Folder() + "\": " + lock.Error());
  return lock;
}

// Saves `changed` as the header of its disk under the folder's lock.
void SaveLocked(const TIndexInfo& changed) {
  const platform::IndexFolderLock lock = LockIndexFolder(changed.IndexFilePath);
  SaveIndexInfo(changed.IndexFilePath, changed);
}

}  // namespace

bool IsIndexFolderBelow(const std::string& folder,
                        const std::vector<std::string>& catalogue_folders) {
  const fs::path path = WithoutTrailingSlash(folder);
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_directory(status)) return false;  // links are never followed
  const fs::path parent = fs::canonical(path.parent_path(), ec);
  if (ec) return false;
  for (const std::string& catalogue : catalogue_folders) {
    if (catalogue.empty()) continue;
    const fs::path root = fs::canonical(WithoutTrailingSlash(catalogue), ec);
    if (!ec && root == parent) return true;
  }
  return false;
}

std::string DeleteQuestion(const TIndexInfo& record, const std::string& delete_index) {
  return delete_index + " " + record.IndexName + " ?";
}

bool DeleteDiskIndex(const TIndexInfo& record, const std::vector<std::string>& catalogue_folders,
                     bool read_only, const std::function<bool(const TIndexInfo&)>& confirm) {
  if (read_only) return false;
  if (confirm && !confirm(record)) return false;
  const std::string folder = FolderOf(record.IndexFilePath);
  if (folder.empty() || record.IndexFilePath.substr(folder.size()) != "INDEX.IDX") return false;
  if (!IsIndexFolderBelow(folder, catalogue_folders)) return false;

  platform::IndexFolderLock lock(folder);
  if (!lock.TryLock()) return false;  // an indexing run is writing this folder
  // The block reader may hold one of these files open.
  ReadIndexBlock(std::string(), 0, 0);
  // The index files go with the journal and the leftovers of an interrupted save (their
  // "_TEMP" and ".tmp" copies), the header last: until it goes the disk is still listed, so a
  // failure part way leaves a listed disk and says so. Anything else in the folder stays (the
  // folder then stays too). Links are removed themselves, never followed.
  const fs::path dir = WithoutTrailingSlash(folder);
  auto remove = [&dir](const std::string& name) {
    const fs::path file = dir / name;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || !(fs::is_regular_file(status) || fs::is_symlink(status))) return true;
    return fs::remove(file, ec) && !ec;
  };
  remove(std::string(kJournalName));
  for (const char* name : kIndexFileNames) {
    remove(std::string(name) + "_TEMP");
    remove(std::string(name) + ".tmp");
    if (std::string_view(name) != "INDEX.IDX") remove(name);
  }
  if (!remove("INDEX.IDX")) return false;
  // The disk is gone once its header is; the folder goes with it when nothing else is left.
  ::rmdir(dir.c_str());
  NoteDiskChanged(dir.string());  // the search aid forgets the disk
  return true;
}

bool RenameDisk(TIndexInfo& record, const std::string& name, bool read_only) {
  if (read_only || name.empty()) return false;
  TIndexInfo changed = record;
  changed.IndexName = HeaderText(name.substr(0, kMaxNameLength));
  SaveLocked(changed);
  record = std::move(changed);
  return true;
}

bool MoveDiskToCategory(TIndexInfo& record, const std::string& category, bool read_only) {
  if (read_only || category.empty()) return false;
  // What the list shows is what the header holds: control characters become spaces.
  const std::string target = HeaderText(category.substr(0, kMaxNameLength));
  if (target == record.Category) return false;
  TIndexInfo changed = record;
  changed.Category = target;
  SaveLocked(changed);
  record = std::move(changed);
  return true;
}

int RenameCategory(DiskList& disks, const std::string& old_name, const std::string& new_name,
                   bool read_only) {
  if (read_only || new_name.empty()) return 0;
  const std::string target = HeaderText(new_name.substr(0, kMaxNameLength));
  int changed = 0;
  for (size_t i = 0; i < disks.Size(); ++i) {
    TIndexInfo& record = disks.At(i);
    if (record.Category != old_name) continue;
    TIndexInfo copy = record;
    copy.Category = target;
    SaveLocked(copy);
    record = std::move(copy);
    ++changed;
  }
  return changed;
}

bool IsBareServerRoot(const std::string& root) {
  if (root.rfind("\\\\", 0) != 0) return false;
  std::string server = root.substr(2);
  if (!server.empty() && server.back() == '\\') server.pop_back();
  return !server.empty() && server.find('\\') == std::string::npos;
}

DiskUpdatePlan PrepareDiskUpdate(const TIndexInfo& record) {
  DiskUpdatePlan plan;
  plan.OldRecord = record;
  plan.Root = record.RootDir;
  plan.ServerRoot = IsBareServerRoot(record.RootDir);
  const std::string folder = FolderOf(record.IndexFilePath);
  if (!folder.empty()) {
    const fs::path parent = WithoutTrailingSlash(folder).parent_path();
    plan.CatalogueFolder = parent.string();
    if (plan.CatalogueFolder.empty() || plan.CatalogueFolder.back() != '/')
      plan.CatalogueFolder.push_back('/');
  }
  plan.Restrictions = LoadRestrictions(record.IndexFilePath);
  return plan;
}

bool FinishDiskUpdate(const DiskUpdatePlan& plan, const std::vector<std::string>& catalogue_folders,
                      bool read_only) {
  return DeleteDiskIndex(plan.OldRecord, catalogue_folders, read_only);
}

}  // namespace varnolis
