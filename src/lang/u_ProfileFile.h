// A profile file: the INI text of language files ("[Section]" lines and "key=value" lines),
// read and edited in place the way the Windows profile functions do it. Lines the program does
// not change keep their bytes, so extending a translator's file adds keys without touching
// the translation, whatever the file's encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis::lang {

// How the bytes of a profile file are encoded.
enum class TProfileEncoding {
  kCp1250,   // single-byte Windows-1250, the program's code page (and the default)
  kUtf8,     // UTF-8 without a byte order mark
  kUtf8Bom,  // UTF-8 with a byte order mark (as some editors save it)
};

class TProfileFile {
 public:
  // Longest value a read returns, in characters; longer values are cut, as the profile reader
  // of the format does.
  static constexpr size_t kMaxValueLength = 1023;

  // An empty file in Windows-1250.
  TProfileFile() = default;
  // The file's bytes: UTF-8 when they start with its byte order mark or are valid UTF-8 that
  // holds non-ASCII characters, UTF-16 (taken as UTF-8 from then on) when they start with its
  // byte order mark, else Windows-1250. Line ends may be CR LF or LF.
  static TProfileFile Parse(std::string_view bytes);
  // The file at `path`; an empty file when it does not exist. Throws std::runtime_error when
  // it exists and cannot be read.
  static TProfileFile Load(const std::string& path);

  // Sections are named without regard to ASCII case, and so are keys unless `exact_case` is
  // given: the messages of a language file differ in case only ("File Name", "File name").

  // The value of `key` in `section`, UTF-8, blanks around it removed and cut to
  // kMaxValueLength characters; none when absent.
  std::optional<std::string> Value(std::string_view section, std::string_view key,
                                   bool exact_case = false) const;
  // The keys of `section` in file order (UTF-8), each once.
  std::vector<std::string> Keys(std::string_view section, bool exact_case = false) const;

  // Sets `key` (UTF-8) to `value` (UTF-8, one line): replaces the key's line when it exists,
  // else appends the line to the section, creating the section at the end of the file.
  void Set(std::string_view section, std::string_view key, std::string_view value,
           bool exact_case = false);
  // Removes every line of `key` from `section`.
  void Remove(std::string_view section, std::string_view key, bool exact_case = false);

  TProfileEncoding Encoding() const { return encoding_; }
  // The file's bytes in its encoding, CR LF line ends. A character Windows-1250 lacks becomes
  // '?' in a Windows-1250 file.
  std::string Bytes() const;
  // Writes Bytes() to `path` through a temporary file renamed into place. Throws
  // std::runtime_error("Unable to write to PATH") when that fails.
  void Save(const std::string& path) const;

 private:
  // One line of the file, held as UTF-8.
  struct TLine {
    std::string text;     // the whole line without its line end
    std::string section;  // for a section line, its name; else empty
    std::string key;      // for a key line, the key (trimmed); else empty
    bool is_section = false;
    bool is_key = false;
  };
  // Index of the first line of `section`'s body and one past its last line; none when the
  // section is absent.
  std::optional<std::pair<size_t, size_t>> SectionRange(std::string_view section) const;

  std::vector<TLine> lines_;                               // the file, line by line
  TProfileEncoding encoding_ = TProfileEncoding::kCp1250;  // encoding of the bytes
};

}  // namespace varnolis::lang
