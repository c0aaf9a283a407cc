// Language files: the translation of the program's texts without rebuilding it. A language
// file ("Czech.lng") is a profile file with two sections: "Translations" sets texts of window
// controls, addressed as window name, control name and property ("fmOptions.bOK.Caption"),
// and "Messages" maps every English run-time message to its translation. This module holds
// the format, the message table, the current language and TranslateMessage; walking real
// windows (ApplyLanguage, gathering their texts) is the windows' part (ui/u_Language).
//
// Values are UTF-8 here; files are written in their own encoding (Windows-1250 for new ones).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis::lang {

inline constexpr std::string_view kTranslationsSection = "Translations";
inline constexpr std::string_view kMessagesSection = "Messages";
// Stands for a line break inside values.
inline constexpr std::string_view kSeparator = "||";

// The English messages the program shows at run time, in the order they are written to a
// language file (93 texts).
std::span<const std::string_view> MessageTable();
// Keys that are never written to a language file and never applied: texts the program sets at
// run time, or data (41 keys).
std::span<const std::string_view> HiddenStrings();
// Whether `key` is a hidden string (without regard to ASCII case).
bool IsHiddenString(std::string_view key);

// ---- Value encoding ----------------------------------------------------------------------

// A control's text as a value of "Translations": line breaks (CR LF, LF) as "||", tabs as "~".
std::string EncodeTextValue(std::string_view text);
// The text of a "Translations" value: "||" a line break ("\n"), "~" a tab.
std::string DecodeTextValue(std::string_view value);
// The entries of a list value ("Items", "Lines"): "~" a tab, split at "||", each trimmed; a
// non-empty rest after the last separator is an entry too.
std::vector<std::string> DecodeListValue(std::string_view value);
// A message as a key or value of "Messages": blanks around it removed, "=" as "@", tab as "~".
std::string EncodeMessage(std::string_view text);
// The text of a "Messages" value: "||" a line break ("\n"), "~" a tab, "@" "=".
std::string DecodeMessage(std::string_view value);

// ---- Writing language files ----------------------------------------------------------------

// One text of the program's windows: its address and its current text (lists as their lines
// joined with "\n").
struct TProgramText {
  std::string key;   // "fmOptions.bOK.Caption"
  std::string text;  // "OK"
};

enum class TWriteMode {
  kOverwrite,  // a new file: every text of the program
  kUpdate,     // an existing file: only keys it lacks or holds empty are written
};

// Creates (kOverwrite) or extends (kUpdate) the language file `path` from the program's texts
// and the message table. Keys that are hidden strings or contain "..", and texts made only of
// punctuation (". ,-/\><=@#$%^&*+:;") or empty, are removed from the file instead; at the end
// every hidden string is removed from "Translations". Throws std::runtime_error ("Unable to
// write to PATH") when the file cannot be written.
void WriteLanguageFile(const std::string& path, TWriteMode mode,
                       std::span<const TProgramText> program_texts);

// The "Translations" of a language file that apply: (key, raw value) in file order, without
// hidden strings and empty values. An absent file gives none.
std::vector<TProgramText> ReadTranslations(const std::string& path);

// ---- The current language ---------------------------------------------------------------------

// The language file in use; "" until a language is chosen (then every text stays English).
// Safe to call from any thread.
void SetLanguageFile(const std::string& path);
std::string LanguageFile();

// The translation of an English message (UTF-8) from the "Messages" of the current language
// file: the message itself when no file is set, the file is missing or lacks the message.
// Blanks around the message are kept around its translation ("Sorry, can't open file " keeps
// its trailing blank), and the lookup uses the message without them. The file is read again
// only when it changed. Safe to call from any thread.
std::string TranslateMessage(std::string_view english);
// The same for Windows-1250 text, as the core holds it.
std::string TranslateMessage1250(std::string_view english_1250);
// Routes the labels that the content handlers write into descriptions ("Title", "Track", ...)
// through TranslateMessage.
void InstallHandlerTranslators();

// ---- Choosing a language -----------------------------------------------------------------

// The Windows three-letter language abbreviation of a locale name such as "cs_CZ.UTF-8"
// ("CSY"), from its language and territory; "" for "", "C", "POSIX" and languages without one.
std::string LanguageAbbreviation(std::string_view locale_name);
// The language file name of an abbreviation ("CSY" gives "Czech", "ENG" "English"); "" when
// the program has no name for it.
std::string LanguageOfAbbreviation(std::string_view abbreviation);
// The language to start with: the "LANGUAGE" setting when it is not empty, else the language
// of the user's locale (LC_MESSAGES); "" when neither names one.
std::string StartupLanguage(const std::string& language_setting, std::string_view locale_name);
// The code page name handed to the office document converter for the user's locale:
// "cp1250", "cp1251", "cp1253", "cp1254" or "cp1252".
std::string DocumentCodePageOfLocale(std::string_view locale_name);

// A language the program can offer: its name and the file that holds it.
struct TLanguageChoice {
  std::string name;  // "Czech"
  std::string path;  // ".../Czech.lng"
};
// The language files in `folders` (regular files ending in ".lng"), sorted by name; a name in
// an earlier folder hides the same name in a later one. The program passes its home first and
// then the installed share folder.
std::vector<TLanguageChoice> FindLanguages(std::span<const std::string> folders);
// The folders that hold language files: `home`, then the installed share folder of the
// program (the executable's ../share/varnolis), when it exists.
std::vector<std::string> LanguageFolders(const std::string& home);
// The file of language `name` among FindLanguages(LanguageFolders(home)); "" when none.
std::string LanguageFilePath(const std::string& home, std::string_view name);

// "English.lng" of the program home, written in overwrite mode from `program_texts` when it
// does not exist yet (the first start). Returns its path. Throws like WriteLanguageFile.
std::string EnsureEnglishLanguageFile(const std::string& home,
                                      std::span<const TProgramText> program_texts);

// Extends every language file of the program home in update mode ("Update language files");
// a file that cannot be read or written is skipped. Returns how many were extended.
int UpdateLanguageFiles(const std::string& home, std::span<const TProgramText> program_texts);

}  // namespace varnolis::lang
