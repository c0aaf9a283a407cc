/*
 * Translates the program's English texts through language files and writes those files. Window
 * texts go in the translations section; the fixed messages of kMessages go in the messages
 * section, keyed by their encoded text. kHidden names window texts that never receive a
 * translation. WriteLanguageFile and UpdateLanguageFiles build files through StoreKey.
 * SetLanguageFile chooses the file that TranslateMessage reads through a mutex-guarded cache,
 * reloaded whenever the file's size or modification time changes. The remaining functions map a
 * locale to a language name and find .lng files in the home folder and the installed share folder.
 */
#include "lang/Lang.h"

#include "indexer/handlers/u_AudioHandlers.h"
#include "indexer/handlers/u_ConverterHandlers.h"
#include "lang/u_ProfileFile.h"
#include "platform/ProgramHome.h"
#include "platform/TextCodec.h"
#include "platform/UserLocale.h"

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace varnolis::lang {

namespace {

// Each entry becomes its own key in the messages section, written with the English text as its
// value; TranslateMessage finds a translation by the text itself.
constexpr std::array<std::string_view, 93> kMessages = {
    "Name",
    "Search",
    "Stop",
    "Stopped",
    "Pause",
    "Continue",
    "File Name",
    "Rate",
    "File Date",
    "File Size",
    "Type",
    "Index",
    "Location",
    "File extension",
    "Please enter file extension",
    "Please enter file Date",
    "Please correct file Date",
    "Please enter file size",
    "File name",
    "Directory",
    "Disk Name",
    "Disk Type",
    "Volume Name",
    "Capacity",
    "Created",
    "unknown",
    "You can't delete default file type",
    "Delete Index",
    "Please select Root directory",
    "Please enter index name",
    "Please select or enter category name",
    "Please correct value",
    "At least one index must be selected",
    "files",
    "You can't edit default file type",
    "Sorry, can't open file ",
    "Sorry, can't open directory ",
    "Sorry, can't open disk",
    "Sorry, can't update index",
    "There is no disk in Drive",
    "Not a valid Drive ID",
    "or Drive ",
    "or Drive is not ready",
    "is not ready",
    "Select a directory",
    "Please insert CD-ROM",
    "Please insert Floppy Disk",
    "Disk name",
    "Volume label",
    "Exported:",
    "Items Count:",
    "Disk for search:",
    "Search query ",
    "Search in:",
    "File names, ",
    "File content, ",
    "File directories",
    "Category:",
    "Directory:",
    "Try to search again with Total search option ?",
    "Try to search again with Case-insensitive option ?",
    "%s disks, %s files, %s MB",
    "Update Index",
    "processing...",
    "Operating System not supported!",
    "Could not eject disk!",
    "Scanned %s files, found %s files",
    "Search on disk",
    "Search in category",
    "There is no free space to decompres files !",
    "Schedule",
    "Next",
    "Last",
    "Track",
    "Title",
    "Author",
    "Comment",
    "Copyright",
    "Channel Mode",
    "Duration",
    "Album",
    "Sample Rate",
    "Bit Rate",
    "Genre",
    "Author/Title",
    "Vendor",
    "Contacting CDDB",
    "Querying CD",
    "Reading CD info",
    "CD info not found",
    "Error: THttpCli.Get failed, check CDDB settings/proxy",
    "Export Index",
    "Export Category",
};

// Keys of window texts that are kept out of language files and ignored when reading them;
// IsHiddenString compares against these ignoring ASCII case and surrounding blanks.
constexpr std::array<std::string_view, 42> kHidden = {
    "fmAbout.Label1.Caption",
    "fmAbout.lVersion.Caption",
    "fmAbout.Label4.Caption",
    "fmAbout.lWeb.Caption",
    "fmAbout.Label2.Caption",
    "fmAbout.Label5.Caption",
    "fmOptions.cbProgramPriority.Text",
    "fmOptions.cbExportSeparator.Text",
    "fmOptions.cbKey11.Text",
    "fmOptions.cbKey12.Text",
    "fmOptions.eMaxNumWords.Text",
    "fmProperties.eName.Text",
    "fmMain.EditSearch.Text",
    "fmMain.EditSearch.Items",
    "fmFileTypes.clbFiles.Items",
    "fmIndexOptions.cbSaved.Items",
    "fmIndexOptions.eDir.Text",
    "fmIndexOptions.eMaxWords.Text",
    "fmIndexOptions.eMinWord.Text",
    "fmIndexOptions.eMaxWord.Text",
    "fmIndexOptions.lIndexName.Text",
    "fmIndexOptions.cbCategory.Text",
    "fmProperties.cbCategory.Items",
    "fmProperties.cbCategory.Text",
    "fmAbout.Caption",
    "fmTree.Caption",
    "fmOptions.eCDDBa.Text",
    "fmOptions.eCDDBp.Text",
    "fmOptions.eProxyA.Text",
    "fmOptions.eProxyP.Text",
    "fmOptions.eEditor.Text",
    "fmOptions.eWav.Text",
    "fmEditSchedule.CheckListBox.Items",
    "fmEditSchedule.eDate.Text",
    "fmTree.MemoContent.Lines",
    "fmContentPreview.Memo.Lines",
    "fmSearchAdd.eInput.Text",
    "fmSearchAdd.cbCompare.Text",
    "fmSearchAdd.cbSize.Text",
    "fmExclude.ListBox.Items",
    "fmIndexDirectories.lbDirs.Items",
    // The volumes mounted where the language file was written: nothing to translate.
    "fmIndexOptions.cbDrive.Items",
};

// Only A to Z are folded, so the bytes of any other letter must match exactly; strings of
// different lengths fail at once.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Copies the text between matches and appends `to` in place of each one. The search resumes after
// the match, so replaced text is never rescanned: ReplaceAll("aaa", "aa", "a") gives "aa".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at; (at = text.find(from, start)) != std::string_view::npos;
       start = at + from.size()) {
    out.append(text.substr(start, at - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

// Texts made only of these characters (menu separators, "...") are never translated.
bool IsOnlyPunctuation(std::string_view value) {
  // An empty value contains no character outside this set, so it counts as punctuation too, and
  // StoreKey removes empty values.
  return value.find_first_not_of(". ,-/\\><=@#$%^&*+:;") == std::string_view::npos;
}

// Stores one key as the writer of language files does: removed when it must not be there,
// written in overwrite mode, written in update mode only over a missing or empty value.
// Messages are keyed by their exact text: the table holds texts that differ in case only
// ("File Name", "File name"), and a message may end in "..." ("processing...").
void StoreKey(TProfileFile& file, std::string_view section, std::string_view key,
              std::string_view value, TWriteMode mode) {
  const bool message = section == kMessagesSection;
  // A window key that is hidden or contains "..", and any key whose value is empty or only
  // punctuation such as "...", is removed rather than written; for messages the flag passed to the
  // profile file keys them by exact case.
  if ((!message && (IsHiddenString(key) || key.find("..") != std::string_view::npos)) ||
      IsOnlyPunctuation(value)) {
    file.Remove(section, key, message);
    return;
  }
  // Update mode keeps every non-empty value already in the file; overwrite mode replaces it.
  if (mode == TWriteMode::kUpdate) {
    const std::optional<std::string> old = file.Value(section, key, message);
    if (old && !old->empty()) return;
  }
  file.Set(section, key, value, message);
}

// The messages of the current language file, read again only when the file changed.
struct TMessageCache {
  std::mutex mutex;
  std::string path;     // the current language file; "" when none is set
  bool loaded = false;  // `file` holds the file at `path` as of `stamp`
  // The modification time and size of the file when it was last loaded; TranslateMessage compares
  // both with stat on every lookup.
  struct timespec stamp {};
  off_t size = -1;
  TProfileFile file;
};

// A function-local static, built on first use and shared by all threads through its mutex.
TMessageCache& Cache() {
  static TMessageCache cache;
  return cache;
}

// A named function so that its address can be handed to the handler label setters in
// InstallHandlerTranslators.
std::string Translate1250Label(std::string_view english) {
  return TranslateMessage1250(english);
}

}  // namespace

std::span<const std::string_view> MessageTable() {
  return kMessages;
}
std::span<const std::string_view> HiddenStrings() {
  return kHidden;
}

// The key is trimmed first, so " fmTree.Caption " still counts as hidden.
bool IsHiddenString(std::string_view key) {
  const std::string_view trimmed = Trimmed(key);
  return std::any_of(kHidden.begin(), kHidden.end(),
                     [&](std::string_view hidden) { return SameIgnoringCase(hidden, trimmed); });
}

std::string EncodeTextValue(std::string_view text) {
  // CRLF is replaced before LF so that a Windows line break becomes one separator rather than a
  // stray CR followed by one; a tab becomes '~'.
  return ReplaceAll(ReplaceAll(ReplaceAll(text, "\r\n", kSeparator), "\n", kSeparator), "\t", "~");
}

std::string DecodeTextValue(std::string_view value) {
  // Line breaks come back as "\n" only, so a text written with CRLF reads back with LF.
  return ReplaceAll(ReplaceAll(value, kSeparator, "\n"), "~", "\t");
}

// The value is split at kSeparator and each entry trimmed. Inner entries are kept even when blank,
// but a blank tail is dropped: "a", separator, " ", separator, "b" gives "a", "" and "b".
std::vector<std::string> DecodeListValue(std::string_view value) {
  const std::string text = ReplaceAll(value, "~", "\t");
  std::vector<std::string> entries;
  size_t start = 0;
  for (size_t at; (at = text.find(kSeparator, start)) != std::string::npos;
       start = at + kSeparator.size())
    entries.emplace_back(Trimmed(std::string_view(text).substr(start, at - start)));
  const std::string_view rest = Trimmed(std::string_view(text).substr(start));
  if (!rest.empty()) entries.emplace_back(rest);
  return entries;
}

std::string EncodeMessage(std::string_view text) {
  // Trimming makes " Search " and "Search" the same key; '=' becomes '@' and a tab becomes '~',
  // which DecodeMessage turns back.
  return ReplaceAll(ReplaceAll(Trimmed(text), "=", "@"), "\t", "~");
}

std::string DecodeMessage(std::string_view value) {
  return ReplaceAll(ReplaceAll(ReplaceAll(value, kSeparator, "\n"), "~", "\t"), "@", "=");
}

void WriteLanguageFile(const std::string& path, TWriteMode mode,
                       std::span<const TProgramText> program_texts) {
  // Update starts from the file on disk and overwrite from an empty profile, so overwrite drops
  // every key not written below.
  TProfileFile file = mode == TWriteMode::kUpdate ? TProfileFile::Load(path) : TProfileFile();
  for (const TProgramText& text : program_texts)
    StoreKey(file, kTranslationsSection, text.key, EncodeTextValue(text.text), mode);
  for (std::string_view message : kMessages) {
    const std::string encoded = EncodeMessage(message);
    // Key and value are the same encoded English, so a freshly written file translates each
    // message to itself.
    StoreKey(file, kMessagesSection, encoded, encoded, mode);
  }
  // This also clears hidden keys already present in a loaded file, which StoreKey never visits.
  for (std::string_view hidden : kHidden) file.Remove(kTranslationsSection, hidden);
  file.Save(path);
}

std::vector<TProgramText> ReadTranslations(const std::string& path) {
  const TProfileFile file = TProfileFile::Load(path);
  std::vector<TProgramText> translations;
  for (const std::string& key : file.Keys(kTranslationsSection)) {
    // Hidden keys and empty values are left out, so those texts stay English.
    if (IsHiddenString(key)) continue;
    std::string value = file.Value(kTranslationsSection, key).value_or(std::string());
    if (value.empty()) continue;
    translations.push_back({key, std::move(value)});
  }
  return translations;
}

void SetLanguageFile(const std::string& path) {
  TMessageCache& cache = Cache();
  const std::lock_guard<std::mutex> lock(cache.mutex);
  // Setting the same path keeps the loaded file; a new path empties the cache, and the next
  // TranslateMessage loads it.
  if (cache.path == path) return;
  cache.path = path;
  cache.loaded = false;
  cache.file = TProfileFile();
}

std::string LanguageFile() {
  TMessageCache& cache = Cache();
  const std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.path;
}

std::string TranslateMessage(std::string_view english) {
  const std::string_view key = Trimmed(english);
  // Empty or blank text is returned unchanged without touching the cache.
  if (key.empty()) return std::string(english);
  TMessageCache& cache = Cache();
  std::optional<std::string> value;
  {
    const std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.path.empty()) return std::string(english);
    struct stat st {};
    // With no file set, a missing file or anything other than a regular file, the English text is
    // returned.
    if (::stat(cache.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string(english);
    // A file that cannot be loaded is cached as empty with its stamp, so it is not reread on every
    // call but only after it changes.
    if (!cache.loaded || st.st_size != cache.size || st.st_mtim.tv_sec != cache.stamp.tv_sec ||
        st.st_mtim.tv_nsec != cache.stamp.tv_nsec) {
      try {
        cache.file = TProfileFile::Load(cache.path);
      } catch (const std::exception&) {
        cache.file = TProfileFile();  // unreadable: English, until the file changes
      }
      cache.loaded = true;
      cache.stamp = st.st_mtim;
      cache.size = st.st_size;
    }
    // A file written where message keys were matched without regard to case holds one of
    // "File Name" and "File name"; it serves both.
    const std::string encoded = EncodeMessage(key);
    // Exact-case lookup comes first; the lookup without the flag lets a file holding only "File
    // Name" also answer "File name".
    value = cache.file.Value(kMessagesSection, encoded, true);
    if (!value) value = cache.file.Value(kMessagesSection, encoded);
  }
  if (!value || value->empty()) return std::string(english);
  // Trimmed returns a view into `english`, so the pointer difference counts its leading blanks: "
  // Search " with translation T gives "  T ".
  const size_t lead = static_cast<size_t>(key.data() - english.data());
  const std::string_view before = english.substr(0, lead);
  const std::string_view after = english.substr(lead + key.size());
  return std::string(before) + DecodeMessage(*value) + std::string(after);
}

std::string TranslateMessage1250(std::string_view english_1250) {
  // The lookup works in UTF-8, so the caller's code page 1250 text is converted in and the answer
  // converted back.
  return platform::Utf8To1250(TranslateMessage(platform::Cp1250ToUtf8(english_1250)));
}

void InstallHandlerTranslators() {
  SetAudioLabelTranslator(&Translate1250Label);
  SetConverterLabelTranslator(&Translate1250Label);
}

std::string LanguageAbbreviation(std::string_view locale_name) {
  // A locale such as "en_GB.UTF-8" or "de_AT@euro" is cut at the first '.' or '@' and split at
  // '_'; the language is lower-cased and the territory upper-cased.
  const size_t end = locale_name.find_first_of(".@");
  const std::string_view name = locale_name.substr(0, end);
  const size_t underscore = name.find('_');
  std::string language(name.substr(0, underscore));
  std::string territory(underscore == std::string_view::npos ? std::string_view()
                                                             : name.substr(underscore + 1));
  for (char& c : language) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (char& c : territory) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  struct TEntry {
    const char* language;
    const char* territory;  // "" matches every territory
    const char* abbreviation;
  };
  static constexpr TEntry kTable[] = {
      {"sk", "", "SKY"},   {"el", "", "ELL"},   {"ru", "", "RUS"},   {"tr", "", "TRK"},
      {"pl", "", "PLK"},   {"cs", "", "CSY"},   {"hu", "", "HUN"},   {"da", "", "DAN"},
      {"nl", "BE", "NLB"}, {"nl", "", "NLD"},   {"en", "GB", "ENG"}, {"en", "AU", "ENA"},
      {"en", "CA", "ENC"}, {"en", "NZ", "ENZ"}, {"en", "IE", "ENI"}, {"en", "", "ENU"},
      {"fi", "", "FIN"},   {"fr", "BE", "FRB"}, {"fr", "CA", "FRC"}, {"fr", "CH", "FRS"},
      {"fr", "", "FRA"},   {"de", "CH", "DES"}, {"de", "AT", "DEA"}, {"de", "", "DEU"},
      {"is", "", "ISL"},   {"it", "CH", "ITS"}, {"it", "", "ITA"},   {"nb", "", "NOR"},
      {"no", "", "NOR"},   {"nn", "", "NON"},   {"pt", "BR", "PTB"}, {"pt", "", "PTG"},
      {"sv", "", "SVE"},   {"es", "MX", "ESM"}, {"es", "", "ESN"},
  };
  // The first match wins, so a territory entry must come before the language's catch-all:
  // "en_GB.UTF-8" gives "ENG", "en_US" gives "ENU", "de_LU" gives "DEU", and an unlisted language
  // gives "".
  for (const TEntry& entry : kTable)
    if (language == entry.language && (!*entry.territory || territory == entry.territory))
      return entry.abbreviation;
  return std::string();
}

std::string LanguageOfAbbreviation(std::string_view abbreviation) {
  struct TEntry {
    const char* abbreviations;  // blank-separated
    const char* language;
  };
  static constexpr TEntry kTable[] = {
      {"SKY", "Slovak"},
      {"ELL", "Greek"},
      {"RUS", "Russian"},
      {"TRK", "Turkish"},
      {"PLK", "Polish"},
      {"CSY", "Czech"},
      {"HUN", "Hungarian"},
      {"DAN", "Danish"},
      {"NLD", "Dutch"},
      {"NLB", "Belgian"},
      {"ENU ENG ENA ENC ENZ ENI", "English"},
      {"FIN", "Finnish"},
      {"FRA FRB FRC FRS",
       "Fran\xC3\xA7"
       "ais"},
      {"DEU DES DEA", "German"},
      {"ISL", "Icelandic"},
      {"ITA ITS", "Italian"},
      {"NOR NON", "Norwegian"},
      {"PTB PTG", "Portuguese"},
      {"SVE", "Swedish"},
      {"ESP ESM ESN", "Spanish"},
  };
  // Codes sit at offsets 0, 4, 8 and so on of each list; "ENC" is found at 12 and gives "English".
  // Anything other than three characters gives "".
  if (abbreviation.size() != 3) return std::string();
  for (const TEntry& entry : kTable) {
    const std::string_view list = entry.abbreviations;
    for (size_t at = 0; at + 3 <= list.size(); at += 4)
      if (list.substr(at, 3) == abbreviation) return entry.language;
  }
  return std::string();
}

std::string StartupLanguage(const std::string& language_setting, std::string_view locale_name) {
  // A non-blank setting wins, trimmed; otherwise the locale decides, giving "" when it is not in
  // the tables.
  if (!Trimmed(language_setting).empty()) return std::string(Trimmed(language_setting));
  return LanguageOfAbbreviation(LanguageAbbreviation(locale_name));
}

std::string DocumentCodePageOfLocale(std::string_view locale_name) {
  return platform::DocumentCodePage(LanguageAbbreviation(locale_name));
}

std::vector<TLanguageChoice> FindLanguages(std::span<const std::string> folders) {
  std::vector<TLanguageChoice> choices;
  // Earlier folders win: a name already found, ignoring case, hides the same name in a later
  // folder. Names are merged only after each folder, so two names differing only in case within
  // one folder both stay.
  for (const std::string& folder : folders) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) continue;
    std::vector<TLanguageChoice> found;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
      const std::filesystem::path& path = it->path();
      // The extension is compared exactly, so ".LNG" files are not listed; entries whose type
      // cannot be read are skipped.
      if (path.extension() != ".lng" || !it->is_regular_file(error)) continue;
      const std::string name = path.stem().string();
      const bool hidden = std::any_of(choices.begin(), choices.end(), [&](const auto& choice) {
        return SameIgnoringCase(choice.name, name);
      });
      if (!hidden && !name.empty()) found.push_back({name, path.string()});
    }
    choices.insert(choices.end(), found.begin(), found.end());
  }
  // Names are sorted by plain byte comparison, so upper-case initials come before lower-case ones.
  std::sort(choices.begin(), choices.end(),
            [](const TLanguageChoice& a, const TLanguageChoice& b) { return a.name < b.name; });
  return choices;
}

std::vector<std::string> LanguageFolders(const std::string& home) {
  std::vector<std::string> folders;
  // The home folder is searched first, so its files hide installed files of the same name.
  if (!home.empty()) folders.push_back(home);
  const std::string program = platform::ExecutableFolder();
  if (!program.empty()) {
    std::error_code error;
    // The installed files live in share/varnolis under the parent of the program's folder and are
    // used only when that folder exists.
    const std::filesystem::path share =
        std::filesystem::path(program).parent_path() / "share" / "varnolis";
    if (std::filesystem::is_directory(share, error)) folders.push_back(share.string());
  }
  return folders;
}

std::string LanguageFilePath(const std::string& home, std::string_view name) {
  // Uses the same folder order as the language list, so a home file wins over an installed one; ""
  // when no name matches.
  for (const TLanguageChoice& choice : FindLanguages(LanguageFolders(home)))
    if (SameIgnoringCase(choice.name, name)) return choice.path;
  return std::string();
}

std::string EnsureEnglishLanguageFile(const std::string& home,
                                      std::span<const TProgramText> program_texts) {
  const std::string path = home + "/English.lng";
  std::error_code error;
  // An existing English.lng is left as it is. When the check itself fails, exists reports false
  // and the file is written.
  if (!std::filesystem::exists(path, error))
    WriteLanguageFile(path, TWriteMode::kOverwrite, program_texts);
  return path;
}

int UpdateLanguageFiles(const std::string& home, std::span<const TProgramText> program_texts) {
  // Only the home folder's files are updated; installed files are left alone.
  const std::string folders[] = {home};
  int updated = 0;
  for (const TLanguageChoice& choice : FindLanguages(folders)) {
    try {
      WriteLanguageFile(choice.path, TWriteMode::kUpdate, program_texts);
      // Counts only files written without an exception.
      ++updated;
    } catch (const std::exception&) {
      // One file that cannot be read or written does not stop the others.
    }
  }
  return updated;
}

}  // namespace varnolis::lang
