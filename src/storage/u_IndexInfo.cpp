#include "storage/u_IndexInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/FileDescriptor.h"
#include "platform/TextCodec.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

const char* const kIndexFileNames[11] = {"INDEX.IDX",   "KW_PLX.IDX",  "KW_PLX.IDY",  "DOC_PLX.IDX",
                                         "DOC_PLX.IDY", "IDX_PLX.IDX", "IDX_PLX.IDY", "IDX_CON.IDX",
                                         "IDX_CON.IDY", "IDX_IMG.IDX", "IDX_IMG.IDY"};

namespace {

constexpr int kMaxRestrictionKey = 500;

std::mutex hook_mutex;
std::function<void(const std::string&)> header_written_hook;

// The largest header read: 26 lines and 501 excluded paths of at most a path's length each
// stay far below it; a larger file is damaged and costs no memory.
constexpr int64_t kMaxHeaderBytes = 16 << 20;

// The whole file, read with plain system calls (no stream set-up on this per-disk path); a
// missing file gives false. Throws FileError when it is damaged (not a regular file, or too
// large to be a header) or cannot be read.
bool ReadHeaderFile(const std::string& path, std::string& content) {
  TIndexFile file;
  if (!file.Open(path)) return false;
  if (file.Size() > kMaxHeaderBytes)
    throw FileError("Index file \"" + path + "\" is damaged: it is larger than any header");
  content = file.ReadBlock(0, file.Size());
  return true;
}

// Calls f(line) for each line of a CR LF text (a lone LF ends a line too), without its end.
template <typename F>
void ForEachLine(std::string_view content, F&& f) {
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    size_t stop = end;
    if (stop > start && content[stop - 1] == '\r') --stop;
    f(content.substr(start, stop - start));
    start = end + 1;
  }
}

// The lines of a CR LF text file; a missing file gives none. Throws FileError when the file
// exists but cannot be read.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string content;
  if (!ReadHeaderFile(path, content)) return lines;
  ForEachLine(content, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// Writes the lines with CR LF endings through a temporary file renamed over the target, so a
// failed write never leaves a half-written header behind. Whatever lies in the temporary
// file's place (a file left by a failed save, a link, a FIFO) is removed first, so the write
// neither follows it nor waits on it.
void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string content;
  for (const auto& line : lines) {
    content += line;
    content += "\r\n";
  }
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());
  platform::TFd out(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0)
    throw FileError("Cannot create file \"" + path + "\": " + std::strerror(errno));
  const bool written = WriteAllAt(out.get(), content, 0);
  const int write_error = errno;
  if (!written || ::close(out.release()) != 0) {
    const int err = written ? errno : write_error;
    ::unlink(temp.c_str());
    throw FileError("Cannot write file \"" + path + "\": " + std::strerror(err));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw FileError("Cannot write file \"" + path + "\": " + std::strerror(err));
  }
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 0x20;
    if (y >= 'a' && y <= 'z') y -= 0x20;
    if (x != y) return false;
  }
  return true;
}

// Whether `name` is "Restriction" (any case) followed by a decimal number without leading
// zeros; `number` gets the number (capped far above the keys read).
bool IsRestrictionKey(std::string_view name, int& number) {
  constexpr std::string_view kPrefix = "Restriction";
  if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 9 ||
      !EqualsIgnoreCase(name.substr(0, kPrefix.size()), kPrefix))
    return false;
  const std::string_view digits = name.substr(kPrefix.size());
  if (digits.size() > 1 && digits[0] == '0') return false;
  number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

// The keys of the header lines, in the order they are written.
constexpr std::string_view kHeaderKeys[] = {
    "IndexName",       "RootDir",         "Version",       "MediumLabel",   "MediumType",
    "MediumSN",        "Extensions",      "Extensions2",   "Extensions3",   "FilesCount",
    "TotalFilesCount", "IndexedFileSize", "TotalFileSize", "CreateDate",    "FileTypes",
    "MinWordLen",      "MaxWordLen",      "AddAllFiles",   "MaxWordsCount", "ComressedIndex",
    "Category",        "Description",     "VolumeSize",    "VolumeFree",    "StoreFileInfo",
    "AddImages"};

// Whether the readers look a line of this name up: a header key or an excluded path they
// read (Restriction0 to Restriction500).
bool IsReadKey(std::string_view name) {
  int number = 0;
  if (IsRestrictionKey(name, number)) return number <= kMaxRestrictionKey;
  return std::any_of(std::begin(kHeaderKeys), std::end(kHeaderKeys),
                     [name](std::string_view key) { return EqualsIgnoreCase(name, key); });
}

// Orders names as EqualsIgnoreCase compares them.
bool LessIgnoreCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 0x20;
    if (y >= 'a' && y <= 'z') y -= 0x20;
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

std::string Cut(std::string value, size_t capacity) {
  if (value.size() > capacity) value.resize(capacity);
  return value;
}

// A signed decimal 32-bit number, or nothing when the text is empty or malformed.
bool ParseInt(std::string_view text, int32_t& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (*first == '+') ++first;
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || first == last) return false;
  out = value;
  return true;
}

// Two decimal digits at 0-based position pos, or -1.
int TwoDigits(std::string_view s, size_t pos) {
  if (pos + 2 > s.size()) return -1;
  const char a = s[pos], b = s[pos + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

// The zero of the date-time type that older catalogue writers used: written as
// 30.12.1899 00:00:00 when an index had no date.
constexpr TDateTime kZeroDate{1899, 12, 30, 0, 0, 0};

TDateTime ParseCreateDate(std::string_view s) {
  const int day = TwoDigits(s, 0);
  const int month = TwoDigits(s, 3);
  const int y1 = TwoDigits(s, 6);
  const int y2 = TwoDigits(s, 8);
  if (day < 0 || month < 0 || y1 < 0 || y2 < 0) return {};
  const int year = y1 * 100 + y2;
  if (!TDateTime::IsValidDate(year, month, day)) return {};
  TDateTime dt{year, month, day, 0, 0, 0};
  const int hour = TwoDigits(s, 11);
  const int minute = TwoDigits(s, 14);
  const int second = TwoDigits(s, 17);
  if (hour >= 0 && minute >= 0 && second >= 0 && TDateTime::IsValidTime(hour, minute, second)) {
    dt.Hour = hour;
    dt.Minute = minute;
    dt.Second = second;
  }
  if (dt == kZeroDate) return {};
  return dt;
}

}  // namespace

std::string TIndexInfo::IndexFolder() const {
  if (IndexFilePath.empty()) return {};
  const size_t slash = IndexFilePath.find_last_of('/');
  if (slash == std::string::npos) return "./";
  return IndexFilePath.substr(0, slash + 1);
}

void SetHeaderWrittenHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  header_written_hook = std::move(hook);
}

namespace {

// The header's "key=value" lines, split once: the search opens a header per disk, so the
// keys are looked up in these views instead of rescanning the lines for each field.
class THeaderFields {
 public:
  // Splits `content`, the header read from `path`. Throws FileError when a key that the
  // readers look up appears twice (in any case): such a header was not written by a header
  // writer, and whichever line were taken, a line slipped in by a text value could win.
  THeaderFields(const std::string& content, const std::string& path) {
    ForEachLine(content, [this](std::string_view line) {
      const size_t eq = line.find('=');
      if (eq != std::string_view::npos)
        fields_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    });
    std::vector<std::string_view> keys;
    keys.reserve(fields_.size());
    for (const auto& field : fields_)
      if (IsReadKey(field.first)) keys.push_back(field.first);
    std::sort(keys.begin(), keys.end(), LessIgnoreCase);
    const auto twice = std::adjacent_find(keys.begin(), keys.end(), EqualsIgnoreCase);
    if (twice != keys.end())
      throw FileError("Index file \"" + path + "\" is damaged: the key " + std::string(*twice) +
                      " appears twice");
  }
  // The value of the first line whose name equals key ignoring case; empty when none does.
  std::string_view Value(std::string_view key) const {
    for (const auto& [name, value] : fields_)
      if (EqualsIgnoreCase(name, key)) return value;
    return {};
  }
  std::string Text(std::string_view key, size_t capacity) const {
    const std::string_view value = Value(key);
    return std::string(value.substr(0, std::min(value.size(), capacity)));
  }
  void Int(std::string_view key, int32_t& field) const {
    int32_t value = 0;
    if (ParseInt(Value(key), value)) field = value;
  }

 private:
  std::vector<std::pair<std::string_view, std::string_view>> fields_;  // name, value per line
};

}  // namespace

void LoadIndexInfo(const std::string& path, TIndexInfo& info) {
  info = TIndexInfo{};
  std::string content;
  if (!ReadHeaderFile(path, content)) return;
  const THeaderFields lines(content, path);

  info.IndexName = lines.Text("IndexName", 32);
  info.RootDir = lines.Text("RootDir", 255);
  info.Version = lines.Text("Version", 50);
  info.MediumLabel = lines.Text("MediumLabel", 64);
  info.MediumType = lines.Text("MediumType", 64);
  info.MediumSN = lines.Text("MediumSN", 10);
  info.Extensions = lines.Text("Extensions", 255);
  info.Extensions2 = lines.Text("Extensions2", 255);
  info.Extensions3 = lines.Text("Extensions3", 255);
  info.Category = lines.Text("Category", 255);
  info.Description = lines.Text("Description", 255);
  // Held in memory only: Linux paths may be longer than the 255 bytes of the written fields.
  info.IndexFilePath = path;

  lines.Int("FilesCount", info.FilesCount);
  lines.Int("TotalFilesCount", info.TotalFilesCount);
  lines.Int("IndexedFileSize", info.IndexedFileSize);
  lines.Int("TotalFileSize", info.TotalFileSize);
  lines.Int("FileTypes", info.FileTypes);
  lines.Int("MinWordLen", info.MinWordLen);
  lines.Int("MaxWordLen", info.MaxWordLen);
  lines.Int("AddAllFiles", info.AddAllFiles);
  lines.Int("MaxWordsCount", info.MaxWordsCount);
  lines.Int("ComressedIndex", info.ComressedIndex);
  lines.Int("VolumeSize", info.VolumeSize);
  lines.Int("VolumeFree", info.VolumeFree);
  lines.Int("StoreFileInfo", info.StoreFileInfo);
  lines.Int("AddImages", info.AddImages);
  info.CreateDate = ParseCreateDate(std::string(lines.Value("CreateDate")));

  if (info.Category.empty()) info.Category = info.MediumType;
}

void SaveIndexInfo(const std::string& path, const TIndexInfo& info) {
  std::vector<std::string> restrictions;
  try {
    restrictions = LoadRestrictions(path);
  } catch (...) {
    restrictions.clear();
  }

  auto text = [](const char* key, const std::string& value, size_t capacity) {
    return std::string(key) + "=" + HeaderText(Cut(value, capacity));
  };
  auto number = [](const char* key, int32_t value) {
    return std::string(key) + "=" + std::to_string(value);
  };
  const TDateTime& date = info.CreateDate.IsNull() ? kZeroDate : info.CreateDate;
  const std::vector<std::string> lines = {
      text("IndexName", info.IndexName, 32),
      text("RootDir", info.RootDir, 255),
      text("Version", info.Version, 50),
      text("MediumLabel", info.MediumLabel, 64),
      text("MediumType", info.MediumType, 64),
      text("MediumSN", info.MediumSN, 10),
      text("Extensions", info.Extensions, 255),
      text("Extensions2", info.Extensions2, 255),
      text("Extensions3", info.Extensions3, 255),
      number("FilesCount", info.FilesCount),
      number("TotalFilesCount", info.TotalFilesCount),
      number("IndexedFileSize", info.IndexedFileSize),
      number("TotalFileSize", info.TotalFileSize),
      "CreateDate=" + date.Format('.', ':'),
      number("FileTypes", info.FileTypes),
      number("MinWordLen", info.MinWordLen),
      number("MaxWordLen", info.MaxWordLen),
      number("AddAllFiles", info.AddAllFiles),
      number("MaxWordsCount", info.MaxWordsCount),
      number("ComressedIndex", info.ComressedIndex),
      text("Category", info.Category, 255),
      text("Description", info.Description, 255),
      number("VolumeSize", info.VolumeSize),
      number("VolumeFree", info.VolumeFree),
      number("StoreFileInfo", info.StoreFileInfo),
      number("AddImages", info.AddImages),
  };
  WriteLines(path, lines);

  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    if (header_written_hook) header_written_hook(path);
  }

  try {
    SaveRestrictions(path, restrictions);
  } catch (...) {
    // The excluded paths never make a header save fail.
  }
}

std::vector<std::string> LoadRestrictions(const std::string& path) {
  std::vector<std::string> items;
  std::string content;
  if (!ReadHeaderFile(path, content)) return items;
  const THeaderFields lines(content, path);
  for (int n = 0; n <= kMaxRestrictionKey; ++n) {
    const std::string_view value = lines.Value("Restriction" + std::to_string(n));
    if (!value.empty()) items.emplace_back(value);
  }
  return items;
}

void SaveRestrictions(const std::string& path, const std::vector<std::string>& items) {
  std::vector<std::string> lines = ReadLines(path);
  // Every excluded-path line goes, also those numbered past the keys read, so that writing
  // a long list twice never leaves a key twice in the file.
  std::erase_if(lines, [](const std::string& line) {
    const size_t eq = line.find('=');
    int number = 0;
    return eq != std::string::npos &&
           IsRestrictionKey(std::string_view(line).substr(0, eq), number);
  });
  for (size_t i = 0; i < items.size(); ++i)
    lines.push_back("Restriction" + std::to_string(i) + "=" + HeaderText(items[i]));
  WriteLines(path, lines);
}

std::string HeaderText(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return out;
}

}  // namespace varnolis

namespace varnolis {

namespace {

// The bytes that may stay in an index folder name: ASCII letters and digits, '_', space, '.'
// and the letters of the Windows-1250 code page.
bool AllowedInFolderName(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c == '_' || c == ' ' || c == '.') return true;
  switch (c) {
    case 0x8A:
    case 0x8C:
    case 0x8D:
    case 0x8E:
    case 0x8F:
    case 0x9A:
    case 0x9C:
    case 0x9D:
    case 0x9E:
    case 0x9F:
    case 0xAF:
    case 0xB9:
    case 0xBA:
    case 0xBC:
    case 0xBE:
    case 0xBF:
      return true;
    default:
      break;
  }
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE) || (c >= 0xE0 && c <= 0xF6) ||
         (c >= 0xF8 && c <= 0xFE);
}

}  // namespace

std::string MakeIndexFolder(const std::string& catalogue_folder, const std::string& index_name) {
  std::string name = index_name;
  for (char& ch : name)
    if (!AllowedInFolderName(static_cast<unsigned char>(ch))) ch = '_';
  // A name of only dots and blanks would name the catalogue folder itself or its parent.
  if (name.find_first_not_of(". ") == std::string::npos)
    for (char& ch : name) ch = '_';
  if (name.empty()) name.assign(1, '_');
  const std::string base = platform::Cp1250ToUtf8(name);

  std::string folder = catalogue_folder;
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);

  for (int n = 0; n <= 1000000; ++n) {
    std::string candidate = folder + base;
    if (n > 0) {
      candidate.push_back('_');
      candidate += std::to_string(n);
    }
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate + "/";
    if (errno != EEXIST)
      throw FileError("Cannot create folder \"" + candidate + "\": " + std::strerror(errno));
  }
  throw FileError("No free index folder name for \"" + base + "\"");
}

namespace {

// Any failure ends the cleaning; CleanTempFolder catches it.
struct CleaningFailed {};

// Opens sub-folder `name` of the folder open as `parent`. A link is never followed: the open
// fails on it, so the cleaning never leaves the folder tree it was given.
int OpenSubfolder(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A second running program works in TEMP/<its pid>/; that folder is its own while it runs.
bool IsLiveProcessFolder(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const pid_t pid = static_cast<pid_t>(std::stol(name));
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The names in the folder open as `folder`, without "." and "..".
std::vector<std::string> EntryNames(int folder) {
  // The stream gets a descriptor of its own, so that only one stays open per level below.
  const int stream_fd = ::dup(folder);
  if (stream_fd < 0) throw CleaningFailed{};
  DIR* dir = ::fdopendir(stream_fd);
  if (dir == nullptr) {
    ::close(stream_fd);
    throw CleaningFailed{};
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Deletes what the folder open as `folder` holds: its files and links (links themselves,
// never what they point at) and, with `recurse`, its sub-folders, all by names relative to
// the open folder. `keep_live_process_folders` spares the folders named after other running
// programs (a second program's TEMP/<pid>/, a converter runner's output folder).
void CleanFolder(int folder, bool recurse, bool keep_live_process_folders) {
  for (const std::string& name : EntryNames(folder)) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      throw CleaningFailed{};
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) throw CleaningFailed{};
      continue;
    }
    if (!recurse || (keep_live_process_folders && IsLiveProcessFolder(name))) continue;
    int sub = OpenSubfolder(folder, name.c_str());
    if (sub < 0 && errno == EACCES) {
      // A folder without read permission is made readable first; the call refuses a link.
      ::fchmodat(folder, name.c_str(), S_IRWXU, AT_SYMLINK_NOFOLLOW);
      sub = OpenSubfolder(folder, name.c_str());
    }
    if (sub < 0) throw CleaningFailed{};
    const platform::TFd sub_folder(sub);
    // Its entries can only be removed when it is writable.
    ::fchmod(sub, (st.st_mode & 07777) | S_IRWXU);
    CleanFolder(sub, recurse, false);
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) throw CleaningFailed{};
  }
}

// The path without "." and ".." steps and without a trailing separator.
std::filesystem::path NormalFolderPath(const std::string& folder) {
  std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
    path = path.parent_path();
  return path;
}

}  // namespace

void CleanTempFolder(const std::string& folder, const std::string& temp_root, bool recurse) {
  try {
    // Only the temporary folder and what lies below it may be cleaned: the folder must be the
    // TEMP folder or lie below it by its very words, and each step down from TEMP is opened
    // without following a link, TEMP itself too. (Resolving the paths first would let a link
    // named TEMP, or one in its place below it, lead the cleaning anywhere.)
    if (folder.empty() || temp_root.empty()) return;
    const std::filesystem::path root = NormalFolderPath(temp_root);
    const std::filesystem::path below = NormalFolderPath(folder).lexically_relative(root);
    if (below.empty() || *below.begin() == "..") return;
    platform::TFd target(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (target.get() < 0) return;
    for (const std::filesystem::path& step : below) {
      if (step == "." || step.empty()) continue;
      target.reset(OpenSubfolder(target.get(), step.c_str()));
      if (target.get() < 0) return;
    }
    // Folders named after running programs at the top are theirs: a second program's own
    // folder in TEMP, a converter runner's output folder in whichever folder its run uses.
    CleanFolder(target.get(), recurse, true);
  } catch (...) {
    // Any error ends the cleaning.
  }
}

}  // namespace varnolis
