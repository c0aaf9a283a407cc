// What the disk index options dialog and its satellite dialogs keep in the settings store: the
// word lengths offered for a new disk, the hidden "Index all file names" box, the file type
// list with its ticks, and the additional catalogue folders ("DIRS_" keys). Also the names of
// the option presets in SAVE/. The windows call these; the command line reads the same keys.
#pragma once

#include <string>
#include <vector>

#include "indexer/u_IndexOptions.h"

namespace varnolis {

// Reads MIN_WORD_LEN and MAX_WORD_LEN (when not empty), INDEX_FILE_NAMES (checked exactly when
// "1") and the file type list into `options`.
void LoadIndexSettings(TIndexOptions& options);
// Writes MIN_WORD_LEN, MAX_WORD_LEN, INDEX_FILE_NAMES and the file type list in one write of
// the store. False when the store could not be written.
bool SaveIndexSettings(const TIndexOptions& options);

// Merges the stored file type list into `list`: for FILE_TYPE_0 ... FILE_TYPE_<count-1>, the
// entry whose text up to and including its first space equals the stored text's is updated,
// else the stored text is appended; FILE_TYPE_<n>_USE ticks it exactly when "1" (an empty
// value leaves the tick alone).
void LoadFileTypeList(std::vector<TFileTypeEntry>& list);
// Writes FILE_TYPES_COUNT and every entry with its tick. False when the store refused it.
bool SaveFileTypeList(const std::vector<TFileTypeEntry>& list);

// One additional catalogue folder of the search.
struct TIndexDirectory {
  std::string Path;     // the folder, with a trailing '/'
  bool Enabled = true;  // searched; a disabled folder is stored with a trailing '-'
};
// DIRS_0, DIRS_1, ... up to the first empty value (at most DIRS_20); a value naming
// `main_catalogue` (with or without its trailing '/') is skipped.
std::vector<TIndexDirectory> LoadIndexDirectories(const std::string& main_catalogue);
// Clears DIRS_0 ... DIRS_<count> and writes the folders from DIRS_0 on (at most 21), a
// disabled one with '-' appended. False when the store refused it.
bool SaveIndexDirectories(const std::vector<TIndexDirectory>& folders);

// A group of the file type dialog's check and uncheck menus ("Archives", "Sound files", ...).
struct TFileTypeGroup {
  const char* Name;        // the menu text
  const char* Extensions;  // ".ext;" entries; asterisks are ignored
};
const std::vector<TFileTypeGroup>& FileTypeGroups();
// Ticks (or unticks) every entry whose text begins with an upper-cased entry of `extensions`
// followed by a space; entries of the group the list lacks change nothing.
void CheckGroup(std::vector<TFileTypeEntry>& list, const std::string& extensions, bool check);

// The names (without ".vrn") of the option presets in `save_folder`, sorted.
std::vector<std::string> PresetNames(const std::string& save_folder);

}  // namespace varnolis
