// The index header of one catalogued disk (INDEX.IDX): a CR LF text file of key=value lines,
// followed by the disk's excluded paths ("Restriction<n>=" lines). TIndexInfo is its
// in-memory form; text fields hold Windows-1250 bytes cut to their capacities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/u_DateTime.h"

namespace varnolis {

// The most bytes of RootDir a header holds (the root with its trailing backslash, in the
// catalogue form); readers cut longer values to it.
inline constexpr size_t kRootDirCapacity = 255;

struct TIndexInfo {
  std::string IndexName;        // max 32: the disk's name in the user interface
  std::string RootDir;          // max 255: indexed root with a trailing backslash
  std::string Version;          // max 50: "1.0" for indexes this program writes
  std::string MediumLabel;      // max 64: volume label, "----" for "No Drive"
  std::string MediumType;       // max 64: drive type text ("Fixed Disk", "CDROM Disk", ...)
  std::string MediumSN;         // max 10: serial as 8 upper-case hex digits, "----" for "No Drive"
  std::string Extensions;       // max 255: characters 1..255 of the selected types list
  std::string Extensions2;      // max 255: characters 256..510
  std::string Extensions3;      // max 255: characters 511..765
  int32_t FilesCount = 0;       // files whose contents were indexed
  int32_t TotalFilesCount = 0;  // files catalogued
  TDateTime CreateDate;         // when the index was written; null for none
  int32_t IndexedFileSize = 0;  // KiB of indexed content
  int32_t TotalFileSize = 0;    // KiB of all catalogued files
  std::string IndexFilePath;    // the INDEX.IDX this was loaded from (never written, never cut)
  int32_t FileTypes = 2;        // 0 all known types, 1 text files, 2 selected types
  int32_t MinWordLen = 3;
  int32_t MaxWordLen = 15;
  int32_t AddAllFiles = 1;
  int32_t MaxWordsCount = 2000;
  int32_t ComressedIndex = 1;  // "Create compressed indexes" (the key is spelled so)
  std::string Category;        // max 255
  std::string Description;     // max 255
  int32_t VolumeSize = 0;      // KiB
  int32_t VolumeFree = 0;      // KiB
  int32_t StoreFileInfo = 1;
  int32_t AddImages = 0;

  // The index folder (with a trailing '/') derived from IndexFilePath; empty when unknown.
  std::string IndexFolder() const;
};

// Fills `info` from the header file at `path`; a missing file gives the defaults.
// Throws FileError when the file exists but cannot be read, and when it is damaged: not a
// regular file, or a key read holds two lines (keys compared ignoring case).
void LoadIndexInfo(const std::string& path, TIndexInfo& info);
// Writes the header, keeping the excluded paths already stored in the file. Every text value
// goes through HeaderText first. Throws FileError when the file cannot be written.
void SaveIndexInfo(const std::string& path, const TIndexInfo& info);
// The excluded paths stored in the file (keys Restriction0..Restriction500); empty when the
// file is absent. Throws FileError as LoadIndexInfo.
std::vector<std::string> LoadRestrictions(const std::string& path);
// Replaces the excluded paths stored in the file by `items` (each through HeaderText).
void SaveRestrictions(const std::string& path, const std::vector<std::string>& items);

// A text value as one header line can hold it: CR, LF and every other control character
// (bytes below 0x20, and 0x7F) become a space, so that no value ends its line early or adds a
// line of its own. The header writers pass every text through it, whatever its source (a
// name typed by the user, a volume label, a stored setting).
std::string HeaderText(std::string_view value);

// Called by SaveIndexInfo with the path of every header it wrote, so that the search's disk
// selection can add a just-indexed disk to an explicit selection. Empty by default.
void SetHeaderWrittenHook(std::function<void(const std::string& header_path)> hook);

// Creates a new, unused index folder for `index_name` below `catalogue_folder` and returns
// it with a trailing '/'. Characters not allowed in folder names become '_'; a taken name
// gets "_1", "_2", ... Throws FileError when no folder can be created.
std::string MakeIndexFolder(const std::string& catalogue_folder, const std::string& index_name);

// Deletes the files of `folder` (and, with `recurse`, its sub-folders) but only when the
// folder is `temp_root` (the program's TEMP folder) or lies below it by its path's words.
// Nothing outside is ever touched: TEMP and every folder below it are opened without following
// links (a TEMP that is a link is not cleaned at all), links inside are deleted themselves, and
// everything is deleted relative to the open folders. When cleaning TEMP itself, the
// TEMP/<pid> folders of other running programs are left alone. Errors end the cleaning
// silently.
void CleanTempFolder(const std::string& folder, const std::string& temp_root, bool recurse);

// The eleven file names of an index folder.
extern const char* const kIndexFileNames[11];

}  // namespace varnolis
