#include "compare/u_Compare.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "catalogue/u_DirectoryTree.h"
#include "catalogue/u_DiskList.h"
#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"
#include "storage/u_DateTime.h"
#include "storage/u_DocumentRecord.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

// The order both sides are brought into: byte order with '\' below every other byte, so that
// a folder sorts before its sub-folders and the whole tree below a folder sorts before its
// next sibling ("a" < "a\b" < "a b"). A walk that lists a folder's files, then its sub-folders
// in byte order of their names, meets the folders in exactly this order.
int CompareFolders(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = a[i] == '\\' ? 0 : static_cast<unsigned char>(a[i]);
    const unsigned char y = b[i] == '\\' ? 0 : static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

struct FolderLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareFolders(a, b) < 0;
  }
};

// One file of either side, within its folder.
struct Entry {
  std::string Lower;  // the name lower-cased: the key of the merge
  std::string Name;   // the name as it is (Windows-1250)
  uint32_t DosTime = 0;
  uint64_t Size = 0;
};

bool EntryLess(const Entry& a, const Entry& b) {
  if (a.Lower != b.Lower) return a.Lower < b.Lower;
  return a.Name < b.Name;
}

// A record of the document list taken apart below the index path: folder and name, both
// relative. False for records the comparison leaves out (archive members, no name).
bool SplitRecord(std::string_view rest, std::string_view& folder, std::string_view& name) {
  if (rest.find(kArchiveMemberMark) != std::string_view::npos) return false;
  const size_t slash = rest.rfind('\\');
  folder = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
  name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  return !name.empty();
}

constexpr int64_t kPiece = kDirectoryScanPiece;

// Reads the records of a document list whose text begins with a prefix, from a byte range of
// the file, piece by piece. Each record is 04 text 03 number 01 and the header ends with 01,
// so "01 04 prefix" finds exactly the starts of the wanted records.
class RecordScanner {
 public:
  RecordScanner(int fd, std::string prefix) : fd_(fd), pattern_("\x01\x04" + prefix) {}

  // Calls visit(offset of the record's leading 01 byte, record text after the prefix, offset
  // just past its field mark) for every record that starts in [begin, end).
  template <class Visit>
  void Scan(int64_t begin, int64_t end, Visit&& visit) {
    std::string buffer;
    int64_t buffer_pos = begin;  // file offset of buffer[0]
    int64_t file_pos = begin;    // next byte to read
    for (;;) {
      const int64_t want = std::min<int64_t>(kPiece, end - file_pos);
      const size_t old = buffer.size();
      buffer.resize(old + static_cast<size_t>(std::max<int64_t>(want, 0)));
      size_t got = 0;
      while (got < static_cast<size_t>(std::max<int64_t>(want, 0))) {
        const ssize_t n = ::pread(fd_, buffer.data() + old + got, buffer.size() - old - got,
                                  file_pos + static_cast<int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
          throw FileError(std::string("cannot read the document list: ") + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
      buffer.resize(old + got);
      file_pos += static_cast<int64_t>(got);
      const bool at_end = file_pos >= end || got < static_cast<size_t>(std::max<int64_t>(want, 0));

      size_t pos = 0;
      size_t keep_from = std::string::npos;
      const std::string_view data(buffer);
      // The first field mark at or after mark_from (npos: none). Occurrences come in
      // increasing order, so the answer serves every occurrence up to the mark, and a piece of
      // occurrences without marks (a damaged list) is searched once, not once per occurrence.
      size_t mark_from = std::string::npos;
      size_t mark = std::string::npos;
      while (pos < data.size()) {
        const size_t start = data.find(pattern_, pos);
        if (start == std::string_view::npos) break;
        const size_t text = start + pattern_.size();
        if (mark_from == std::string::npos || text < mark_from ||
            (mark != std::string::npos && mark < text)) {
          mark = data.find(kFieldMark, text);
          mark_from = text;
        }
        if (mark == std::string_view::npos) {
          // The rest of the record lies in the next piece, or the file ends inside it (a
          // record cut short is left out), or it is longer than any real record.
          if (!at_end && data.size() - start <= static_cast<size_t>(kPiece)) keep_from = start;
          if (keep_from != std::string::npos) break;
          pos = text;
          continue;
        }
        visit(buffer_pos + static_cast<int64_t>(start), data.substr(text, mark - text),
              buffer_pos + static_cast<int64_t>(mark) + 1);
        pos = mark + 1;
      }
      if (at_end) break;
      if (keep_from == std::string::npos) {
        const size_t tail = pattern_.size() - 1;  // bytes that may begin an occurrence
        keep_from = std::max(pos, data.size() > tail ? data.size() - tail : 0);
      }
      keep_from = std::min(keep_from, buffer.size());
      buffer.erase(0, keep_from);
      buffer_pos += static_cast<int64_t>(keep_from);
    }
  }

 private:
  int fd_;               // the document list, open for reading
  std::string pattern_;  // 01 04 prefix
};

// The index side: the records below the index path, one folder at a time in folder order.
class IndexSide {
 public:
  IndexSide(const std::string& doc_list_path, const std::string& index_path)
      : index_path_(index_path) {
    fd_ = ::open(doc_list_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw FileError("cannot open " + doc_list_path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      throw FileError(doc_list_path + " is no document list");
    }
    size_ = st.st_size;
    try {
      FindRanges();
    } catch (...) {
      ::close(fd_);
      throw;
    }
    next_ = ranges_.begin();
  }
  ~IndexSide() { ::close(fd_); }
  IndexSide(const IndexSide&) = delete;
  IndexSide& operator=(const IndexSide&) = delete;

  bool AtEnd() const { return next_ == ranges_.end(); }
  // The folder of the next batch. REQUIRES: !AtEnd().
  const std::string& NextFolder() const { return next_->first; }
  // The records of the next folder, sorted by name; moves on to the folder after it.
  std::vector<Entry> TakeBatch() {
    std::vector<Entry> entries;
    const std::string& folder = next_->first;
    RecordScanner scanner(fd_, index_path_);
    for (const Range& range : next_->second) {
      scanner.Scan(range.begin, range.end, [&](int64_t, std::string_view text, int64_t) {
        DocumentRecordView record;
        if (!record.Parse(text)) return;
        std::string_view record_folder, name;
        if (!SplitRecord(record.Path(), record_folder, name) || record_folder != folder) return;
        entries.push_back(
            {LowerText1250(name), std::string(name), record.DosTime(), record.Size()});
      });
    }
    std::sort(entries.begin(), entries.end(), EntryLess);
    ++next_;
    return entries;
  }

 private:
  void FindRanges() {
    // First pass: the byte ranges of each folder's records. Records of one folder follow each
    // other in a list the indexer wrote (a folder's files before its sub-folders), so most
    // folders get one range; a run broken by another folder's records starts a new range.
    RecordScanner scanner(fd_, index_path_);
    std::vector<Range>* last = nullptr;
    std::string last_folder;
    scanner.Scan(0, size_, [&](int64_t start, std::string_view text, int64_t after) {
      DocumentRecordView record;
      if (!record.Parse(text)) return;
      std::string_view folder, name;
      if (!SplitRecord(record.Path(), folder, name)) return;
      if (last != nullptr && folder == last_folder) {
        last->back().end = after;
        return;
      }
      last_folder.assign(folder);
      last = &ranges_[last_folder];
      last->push_back({start, after});
    });
  }

  struct Range {
    int64_t begin;  // offset of the first record's leading 01 byte
    int64_t end;    // offset past the last record's field mark
  };
  std::string index_path_;  // catalogue prefix of the compared records
  int fd_ = -1;             // the document list
  int64_t size_ = 0;        // its length when opened
  std::map<std::string, std::vector<Range>, FolderLess> ranges_;  // folder -> its records' ranges
  std::map<std::string, std::vector<Range>, FolderLess>::iterator next_;  // next batch
};

uint32_t DosTimeOf(time_t mtime) {
  struct tm local {};
  if (localtime_r(&mtime, &local) == nullptr) return TDateTime{1980, 1, 1, 0, 0, 0}.ToDos();
  const TDateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
  return t.ToDos();
}

// Whether the catalogue path `path` or one of its folders is among the excluded paths (the
// indexer's test: an item names a file, or a folder with its trailing backslash).
bool Excluded(const std::vector<std::string>& restrictions, std::string_view path) {
  if (restrictions.empty()) return false;
  auto listed = [&](std::string_view item) {
    return std::find(restrictions.begin(), restrictions.end(), item) != restrictions.end();
  };
  if (listed(path)) return true;
  size_t end = path.find_last_of('\\');
  while (end != std::string_view::npos) {
    if (listed(path.substr(0, end + 1))) return true;
    if (end == 0) break;
    end = path.find_last_of('\\', end - 1);
  }
  return false;
}

// The merge: the disk side is walked in folder order and each folder's files are met with the
// index batch of the same folder.
class Merge {
 public:
  Merge(IndexSide& index, const std::string& index_path, const std::string& disk_folder, int kinds,
        TCompareResult& result, const TCompareOptions& options)
      : index_(index), index_path_(index_path), kinds_(kinds), result_(result), options_(options) {
    real_root_ = disk_folder;
    while (real_root_.size() > 1 && real_root_.back() == '/') real_root_.pop_back();
    disk_prefix_ = platform::EncodeCatalogPath(real_root_);
    if (disk_prefix_.empty() || disk_prefix_.back() != '\\') disk_prefix_.push_back('\\');
    if (real_root_ != "/") real_root_.push_back('/');
  }

  void Run() {
    const int fd = ::open(real_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileError("cannot read folder " + real_root_);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    root_device_ = st.st_dev;
    if (char* resolved = ::realpath(real_root_.c_str(), nullptr)) {
      root_real_ = resolved;
      std::free(resolved);
    }
    if (root_real_.empty() || root_real_.back() != '/') root_real_.push_back('/');
    Walk(real_root_, std::string(), true);
    if (Stopped()) return;
    // Index records after the last folder of the disk were deleted.
    while (!index_.AtEnd()) {
      const std::string folder = index_.NextFolder();
      ReportIndexBatch(folder, index_.TakeBatch());
    }
  }

 private:
  bool Stopped() {
    if (options_.Stop != nullptr && options_.Stop->load(std::memory_order_relaxed))
      result_.Stopped = true;
    return result_.Stopped;
  }

  static std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
  }

  void Report(std::vector<TCompareRow>& rows, int factor, std::string path, uint32_t time,
              uint64_t size) {
    if (kinds_ % factor != 0) return;
    rows.push_back({std::move(path), time, size});
  }

  void ReportIndexBatch(const std::string& folder, const std::vector<Entry>& entries) {
    result_.IndexRecords += static_cast<int64_t>(entries.size());
    for (const Entry& e : entries)
      Report(result_.Deleted, kCompareDeleted, index_path_ + Joined(folder, e.Name), e.DosTime,
             e.Size);
  }

  // Meets the files of one disk folder (sorted) with the index.
  void MergeFolder(const std::string& folder, const std::vector<Entry>& files) {
    while (!index_.AtEnd() && CompareFolders(index_.NextFolder(), folder) < 0) {
      const std::string gone = index_.NextFolder();
      ReportIndexBatch(gone, index_.TakeBatch());
    }
    std::vector<Entry> stored;
    if (!index_.AtEnd() && index_.NextFolder() == folder) {
      stored = index_.TakeBatch();
      result_.IndexRecords += static_cast<int64_t>(stored.size());
    }
    result_.DiskFiles += static_cast<int64_t>(files.size());
    size_t i = 0, j = 0;
    while (i < files.size() || j < stored.size()) {
      if (j == stored.size() || (i < files.size() && files[i].Lower < stored[j].Lower)) {
        const Entry& f = files[i++];
        Report(result_.Added, kCompareAdded, disk_prefix_ + Joined(folder, f.Name), f.DosTime,
               f.Size);
      } else if (i == files.size() || stored[j].Lower < files[i].Lower) {
        const Entry& r = stored[j++];
        Report(result_.Deleted, kCompareDeleted, index_path_ + Joined(folder, r.Name), r.DosTime,
               r.Size);
      } else {
        const Entry& f = files[i++];
        const Entry& r = stored[j++];
        // The index keeps sizes in 32 bits: larger files are stored as the largest value.
        const uint64_t size = std::min<uint64_t>(f.Size, UINT32_MAX);
        if (f.DosTime != r.DosTime || size != r.Size)
          Report(result_.Changed, kCompareChanged, disk_prefix_ + Joined(folder, f.Name), f.DosTime,
                 f.Size);
      }
    }
  }

  // Whether the files of the disk folder at catalogue path `folder_path` (trailing '\') are
  // left out: a skipped folder ends in '\', so it lies in a file's path exactly when it lies in
  // the path of the file's folder.
  bool SkippedFolder(const std::string& folder_path) const {
    if (options_.SkipFoldersUpper.empty()) return false;
    const std::string upper = UpperText1250(folder_path);
    for (const std::string& skip : options_.SkipFoldersUpper)
      if (!skip.empty() && upper.find(skip) != std::string::npos) return true;
    return false;
  }

  // Lists the folder `real_dir` (Linux path with '/'), whose path below the root is `folder`
  // (catalogue form, no trailing '\'), merges its files, then walks its sub-folders in order.
  void Walk(const std::string& real_dir, const std::string& folder, bool is_root) {
    if (Stopped()) return;
    if (options_.OnFolder) options_.OnFolder(real_dir);
    const int fd = ::open(real_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK |
                                                (is_root ? 0 : O_NOFOLLOW));
    if (fd < 0) return;  // vanished or unreadable: its index records are reported Deleted
    struct stat self {};
    if (::fstat(fd, &self) != 0 || self.st_dev != root_device_) {
      ::close(fd);
      return;  // another volume mounted below the root is a disk of its own
    }
    for (const auto& [dev, ino] : ancestors_)
      if (dev == self.st_dev && ino == self.st_ino) {  // a bind mount looping back
        ::close(fd);
        return;
      }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return;
    }
    std::vector<Entry> files;
    std::vector<std::pair<std::string, std::string>> folders;  // catalogue name, real name
    const std::string folder_prefix = folder.empty() ? std::string() : folder + "\\";
    const bool skip_files = SkippedFolder(disk_prefix_ + folder_prefix);
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
      if (S_ISDIR(st.st_mode)) {
        folders.emplace_back(platform::EncodeCatalogPath(name), name);
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        // As the indexer: a link to a file inside the root and on its volume counts as that
        // file, any other link to a file by its own size and date, a link to a folder not.
        struct stat target {};
        if (::fstatat(fd, name, &target, 0) != 0 || !S_ISREG(target.st_mode)) continue;
        if (target.st_dev == root_device_ && LinkStaysBelow(real_dir + name)) st = target;
      } else if (!S_ISREG(st.st_mode)) {
        continue;
      }
      if (st.st_size == 0) continue;
      std::string cat_name = platform::EncodeCatalogPath(name);
      if (skip_files || (!options_.Restrictions.empty() &&
                         Excluded(options_.Restrictions, index_path_ + folder_prefix + cat_name)))
        continue;
      std::string lower = LowerText1250(cat_name);
      files.push_back({std::move(lower), std::move(cat_name), DosTimeOf(st.st_mtime),
                       static_cast<uint64_t>(st.st_size)});
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end(), EntryLess);
    std::sort(folders.begin(), folders.end());
    if (Stopped()) return;
    MergeFolder(folder, files);
    files = std::vector<Entry>();
    ancestors_.emplace_back(self.st_dev, self.st_ino);
    for (const auto& [cat_name, real_name] : folders) {
      if (Stopped()) break;
      Walk(real_dir + real_name + "/", folder_prefix + cat_name, false);
    }
    ancestors_.pop_back();
  }

  bool LinkStaysBelow(const std::string& path) const {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    const bool below = std::string_view(resolved).substr(0, root_real_.size()) == root_real_;
    std::free(resolved);
    return below;
  }

  IndexSide& index_;               // the records still to meet
  const std::string& index_path_;  // catalogue prefix of the records (trailing '\')
  int kinds_;                      // product of the factors of the kinds reported
  TCompareResult& result_;         // where the rows go
  const TCompareOptions& options_;
  std::string real_root_;    // the compared folder, Linux path with a trailing '/'
  std::string root_real_;    // the same, links resolved, with a trailing '/'
  std::string disk_prefix_;  // the compared folder in catalogue form, trailing '\'
  dev_t root_device_ = 0;    // the volume of the compared folder
  std::vector<std::pair<dev_t, ino_t>> ancestors_;  // folders of the current walk path
};

std::string WithThousands(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, first);
  for (size_t i = first; i < digits.size(); i += 3) {
    out.push_back(',');
    out.append(digits, i, 3);
  }
  return out;
}

}  // namespace

void CompareFolder(const std::string& doc_list_path, const std::string& index_path,
                   const std::string& disk_folder, int kinds, TCompareResult& result,
                   const TCompareOptions& options) {
  std::string prefix = index_path;
  if (prefix.empty() || prefix.back() != '\\') prefix.push_back('\\');
  struct stat st {};
  if (disk_folder.empty() || ::stat(disk_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw FileError("cannot read folder " + disk_folder);
  IndexSide index(doc_list_path, prefix);
  Merge merge(index, prefix, disk_folder, kinds, result, options);
  merge.Run();
}

TServerShares MountedServerShares() {
  return [](const std::string& server) {
    std::vector<std::pair<std::string, std::string>> shares;
    for (const std::string& remote : platform::NetworkShares(server))
      shares.emplace_back(remote, platform::ShareMountPoint(remote));
    return shares;
  };
}

std::vector<TCompareFolderPair> CompareFolderPairs(const std::string& folder,
                                                   const TServerShares& shares) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (folder.size() < 3 || !separator(folder[0]) || !separator(folder[1]) || separator(folder[2]))
    return {{folder, {}}};
  // "//server[/share[/rest]]" with either separator.
  std::string bare = folder.substr(2);
  while (!bare.empty() && separator(bare.back())) bare.pop_back();
  const size_t server_end = std::find_if(bare.begin(), bare.end(), separator) - bare.begin();
  const std::string server = bare.substr(0, server_end);
  std::vector<std::pair<std::string, std::string>> mounted;
  if (shares) mounted = shares("\\\\" + server);
  // The share's name in a remote name "\\server\share".
  const auto share_of = [&](const std::string& remote) {
    size_t i = 0;
    while (i < remote.size() && separator(remote[i])) ++i;
    while (i < remote.size() && !separator(remote[i])) ++i;
    return i < remote.size() ? remote.substr(i + 1) : std::string();
  };
  std::vector<TCompareFolderPair> pairs;
  if (server_end == bare.size()) {
    for (const auto& [remote, mount_point] : mounted) {
      const std::string share = share_of(remote);
      if (!share.empty() && !mount_point.empty())
        pairs.push_back({mount_point, platform::EncodeCatalogPath(share)});
    }
    return pairs;
  }
  std::string rest = bare.substr(server_end + 1);
  const size_t share_end = std::find_if(rest.begin(), rest.end(), separator) - rest.begin();
  const std::string share = rest.substr(0, share_end);
  rest = share_end < rest.size() ? rest.substr(share_end) : std::string();
  std::replace(rest.begin(), rest.end(), '\\', '/');
  for (const auto& [remote, mount_point] : mounted) {
    const std::string name = share_of(remote);
    const auto same_letter = [](unsigned char a, unsigned char b) {
      return std::tolower(a) == std::tolower(b);
    };
    if (!mount_point.empty() &&
        std::equal(name.begin(), name.end(), share.begin(), share.end(), same_letter))
      return {{mount_point + rest, {}}};
  }
  return {{folder, {}}};  // not mounted: the walk reports the folder unreadable
}

void CompareDisk(const TIndexInfo& record, const std::string& disk_folder, int kinds,
                 const std::string& home, TCompareResult& result, TCompareOptions options) {
  if (!home.empty()) {
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    for (const char* folder : {"/INDEX", "/TEMP"})
      options.SkipFoldersUpper.push_back(UpperText1250(platform::EncodeCatalogPath(base + folder)) +
                                         "\\");
  }
  options.Restrictions = LoadRestrictions(record.IndexFilePath);
  const std::vector<TCompareFolderPair> pairs =
      CompareFolderPairs(disk_folder, options.Shares ? options.Shares : MountedServerShares());
  if (pairs.empty()) throw FileError("no share of " + disk_folder + " is mounted");
  for (const TCompareFolderPair& pair : pairs) {
    if (options.Stop != nullptr && options.Stop->load()) {
      result.Stopped = true;
      break;
    }
    std::string index_path = record.RootDir;
    if (!pair.IndexSubPath.empty()) {
      if (index_path.empty() || index_path.back() != '\\') index_path.push_back('\\');
      index_path += TrimBlanks(pair.IndexSubPath) + "\\";
    }
    CompareFolder(DocListPath(record), index_path, pair.DiskFolder, kinds, result, options);
    if (result.Stopped) break;
  }
}

std::string PresentDiskFolder(const DiskList& disks, const TIndexInfo& record) {
  std::string folder = platform::DecodeCatalogPath(disks.MapVolume(record.RootDir));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string CompareRowPathText(const TCompareRow& row) {
  const size_t slash = row.Path.rfind('\\');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  return row.Path.substr(0, name) + LowerText1250(std::string_view(row.Path).substr(name));
}

std::string CompareRowDateText(const TCompareRow& row, const TDateFormat& format) {
  return format.FormatDateTime(TDateTime::FromDos(row.DosTime));
}

std::string CompareRowSizeText(const TCompareRow& row) {
  return WithThousands(row.Size) + " B";
}

std::string CompareFileList(const TCompareResult& result, bool added, bool changed, bool deleted) {
  std::string out;
  auto add = [&out](const std::vector<TCompareRow>& rows) {
    for (const TCompareRow& row : rows)
      out += platform::DecodeCatalogPath(CompareRowPathText(row)) + "\r\n";
  };
  if (added) add(result.Added);
  if (changed) add(result.Changed);
  if (deleted) add(result.Deleted);
  return out;
}

}  // namespace varnolis
