#include "search/u_SearchAid.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <unordered_map>
#include <utility>

#include "platform/CacheFile.h"
#include "platform/FileDescriptor.h"
#include "platform/LittleEndian.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

using platform::GetU32;
using platform::GetU64;
using platform::PutU32;
using platform::PutU64;

constexpr char kMagic[8] = {'V', 'A', 'R', 'N', 'A', 'I', 'D', '1'};
constexpr uint32_t kVersion = 3;  // 3: 64-bit checksum; 2: CRC-32; 1: word-list stamps
constexpr size_t kHeaderBytes = 40;
// Runs longer than this are not kept: their disk is never skipped. Words are at most a few
// dozen bytes; only a damaged or foreign word list holds longer runs.
constexpr size_t kMaxRunBytes = 255;
// An aid file larger than this is taken for damaged.
constexpr int64_t kMaxAidBytes = int64_t{1} << 31;

// The case folding of the word-list reader's lookups: a byte matches the bytes with the same
// fold.
const std::array<unsigned char, 256>& FoldTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<unsigned char>(c + 32);
    t['`'] = '@';
    return t;
  }();
  return table;
}

bool IsFraming(unsigned char c) {
  return c >= 1 && c <= 4;
}

void PutVarint(std::string& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
// Reads a varint at `at`, moving it on; false when the bytes end or the number overflows.
bool GetVarint(std::string_view in, size_t& at, uint32_t& v) {
  v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (at >= in.size()) return false;
    const auto b = static_cast<unsigned char>(in[at++]);
    if (shift == 28 && b > 0x0F) return false;
    v |= static_cast<uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// The word as the reader trims it: bytes of code 32 or below at either end go.
std::string_view Trimmed(std::string_view word) {
  while (!word.empty() && static_cast<unsigned char>(word.front()) <= 32) word.remove_prefix(1);
  while (!word.empty() && static_cast<unsigned char>(word.back()) <= 32) word.remove_suffix(1);
  return word;
}

platform::TCacheSwitch g_enabled("VARNOLIS_SEARCH_AID");

}  // namespace

// ---- The buffer of a file ----------------------------------------------------------------

TAidBuffer::TAidBuffer(size_t size) : size_(size) {
  if (size == 0) return;
  // A fresh buffer costs a page fault per page touched (about 11 us each on the machines
  // measured: 15 ms for a 5.7 MB aid); in 2 MiB pages it costs a few.
  constexpr size_t kHuge = size_t{2} << 20;
  if (size >= kHuge) {
    const size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
    data_ = static_cast<char*>(std::aligned_alloc(kHuge, rounded));
    if (data_ != nullptr) ::madvise(data_, rounded, MADV_HUGEPAGE);
  }
  if (data_ == nullptr) data_ = static_cast<char*>(std::malloc(size));
  if (data_ == nullptr) throw std::bad_alloc();
}

TAidBuffer::~TAidBuffer() {
  std::free(data_);
}

TAidBuffer::TAidBuffer(TAidBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

TAidBuffer& TAidBuffer::operator=(TAidBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// ---- Reading a disk ------------------------------------------------------------------------

std::optional<THeaderStamp> AidStamp(const std::string& disk_folder) {
  struct stat st;
  if (::stat((disk_folder + "INDEX.IDX").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return THeaderStamp::Of(st);
}

std::optional<THeaderStamp> AidStampAt(int catalogue_dir, std::string_view name) {
  std::string path(name);
  path += "/INDEX.IDX";
  struct stat st;
  if (::fstatat(catalogue_dir, path.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return THeaderStamp::Of(st);
}

std::optional<TAidDisk> ReadAidDisk(const std::string& disk_folder) {
  const std::string path = disk_folder + "KW_PLX.IDX";
  // Every save writes the header last: a header that keeps its stamp while the word list is
  // read has had no save finish in between.
  const std::optional<THeaderStamp> before = AidStamp(disk_folder);
  if (!before) return std::nullopt;
  // O_NONBLOCK: a FIFO in the word list's place must not wait for a writer; O_NOCTTY: a
  // terminal there must not become ours. Reads of a regular file do not block anyway.
  platform::TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat opened;
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return std::nullopt;

  // The whole file at once, folded in place; its runs are views into it, sorted and made
  // distinct (an add of 100,000 names spends less on this than on a set of copies).
  if (opened.st_size > kMaxAidBytes) return std::nullopt;
  std::string bytes(static_cast<size_t>(opened.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && ReadAgainBlocking(fd.get())))) continue;
    if (n <= 0) return std::nullopt;  // shorter than it was: it changed while read
    got += static_cast<size_t>(n);
  }
  const std::array<unsigned char, 256>& fold = FoldTable();
  std::vector<std::string_view> runs;
  bool too_long = false;  // some run is longer than kMaxRunBytes
  size_t begin = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && !IsFraming(static_cast<unsigned char>(bytes[i]))) {
      bytes[i] = static_cast<char>(fold[static_cast<unsigned char>(bytes[i])]);
      continue;
    }
    if (i - begin > kMaxRunBytes) too_long = true;
    if (i > begin) runs.emplace_back(bytes.data() + begin, i - begin);
    begin = i + 1;
  }
  TAidDisk disk;
  disk.Stamp = *before;
  // A word list that changed while it was read, or a header that did (a save ended in
  // between), describes no one version.
  struct stat after;
  const std::optional<THeaderStamp> again = AidStamp(disk_folder);
  if (::fstat(fd.get(), &after) != 0 || !(THeaderStamp::Of(after) == THeaderStamp::Of(opened)) ||
      !again || !(*again == *before))
    return std::nullopt;
  if (too_long) {
    disk.Unfiltered = true;
  } else {
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    disk.Runs.assign(runs.begin(), runs.end());
  }
  return disk;
}

// ---- The file ------------------------------------------------------------------------------

std::optional<TSearchAid> TSearchAid::Parse(std::string_view bytes,
                                            std::string_view catalogue_folder) {
  TAidBuffer buffer(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return Parse(std::move(buffer), catalogue_folder);
}

std::optional<TSearchAid> TSearchAid::Parse(TAidBuffer bytes, std::string_view catalogue_folder) {
  TSearchAid aid;
  aid.bytes_ = std::move(bytes);
  const std::string_view in = aid.bytes_.view();
  if (in.size() < kHeaderBytes || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  if (GetU32(in, 8) != kVersion) return std::nullopt;
  const uint32_t disks = GetU32(in, 12);
  const uint32_t runs = GetU32(in, 16);
  const uint32_t folder_bytes = GetU32(in, 20);
  const uint64_t body_bytes = GetU64(in, 24);
  if (body_bytes != in.size() - kHeaderBytes) return std::nullopt;
  const std::string_view body = in.substr(kHeaderBytes);
  if (GetU64(in, 32) != platform::CacheChecksum64(body)) return std::nullopt;

  size_t at = 0;
  auto take = [&](uint64_t n) -> std::optional<std::string_view> {
    if (n > body.size() - at) return std::nullopt;
    const std::string_view out = body.substr(at, n);
    at += n;
    return out;
  };
  const auto folder = take(folder_bytes);
  if (!folder || *folder != catalogue_folder) return std::nullopt;

  // The disks: u16 name length, name, inode, size, modified, changed (u64 each), flags (u8).
  if (disks > body.size()) return std::nullopt;  // each takes more than one byte
  aid.disk_count_ = disks;
  aid.folders_.reserve(disks);
  aid.stamps_.reserve(disks);
  aid.unfiltered_.reserve(disks);
  for (uint32_t d = 0; d < disks; ++d) {
    const auto length = take(2);
    if (!length) return std::nullopt;
    const size_t name_bytes = static_cast<unsigned char>((*length)[0]) |
                              static_cast<size_t>(static_cast<unsigned char>((*length)[1])) << 8;
    const auto name = take(name_bytes);
    const auto fields = take(33);
    if (!name || !fields || name->empty()) return std::nullopt;
    THeaderStamp s;
    s.Inode = GetU64(*fields, 0);
    s.Size = GetU64(*fields, 8);
    s.ModifiedNs = static_cast<int64_t>(GetU64(*fields, 16));
    s.ChangedNs = static_cast<int64_t>(GetU64(*fields, 24));
    const auto flags = static_cast<unsigned char>((*fields)[32]);
    if (flags > 1) return std::nullopt;
    aid.folders_.push_back(*name);
    aid.stamps_.push_back(s);
    aid.unfiltered_.push_back(flags);
    aid.by_folder_.emplace_back(*name, static_cast<int32_t>(d));
  }
  std::sort(aid.by_folder_.begin(), aid.by_folder_.end());
  for (size_t i = 1; i < aid.by_folder_.size(); ++i)
    if (aid.by_folder_[i].first == aid.by_folder_[i - 1].first) return std::nullopt;

  // The runs: two offset tables, then the run text and the disk lists.
  if (runs >= (body.size() - at) / 8) return std::nullopt;
  aid.run_count_ = runs;
  const auto run_offsets = take((uint64_t{runs} + 1) * 4);
  const auto list_offsets = take((uint64_t{runs} + 1) * 4);
  if (!run_offsets || !list_offsets) return std::nullopt;
  aid.run_offsets_ = *run_offsets;
  aid.list_offsets_ = *list_offsets;
  const uint64_t text_bytes = GetU32(aid.run_offsets_, 4 * size_t{runs});
  const uint64_t list_bytes = GetU32(aid.list_offsets_, 4 * size_t{runs});
  const auto text = take(text_bytes);
  const auto lists = take(list_bytes);
  if (!text || !lists || at != body.size()) return std::nullopt;
  aid.run_text_ = *text;
  aid.lists_ = *lists;
  // Offsets rise (every run and list holds bytes), and the runs are sorted and distinct: the
  // lookups rely on both.
  if (GetU32(aid.run_offsets_, 0) != 0 || GetU32(aid.list_offsets_, 0) != 0) return std::nullopt;
  // (Every search loads the aid: the runs are compared in place, each with the one before,
  // which ends where it begins.)
  const char* const text_bytes_at = aid.run_text_.data();
  uint32_t previous = 0;  // where the run before begins
  for (size_t r = 0; r < runs; ++r) {
    const uint32_t begin = GetU32(aid.run_offsets_, 4 * r);
    const uint32_t end = GetU32(aid.run_offsets_, 4 * r + 4);
    if (begin >= end || GetU32(aid.list_offsets_, 4 * r) >= GetU32(aid.list_offsets_, 4 * r + 4))
      return std::nullopt;
    if (r > 0) {
      const size_t before = begin - previous, length = end - begin;
      const int order =
          std::memcmp(text_bytes_at + previous, text_bytes_at + begin, std::min(before, length));
      if (order > 0 || (order == 0 && before >= length)) return std::nullopt;
    }
    previous = begin;
  }
  return aid;
}

std::string_view TSearchAid::Run(size_t run) const {
  const uint32_t begin = GetU32(run_offsets_, 4 * run);
  const uint32_t end = GetU32(run_offsets_, 4 * run + 4);
  return run_text_.substr(begin, end - begin);
}

size_t TSearchAid::LowerBound(std::string_view text) const {
  size_t lo = 0, hi = run_count_;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (Run(mid) < text)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int32_t TSearchAid::FindDisk(std::string_view folder) const {
  const auto it = std::lower_bound(by_folder_.begin(), by_folder_.end(), folder,
                                   [](const std::pair<std::string_view, int32_t>& e,
                                      std::string_view f) { return e.first < f; });
  return it != by_folder_.end() && it->first == folder ? it->second : -1;
}

template <typename Visit>
bool TSearchAid::ForEachDisk(size_t run, Visit&& visit) const {
  const uint32_t begin = GetU32(list_offsets_, 4 * run);
  const std::string_view list = lists_.substr(begin, GetU32(list_offsets_, 4 * run + 4) - begin);
  size_t at = 0;
  uint64_t disk = 0;
  bool first = true;
  while (at < list.size()) {
    uint32_t delta = 0;
    if (!GetVarint(list, at, delta)) return false;
    // Numbers rise strictly: each delta after the first is at least 1.
    if (!first && delta == 0) return false;
    disk = first ? delta : disk + delta;
    first = false;
    if (disk >= disk_count_) return false;
    visit(disk);
  }
  return true;
}

bool TSearchAid::MarkRun(size_t run, std::vector<uint8_t>& disks) const {
  return ForEachDisk(run, [&](uint64_t d) { disks[d] = 1; });
}

bool TSearchAid::MarkWord(std::string_view word_in, const TSearchSettings& options,
                          std::vector<uint8_t>& disks) const {
  const std::string_view word = Trimmed(word_in);
  if (word.empty()) return true;  // the reader finds nothing for it
  std::string folded;
  folded.reserve(word.size());
  const std::array<unsigned char, 256>& fold = FoldTable();
  for (const char c : word) {
    const auto b = static_cast<unsigned char>(c);
    // '?' matches any byte, framing bytes too, so a match may span runs.
    if (b == '?' || IsFraming(b)) return false;
    folded.push_back(static_cast<char>(fold[b]));
  }
  if (options.TotalSearch) {
    // Every run that contains the text. The runs lie back to back; a match that spans two
    // of them is no match.
    const std::string_view text = run_text_;
    size_t from = 0;
    while (from < text.size()) {
      const void* hit =
          ::memmem(text.data() + from, text.size() - from, folded.data(), folded.size());
      if (hit == nullptr) break;
      const size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      // The run holding `pos`: the last whose offset is not past it.
      size_t lo = 0, hi = run_count_;
      while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (GetU32(run_offsets_, 4 * mid) <= pos)
          lo = mid;
        else
          hi = mid;
      }
      const size_t run_end = GetU32(run_offsets_, 4 * lo + 4);
      if (pos + folded.size() <= run_end) {
        if (!MarkRun(lo, disks)) return false;
        from = run_end;  // the run is marked: go on with the next one
      } else {
        from = pos + 1;
      }
    }
    return true;
  }
  size_t run = LowerBound(folded);
  if (!options.PrefixMatch) {
    if (run < run_count_ && Run(run) == folded) return MarkRun(run, disks);
    return true;
  }
  for (; run < run_count_ && Run(run).starts_with(folded); ++run)
    if (!MarkRun(run, disks)) return false;
  return true;
}

std::vector<uint8_t> TSearchAid::DisksThatMayMatch(const TParsedQuery& query,
                                                   const TSearchSettings& options) const {
  const std::vector<uint8_t> all(disk_count_, 1);
  // The words' disks, evaluated left to right as the engine combines the words' hits: a
  // cleared flag means the disk's combined hit list is surely empty.
  std::vector<uint8_t> result(disk_count_, 0);
  auto word_disks = [&](const std::string& word, std::vector<uint8_t>& out) {
    out.assign(disk_count_, 0);
    return MarkWord(word, options, out);
  };
  std::vector<uint8_t> word;
  const std::vector<TQueryTerm>& terms = query.Terms;
  if (!terms.empty() && terms.front().Word.size() > 1) {
    if (!word_disks(terms.front().Word, result)) return all;
  }
  for (size_t t = 1; t < terms.size(); ++t) {
    // An and-joined word after an empty list leaves it empty, looked up or not.
    if (terms[t].Word.size() <= 1) continue;
    if (terms[t].Operator == TQueryOperator::Not) continue;  // removes hits, adds none
    if (!word_disks(terms[t].Word, word)) return all;
    for (size_t d = 0; d < disk_count_; ++d) {
      if (terms[t].Operator == TQueryOperator::And)
        result[d] = result[d] & word[d];
      else
        result[d] = result[d] | word[d];
    }
  }
  for (size_t d = 0; d < disk_count_; ++d)
    if (unfiltered_[d]) result[d] = 1;
  return result;
}

namespace {

// The runs of several disks merged: each distinct run with the rising numbers of its disks.
struct TMergedRun {
  std::string_view run;
  std::vector<uint32_t> disks;
};

// Writes the file from its disk table (already encoded entries) and its merged runs.
class TAidWriter {
 public:
  explicit TAidWriter(std::string_view catalogue_folder) : folder_(catalogue_folder) {}

  void AddDisk(std::string_view folder, const THeaderStamp& stamp, bool unfiltered) {
    const size_t n = std::min<size_t>(folder.size(), 0xFFFF);
    table_.push_back(static_cast<char>(n & 0xFF));
    table_.push_back(static_cast<char>(n >> 8));
    table_.append(folder.substr(0, n));
    PutU64(table_, stamp.Inode);
    PutU64(table_, stamp.Size);
    PutU64(table_, static_cast<uint64_t>(stamp.ModifiedNs));
    PutU64(table_, static_cast<uint64_t>(stamp.ChangedNs));
    table_.push_back(unfiltered ? 1 : 0);
    ++disks_;
  }
  // REQUIRES: runs come in rising order, each with rising disk numbers, none empty.
  void AddRun(std::string_view run, const std::vector<uint32_t>& disks) {
    PutU32(run_offsets_, static_cast<uint32_t>(text_.size()));
    PutU32(list_offsets_, static_cast<uint32_t>(lists_.size()));
    text_ += run;
    uint32_t previous = 0;
    for (size_t i = 0; i < disks.size(); ++i) {
      PutVarint(lists_, i == 0 ? disks[i] : disks[i] - previous);
      previous = disks[i];
    }
    ++runs_;
  }
  std::string Finish() {
    PutU32(run_offsets_, static_cast<uint32_t>(text_.size()));
    PutU32(list_offsets_, static_cast<uint32_t>(lists_.size()));
    std::string body(folder_);
    body.reserve(body.size() + table_.size() + run_offsets_.size() + list_offsets_.size() +
                 text_.size() + lists_.size());
    body += table_;
    body += run_offsets_;
    body += list_offsets_;
    body += text_;
    body += lists_;
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, kVersion);
    PutU32(out, disks_);
    PutU32(out, runs_);
    PutU32(out, static_cast<uint32_t>(folder_.size()));
    PutU64(out, body.size());
    PutU64(out, platform::CacheChecksum64(body));
    out += body;
    return out;
  }

 private:
  std::string_view folder_;                                        // the catalogue folder
  std::string table_, run_offsets_, list_offsets_, text_, lists_;  // the sections
  uint32_t disks_ = 0;                                             // disks added
  uint32_t runs_ = 0;                                              // runs added
};

// The runs of `disks` whose flag in `entered` is set, merged, the disks numbered from `first`.
std::vector<TMergedRun> MergeRuns(const std::vector<TAidDisk>& disks,
                                  const std::vector<uint8_t>& entered, uint32_t first) {
  std::vector<TMergedRun> merged;
  // One disk (a finished run, the usual case): its runs are sorted and distinct already.
  if (disks.size() == 1 && entered[0] &&
      std::is_sorted(disks[0].Runs.begin(), disks[0].Runs.end()) &&
      std::adjacent_find(disks[0].Runs.begin(), disks[0].Runs.end()) == disks[0].Runs.end()) {
    merged.reserve(disks[0].Runs.size());
    for (const std::string& run : disks[0].Runs) merged.push_back({run, {first}});
    return merged;
  }
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_run;
  for (size_t d = 0; d < disks.size(); ++d) {
    if (!entered[d]) continue;
    for (const std::string& run : disks[d].Runs)
      by_run[run].push_back(first + static_cast<uint32_t>(d));
  }
  merged.reserve(by_run.size());
  for (auto& [run, list] : by_run) merged.push_back({run, std::move(list)});
  std::sort(merged.begin(), merged.end(),
            [](const TMergedRun& a, const TMergedRun& b) { return a.run < b.run; });
  return merged;
}

}  // namespace

std::string TSearchAid::Encode(const std::vector<TAidDisk>& disks,
                               std::string_view catalogue_folder) {
  return *Update(
      nullptr, [](std::string_view) { return false; }, disks, catalogue_folder);
}

std::optional<std::string> TSearchAid::Update(const TSearchAid* old,
                                              const std::function<bool(std::string_view)>& keep,
                                              const std::vector<TAidDisk>& fresh,
                                              std::string_view catalogue_folder, uint64_t budget) {
  TAidWriter writer(catalogue_folder);
  // What the kept runs take, at most (the old file's sections), and what each fresh disk's
  // runs add at most (a run shared with other disks is stored once, so this is an upper
  // bound): its text, two offsets and at most five bytes of disk number per run.
  uint64_t used = 0;
  if (old != nullptr)
    used = old->run_text_.size() + old->lists_.size() + 8 * (uint64_t{old->run_count_} + 1);
  std::vector<uint8_t> entered(fresh.size(), 0);
  for (size_t d = 0; d < fresh.size(); ++d) {
    uint64_t adds = 0;
    for (const std::string& run : fresh[d].Runs) adds += run.size() + 8 + 5;
    if (used + adds > budget) continue;  // entered without runs: never passed over
    used += adds;
    entered[d] = 1;
  }
  // The kept disks first, in their old order (so their numbers keep rising), then the fresh.
  std::vector<uint32_t> renumber(old != nullptr ? old->disk_count_ : 0, UINT32_MAX);
  uint32_t kept = 0;
  for (size_t d = 0; d < renumber.size(); ++d) {
    if (!keep(old->folders_[d])) continue;
    renumber[d] = kept++;
    writer.AddDisk(old->folders_[d], old->stamps_[d], old->unfiltered_[d] != 0);
  }
  for (size_t d = 0; d < fresh.size(); ++d)
    writer.AddDisk(fresh[d].Folder, fresh[d].Stamp, fresh[d].Unfiltered || !entered[d]);
  const std::vector<TMergedRun> added = MergeRuns(fresh, entered, kept);

  // One pass over the old runs and the fresh ones, both in order.
  std::vector<uint32_t> list;
  size_t a = 0;
  const size_t old_runs = old != nullptr ? old->run_count_ : 0;
  for (size_t r = 0; r < old_runs || a < added.size();) {
    const bool take_old = r < old_runs && (a == added.size() || old->Run(r) <= added[a].run);
    const std::string_view run = take_old ? old->Run(r) : added[a].run;
    list.clear();
    if (take_old) {
      if (!old->ForEachDisk(r, [&](uint64_t d) {
            if (renumber[d] != UINT32_MAX) list.push_back(renumber[d]);
          }))
        return std::nullopt;
      ++r;
    }
    if (a < added.size() && added[a].run == run) {
      list.insert(list.end(), added[a].disks.begin(), added[a].disks.end());
      ++a;
    }
    if (!list.empty()) writer.AddRun(run, list);
  }
  return writer.Finish();
}

std::optional<std::vector<TAidDisk>> TSearchAid::Disks() const {
  std::vector<TAidDisk> out(disk_count_);
  for (size_t d = 0; d < disk_count_; ++d) {
    out[d].Folder = std::string(folders_[d]);
    out[d].Stamp = stamps_[d];
    out[d].Unfiltered = unfiltered_[d] != 0;
  }
  for (size_t r = 0; r < run_count_; ++r) {
    const std::string_view run = Run(r);
    if (!ForEachDisk(r, [&](uint64_t d) { out[d].Runs.emplace_back(run); })) return std::nullopt;
  }
  return out;
}

// ---- Where it lives ------------------------------------------------------------------------

std::string SearchAidPath(const std::string& main_catalogue_folder,
                          const std::string& catalogue_folder) {
  return platform::CacheFilePath(main_catalogue_folder, catalogue_folder, "AID_", ".VSA");
}

bool SearchAidWritable(const std::string& path) {
  if (path.empty()) return false;
  const std::string cache = std::filesystem::path(path).parent_path().string();
  if (::access(cache.c_str(), F_OK) == 0) return ::access(cache.c_str(), W_OK) == 0;
  const std::string home = std::filesystem::path(cache).parent_path().string();
  return ::access(home.c_str(), W_OK) == 0;
}

std::optional<TSearchAid> LoadSearchAid(const std::string& path,
                                        const std::string& catalogue_folder) {
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK: a FIFO in the file's place must not make the search wait.
  platform::TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxAidBytes)
    return std::nullopt;
  TAidBuffer bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && ReadAgainBlocking(fd.get())))) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return TSearchAid::Parse(std::move(bytes), platform::FolderWithSlash(catalogue_folder));
}

void SaveSearchAid(const std::string& path, const std::string& bytes) {
  platform::WriteCacheFile(path, bytes);
}

void UpdateSearchAid(const std::string& path, const std::string& catalogue_folder,
                     const TSearchAid* old, const std::function<bool(std::string_view)>& keep,
                     const std::vector<TAidDisk>& fresh) {
  if (path.empty()) return;
  const std::string folder = platform::FolderWithSlash(catalogue_folder);
  std::optional<std::string> bytes = TSearchAid::Update(old, keep, fresh, folder);
  // A damaged old file gives way to the fresh entries alone; a later search adds the others.
  if (!bytes) bytes = TSearchAid::Encode(fresh, folder);
  SaveSearchAid(path, *bytes);
}

void NoteDiskChanged(const std::string& disk_folder_in) {
  namespace fs = std::filesystem;
  if (!SearchAidEnabled()) return;
  try {
    const std::string disk_folder = platform::FolderWithSlash(disk_folder_in);
    const fs::path folder(platform::FolderWithoutSlash(disk_folder));
    const std::string name = folder.filename().string();
    const std::string catalogue = platform::FolderWithSlash(folder.parent_path().string());
    const std::string path = SearchAidPath(catalogue, catalogue);
    if (path.empty() || name.empty()) return;
    const std::optional<TSearchAid> old = LoadSearchAid(path, catalogue);
    std::vector<TAidDisk> fresh;
    std::error_code ec;
    if (fs::exists(disk_folder + "INDEX.IDX", ec)) {
      // The run that wrote the word list has ended and holds the folder's lock: the list
      // stays as it was read, however recently it was written.
      if (std::optional<TAidDisk> disk = ReadAidDisk(disk_folder)) {
        disk->Folder = name;
        fresh.push_back(std::move(*disk));
      }
    }
    UpdateSearchAid(
        path, catalogue, old ? &*old : nullptr,
        [&](std::string_view other) { return other != name; }, fresh);
  } catch (const std::exception&) {
    // The aid only saves time; a search rebuilds what is missing.
  }
}

// ---- The switch ----------------------------------------------------------------------------

bool SearchAidEnabled() {
  return g_enabled.Enabled();
}

void SetSearchAidEnabled(bool enabled) {
  g_enabled.Set(enabled);
}

}  // namespace varnolis
