#include "catalogue/u_DirectoryTree.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "storage/u_CodePage.h"
#include "storage/u_DateTime.h"
#include "storage/u_DocumentRecord.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

constexpr int kDocNumberWidth = 3;

// Reads `count` bytes of the file from 0-based offset `pos`. ReadIndexBlock starts two bytes
// before the offset it is given once that offset passes 2, so the offset is shifted to match.
std::string ReadAt(const std::string& path, int64_t pos, int64_t count) {
  return ReadIndexBlock(path, pos == 0 ? 0 : pos + 2, count);
}

// Closes the block reader's cached file when a scan ends, however it ends, so that a document
// list replaced later is never read through a stale handle.
struct BlockCacheCloser {
  ~BlockCacheCloser() {
    try {
      ReadIndexBlock(std::string(), 0, 0);
    } catch (...) {
    }
  }
};

// Calls visit(remainder, document number) for every record of the document list whose path
// begins with `directory`, where the remainder is the record text after the directory path.
//
// The pattern 01 04 + directory matches exactly the start of such a record, since every record
// ends with 01 and begins with 04 (the header ends with 01 too). The file is read piece by
// piece; an occurrence whose field mark or number lies beyond the bytes read so far is carried
// into the next piece together with the bytes after it, as are the last bytes that could begin
// an occurrence, so every record is visited once whatever the piece boundaries.
template <class Visit>
void ScanRecords(const std::string& doc_list_path, const std::string& directory, Visit&& visit) {
  BlockCacheCloser closer;
  std::string pattern;
  pattern.reserve(directory.size() + 2);
  pattern.push_back(kRecordEnd);
  pattern.push_back(kRecordStart);
  pattern += directory;
  // The skip table is built once per scan. Measured with bench/directory_tree_bench against
  // memmem: listing a root of 200,000 records 8.7 ms instead of 15.5 ms, a sparse folder
  // 3.6 ms instead of 2.9 ms.
  const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());

  std::string buffer;    // carried tail of the previous piece + the current piece
  int64_t file_pos = 0;  // file offset of the first byte not yet read
  for (;;) {
    const std::string piece = ReadAt(doc_list_path, file_pos, kDirectoryScanPiece);
    file_pos += static_cast<int64_t>(piece.size());
    const bool at_end = static_cast<int64_t>(piece.size()) < kDirectoryScanPiece;
    buffer += piece;

    const char* data = buffer.data();
    const size_t size = buffer.size();
    size_t pos = 0;                        // where the search for the next occurrence starts
    size_t keep_from = std::string::npos;  // start of an occurrence left for the next piece
    // The first field mark at or after mark_from (npos: none). Occurrences are met in
    // increasing order, so reusing this answer keeps a file of nested unterminated
    // occurrences linear.
    size_t mark_from = std::string::npos;
    size_t mark = std::string::npos;
    while (pos < size) {
      const char* hit = std::search(data + pos, data + size, searcher);
      if (hit == data + size) break;
      const size_t start = static_cast<size_t>(hit - data);
      const size_t text = start + pattern.size();
      if (text < mark_from || (mark != std::string::npos && mark < text)) {
        const void* m = std::memchr(data + text, kFieldMark, size - text);
        mark_from = text;
        mark = m == nullptr ? std::string::npos
                            : static_cast<size_t>(static_cast<const char*>(m) - data);
      }
      const bool has_mark = mark != std::string::npos;
      if (!has_mark) {
        // Either the rest of the record is in the next piece, or the file ends inside it (a
        // record cut short is skipped), or the record is longer than any real one.
        if (!at_end && size - start <= static_cast<size_t>(kDirectoryScanPiece)) {
          keep_from = start;
          break;
        }
        pos = text;
        continue;
      }
      if (!at_end && mark + 1 + kDocNumberWidth > size) {
        keep_from = start;  // the document number lies in the next piece
        break;
      }
      const int32_t doc = BinToInt(std::string_view(buffer), mark + 2, kDocNumberWidth);
      visit(std::string_view(data + text, mark - text), doc);
      pos = mark + 1;
    }
    if (at_end) break;
    if (keep_from == std::string::npos) {
      const size_t tail = pattern.size() - 1;  // bytes that may begin an occurrence
      keep_from = std::max(pos, size > tail ? size - tail : 0);
    }
    buffer.erase(0, std::min(keep_from, size));
  }
}

// The directory part of a path below the listed directory: everything before its last
// backslash, or empty for a path without one.
std::string_view DirectoryPart(std::string_view rest) {
  const size_t slash = rest.rfind('\\');
  return slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
}

// The last path component of a path below the listed directory.
std::string_view LastComponent(std::string_view rest) {
  const size_t slash = rest.rfind('\\');
  return slash == std::string_view::npos ? rest : rest.substr(slash + 1);
}

}  // namespace

std::string ListingCache::Key(const std::string& doc_list_path, const std::string& directory) {
  return doc_list_path + "***" + directory;
}

bool ListingCache::Lookup(const std::string& key, DirectoryListing& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.key == key) {
      out = entry.listing;
      return true;
    }
  }
  return false;
}

void ListingCache::Insert(const std::string& key, const DirectoryListing& listing) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.key == key) {
      entry.listing = listing;
      return;
    }
  }
  if (entries_.size() > kMaxEntries)
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kDropPosition));
  entries_.push_back(Entry{key, listing});
}

void ListingCache::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

size_t ListingCache::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

std::vector<std::string> ListingCache::Keys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const Entry& entry : entries_) keys.push_back(entry.key);
  return keys;
}

ListingCache& ProgramListingCache() {
  static ListingCache cache;
  return cache;
}

void ResetListingCache() {
  ProgramListingCache().Reset();
}

DirectoryListing ListDirectory(const std::string& doc_list_path, const std::string& directory,
                               ListingCache& cache) {
  DirectoryListing listing;
  if (directory.empty()) return listing;
  const std::string key = ListingCache::Key(doc_list_path, directory);
  if (cache.Lookup(key, listing)) return listing;

  // Subdirectory name -> whether paths of deeper files pass through it.
  std::unordered_map<std::string, bool> directories;
  const std::pair<const std::string, bool>* last_entry = nullptr;  // the entry updated last
  ScanRecords(doc_list_path, directory, [&](std::string_view rest, int32_t doc) {
    const size_t slash = rest.find('\\');
    if (slash == std::string_view::npos) {
      if (rest.empty()) return;
      std::string file;
      file.reserve(directory.size() + rest.size() + 12);
      file += directory;
      file += rest;
      file += "@@@";
      file += std::to_string(static_cast<int64_t>(doc) + 1);
      listing.Files.push_back(std::move(file));
      return;
    }
    const std::string_view name = rest.substr(0, slash);
    if (name.empty()) return;
    const bool deeper = rest.find('\\', slash + 1) != std::string_view::npos;
    // Records come in walk order, so runs of records share their first folder: skip the map
    // (and the key's allocation) while nothing new is learnt.
    if (last_entry != nullptr && last_entry->first == name && (last_entry->second || !deeper))
      return;
    auto [it, added] = directories.try_emplace(std::string(name), deeper);
    if (!added && deeper) it->second = true;
    last_entry = &*it;
  });

  listing.Directories.reserve(directories.size());
  for (const auto& [name, deeper] : directories)
    listing.Directories.push_back(deeper ? name + kHasSubdirectoriesMark : name);
  std::sort(listing.Directories.begin(), listing.Directories.end(), CollateLess());
  std::sort(listing.Files.begin(), listing.Files.end(), CollateLess());
  listing.Files.erase(std::unique(listing.Files.begin(), listing.Files.end()), listing.Files.end());
  cache.Insert(key, listing);
  return listing;
}

DirectoryListing ListDirectory(const std::string& doc_list_path, const std::string& directory) {
  return ListDirectory(doc_list_path, directory, ProgramListingCache());
}

std::vector<std::string> CollectDirectoryList(const std::string& doc_list_path,
                                              const std::string& directory) {
  std::vector<std::string> list;
  if (directory.empty()) return list;
  std::unordered_set<std::string> seen;
  ScanRecords(doc_list_path, directory, [&](std::string_view rest, int32_t) {
    std::string_view part = DirectoryPart(rest);
    if (!part.empty() && part.back() == kHasSubdirectoriesMark) part.remove_suffix(1);
    if (part.empty()) return;
    auto [it, added] = seen.emplace(part);
    if (added) list.push_back(*it);
  });
  return list;
}

std::vector<std::string> CollectFileList(const std::string& doc_list_path,
                                         const std::string& directory,
                                         const std::string& separator) {
  std::vector<std::string> list;
  if (directory.empty()) return list;
  ScanRecords(doc_list_path, directory, [&](std::string_view rest, int32_t) {
    // The remainder ends as its record does. A record too short to hold its codes is damaged;
    // it has no date or size to show.
    DocumentRecordView fields;
    if (LastComponent(rest).empty() || !fields.Parse(rest)) return;
    const TDateTime time = TDateTime::FromDos(fields.DosTime());
    const uint32_t size = fields.Size();
    std::string line = directory;
    line += fields.Path();
    line += separator;
    line += time.IsNull() ? std::string("-") : time.Format();
    line += separator;
    line += std::to_string(size);
    list.push_back(std::move(line));
  });
  return list;
}

DirectoryTotalsResult DirectoryTotals(const std::string& doc_list_path,
                                      const std::string& directory) {
  DirectoryTotalsResult totals;
  if (directory.empty()) return totals;
  ScanRecords(doc_list_path, directory, [&](std::string_view rest, int32_t) {
    DocumentRecordView fields;
    if (LastComponent(rest).empty() || !fields.Parse(rest)) return;
    if (IsArchiveMember(fields.Path())) {
      ++totals.ArchiveMemberCount;
      return;
    }
    ++totals.FileCount;
    totals.TotalBytes += fields.Size();
  });
  return totals;
}

std::string ExportSeparator(const std::string& option_value) {
  if (option_value.empty() || option_value == "TAB") return "\t";
  return option_value;
}

}  // namespace varnolis
