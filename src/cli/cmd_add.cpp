// add ROOT [options]: catalogues a folder as a new disk with the options of the disk index
// options dialog and its defaults.
#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/audio_cd_cli.h"
#include "cli/cli.h"
#include "cli/run_progress.h"
#include "indexer/handlers/u_AudioCdRecord.h"
#include "indexer/u_AudioCdDisk.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_IndexSettings.h"
#include "indexer/u_indexerCreator.h"
#include "platform/Drives.h"
#include "platform/TextCodec.h"

namespace varnolis::cli {

namespace {

// Whether one entry of an --ext list names an extension: a dot, then letters, digits and
// the signs some built-in types use (".MP+", ".~PA", ".JAVA~", ".tar.gz"), no empty part.
bool IsExtension(std::string_view entry) {
  // A leading '*' is dropped, so "*.txt" is checked as ".txt". What remains must start with a dot,
  // hold at least one more character and not end in a dot, so "." and ".txt." are refused.
  if (!entry.empty() && entry.front() == '*') entry.remove_prefix(1);
  if (entry.size() < 2 || entry.front() != '.' || entry.back() == '.') return false;
  // Each character after the leading dot is checked. Two dots in a row make an empty part, so
  // ".tar..gz" fails. Bytes of 0x80 and above pass as they are, so UTF-8 letters are accepted.
  for (size_t i = 1; i < entry.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(entry[i]);
    if (c == '.' && entry[i - 1] == '.') return false;
    // An ASCII character that is neither a letter nor a digit must be one of the listed signs; a
    // space or a '/' makes the entry no extension.
    if (!std::isalnum(c) && c < 0x80 &&
        std::string_view("+~_-.$#!").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

// Checks an --ext list (".a;.b;"): at least one entry, every entry an extension.
void CheckExtensionList(const std::string& list) {
  // Only non-empty entries are counted, so a list of separators alone such as ";;" leaves count at
  // zero and is refused below.
  size_t count = 0;
  // The bound is <= so that the text after the last ';' is read as an entry too. ".a;.b" gives
  // ".a" and ".b", while ".a;" ends with an empty entry that is skipped.
  for (size_t pos = 0; pos <= list.size();) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string_view entry = std::string_view(list).substr(pos, end - pos);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    // The next entry starts past the ';'. When no ';' was left, end is list.size() and pos goes
    // one past it, which ends the loop.
    pos = end + 1;
    // Empty entries, from a trailing ';' or from spaces only, are allowed and simply not counted.
    if (entry.empty()) continue;
    if (!IsExtension(entry))
      throw UsageError{"--ext entry \"" + std::string(entry) +
                       "\" is no extension (a dot and letters, as in \".txt;.md;\")"};
    ++count;
  }
  if (count == 0) throw UsageError{"--ext names no extension (as in \".txt;.md;\")"};
}

// Whether a disk name has anything a folder name can keep: a letter or a digit.
bool HasLetterOrDigit(const std::string& name) {
  // Bytes of 0x80 and above count as letters, so a name written only in non-ASCII UTF-8 characters
  // passes.
  for (unsigned char c : name)
    if (std::isalnum(c) || c >= 0x80) return true;
  return false;
}

// Options are collected into TIndexOptions and checked in full (audio CD or root, name and
// category defaults, word ranges, ValidateOptions) before the writable home is opened for a folder
// root. Indexing then runs under RunWithProgress, and one result line is printed.
int RunAdd(Context& context, const std::vector<std::string>& args) {
  const ParsedArguments parsed = ParseArguments("add", args,
                                                {{"--name", true},
                                                 {"--category", true},
                                                 {"--description", true},
                                                 {"--depth", true},
                                                 {"--types", true},
                                                 {"--ext", true},
                                                 {"--min-word", true},
                                                 {"--max-word", true},
                                                 {"--max-words", true},
                                                 {"--no-store-info", false},
                                                 {"--no-compress", false},
                                                 {"--images", false},
                                                 {"--exclude", true},
                                                 {"--audio-cd", true},
                                                 {"--cddb", false}});
  TIndexOptions options;
  // The stored word lengths and indexed-type list (edited in the add-disk window) are the
  // defaults of a run from the command line too; the options below override them.
  LoadIndexSettings(options);
  // Kept as a flag and applied only after all options and the root are checked, so it overrides
  // whatever the earlier steps left in StoreFileInfo.
  bool store_info_off = false;
  std::string name, category, ext_list, types_given, audio_cd;
  bool cddb = false;
  // These tell an explicitly given value, even an empty one, from an absent option; only absent
  // ones fall back to DefaultDiskName and MediumType.
  bool name_given = false, category_given = false;
  // Options are handled in command-line order, so a later repeat wins: "--depth full --depth
  // names" ends at names, and "--types all" after "--ext" sets FileTypes back to kAll while
  // ext_list stays set.
  for (const auto& [option, value] : parsed.options) {
    if (option == "--name") {
      RefuseControlCharacters("the disk name", value);
      name = value;
      name_given = true;
    } else if (option == "--category") {
      RefuseControlCharacters("the category", value);
      category = value;
      category_given = true;
    } else if (option == "--description") {
      RefuseControlCharacters("the description", value);
      options.Description = value;
    } else if (option == "--depth") {
      // The position in kDepths is cast to TIndexDepth, so the names follow that enum's order of
      // values: "small" becomes 2.
      static const char* const kDepths[] = {"names", "simple", "small", "medium", "full"};
      int found = -1;
      for (int d = 0; d < 5; ++d)
        if (value == kDepths[d]) found = d;
      if (found < 0)
        throw UsageError{"unknown depth " + value + " (names|simple|small|medium|full)"};
      ApplyDepth(options, static_cast<TIndexDepth>(found));
    } else if (option == "--types") {
      if (value == "all")
        options.FileTypes = TFileTypeChoice::kAll;
      else if (value == "text")
        options.FileTypes = TFileTypeChoice::kText;
      else if (value == "selected")
        options.FileTypes = TFileTypeChoice::kSelected;
      else
        throw UsageError{"unknown file types " + value + " (all|text|selected)"};
      // The option's own name is kept so that the refusal at the depths names and simple can say
      // which option made the type choice.
      types_given = option;
    } else if (option == "--ext") {
      CheckExtensionList(value);
      ext_list = value;
      options.FileTypes = TFileTypeChoice::kSelected;
      types_given = option;
    } else if (option == "--min-word") {
      // Word lengths are stored as the text given; they are range-checked only below, once stored
      // settings and all options have settled.
      options.MinWord = value;
    } else if (option == "--max-word") {
      options.MaxWord = value;
    } else if (option == "--max-words") {
      options.MaxWords = value;
    } else if (option == "--no-store-info") {
      store_info_off = true;
    } else if (option == "--no-compress") {
      options.CompressIndexes = false;
    } else if (option == "--images") {
      options.AddImages = true;
    } else if (option == "--exclude") {
      // A path that is an existing folder gets a trailing '/': "/srv/src/build" becomes
      // "/srv/src/build/". A file, a missing path or a failing check (ec set) is stored unchanged,
      // and a relative path is not made absolute.
      std::string path = value;
      std::error_code ec;
      const bool folder = std::filesystem::is_directory(path, ec);
      if (folder && (path.empty() || path.back() != '/')) path.push_back('/');
      options.Exclusions.push_back(path);
    } else if (option == "--audio-cd") {
      if (value.empty()) throw UsageError{"--audio-cd needs a drive or a cue sheet"};
      audio_cd = value;
    } else if (option == "--cddb") {
      cddb = true;
    }
  }
  // Combinations are checked only after all options are read, since the order of options on the
  // command line is free.
  if (cddb && audio_cd.empty()) throw UsageError{"--cddb needs --audio-cd DEVICE"};
  if (!audio_cd.empty() && !parsed.operands.empty())
    throw UsageError{"give either ROOT or --audio-cd DEVICE, not both"};
  if (parsed.operands.size() > 1)
    throw UsageError{"more than one ROOT given: " + parsed.operands[1]};
  if (!parsed.operands.empty()) options.Root = parsed.operands.front();
  // An audio CD: its track folder in the home is the root, the disc the medium, as the
  // add-disk window makes them. The disc's titles come from CDDB only with --cddb.
  TCddaProgramAccess access(cddb);
  if (!audio_cd.empty()) {
    // The home is opened writable here because PrepareAudioCdAdd is given its folder, where the
    // track folder that becomes the root is made.
    const Home home = OpenWritableHome(context.home);
    // The --category value is put in before the call, and whatever PrepareAudioCdAdd leaves in
    // Category afterwards is treated as given.
    options.Category = category;
    try {
      PrepareAudioCdAdd(options, access, audio_cd, home.home, cddb);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "varnolis-cli: Sorry, can't read the audio CD in %s: %s\n",
                   audio_cd.c_str(), e.what());
      return kExitFailure;
    }
    // The name comes first from PrepareAudioCdAdd, else kAudioCdLabel, and --name overrides both.
    // name_given and category_given are then forced true so the defaults from the root folder
    // below are not used.
    if (options.IndexName.empty()) options.IndexName = kAudioCdLabel;
    if (name_given) options.IndexName = name;
    name = options.IndexName;
    name_given = true;
    category = options.Category;
    category_given = true;
  }
  // The two lightest depths read a fixed list of types; a type choice there would be lost.
  if (!types_given.empty() &&
      (options.Depth == TIndexDepth::kFileNames || options.Depth == TIndexDepth::kSimple))
    throw UsageError{types_given + " needs --depth small, medium or full (names and simple read " +
                     "a fixed list of types)"};
  // For an audio CD the root is whatever PrepareAudioCdAdd set, so this also refuses a run where
  // it set none.
  if (options.Root.empty()) throw UsageError{"add needs a ROOT folder"};
  std::error_code ec;
  // A relative ROOT is resolved against the working directory; a failure is reported through ec
  // and refused like a missing folder.
  const std::filesystem::path root = std::filesystem::absolute(options.Root, ec);
  if (ec || !std::filesystem::is_directory(root, ec))
    throw UsageError{"root " + options.Root + " does not exist or is no folder"};
  // Opening the folder tests that it can be listed, so a folder without read permission is refused
  // here rather than partway through indexing.
  if (DIR* probe = opendir(root.c_str())) {
    closedir(probe);
  } else {
    throw UsageError{"root " + options.Root + " cannot be read"};
  }
  // lexically_normal drops "." parts and double slashes but may keep a trailing '/', which is then
  // removed unless the root is "/" itself. For example, "/media/./ann//PHOTOS/" becomes
  // "/media/ann/PHOTOS".
  options.Root = root.lexically_normal().string();
  if (options.Root.size() > 1 && options.Root.back() == '/') options.Root.pop_back();
  if (store_info_off) options.StoreFileInfo = false;
  // The --ext list is applied to FileTypeList only now, after the root is known to be valid.
  if (!ext_list.empty()) CheckExtensions(options.FileTypeList, ext_list);

  options.IndexName = name_given ? name : DefaultDiskName(options.Root);
  // This check covers an explicit name and the audio CD name, since both set name_given; a name
  // from DefaultDiskName is not checked.
  if (name_given && !HasLetterOrDigit(name))
    throw UsageError{"disk name \"" + name + "\" has no letter or digit"};
  options.Category = category_given ? category : platform::MediumType(options.Root);

  // The dialog corrects values out of range; a script is told instead.
  struct Range {
    // Each entry points at a field of options, so the loop sees the final values after stored
    // settings and options.
    const std::string* value;
    const char* option;
    long long low, high;
  };
  for (const Range& r : {Range{&options.MaxWords, "--max-words", 1, 10000000},
                         Range{&options.MinWord, "--min-word", 3, 10},
                         Range{&options.MaxWord, "--max-word", 5, 30}}) {
    const std::string& v = *r.value;
    // At most nine digits keeps std::stoll far from overflow and refuses signs, spaces and forms
    // like "1e3". An empty stored value fails, and "007" passes as 7.
    const bool digits =
        !v.empty() && v.size() <= 9 && v.find_first_not_of("0123456789") == std::string::npos;
    // Examples: "--min-word 2" is below the low bound of 3, and "--max-words 0" is below 1; both
    // are refused.
    if (!digits || std::stoll(v) < r.low || std::stoll(v) > r.high)
      throw UsageError{std::string(r.option) + " must be a number from " + std::to_string(r.low) +
                       " to " + std::to_string(r.high) + ", not \"" + v + "\""};
  }
  // Both values are known to be in range here, so std::stoll cannot throw. Equal values, such as
  // 10 and 10, are refused as well.
  if (std::stoll(options.MinWord) >= std::stoll(options.MaxWord))
    throw UsageError{"--min-word (" + options.MinWord + ") must be smaller than --max-word (" +
                     options.MaxWord + ")"};
  std::string message, extensions;
  // ValidateOptions also fills extensions, which StartIndexing receives.
  if (!ValidateOptions(options, message, extensions)) throw UsageError{message};

  // For a folder root, every kind of bad input has already been refused before the home is opened
  // for writing.
  const Home home = OpenWritableHome(context.home);
  // A duplicate only draws a warning and the disk is still added. The line is turned from CP1250
  // into UTF-8 for the terminal.
  for (const TIndexInfo& disk : CheckDuplicates(home.catalogue, options))
    std::fprintf(stderr, "varnolis-cli: a disk with the same parameters is catalogued: %s\n",
                 platform::Cp1250ToUtf8(DuplicateLine(disk)).c_str());

  TIndexerCreator driver;
  std::string folder;
  // folder receives the index folder from StartIndexing, and the result of RunWithProgress is
  // taken as whether the run was stopped.
  const bool stopped = RunWithProgress(driver, [&] {
    StartIndexing(driver, options, extensions, home.home, home.temp, home.catalogue, &folder);
  });
  const TIndexerProgress p = driver.Progress();
  // A stop reason from the driver is printed in place of the plain stop message. Either way the
  // result line follows and the exit status stays 0.
  if (!driver.StopReason().empty())
    std::fprintf(stderr, "varnolis-cli: %s\n", driver.StopReason().c_str());
  else if (stopped)
    std::fprintf(stderr, "varnolis-cli: stopped; the index keeps the files found so far\n");
  std::printf("%s\t%d files\t%d indexed\t%s\n", options.IndexName.c_str(), p.TotalFiles,
              p.FilesCount, folder.c_str());
  // An empty record is handed to UseAudioCdRecord after every run, for folder roots as well as
  // audio CDs.
  audiocd::UseAudioCdRecord(audiocd::TAudioCdRecord());
  return kExitOk;
}

}  // namespace

// The registration runs during static initialisation, before main() looks up the first word; the
// long text is printed by "add --help".
VARNOLIS_CLI_COMMAND(
    {"add", "ROOT [OPTIONS] | --audio-cd DEVICE [--cddb] [OPTIONS]",
     "catalogue a folder as a new disk; Ctrl+C stops and saves what was found",
     "options:\n"
     "  --name N          the disk's name (default: the volume label and the folder below it,\n"
     "                    else the folder's own name); at most 32 characters are kept\n"
     "  --category C      the category the disk is listed under (default: its medium type)\n"
     "  --description D   a description stored with the disk\n"
     "  --depth D         names: file names only; simple: names and a few types (default);\n"
     "                    small, medium, full: contents of the indexed types, up to 2,000,\n"
     "                    10,000 or 2,000,000 words per file\n"
     "  --types T         which types small/medium/full read: all (the file type list, as\n"
     "                    the add-disk window stores it; default), text (text, office and archive "
     "types) or selected (--ext)\n"
     "  --ext LIST        read only these extensions, as \".txt;.md;\" (small/medium/full)\n"
     "  --min-word N      shortest word kept, 3 to 10 (default: stored, else 3)\n"
     "  --max-word N      longest word kept, 5 to 30 (default: stored, else 15), more than\n"
     "                    --min-word\n"
     "  --max-words N     content words kept per file, 1 to 10,000,000\n"
     "  --no-store-info   do not store descriptions (stored text) of the files\n"
     "  --no-compress     write the index without compression\n"
     "  --images          keep thumbnails of pictures\n"
     "  --exclude PATH    leave out this file or folder (may be repeated)\n"
     "  --audio-cd DEVICE catalogue the audio CD in DEVICE (a drive such as /dev/sr0, or a\n"
     "                    disc image's cue sheet) in place of a ROOT: one file per track in\n"
     "                    the home's AUDIOCD/ folder, the disc (its CDDB disc id and size) as\n"
     "                    the medium, category \"CD ROM - Audio\", name \"Audio CD\"\n"
     "  --cddb            with --audio-cd: look the disc up in CDDB (the server and proxy of\n"
     "                    the options) and take the entry found as confirmed (the first of\n"
     "                    several, as no window asks): the name becomes \"Audio CD - \" and the\n"
     "                    disc title, and the track titles are indexed. Without it nothing is\n"
     "                    looked up\n"
     "\n"
     "Prints: NAME, files found (archive members included), files whose contents were\n"
     "indexed, and the index folder.\n"
     "\n"
     "examples:\n"
     "  varnolis-cli add /media/ann/PHOTOS --category Photos\n"
     "  varnolis-cli add ~/docs --name Documents --depth full\n"
     "  varnolis-cli add /srv/src --depth medium --ext \".c;.h;.py;\" --exclude /srv/src/build\n"
     "  varnolis-cli add --audio-cd /dev/sr0 --cddb\n",
     &RunAdd});
}  // namespace varnolis::cli
