/*
 * Turns the indexing options into what a run needs and checks them first: the list of file types,
 * the word-count defaults of each depth, the checks and clamps of ValidateOptions, and presets
 * saved as "key=value" lines. StartIndexing copies the options into the driver's header, parser
 * settings and exclusion list, makes the disk's folder and runs the walk. An update goes the other
 * way: OptionsFromHeader rebuilds the options from a stored header, and UpdateDisk re-runs
 * StartIndexing in the disk's own folder. CheckDuplicates scans the catalogue's disk folders for
 * headers describing the same folder or medium. ValidateOptions must run before StartIndexing,
 * because StartIndexing converts the word fields with std::stoi.
 */
#include "indexer/u_IndexOptions.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>

#include "catalogue/u_DiskManagement.h"
#include "indexer/u_AudioCdDisk.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "platform/UserLocale.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

// The default file types, each ".EXT (description)"; ExtensionList keeps the part before the first
// space, lowercased, and CheckExtensions checks an entry when it holds the searched ".EXT (".
const char* const kBuiltInTypes[] = {
    ".ACE (ACE archive)",
    ".JAR (jar archive)",
    ".RAR (RAR archive)",
    ".TAR (tar archive)",
    ".TGZ (gzip archive)",
    ".Z (gzip archive)",
    ".ZIP (ZIP archive)",
    ".GZ (gzip archive)",
    ".WAR (war archive)",
    ".TXT (text file)",
    ".DIZ (description)",
    ".NFO (info file)",
    ".INI (INI file)",
    ".BAT (BAT file)",
    ".ME (text file)",
    ".BBS (bbs file)",
    ".EXE (Application/archive)",
    ".DOC (MS Word document)",
    ".XLS (MS Excel document)",
    ".PPT (MS Powerpoint document)",
    ".PDF (Adobe Acrobat document)",
    ".RTF (RTF file)",
    ".HLP (help file)",
    ".HTM (html file)",
    ".HTML (html file)",
    ".IFO (ifo DVD file)",
    ".MAC (Monkey file)",
    ".MP+ (Mpeg+ file)",
    ".MP2 (mp2 file)",
    ".MP3 (mp3 file)",
    ".MPC (Mpeg+ file)",
    ".M3U (MP3 song list)",
    ".OGG (OggVorbis file)",
    ".VQF (TwinVQ files)",
    ".WAV (WAV) file",
    ".APE (Monkey file)",
    ".C (C source)",
    ".CC (C source)",
    ".CPP (C++ source)",
    ".H (header file)",
    ".HPP (HPP source)",
    ".JAVA (Java source)",
    ".JAVA~ (Java source)",
    ".JPR (Java project)",
    ".JSP (jsp source)",
    ".JS (javascript source)",
    ".PAS (Delphi/Pascal source)",
    ".~PA (Delphi/Pascal source)",
    ".DPK (Delphi/Pascal source)",
    ".DPR (Delphi/Pascal source)",
    ".SQL (SQL script)",
    ".XML (xml source)",
    ".XSD (xml)",
    ".XSL (xml)",
    ".XSLT (xml)",
    ".DTD (xml)",
    ".ASP (ASP source)",
    ".BAS (basic source)",
    ".BAK (basic source)",
    ".VBS (basic source)",
    ".ASM (assembler source)",
    ".DMF (dmf file)",
    ".FAR (far file)",
    ".STM (stm file)",
    ".MOD (mod file)",
    ".MTM (mtm file)",
    ".P16 (p16 file)",
    ".PTM (ptm file)",
    ".S3M (s3m file)",
    ".XM (xm file)",
    ".669 (669 file)",
    ".FPT (fpt file)",
    ".FSM (fsm file)",
    ".PAT (pat file)",
    ".MTS (mts file)",
    ".VWF (vwf file)",
    ".ULT (ult file)",
    ".FOR (fortran source)",
    ".F (fortran source)",
    ".W (progress)",
    ".P (progress)",
    ".I (progress)",
    ".PHP (PHP source)",
    ".PHP3 (PHP source)",
    ".PHP4 (PHP source)",
    ".PHTML (PHP source)",
    ".PL (perl source)",
    ".PM (perl source)",
    ".CGI (perl/CGI source)",
    ".LISP (LISP source)",
    ".LSP (LISP source)",
    ".PY (Python source)",
    ".TCL (TCL source)",
};

// The common text types of Linux, after the built-in ones. They are read as plain text. With
// the built-in entries their ".ext;" list stays within the 765 characters the header keeps,
// so that an update reads the same types.
const char* const kLinuxTextTypes[] = {
    ".MD (Markdown text)",
    ".RST (reStructuredText)",
    ".JSON (JSON data)",
    ".YML (YAML data)",
    ".YAML (YAML data)",
    ".TOML (TOML data)",
    ".CSV (comma-separated values)",
    ".TSV (tab-separated values)",
    ".PO (gettext translation)",
    ".POT (gettext template)",
    ".1 (man page)",
    ".2 (man page)",
    ".3 (man page)",
    ".4 (man page)",
    ".5 (man page)",
    ".6 (man page)",
    ".7 (man page)",
    ".8 (man page)",
    ".9 (man page)",
    ".MAN (man page)",
    ".CONF (configuration file)",
    ".CFG (configuration file)",
    ".DESKTOP (desktop entry)",
    ".SERVICE (systemd unit)",
    ".CMAKE (CMake script)",
    ".MK (makefile)",
    ".AM (automake file)",
    ".AC (autoconf script)",
    ".IN (template)",
    ".RS (Rust source)",
    ".GO (Go source)",
    ".RB (Ruby source)",
    ".LUA (Lua source)",
    ".TS (TypeScript source)",
    ".KT (Kotlin source)",
    ".SWIFT (Swift source)",
    ".SH (shell script)",
    ".BASH (shell script)",
    ".ZSH (shell script)",
    ".PP (Pascal source)",
    ".EL (Emacs Lisp source)",
    ".CS (C# source)",
    ".HH (C++ header)",
    ".CXX (C++ source)",
    ".HXX (C++ header)",
    ".M4 (m4 macros)",
    ".AWK (awk script)",
    ".TEX (TeX source)",
    ".CSS (style sheet)",
    ".LOG (log file)",
    ".DIFF (patch)",
    ".PATCH (patch)",
    ".DEBIAN (Debian notes)",
};

// The fixed lists of the two shallow depths. OptionsFromHeader recovers a disk's depth by
// comparing its stored list with these exactly, so a changed list makes disks already catalogued
// read as one of the indexed depths.
constexpr const char* kFileNamesExtensions =
    ".zip;.jar;.war;.rar;.ace;.gz;.tar.gz;.z;.txz;.tgz;.tar;";
constexpr const char* kSimpleExtensions =
    ".txt;.diz;.nfo;.ion;.zip;.jar;.war;.rar;.ace;.gz;.tar.gz;.z;.txz;.tgz;.tar;.mp3;.mp2;.mpa;"
    ".exe;";
constexpr const char* kTextExtensions =
    ".txt;.diz;.nfo;.ion;.doc;.pdf;*.ppt;.xls;.zip;.jar;.war;.rar;.ace;.gz;.tar.gz;.z;.txz;.tgz;"
    ".tar;.rtf;";

std::string Trim(std::string_view text) {
  // Only space, tab, CR and LF count as blanks; an all-blank or empty text gives an empty string.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The whole text as a decimal number (an optional sign allowed, nothing else).
bool ParseNumber(const std::string& text, long long& value) {
  // At most 18 characters, so the value has at most 18 digits and std::stoll cannot overflow (the
  // long long range needs 19).
  if (text.empty() || text.size() > 18) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  // A lone sign is refused.
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(text[j]))) return false;
  value = std::stoll(text);
  return true;
}

std::string Head(std::string_view text, size_t count) {
  // Counts bytes, not characters, so a UTF-8 or code-page text is cut by byte length.
  return std::string(text.substr(0, std::min(count, text.size())));
}

// The text cut or padded with spaces to `width` characters.
std::string Column(std::string_view text, size_t width) {
  std::string out = Head(text, width);
  // Pads with spaces when the text is shorter, so each column of DuplicateLine starts at a fixed
  // offset.
  out.resize(width, ' ');
  return out;
}

// A flag of the settings store: a number checks it when not 0; anything else keeps `fallback`.
bool SettingFlag(const char* key, bool fallback) {
  // The fallback is passed as the stored integer's default, so a missing key gives 1 or 0 and any
  // stored non-zero number means true.
  return platform::ReadSettingInt(key, fallback ? 1 : 0) != 0;
}

// The catalogue form of a Linux folder path with its trailing backslash.
std::string CatalogueFolderPath(const std::string& linux_path) {
  std::string path = platform::EncodeCatalogPath(linux_path);
  // An empty encoding becomes a single backslash; a path already ending in one is not doubled.
  if (path.empty() || path.back() != '\\') path.push_back('\\');
  return path;
}

std::string AbsoluteNormal(const std::string& path) {
  // Relative paths are resolved against the current directory and "." and ".." are removed
  // lexically, without touching the disk. Example: "/home/u/../v/" becomes "/home/v"; "/" stays
  // "/".
  std::string out = std::filesystem::absolute(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

std::vector<TFileTypeEntry> DefaultFileTypes() {
  std::vector<TFileTypeEntry> list;
  // Built-in types first, then the Linux text types, all checked.
  for (const char* text : kBuiltInTypes) list.push_back({text, true});
  for (const char* text : kLinuxTextTypes) list.push_back({text, true});
  return list;
}

const std::string& LinuxTextExtensions() {
  // Built once on first use; the initialisation of a function-local static is thread-safe in C++11
  // and later.
  static const std::string list = [] {
    std::vector<TFileTypeEntry> entries;
    for (const char* text : kLinuxTextTypes) entries.push_back({text, true});
    return ExtensionList(entries, false);
  }();
  return list;
}

TDepthDefaults DepthDefaults(TIndexDepth depth) {
  switch (depth) {
    case TIndexDepth::kFileNames:
      return {"200", false, false};
    case TIndexDepth::kSimple:
      return {"2000", false, true};
    case TIndexDepth::kSmall:
      return {"2000", true, true};
    case TIndexDepth::kMedium:
      return {"10000", true, true};
    case TIndexDepth::kFull:
      return {"2000000", true, true};
  }
  // Reached only for a depth value outside the enumeration.
  return {"2000", false, true};
}

void ApplyDepth(TIndexOptions& options, TIndexDepth depth) {
  const TDepthDefaults defaults = DepthDefaults(depth);
  // Only the word count and StoreFileInfo are taken from the defaults; the third field of
  // TDepthDefaults is not used here.
  options.Depth = depth;
  options.MaxWords = defaults.MaxWords;
  options.StoreFileInfo = defaults.StoreFileInfo;
}

std::string ExtensionList(const std::vector<TFileTypeEntry>& list, bool only_checked) {
  std::string out;
  for (const TFileTypeEntry& entry : list) {
    if (only_checked && !entry.Checked) continue;
    // The extension is the text up to the first space, or the whole text when it has none.
    // Example: ".ZIP (ZIP archive)" gives ".zip;".
    std::string ext = Trim(std::string_view(entry.Text).substr(0, entry.Text.find(' ')));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext.empty()) continue;
    out += ext + ";";
  }
  return out;
}

void CheckExtensions(std::vector<TFileTypeEntry>& list, const std::string& extensions) {
  // Every entry is unchecked first, so afterwards exactly the listed types are checked.
  for (TFileTypeEntry& entry : list) entry.Checked = false;
  size_t pos = 0;
  while (pos < extensions.size()) {
    size_t end = extensions.find(';', pos);
    if (end == std::string::npos) end = extensions.size();
    std::string item = Trim(std::string_view(extensions).substr(pos, end - pos));
    // Also steps past the final item when it has no closing ';', ending the loop.
    pos = end + 1;
    if (item.empty()) continue;
    for (char& c : item) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Searching for ".EXT (" rather than ".EXT" keeps ".Z" from matching ".ZIP". Only the first
    // matching entry is checked.
    const std::string key = item + " (";
    bool found = false;
    for (TFileTypeEntry& entry : list)
      if (entry.Text.find(key) != std::string::npos) {
        entry.Checked = found = true;
        break;
      }
    // An unknown extension is added checked as ".EXT (unknown)". A repeated unknown extension then
    // matches that entry, so it is added once.
    if (!found) list.push_back({item + " (unknown)", true});
  }
}

std::string IndexedExtensionsFor(const TIndexOptions& options) {
  // The shallow depths use their fixed lists whatever FileTypes says.
  switch (options.Depth) {
    case TIndexDepth::kFileNames:
      return kFileNamesExtensions;
    case TIndexDepth::kSimple:
      return kSimpleExtensions;
    default:
      break;
  }
  switch (options.FileTypes) {
    case TFileTypeChoice::kAll:
      return ExtensionList(options.FileTypeList, false);
    case TFileTypeChoice::kText:
      // The text choice is the fixed list followed by the Linux text types.
      return kTextExtensions + LinuxTextExtensions();
    case TFileTypeChoice::kSelected:
      return ExtensionList(options.FileTypeList, true);
  }
  // Reached only for a FileTypes value outside the enumeration; no extension is indexed.
  return {};
}

std::string DefaultDiskName(const std::string& root, const std::string& volume_label,
                            const std::string& below_volume) {
  // With a label the name is the label, plus the folder below the volume unless that is empty or
  // the volume root. Example: label "DATA" and "/photos" give "DATA /photos".
  if (!volume_label.empty())
    return below_volume.empty() || below_volume == "/" ? volume_label
                                                       : volume_label + " " + below_volume;
  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  // Without a label the name is the last path part: "/media/usb/photos/" gives "photos"; the root
  // gives "/".
  if (slash == std::string::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

std::string DefaultDiskName(const std::string& root) {
  const std::string volume = platform::VolumeOf(root);
  return DefaultDiskName(root, platform::VolumeInfo(volume).VolumeLabel,
                         platform::PathBelowVolume(root));
}

bool ValidateOptions(TIndexOptions& options, std::string& message,
                     std::string& indexed_extensions) {
  message.clear();
  if (options.Root.empty()) {
    message = "Please select Root directory";
    return false;
  }
  // A root the header cannot hold whole would be cut: the disk would show a folder that does
  // not exist and could not be updated or compared. Such a root is refused before anything is
  // written.
  if (CatalogueFolderPath(AbsoluteNormal(options.Root)).size() > kRootDirCapacity) {
    message =
        "The root folder's path is too long: a disk's header holds at most 255 "
        "characters of it; catalogue a folder higher up";
    return false;
  }
  if (Trim(options.IndexName).empty()) {
    message = "Please enter index name";
    return false;
  }
  if (Trim(options.Category).empty()) {
    message = "Please select or enter category name";
    return false;
  }
  long long max_words = 0, min_word = 0, max_word = 0;
  if (!ParseNumber(options.MaxWords, max_words)) {
    message = "Please correct value";
    return false;
  }
  // Out-of-range counts are clamped in the options text and are not refused; "0" becomes "1".
  if (max_words <= 0) options.MaxWords = "1";
  if (max_words > 10000000) options.MaxWords = "10000000";
  if (!ParseNumber(options.MinWord, min_word)) {
    message = "Please correct value";
    return false;
  }
  // The local values are clamped with the text, so the comparison below uses the clamped lengths.
  if (min_word < 3) options.MinWord = "3", min_word = 3;
  if (min_word > 10) options.MinWord = "10", min_word = 10;
  if (!ParseNumber(options.MaxWord, max_word)) {
    message = "Please correct value";
    return false;
  }
  // A maximum under 5 is reset to 15, not raised to 5.
  if (max_word < 5) options.MaxWord = "15", max_word = 15;
  if (max_word > 30) options.MaxWord = "30", max_word = 30;
  // Keeps the maximum above the minimum. Example: minimum 10 and maximum 8 give a maximum of "20",
  // within the 30 limit since the minimum is at most 10.
  if (min_word >= max_word) options.MaxWord = std::to_string(min_word + 10);
  // Computed from the options after the clamps, so the caller passes this list on to StartIndexing
  // or SavePreset.
  indexed_extensions = IndexedExtensionsFor(options);
  return true;
}

void SavePreset(const std::string& path, const TIndexOptions& options,
                const std::string& indexed_extensions) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Fails when the file cannot be opened for writing; the later check catches a failed write.
  if (!out) throw FileError("Cannot write " + path);
  auto part = [&](size_t from) {
    // The extension list is split into three 255-character values; anything past 765 characters is
    // not saved, and a missing part is written empty.
    return indexed_extensions.size() > from ? indexed_extensions.substr(from, 255) : "";
  };
  out << "rgIndexDetail=" << static_cast<int>(options.Depth) << "\r\n"
      << "eMaxWords=" << options.MaxWords << "\r\n"
      << "eMinWord=" << options.MinWord << "\r\n"
      << "eMaxWord=" << options.MaxWord << "\r\n"
      << "rgFileTypes=" << static_cast<int>(options.FileTypes) << "\r\n"
      << "cbStoreFileInfo=" << (options.StoreFileInfo ? 1 : 0) << "\r\n"
      << "cbCompressIndexes=" << (options.CompressIndexes ? 1 : 0) << "\r\n"
      << "extensions=" << part(0) << "\r\n"
      << "extensions2=" << part(255) << "\r\n"
      << "extensions3=" << part(510) << "\r\n"
      << "cbAddImages=" << (options.AddImages ? 1 : 0) << "\r\n";
  if (!out) throw FileError("Cannot write " + path);
}

void LoadPreset(const std::string& path, TIndexOptions& options) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable preset leaves the options as they were, without an error.
  if (!in) return;
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    // Accepts CRLF and LF lines. A line splits at its first '=', and a key seen twice keeps its
    // last value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  long long n = 0;
  auto flag = [&](const char* key, bool& target) {
    // A flag whose value is not a number keeps its current setting.
    if (values.count(key) && ParseNumber(values[key], n)) target = n != 0;
  };
  // The depth goes first because ApplyDepth resets MaxWords; the preset's own word count below
  // then overrides it.
  if (values.count("rgIndexDetail") && ParseNumber(values["rgIndexDetail"], n) && n >= 0 && n <= 4)
    ApplyDepth(options, static_cast<TIndexDepth>(n));
  // The word fields are taken as text without checks; ValidateOptions clamps or refuses them
  // later.
  if (values.count("eMaxWords")) options.MaxWords = values["eMaxWords"];
  if (values.count("eMinWord")) options.MinWord = values["eMinWord"];
  if (values.count("eMaxWord")) options.MaxWord = values["eMaxWord"];
  if (values.count("rgFileTypes") && ParseNumber(values["rgFileTypes"], n) && n >= 0 && n <= 2)
    options.FileTypes = static_cast<TFileTypeChoice>(n);
  flag("cbStoreFileInfo", options.StoreFileInfo);
  flag("cbCompressIndexes", options.CompressIndexes);
  flag("cbAddImages", options.AddImages);
  // The three parts are joined back into one list, undoing SavePreset's split; with no extension
  // key the current checks stay.
  if (values.count("extensions") || values.count("extensions2") || values.count("extensions3"))
    CheckExtensions(options.FileTypeList,
                    values["extensions"] + values["extensions2"] + values["extensions3"]);
}

namespace {

// The headers of the disks in the subfolders of `catalogue_folder` for which `same` holds.
std::vector<TIndexInfo> CataloguedDisks(const std::string& catalogue_folder,
                                        const std::function<bool(const TIndexInfo&)>& same) {
  std::vector<TIndexInfo> disks;
  std::error_code ec;
  // With the error-code form an unreadable catalogue folder just yields no entries, and
  // CheckDuplicates returns an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(catalogue_folder, ec)) {
    std::error_code entry_ec;
    if (!entry.is_directory(entry_ec)) continue;
    const std::string header_path = (entry.path() / "INDEX.IDX").string();
    if (!std::filesystem::is_regular_file(header_path, entry_ec)) continue;
    TIndexInfo info;
    try {
      // A header that cannot be loaded is skipped, so one damaged disk does not stop the search.
      LoadIndexInfo(header_path, info);
    } catch (const FileError&) {
      continue;
    }
    if (same(info)) disks.push_back(std::move(info));
  }
  return disks;
}

}  // namespace

std::vector<TIndexInfo> CheckDuplicates(const std::string& catalogue_folder,
                                        const std::string& root) {
  // The root is normalised as StartIndexing does, so it compares with what a run stores.
  const std::string real_root = AbsoluteNormal(root);
  const std::string full = CatalogueFolderPath(real_root);
  const std::string below = CatalogueFolderPath(platform::PathBelowVolume(real_root));
  const std::string medium_type = platform::MediumType(real_root);
  const int32_t volume_size = platform::VolumeSize(real_root);
  const std::string serial =
      platform::SerialText(platform::VolumeInfo(platform::VolumeOf(real_root)).SerialNumber);
  return CataloguedDisks(catalogue_folder, [&](const TIndexInfo& info) {
    // The same folder, wherever its volume is mounted now (the drive letter of old).
    const std::string& stored = info.RootDir;
    // A stored root that ends with the folder's path below its volume also matches, so the same
    // folder on a volume now mounted elsewhere is found. A below path of one character matches
    // only through the full path.
    const bool same_root =
        stored == full || (below.size() > 1 && stored.size() >= below.size() &&
                           stored.compare(stored.size() - below.size(), below.size(), below) == 0);
    // Medium type, volume size and serial must match too, so an equal path on another volume is
    // not a duplicate.
    return same_root && info.MediumType == medium_type && info.VolumeSize == volume_size &&
           info.MediumSN == serial;
  });
}

std::vector<TIndexInfo> CheckDuplicates(const std::string& catalogue_folder,
                                        const TIndexOptions& options) {
  if (options.MediumType.empty()) return CheckDuplicates(catalogue_folder, options.Root);
  // A medium of its own (an audio CD) is known by what the header says of it: the disc id
  // already holds the playing time and the track count. Its track folder is made from the
  // disc and says nothing more, and the size is left out, as discs catalogued before the
  // header held the disc's own size hold the home volume's.
  const std::string label = platform::Utf8To1250(options.MediumLabel);
  return CataloguedDisks(catalogue_folder, [&](const TIndexInfo& info) {
    return info.MediumType == options.MediumType && info.MediumLabel == label &&
           info.MediumSN == options.MediumSerial;
  });
}

std::string DuplicateLine(const TIndexInfo& disk) {
  // One fixed-width line per duplicate disk: name in 20 columns, label and category in 12 each.
  return Column(disk.IndexName, 20) + Column(disk.MediumLabel, 12) + " " +
         Column(disk.Category, 12) + " " + disk.CreateDate.Format();
}

std::string StartIndexing(TIndexerCreator& driver, const TIndexOptions& options,
                          const std::string& indexed_extensions, const std::string& home,
                          const std::string& temp_dir, const std::string& catalogue_folder,
                          std::string* made_folder) {
  const std::string root = AbsoluteNormal(options.Root);
  TIndexInfo& header = driver.Header;
  // Text fields are converted to code page 1250 and cut to the header's byte lengths (32 for name
  // and category, 255 for the description).
  header.IndexName = Head(platform::Utf8To1250(options.IndexName), 32);
  header.RootDir = Head(CatalogueFolderPath(root), kRootDirCapacity);
  header.FileTypes = static_cast<int32_t>(options.FileTypes);
  // std::stoi throws on text that is not a number, so the options must have passed
  // ValidateOptions.
  header.MinWordLen = std::stoi(options.MinWord);
  header.MaxWordLen = std::stoi(options.MaxWord);
  header.AddAllFiles = options.AllFileNames ? 1 : 0;
  header.MaxWordsCount = std::stoi(options.MaxWords);
  header.ComressedIndex = options.CompressIndexes ? 1 : 0;
  header.Category = Head(platform::Utf8To1250(options.Category), 32);
  header.Description = Head(platform::Utf8To1250(options.Description), 255);
  header.StoreFileInfo = options.StoreFileInfo ? 1 : 0;

  driver.IndexedExtensions = indexed_extensions;
  driver.MediumType = options.MediumType;
  driver.MediumLabel = platform::Utf8To1250(options.MediumLabel);
  driver.MediumSerial = options.MediumSerial;
  driver.MediumSizeKb = options.MediumSizeKb;
  // The depths from kSmall upward also read text from files whose type is not listed.
  driver.ReadUntypedText = options.Depth >= TIndexDepth::kSmall;
  driver.StoreFileInfo = options.StoreFileInfo;
  driver.CompressPostings = options.CompressIndexes;
  driver.AddImages = options.AddImages;
  driver.LogFiles = SettingFlag("LOG_SCAN", false);
  // The setting is inverted: SCAN_VARNOLIS on (the default) means ScanCatalogueDir is false.
  driver.ScanCatalogueDir = !SettingFlag("SCAN_VARNOLIS", true);
  driver.NumberFilter = SettingFlag("NUMBER_FILTER", false);
  driver.ThumbWidth = platform::ReadSettingInt("IMAGE_SIZEX", 100);
  driver.ThumbHeight = platform::ReadSettingInt("IMAGE_SIZEY", 100);
  driver.MinImageWidth = platform::ReadSettingInt("IMAGE_SIZEXMin", 0);
  driver.MinImageHeight = platform::ReadSettingInt("IMAGE_SIZEYMin", 0);
  // Office documents are read in the code page of the user's language.
  driver.DocumentCodePage = platform::DocumentCodePage(platform::UserLocaleAbbreviation());

  TTxtParserSettings& settings = driver.Parser().Settings;
  settings.MinWordLen = header.MinWordLen;
  settings.MaxWordLen = header.MaxWordLen;
  settings.MaxWordsCount = header.MaxWordsCount;
  settings.EXTRACT_EMAILS = SettingFlag("EXTRACT_EMAILS", true);
  // The setting counts thousands and is clamped to 1..20. Example: a stored 50 gives 20000, a
  // stored 0 gives 1000.
  settings.DescriptionLimit =
      std::clamp(platform::ReadSettingInt("TextImportLimit", 1), 1, 20) * 1000;
  // Called after all the parser fields above are set.
  settings.RecomputeLimits();

  driver.Restrictions.clear();
  if (!options.Exclusions.empty()) {
    // The list starts with a CRLF, each exclusion is followed by one, and an extra CRLF ends it;
    // no exclusions leave an empty string.
    driver.Restrictions = "\r\n";
    for (const std::string& path : options.Exclusions) {
      const bool folder = !path.empty() && path.back() == '/';
      std::string item = platform::EncodeCatalogPath(AbsoluteNormal(path));
      // AbsoluteNormal drops a folder's trailing '/', so the trailing backslash is put back to
      // mark a folder exclusion.
      if (folder && (item.empty() || item.back() != '\\')) item.push_back('\\');
      driver.Restrictions += item + "\r\n";
    }
    driver.Restrictions += "\r\n";
  }

  driver.SetProgramHome(home, temp_dir);
  const std::string folder = MakeIndexFolder(catalogue_folder, header.IndexName);
  // Reported before OpenIndex and Run, so a caller learns the folder even if they throw;
  // UpdateDisk relies on this.
  if (made_folder != nullptr) *made_folder = folder;
  // The header's file path is set before OpenIndex opens the folder.
  header.IndexFilePath = folder + "INDEX.IDX";
  driver.OpenIndex(folder, 3);
  driver.Run({root});
  return folder;
}

TIndexOptions OptionsFromHeader(const TIndexInfo& header) {
  TIndexOptions options;
  options.Root = platform::DecodeCatalogPath(header.RootDir);
  options.IndexName = platform::Cp1250ToUtf8(header.IndexName);
  options.Category = platform::Cp1250ToUtf8(header.Category);
  options.Description = platform::Cp1250ToUtf8(header.Description);
  options.MaxWords = std::to_string(header.MaxWordsCount);
  options.MinWord = std::to_string(header.MinWordLen);
  options.MaxWord = std::to_string(header.MaxWordLen);
  options.CompressIndexes = header.ComressedIndex != 0;
  options.AddImages = header.AddImages != 0;
  options.StoreFileInfo = header.StoreFileInfo != 0;
  // AllFileNames is always set, whatever the disk stored.
  options.AllFileNames = true;
  // A stored type choice outside 0..2 is clamped into range.
  options.FileTypes = static_cast<TFileTypeChoice>(std::clamp(header.FileTypes, 0, 2));
  // An audio CD stays the disc it was (its track folder lies on the home's volume).
  if (IsAudioCdDisk(header)) {
    options.MediumType = header.MediumType;
    options.MediumLabel = platform::Cp1250ToUtf8(header.MediumLabel);
    options.MediumSerial = header.MediumSN;
    options.MediumSizeKb = header.VolumeSize;
  }
  // The header keeps no depth: the two shallow depths have fixed lists, the indexed ones
  // differ by their word count.
  const std::string list = header.Extensions + header.Extensions2 + header.Extensions3;
  // Example: a stored list equal to kSimpleExtensions gives kSimple; otherwise 2000000 words gives
  // kFull, 10000 gives kMedium and 2000 gives kSmall.
  if (list == kFileNamesExtensions)
    options.Depth = TIndexDepth::kFileNames;
  else if (list == kSimpleExtensions)
    options.Depth = TIndexDepth::kSimple;
  else if (header.MaxWordsCount >= 2000000)
    options.Depth = TIndexDepth::kFull;
  else if (header.MaxWordsCount >= 10000)
    options.Depth = TIndexDepth::kMedium;
  else
    options.Depth = TIndexDepth::kSmall;
  return options;
}

std::string UpdateDisk(TIndexerCreator& driver, const TIndexInfo& record, const std::string& home,
                       const std::string& temp_dir, const TAudioCdUpdatePlan* audio_cd) {
  // The plan gives the root, the catalogue folder and the exclusions of the disk.
  const DiskUpdatePlan plan = PrepareDiskUpdate(record);
  const std::string root =
      audio_cd ? audio_cd->Disc.TrackFolder : platform::DecodeCatalogPath(plan.Root);
  std::error_code ec;
  // A root on a server, unless it is an audio CD, or a root that is not an existing folder is
  // refused before anything is changed.
  if ((plan.ServerRoot && !audio_cd) || root.empty() || !std::filesystem::is_directory(root, ec))
    throw FileError("Sorry, can't open disk " + platform::Cp1250ToUtf8(plan.Root));
  TIndexOptions options = OptionsFromHeader(record);
  options.Root = root;
  // An audio CD is catalogued under the disc now read, not the stored one.
  if (audio_cd) {
    options.MediumType = kAudioCdMedium;
    options.MediumLabel = kAudioCdLabel;
    options.MediumSerial = audio_cd->Disc.DiscId;
    options.MediumSizeKb = audio_cd->Disc.SizeKb;
    options.IndexName = audio_cd->IndexName;
  }
  for (const std::string& item : plan.Restrictions)
    options.Exclusions.push_back(platform::DecodeCatalogPath(item));
  // The extension list is the disk's own, whatever its depth was.
  const std::string extensions = record.Extensions + record.Extensions2 + record.Extensions3;
  // The new index is written into the disk's own catalogue folder.
  const std::vector<std::string> folders = {plan.CatalogueFolder};
  std::string folder;
  try {
    // The stored extension list goes in unchanged, so the disk keeps the types it was catalogued
    // with.
    StartIndexing(driver, options, extensions, home, temp_dir, plan.CatalogueFolder, &folder);
  } catch (...) {
    // A run that failed after its folder was made has saved what it found: the new index
    // replaces the old one. When not even the folder could be made, the old index stays.
    if (!folder.empty()) FinishDiskUpdate(plan, folders, false);
    throw;
  }
  // The same finishing step follows a successful run.
  FinishDiskUpdate(plan, folders, false);
  return folder;
}

}  // namespace varnolis
