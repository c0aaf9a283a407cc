// The options of one indexing run as the disk index options dialog gathers them, their
// validation, the indexed-extension table, the depth defaults, option presets, the duplicate
// disk test, and the start routine that prepares the driver and runs it. Texts in the options
// (name, category, description) are UTF-8; they become Windows-1250 in the index header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/u_IndexInfo.h"

namespace varnolis {

class TIndexerCreator;
struct TAudioCdUpdatePlan;

// Indexing depth ("only file names" ... "full text catalog").
enum class TIndexDepth { kFileNames = 0, kSimple = 1, kSmall = 2, kMedium = 3, kFull = 4 };
// File types choice: "all known file types", "text files", "selected types".
enum class TFileTypeChoice { kAll = 0, kText = 1, kSelected = 2 };

// One entry of the file type list: ".EXT (description)" and its check box.
struct TFileTypeEntry {
  std::string Text;     // upper-case extension with its dot, a space, "(description)"
  bool Checked = true;  // ticked in the list
};

// The first entries of the file type list are the built-in types, which cannot be edited.
inline constexpr size_t kBuiltInFileTypes = 93;
// The file type list as it starts: the 93 built-in types, then the common text types of
// Linux (Markdown, JSON, man pages, source languages, ...), in list order, all ticked.
std::vector<TFileTypeEntry> DefaultFileTypes();
// The ".ext;" list of the text types of Linux; the "text files" choice reads them too.
const std::string& LinuxTextExtensions();

struct TIndexOptions {
  std::string Root;         // the folder to catalogue (Linux path)
  std::string IndexName;    // disk name, at most 32 characters in the header
  std::string Category;     // at most 32 characters
  std::string Description;  // at most 255 characters
  TIndexDepth Depth = TIndexDepth::kSimple;
  TFileTypeChoice FileTypes = TFileTypeChoice::kAll;
  std::string MaxWords = "2000";  // eMaxWords: content words per text
  std::string MinWord = "3";      // eMinWord: shortest word
  std::string MaxWord = "15";     // eMaxWord: longest word
  bool StoreFileInfo = true;      // "Store file info"
  bool CompressIndexes = true;    // "Create compressed indexes"
  bool AddImages = false;         // "Add image preview"
  bool AllFileNames = true;       // hidden "Index all file names" (header key AddAllFiles)
  std::vector<TFileTypeEntry> FileTypeList = DefaultFileTypes();  // clbFiles
  std::vector<std::string> Exclusions;  // excluded files (exact) and folders (ending in '/')
  // The medium as the header names it (type, label, serial as 8 hex digits); empty: those of
  // the root's volume. An audio CD's track folder gives the disc's own.
  std::string MediumType, MediumLabel, MediumSerial;
  // The medium's capacity in KiB with a medium type set (an audio CD's own size); -1: that of
  // the root's volume.
  int32_t MediumSizeKb = -1;
};

// What a depth sets when it is chosen: eMaxWords, whether the word options and file types
// are enabled, and "Store file info".
struct TDepthDefaults {
  const char* MaxWords;
  bool WordOptionsEnabled;
  bool StoreFileInfo;
};
TDepthDefaults DepthDefaults(TIndexDepth depth);
// Applies the depth and its defaults to the options.
void ApplyDepth(TIndexOptions& options, TIndexDepth depth);

// The run's list of indexed extensions (".ext;" entries) for the depth and file types.
std::string IndexedExtensionsFor(const TIndexOptions& options);
// ".ext;" entries of the file type list: every entry, or only the ticked ones.
std::string ExtensionList(const std::vector<TFileTypeEntry>& list, bool only_checked);
// Unticks every entry, then ticks each ';'-separated item of `extensions`, adding an entry
// ".EXT (unknown)" for an item the list lacks.
void CheckExtensions(std::vector<TFileTypeEntry>& list, const std::string& extensions);

// The disk name offered for a new disk at `root` (an absolute path): with a volume label, the
// label, followed by a blank and the folder below the volume (`below_volume`, as
// platform::PathBelowVolume gives it) when the root is not the volume itself; without a label,
// the root folder's own name, the last part of the path ("/" for the file system's root).
std::string DefaultDiskName(const std::string& root, const std::string& volume_label,
                            const std::string& below_volume);
// The same with the label of the volume `root` lies on now.
std::string DefaultDiskName(const std::string& root);

// Checks and corrects the options in the dialog's order. On failure returns false with the
// message (untranslated English key) in `message`; on success sets `indexed_extensions`. A
// root whose catalogue path (with its trailing backslash) is longer than kRootDirCapacity is
// refused, as the header could not hold it.
bool ValidateOptions(TIndexOptions& options, std::string& message, std::string& indexed_extensions);

// Option presets ("*.vrn" in SAVE/): key=value lines. LoadPreset ignores read errors.
void SavePreset(const std::string& path, const TIndexOptions& options,
                const std::string& indexed_extensions);
void LoadPreset(const std::string& path, TIndexOptions& options);

// The catalogued disks that look like the same medium as `root`: same root below the volume,
// medium type, volume size and serial number. Headers are read from the INDEX.IDX files of
// the subfolders of `catalogue_folder`.
std::vector<TIndexInfo> CheckDuplicates(const std::string& catalogue_folder,
                                        const std::string& root);
// The same for the options of a run: with a medium of their own (an audio CD) the disks whose
// header names that medium (type, label, serial number), wherever its track folder was; else
// those of the options' root.
std::vector<TIndexInfo> CheckDuplicates(const std::string& catalogue_folder,
                                        const TIndexOptions& options);
// One line of the duplicate list: name (20), label (12), category (12), creation time.
std::string DuplicateLine(const TIndexInfo& disk);

// The start routine: fills the driver's header and settings from the options (already
// validated, with `indexed_extensions`) and the settings store, makes a new index folder
// for the disk below `catalogue_folder`, opens the index and runs the walk of the root. The
// office converter's code page comes from the user's locale (platform/UserLocale.h).
// Returns the index folder (with '/'). The driver may be stopped from another thread. Throws
// FileError when the folder cannot be made or is locked; a failing walk saves and rethrows.
std::string StartIndexing(TIndexerCreator& driver, const TIndexOptions& options,
                          const std::string& indexed_extensions, const std::string& home,
                          const std::string& temp_dir, const std::string& catalogue_folder,
                          std::string* made_folder = nullptr);

// The options of a catalogued disk, for re-indexing it with what it was made with. The depth
// comes from the stored extension list and word count.
TIndexOptions OptionsFromHeader(const TIndexInfo& header);

// Re-indexes a disk into a new folder beside its index and then deletes the old index (only
// its eleven files and the folder), however the run ended. Returns the new index folder.
// Throws FileError with "Sorry, can't open disk <root>" when the root is not reachable; the
// old index then stays.
// An audio-CD disk is indexed from `audio_cd` (PrepareAudioCdUpdate): its track folder, the
// disc as medium and the name chosen there; without it the stored root and name are used.
std::string UpdateDisk(TIndexerCreator& driver, const TIndexInfo& record, const std::string& home,
                       const std::string& temp_dir, const TAudioCdUpdatePlan* audio_cd = nullptr);

}  // namespace varnolis
