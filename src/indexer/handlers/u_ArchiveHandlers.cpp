#include "indexer/handlers/u_ArchiveHandlers.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "indexer/handlers/u_AceReader.h"
#include "indexer/handlers/u_ContentSink.h"
#include "indexer/handlers/u_GzipReader.h"
#include "indexer/handlers/u_RarHeaders.h"
#include "indexer/u_txtParser.h"
#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"
#include "storage/u_DateTime.h"
#include "storage/u_DocumentRecord.h"

namespace varnolis {

namespace {

// Archives inside archives are catalogued by name only; the one exception (a .tar inside a
// gzip file) makes two levels. This bound holds whatever the member types say.
constexpr int kMaxArchiveDepth = 3;
constexpr size_t kCopyBuffer = 64 * 1024;
// Longest file name (UTF-8 bytes) used for an extracted copy; longer ones get a short name.
constexpr size_t kMaxTempName = 200;

thread_local int g_depth = 0;  // archive handlers running on this thread

std::mutex g_free_space_mutex;                                  // guards g_free_space_query
std::function<int64_t(const std::string&)> g_free_space_query;  // test override

int64_t FreeSpaceKiB(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(g_free_space_mutex);
    if (g_free_space_query) return g_free_space_query(path);
  }
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail * st.f_frsize / 1024);
}

// The last component of a path in either form.
std::string_view BaseName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The lower-case ".ext;" of a path's last component; empty without an extension.
std::string ExtOf(std::string_view path) {
  const std::string_view name = BaseName(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  return LowerText1250(name.substr(dot)) + ";";
}

bool InList(std::string_view list, std::string_view ext) {
  return !ext.empty() && list.find(ext) != std::string_view::npos;
}

uint32_t DosTimeOf(time_t t) {
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return TDateTime{1980, 1, 1, 0, 0, 0}.ToDos();
  return TDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)}
      .ToDos();
}

// A stored member name as a path inside the archive in catalogue form: components split at
// '/' and '\', with empty, "." and ".." components and a leading drive ("C:") dropped, and
// control bytes replaced (0x01 ends texts for the tokenizer).
std::string CleanMemberPath(std::string_view name) {
  std::string out;
  size_t pos = 0;
  bool first = true;
  while (pos <= name.size()) {
    size_t end = name.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(pos, end - pos);
    const bool drive = first && part.size() == 2 && part[1] == ':';
    first = false;
    if (!part.empty() && part != "." && part != ".." && !drive) {
      if (!out.empty()) out.push_back('\\');
      for (char c : part) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    }
    pos = end + 1;
  }
  return out;
}

// The Linux file name for an extracted copy of a member whose last component is `name`
// (Windows-1250): the UTF-8 form, or a short name with the same extension when too long.
std::string TempNameFor(std::string_view name) {
  std::string utf8 = platform::Cp1250ToUtf8(name);
  if (utf8.empty() || utf8 == "." || utf8 == "..") return "member";
  if (utf8.size() > kMaxTempName) {
    const std::string ext = platform::Cp1250ToUtf8(ExtOf(name));
    utf8 = "member" + (ext.size() > 1 && ext.size() < 40 ? ext.substr(0, ext.size() - 1) : "");
  }
  return utf8;
}

// A member as the handlers use it.
struct TMember {
  std::string path;       // path inside the archive, catalogue form
  uint64_t size = 0;      // uncompressed size from the header
  uint32_t dos_time = 0;  // DOS date-time
  bool selected = false;  // of an indexed type and small enough to extract
};

// How one archive is being handled: the sink its members go to, the run's view, where the
// archive is, what its members are catalogued below, and a private folder for extracted copies.
// Marks the run as inside an archive for its lifetime and restores the run's archive state
// afterwards, also on exceptions.
class TArchiveRun {
 public:
  TArchiveRun(TContentSink& sink, const TIndexContext& context, std::string real_path,
              std::string base)
      : sink_(sink),
        context_(context),
        real_path_(std::move(real_path)),
        base_(std::move(base)),
        saved_(sink.EnterArchive()) {
    ++g_depth;
  }
  ~TArchiveRun() {
    if (!work_dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(work_dir_, ec);
    }
    sink_.LeaveArchive(saved_);
    --g_depth;
  }
  TArchiveRun(const TArchiveRun&) = delete;
  TArchiveRun& operator=(const TArchiveRun&) = delete;

  TContentSink& sink() { return sink_; }
  const TIndexContext& context() const { return context_; }
  const std::string& real_path() const { return real_path_; }
  const std::string& base() const { return base_; }
  bool too_deep() const { return g_depth > kMaxArchiveDepth; }

  // The private folder (made on first use), with a trailing '/'; empty when it cannot be made.
  const std::string& WorkDir() {
    if (work_dir_.empty() && !work_failed_) {
      std::string pattern = context_.TempDir() + "arcXXXXXX";
      if (::mkdtemp(pattern.data()) != nullptr) {
        work_dir_ = pattern + "/";
        sink_.MarkTempUsed();
      } else {
        work_failed_ = true;
      }
    }
    return work_dir_;
  }

  std::string MemberPathOf(const std::string& inner) const {
    return base_ + std::string(kArchiveMemberMark) + inner;
  }

  // Catalogues an extracted copy with content handling.
  void AddExtracted(const std::string& member_path, const std::string& copy, uint32_t dos_time,
                    uint64_t size) {
    sink_.AddArchiveMember(copy, member_path, dos_time, size);
  }
  // Catalogues a member by its name only.
  void AddNameOnly(const std::string& member_path, uint32_t dos_time, uint64_t size) {
    sink_.AddArchiveMember(std::string(), member_path, dos_time, size);
  }

  // Extracts a selected member through `write` (which creates the given file) and catalogues
  // it: with content handling when the copy exists afterwards, else by name only. The copy is
  // deleted at once.
  template <typename Writer>
  void ExtractAndAdd(const TMember& m, Writer&& write) {
    const std::string& dir = WorkDir();
    std::string copy;
    if (!dir.empty()) {
      copy = dir + TempNameFor(BaseName(m.path));
      ::unlink(copy.c_str());
      if (!write(copy)) copy.clear();
    }
    if (copy.empty() || !platform::FileExistsQuiet(copy)) {
      AddNameOnly(MemberPathOf(m.path), m.dos_time, m.size);
      return;
    }
    try {
      AddExtracted(MemberPathOf(m.path), copy, m.dos_time, m.size);
    } catch (...) {
      DeleteTempFile(copy);
      throw;
    }
    DeleteTempFile(copy);
  }

 private:
  TContentSink& sink_;            // where the members go
  const TIndexContext& context_;  // the run's settings and state
  std::string real_path_;         // the archive on disk
  std::string base_;              // its catalogue path
  std::string work_dir_;          // private folder for copies, trailing '/', or empty
  bool work_failed_ = false;      // the private folder could not be made
  TArchiveState saved_;           // the archive state before this archive
};

// The catalogue path of the archive handed to a handler.
std::string ArchiveBase(const TIndexContext& context, const std::string& real_path) {
  return context.InArchive() ? context.MemberPath() : platform::EncodeCatalogPath(real_path);
}

// ---- libarchive ----

struct TArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using TArchivePtr = std::unique_ptr<archive, TArchiveDeleter>;

TArchivePtr OpenArchive(const std::string& path, TArchiveKind kind) {
  TArchivePtr a(archive_read_new());
  if (!a) return nullptr;
  switch (kind) {
    case TArchiveKind::kZip:
      archive_read_support_format_zip(a.get());
      break;
    case TArchiveKind::kRar:
      archive_read_support_format_rar(a.get());
      archive_read_support_format_rar5(a.get());
      break;
    case TArchiveKind::kTar:
      archive_read_support_format_tar(a.get());
      break;
    default:
      return nullptr;
  }
  if (archive_read_open_filename(a.get(), path.c_str(), kCopyBuffer) != ARCHIVE_OK) return nullptr;
  return a;
}

// Writes the data of the current entry to the new file `dest`, refusing (and removing) it
// when the data reach `limit` bytes or cannot be read.
bool CopyEntryData(archive* a, const std::string& dest, uint64_t limit) {
  const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static thread_local std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  uint64_t total = 0;
  bool ok = true;
  while (true) {
    const la_ssize_t n = archive_read_data(a, buffer.get(), kCopyBuffer);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    total += static_cast<uint64_t>(n);
    if (total >= limit ||
        ::write(fd, buffer.get(), static_cast<size_t>(n)) != static_cast<ssize_t>(n)) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) ::unlink(dest.c_str());
  return ok;
}

// True when the bytes are well-formed UTF-8 (shortest forms, no surrogates).
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80                 ? 0
               : c >= 0xC2 && c <= 0xDF ? 1
               : c >= 0xE0 && c <= 0xEF ? 2
               : c >= 0xF0 && c <= 0xF4 ? 3
                                        : 4;
    if (n == 4 || s.size() - i - 1 < n) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (n >= 2) {
      const auto d = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
          (c == 0xF4 && d > 0x8F))
        return false;
    }
    i += n + 1;
  }
  return true;
}

// The name of an entry in Windows-1250. libarchive gives the stored bytes when it cannot
// convert them in this locale: UTF-8 names (tar, ZIP with the UTF-8 flag) are converted;
// other bytes, as old Windows archivers wrote them, are taken as the code page itself.
std::string EntryName1250(archive_entry* e) {
  if (const char* utf8 = archive_entry_pathname_utf8(e)) return platform::Utf8To1250(utf8);
  const char* raw = archive_entry_pathname(e);
  if (raw == nullptr) return {};
  return IsUtf8(raw) ? platform::Utf8To1250(raw) : std::string(raw);
}

// The attribute filter of RAR listings. libarchive does not report the raw attribute value,
// so our own header reader lists the file headers and each entry libarchive reads is matched
// with one of them: by name, searching forward from the last match, else by its position.
// An entry our reader does not know (it stopped earlier) is kept, as libarchive read it.
class TRarAttributeFilter {
 public:
  explicit TRarAttributeFilter(const std::string& real_path) {
    ListRarFile(real_path, entries_);
    names_.reserve(entries_.size());
    for (const TRarEntry& e : entries_) {
      const bool utf8 = e.NameIsUtf8 || IsUtf8(e.Name);
      names_.push_back(CleanMemberPath(utf8 ? platform::Utf8To1250(e.Name) : e.Name));
    }
  }
  // Starts matching from the archive's first header again (a new pass over the archive).
  void Restart() { next_ = 0; }
  // Whether the entry libarchive read as its `ordinal`-th header (0-based), named `path`
  // (catalogue form), has one of the listed attribute values.
  bool Listed(size_t ordinal, const std::string& path) {
    for (size_t i = next_; i < entries_.size(); ++i) {
      if (names_[i] == path) {
        next_ = i + 1;
        return IsListedRarAttribute(entries_[i].Attributes);
      }
    }
    if (ordinal < entries_.size()) return IsListedRarAttribute(entries_[ordinal].Attributes);
    return true;
  }

 private:
  std::vector<TRarEntry> entries_;  // the file headers in archive order
  std::vector<std::string> names_;  // their names in catalogue form
  size_t next_ = 0;                 // where the next search by name starts
};

// What a pass over a libarchive archive saw.
struct TScan {
  int32_t headers = 0;  // entries read from the directory
  int32_t listed = 0;   // entries catalogued
  bool failed = false;  // the archive could not be opened or ended in an error
};

// Reads the entries of an archive and calls `on_member` for every catalogued one (a regular
// file with a name; for ZIP not encrypted; for RAR with a listed attribute value; for tar not
// empty and within the entry limit). Stops between entries when the run stops. A RAR pass
// takes the archive's attribute filter, read once for all passes over it.
template <typename OnMember>
TScan ScanArchive(TArchiveRun& run, TArchiveKind kind, OnMember&& on_member,
                  TRarAttributeFilter* rar_filter = nullptr) {
  TScan scan;
  TArchivePtr a = OpenArchive(run.real_path(), kind);
  if (!a) {
    scan.failed = true;
    return scan;
  }
  if (rar_filter != nullptr) rar_filter->Restart();
  archive_entry* e = nullptr;
  while (!run.context().StopRequested()) {
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      scan.failed = true;
      break;
    }
    ++scan.headers;
    if (kind == TArchiveKind::kTar && scan.headers > kMaxTarEntries) break;
    // Folders, links and devices are no members: nothing to catalogue, nothing to write.
    if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr) continue;
    if (kind == TArchiveKind::kZip && archive_entry_is_data_encrypted(e)) continue;
    const la_int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    if (kind == TArchiveKind::kTar && size <= 0) continue;
    TMember m;
    m.path = CleanMemberPath(EntryName1250(e));
    if (m.path.empty()) continue;
    // RAR entries with other attribute values (hidden, system, no archive bit) are ignored.
    if (rar_filter && !rar_filter->Listed(static_cast<size_t>(scan.headers - 1), m.path)) continue;
    m.size = size > 0 ? static_cast<uint64_t>(size) : 0;
    m.dos_time = DosTimeOf(archive_entry_mtime(e));
    m.selected = run.context().IsIndexedType(m.path) && m.size < kMaxMemberSize &&
                 !archive_entry_is_data_encrypted(e);
    ++scan.listed;
    on_member(m, a.get());
  }
  return scan;
}

// Catalogues the members of a libarchive archive in one streaming pass.
TScan StreamMembers(TArchiveRun& run, TArchiveKind kind,
                    TRarAttributeFilter* rar_filter = nullptr) {
  return ScanArchive(
      run, kind,
      [&run](const TMember& m, archive* a) {
        if (m.selected)
          run.ExtractAndAdd(
              m, [a](const std::string& dest) { return CopyEntryData(a, dest, kMaxMemberSize); });
        else
          run.AddNameOnly(run.MemberPathOf(m.path), m.dos_time, m.size);
      },
      rar_filter);
}

// True (after stopping the run with the message) when the selected members need more
// space than the temporary folder's volume has.
bool NoFreeSpace(TArchiveRun& run, uint64_t selected_bytes) {
  if (selected_bytes == 0) return false;
  const int64_t free_kib = FreeSpaceKiB(run.context().TempDir());
  if (free_kib < 0 || selected_bytes / 1024 <= static_cast<uint64_t>(free_kib)) return false;
  run.sink().StopWithReason(kNoFreeSpaceMessage);
  return true;
}

// ---- the handlers over a run ----

void RetryRun(TArchiveRun& run, bool retrying);
int32_t ZipRun(TArchiveRun& run, bool retrying);
int32_t RarRun(TArchiveRun& run, bool retrying);
void AceRun(TArchiveRun& run, bool retrying);

int32_t ZipRun(TArchiveRun& run, bool retrying) {
  if (run.too_deep()) return 0;
  const TScan scan = StreamMembers(run, TArchiveKind::kZip);
  if (scan.failed && scan.headers == 0 && ExtOf(run.real_path()) != ".exe;" && !retrying)
    RetryRun(run, true);
  return scan.headers;
}

int32_t RarRun(TArchiveRun& run, bool retrying) {
  if (run.too_deep()) return 0;
  // First the listing, for the free-space test of everything that will be extracted.
  TRarAttributeFilter filter(run.real_path());
  uint64_t selected_bytes = 0;
  const TScan listing = ScanArchive(
      run, TArchiveKind::kRar,
      [&selected_bytes](const TMember& m, archive*) {
        if (m.selected) selected_bytes += m.size;
      },
      &filter);
  if (NoFreeSpace(run, selected_bytes)) return listing.listed;
  if (listing.failed && listing.listed == 0) {
    if (!retrying) RetryRun(run, true);
    return 0;
  }
  if (listing.failed) {
    // A damaged archive: what could be listed is catalogued by name.
    ScanArchive(
        run, TArchiveKind::kRar,
        [&run](const TMember& m, archive*) {
          run.AddNameOnly(run.MemberPathOf(m.path), m.dos_time, m.size);
        },
        &filter);
  } else {
    StreamMembers(run, TArchiveKind::kRar, &filter);
  }
  return listing.listed;
}

void AceRun(TArchiveRun& run, bool retrying) {
  if (run.too_deep()) return;
  std::vector<TAceEntry> entries;
  const bool ok = ListAceFile(run.real_path(), entries);
  std::vector<TMember> members;
  members.reserve(entries.size());
  uint64_t selected_bytes = 0;
  bool any_selected = false;
  for (const TAceEntry& e : entries) {
    if (e.IsFolder()) continue;
    TMember m;
    m.path = CleanMemberPath(e.Name);
    if (m.path.empty()) continue;
    m.size = e.UnpackedSize;
    m.dos_time = e.DosTime;
    m.selected = run.context().IsIndexedType(m.path) && m.size < kMaxMemberSize;
    if (m.selected) {
      selected_bytes += m.size;
      any_selected = true;
    }
    members.push_back(std::move(m));
  }
  if (NoFreeSpace(run, selected_bytes)) return;
  if (!ok && !any_selected && !retrying) {
    RetryRun(run, true);
    return;
  }
  // Stored and ACE 1.0 LZ77 members are extracted; ACE 2.0, encrypted and split members, and
  // members whose data are damaged, are catalogued by name. In a solid archive the members
  // before the last extracted one are decoded too: each continues the dictionary of the one
  // before.
  size_t last_wanted = 0;
  size_t i = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    const TAceEntry& e = entries[k];
    if (e.IsFolder() || CleanMemberPath(e.Name).empty()) continue;
    if (ok && members[i++].selected && e.CanUnpack()) last_wanted = k + 1;
  }
  TAceUnpacker unpacker(run.real_path(), entries);
  i = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (run.context().StopRequested()) break;
    const TAceEntry& e = entries[k];
    if (e.IsFolder() || CleanMemberPath(e.Name).empty()) {
      if (k < last_wanted) unpacker.Skip(e, kMaxMemberSize);
      continue;
    }
    const TMember& m = members[i++];
    if (ok && m.selected && e.CanUnpack()) {
      run.ExtractAndAdd(m, [&unpacker, &e](const std::string& dest) {
        return ExtractAceMember(unpacker, e, dest, kMaxMemberSize);
      });
    } else {
      if (k < last_wanted) unpacker.Skip(e, kMaxMemberSize);
      run.AddNameOnly(run.MemberPathOf(m.path), m.dos_time, m.size);
    }
  }
}

void TarRun(TArchiveRun& run) {
  if (run.too_deep()) return;
  // Archives inside the tar are members like any other: by name only.
  const std::string saved = run.context().TarInGzPath();
  run.sink().SetTarInGzPath(std::string());
  try {
    StreamMembers(run, TArchiveKind::kTar);
  } catch (...) {
    run.sink().SetTarInGzPath(saved);
    throw;
  }
  run.sink().SetTarInGzPath(saved);
}

// The inner file of a gzip archive: the header's name (its last component), else the
// archive's name without its last extension; a .tgz holds a .tar.
std::string GzipInnerName(const TGzipHeader& header, std::string_view archive_name) {
  std::string inner = CleanMemberPath(header.Name);
  const size_t cut = inner.find_last_of('\\');
  if (cut != std::string::npos) inner.erase(0, cut + 1);
  if (inner.empty()) {
    const size_t dot = archive_name.find_last_of('.');
    inner = CleanMemberPath(archive_name.substr(0, dot));
    if (inner.empty()) inner = "data";
  }
  if (ExtOf(archive_name) == ".tgz;" && ExtOf(inner) != ".tar;") {
    const size_t dot = inner.find_last_of('.');
    if (dot != std::string::npos && dot > 0) inner.erase(dot);
    inner += ".tar";
  }
  return inner;
}

void GzipRun(TArchiveRun& run) {
  if (run.too_deep()) return;
  TContentSink& sink = run.sink();
  const TIndexContext& context = run.context();
  TGzipHeader header;
  if (!ReadGzipHeader(run.real_path(), header)) return;
  struct stat st {};
  if (::stat(run.real_path().c_str(), &st) != 0) return;
  const uint32_t archive_time = DosTimeOf(st.st_mtime);
  // A member that is not read has the size its trailer states, else the archive's own.
  uint64_t member_size = static_cast<uint64_t>(st.st_size);
  GzipStoredSize(run.real_path(), header.DataOffset, member_size);

  if (!header.Comment.empty()) {
    // The comment belongs to the archive's own document.
    std::string text = header.Comment;
    text.push_back('\x01');
    sink.Words().ParseText(text);
    sink.AddMailWords();
    if (context.StoreFileInfo()) sink.StoreDescription(header.Comment);
  }

  const std::string inner = GzipInnerName(header, BaseName(run.base()));
  const std::string member_path = run.MemberPathOf(inner);
  const bool is_tar = ExtOf(inner) == ".tar;";
  // Set before the type test: the .tar of a gzip file is the one archive opened inside another.
  if (is_tar) sink.SetTarInGzPath(member_path);
  struct TClear {
    TContentSink& s;
    bool on;
    ~TClear() {
      if (on) s.SetTarInGzPath(std::string());
    }
  } clear{sink, is_tar};
  const bool indexed = context.IsIndexedType(inner);
  if (!indexed) {
    run.AddNameOnly(member_path, archive_time, member_size);
    return;
  }

  const std::string& dir = run.WorkDir();
  if (dir.empty()) {
    run.AddNameOnly(member_path, archive_time, member_size);
    return;
  }
  const std::string copy = dir + TempNameFor(inner);
  ::unlink(copy.c_str());
  const TGunzipResult result = GunzipFile(run.real_path(), copy, kMaxMemberSize,
                                          [&context] { return context.StopRequested(); });
  if (result == TGunzipResult::kStopped) return;
  if (result == TGunzipResult::kTooLarge) {
    run.AddNameOnly(member_path, archive_time, member_size);
    return;
  }
  if (result != TGunzipResult::kOk) {
    RetryRun(run, true);
    return;
  }
  struct stat copied {};
  if (::stat(copy.c_str(), &copied) != 0) return;
  const uint32_t inner_time =
      header.MTime != 0 ? DosTimeOf(static_cast<time_t>(header.MTime)) : archive_time;
  try {
    run.AddExtracted(member_path, copy, inner_time, static_cast<uint64_t>(copied.st_size));
  } catch (...) {
    DeleteTempFile(copy);
    throw;
  }
  DeleteTempFile(copy);
}

void RetryRun(TArchiveRun& run, bool retrying) {
  try {
    const TArchiveKind by_extension = ArchiveKindByExtension(run.real_path());
    const TArchiveKind by_content = ArchiveKindByContent(run.real_path());
    if (by_extension == TArchiveKind::kExecutable || by_content == by_extension) return;
    switch (by_content) {
      case TArchiveKind::kZip:
        ZipRun(run, retrying);
        break;
      case TArchiveKind::kRar:
        RarRun(run, retrying);
        break;
      case TArchiveKind::kAce:
        AceRun(run, retrying);
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    // A retry that fails leaves the archive with its own record.
  }
}

// ---- extraction for viewing ----

// Makes the folders of `inner` (catalogue form) below `dest` and returns the Linux path of
// the file, or empty when a component is not a plain folder of ours.
std::string PrepareDestination(const std::string& dest, const std::string& inner) {
  std::string path = dest;
  if (path.empty() || path.back() != '/') path.push_back('/');
  size_t pos = 0;
  while (true) {
    const size_t end = inner.find('\\', pos);
    const std::string part =
        TempNameFor(inner.substr(pos, end == std::string::npos ? end : end - pos));
    if (end == std::string::npos) {
      path += part;
      break;
    }
    path += part;
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    path.push_back('/');
    pos = end + 1;
  }
  ::unlink(path.c_str());
  return path;
}

std::string ExtractLibarchive(const std::string& archive_path, TArchiveKind kind,
                              const std::string& dest, const std::string& member) {
  TArchivePtr a = OpenArchive(archive_path, kind);
  if (!a) return {};
  std::string last;
  archive_entry* e = nullptr;
  while (true) {
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) break;
    if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr ||
        archive_entry_is_data_encrypted(e))
      continue;
    const std::string inner = CleanMemberPath(EntryName1250(e));
    if (inner.empty() || (!member.empty() && inner != member)) continue;
    const std::string file = PrepareDestination(dest, inner);
    if (!file.empty() && CopyEntryData(a.get(), file, kMaxMemberSize)) last = file;
    if (!member.empty()) break;
  }
  return last;
}

std::string ExtractAce(const std::string& archive_path, const std::string& dest,
                       const std::string& member) {
  std::vector<TAceEntry> entries;
  ListAceFile(archive_path, entries);
  TAceUnpacker unpacker(archive_path, entries);
  std::string last;
  for (const TAceEntry& e : entries) {
    const std::string inner = CleanMemberPath(e.Name);
    if (e.IsFolder() || inner.empty() || (!member.empty() && inner != member)) {
      unpacker.Skip(e, kMaxMemberSize);  // decodes only in a solid archive
      continue;
    }
    const std::string file = PrepareDestination(dest, inner);
    if (file.empty())
      unpacker.Skip(e, kMaxMemberSize);
    else if (ExtractAceMember(unpacker, e, file, kMaxMemberSize))
      last = file;
    if (!member.empty()) break;
  }
  return last;
}

std::string ExtractGzip(const std::string& archive_path, const std::string& dest) {
  TGzipHeader header;
  if (!ReadGzipHeader(archive_path, header)) return {};
  const std::string inner =
      GzipInnerName(header, platform::Utf8To1250(std::string(BaseName(archive_path))));
  const std::string file = PrepareDestination(dest, inner);
  if (file.empty()) return {};
  return GunzipFile(archive_path, file, kMaxMemberSize) == TGunzipResult::kOk ? file
                                                                              : std::string();
}

}  // namespace

TArchiveKind ArchiveKindByExtension(std::string_view path) {
  const std::string ext = ExtOf(path);
  if (ext.empty()) return TArchiveKind::kNone;
  if (InList(".exe;", ext)) return TArchiveKind::kExecutable;
  if (InList(".tar;", ext)) return TArchiveKind::kTar;
  if (InList(".gz;.tar.gz;.z;.txz;.tgz;", ext)) return TArchiveKind::kGzip;
  if (InList(".ace;", ext)) return TArchiveKind::kAce;
  if (InList(".rar;", ext)) return TArchiveKind::kRar;
  if (InList(".zip;.jar;.war;", ext)) return TArchiveKind::kZip;
  return TArchiveKind::kNone;
}

TArchiveKind ArchiveKindByContent(const std::string& real_path) {
  const int fd = ::open(real_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return TArchiveKind::kNone;
  char head[14] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n <= 0) return TArchiveKind::kNone;
  const std::string_view bytes(head, static_cast<size_t>(n));
  auto upper = [&bytes](size_t i) {
    return i < bytes.size() ? static_cast<char>(ToUpper1250(static_cast<unsigned char>(bytes[i])))
                            : '\0';
  };
  if (upper(0) == 'P' && upper(1) == 'K') return TArchiveKind::kZip;
  if (upper(0) == 'R' && upper(1) == 'A' && upper(2) == 'R') return TArchiveKind::kRar;
  if (bytes.find("*ACE*") != std::string_view::npos) return TArchiveKind::kAce;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
      static_cast<unsigned char>(bytes[1]) == 0x8B && bytes[2] == 0x08)
    return TArchiveKind::kGzip;
  return TArchiveKind::kNone;
}

bool IsArchiveName(std::string_view path) {
  return InList(kArchiveTypes, ExtOf(path));
}

bool IsExecutableName(std::string_view path) {
  return InList(".exe;", ExtOf(path));
}

int32_t IndexZip(TContentSink& sink, const TIndexContext& context, const std::string& real_path) {
  TArchiveRun run(sink, context, real_path, ArchiveBase(context, real_path));
  try {
    return ZipRun(run, false);
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t IndexRar(TContentSink& sink, const TIndexContext& context, const std::string& real_path) {
  TArchiveRun run(sink, context, real_path, ArchiveBase(context, real_path));
  try {
    return RarRun(run, false);
  } catch (const std::exception&) {
    return 0;
  }
}

void IndexAce(TContentSink& sink, const TIndexContext& context, const std::string& real_path) {
  TArchiveRun run(sink, context, real_path, ArchiveBase(context, real_path));
  try {
    AceRun(run, false);
  } catch (const std::exception&) {
  }
}

void IndexGzip(TContentSink& sink, const TIndexContext& context, const std::string& real_path) {
  TArchiveRun run(sink, context, real_path, ArchiveBase(context, real_path));
  try {
    GzipRun(run);
  } catch (const std::exception&) {
  }
}

void IndexTar(TContentSink& sink, const TIndexContext& context, const std::string& real_path) {
  const std::string base =
      context.TarInGzPath().empty() ? ArchiveBase(context, real_path) : context.TarInGzPath();
  TArchiveRun run(sink, context, real_path, base);
  try {
    TarRun(run);
  } catch (const std::exception&) {
  }
}

void RetryByContent(TContentSink& sink, const TIndexContext& context,
                    const std::string& real_path) {
  TArchiveRun run(sink, context, real_path, ArchiveBase(context, real_path));
  RetryRun(run, true);
}

void ProbeSelfExtractor(TContentSink& sink, const TIndexContext& context,
                        const std::string& real_path) {
  if (context.InArchive()) return;  // an executable inside an archive is not probed
  TArchiveRun run(sink, context, real_path, ArchiveBase(context, real_path));
  int32_t entries = 0;
  try {
    entries = ZipRun(run, true);
  } catch (const std::exception&) {
    entries = 0;
  }
  if (entries == 0 && !context.StopRequested()) {
    try {
      RarRun(run, true);
    } catch (const std::exception&) {
    }
  }
}

std::string ExtractMember(const std::string& archive_path, const std::string& dest_folder,
                          const std::string& member) {
  try {
    const TArchiveKind by_extension = ArchiveKindByExtension(archive_path);
    if (by_extension == TArchiveKind::kNone) return {};
    const std::string inner = CleanMemberPath(member);
    if (!inner.empty()) {
      std::string existing = dest_folder;
      if (existing.empty() || existing.back() != '/') existing.push_back('/');
      existing += platform::CatalogToLinuxPath(platform::Cp1250ToUtf8(inner));
      DeleteTempFile(existing);
    }
    switch (ArchiveKindByContent(archive_path)) {
      case TArchiveKind::kZip:
        return ExtractLibarchive(archive_path, TArchiveKind::kZip, dest_folder, inner);
      case TArchiveKind::kRar:
        return ExtractLibarchive(archive_path, TArchiveKind::kRar, dest_folder, inner);
      case TArchiveKind::kAce:
        return ExtractAce(archive_path, dest_folder, inner);
      default:
        break;
    }
    switch (by_extension) {
      case TArchiveKind::kZip:
        return ExtractLibarchive(archive_path, TArchiveKind::kZip, dest_folder, inner);
      case TArchiveKind::kRar:
        return ExtractLibarchive(archive_path, TArchiveKind::kRar, dest_folder, inner);
      case TArchiveKind::kExecutable: {
        std::string out = ExtractLibarchive(archive_path, TArchiveKind::kZip, dest_folder, inner);
        if (out.empty())
          out = ExtractLibarchive(archive_path, TArchiveKind::kRar, dest_folder, inner);
        return out;
      }
      case TArchiveKind::kGzip:
        return ExtractGzip(archive_path, dest_folder);
      case TArchiveKind::kTar:
        return ExtractLibarchive(archive_path, TArchiveKind::kTar, dest_folder, inner);
      default:
        return {};
    }
  } catch (const std::exception&) {
    return {};
  }
}

bool DeleteTempFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
    ::chmod(path.c_str(), st.st_mode | S_IWUSR);
  return ::unlink(path.c_str()) == 0;
}

void SetFreeSpaceQuery(std::function<int64_t(const std::string&)> query) {
  std::lock_guard<std::mutex> guard(g_free_space_mutex);
  g_free_space_query = std::move(query);
}

void TZipHandler::Index(TContentSink& sink, const TIndexContext& context,
                        const std::string& real_path, std::string_view /*ext*/) const {
  IndexZip(sink, context, real_path);
}

void TRarHandler::Index(TContentSink& sink, const TIndexContext& context,
                        const std::string& real_path, std::string_view /*ext*/) const {
  IndexRar(sink, context, real_path);
}

void TAceHandler::Index(TContentSink& sink, const TIndexContext& context,
                        const std::string& real_path, std::string_view /*ext*/) const {
  IndexAce(sink, context, real_path);
}

void TGzipHandler::Index(TContentSink& sink, const TIndexContext& context,
                         const std::string& real_path, std::string_view /*ext*/) const {
  IndexGzip(sink, context, real_path);
}

void TTarHandler::Index(TContentSink& sink, const TIndexContext& context,
                        const std::string& real_path, std::string_view /*ext*/) const {
  IndexTar(sink, context, real_path);
}

}  // namespace varnolis
