#include "search/u_IndexerFinder.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/u_DiskList.h"
#include "platform/CacheFile.h"
#include "platform/FileDescriptor.h"
#include "platform/Parallel.h"
#include "search/u_DiskPack.h"
#include "search/u_DiskSelection.h"
#include "search/u_SearchAid.h"
#include "storage/u_CodePage.h"
#include "storage/u_DocumentRecord.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"
#include "storage/u_SimpleIndexerKeyWords.h"

namespace varnolis {

namespace {

// ToUpper1250 of every byte, looked up once: result lines are upper-cased for their keys.
const std::array<unsigned char, 256>& UpperTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = ToUpper1250(static_cast<unsigned char>(c));
    return t;
  }();
  return table;
}

std::string UpperAnsi(std::string_view text) {
  const std::array<unsigned char, 256>& upper = UpperTable();
  std::string out(text);
  for (char& c : out) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
  return out;
}

// Length of the common start of two texts, compared a word at a time.
size_t CommonPrefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

void TrimSpaces(std::string& text) {
  // Like the program's Trim: every character of code 32 or below counts as space.
  size_t b = 0;
  while (b < text.size() && static_cast<unsigned char>(text[b]) <= 32) ++b;
  size_t e = text.size();
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  text = text.substr(b, e - b);
}

void ReplaceChar(std::string& text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
}

void DeleteChar(std::string& text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
}

void DeleteAll(std::string& text, std::string_view what) {
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) text.erase(pos, what.size());
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The last name of a folder path that ends with '/'.
std::string_view FolderName(std::string_view folder) {
  if (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  const size_t slash = folder.find_last_of('/');
  return slash == std::string_view::npos ? folder : folder.substr(slash + 1);
}

// Rewrites a cache file of a catalogue folder (the search aid, the disk pack) after its search,
// when some selected disks had no current entry (`missing`: positions in `selected`) or
// entries name folders that are gone. `read` makes a disk's entry from its folder; `write`
// gets the old file (or null), which of its entries to keep (by folder name) and the fresh
// entries. Where the file cannot be written (a read-only home), no disk is read for nothing.
template <typename TEntry, typename TCache, typename Read, typename Write>
void RefreshCacheFile(const std::string& path, const std::vector<std::string>& subfolders,
                      const std::optional<TCache>& cache, const std::vector<std::string>& selected,
                      const std::vector<size_t>& missing, Read&& read, Write&& write) {
  std::unordered_set<std::string_view> present;
  for (const std::string& f : subfolders) present.insert(FolderName(f));
  size_t kept = 0;
  if (cache) {
    for (size_t d = 0; d < cache->DiskCount(); ++d)
      kept += present.contains(cache->Folder(static_cast<int32_t>(d)));
  }
  // Nothing new and nothing gone: the file stays as it is.
  if (missing.empty() && (!cache || kept == cache->DiskCount())) return;
  if (!SearchAidWritable(path)) return;
  std::vector<TEntry> fresh;
  for (size_t i : missing) {
    std::optional<TEntry> disk = read(selected[i]);
    // A header written a moment ago may still change within its time stamps' tick: its
    // entry waits for a later search.
    if (!disk || !HeaderSettled(disk->Stamp)) continue;
    disk->Folder = std::string(FolderName(selected[i]));
    fresh.push_back(std::move(*disk));
  }
  // Entries of disks gone are dropped; stale entries stay until they can be renewed.
  if (fresh.empty() && (!cache || kept == cache->DiskCount())) return;
  std::unordered_set<std::string_view> renewed;
  for (const TEntry& disk : fresh) renewed.insert(disk.Folder);
  const std::function<bool(std::string_view)> keep = [&](std::string_view name) {
    return present.contains(name) && !renewed.contains(name);
  };
  write(cache ? &*cache : nullptr, keep, fresh);
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

// Sort key of a hit: document number first, then source byte.
inline uint32_t HitKey(THit h) {
  return (h << 8) | (h >> 24);
}

// Compares a condition value with a file value by its first character.
bool Compare(char op, int64_t file_value, int64_t condition_value) {
  switch (op) {
    case '<':
      return file_value < condition_value;
    case '=':
      return file_value == condition_value;
    case '>':
      return file_value > condition_value;
    default:
      return true;
  }
}

int64_t DayNumber(const TDateTime& d) {
  // Days since a fixed origin (proleptic Gregorian), enough to compare whole days.
  int y = d.Year;
  const int m = d.Month;
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.Day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

const char kTopLevelDomains[] =
    ".AC;.AD;.AE;.AG;.AI;.AL;.AM;.AN;.AP;.AQ;.AR;.AS;.AT;.AU;.AZ;.BA;.BB;.BE;.BF;.BG;.BH;.BI;"
    ".BIZ;.BM;.BN;.BO;.BR;.BT;.BY;.BZ;.CA;.CC;.CD;.CF;.CG;.CK;.CL;.CM;.CN;.CO;.COM;.CR;.CU;.CX;"
    ".CY;.CZ;.DE;.DJ;.DK;.DO;.DZ;.EC;.EDU;.EE;.EG;.ES;.FI;.FJ;.FK;.FM;.FO;.FR;.GB;.GE;.GF;.GG;"
    ".GH;.GI;.GL;.GM;.GN;.GOV;.GR;.GS;.GT;.GU;.HK;.HM;.HN;.HR;.HU;.CH;.ID;.IE;.IL;.IM;.IN;.INFO;"
    ".INT;.IO;.IR;.IS;.IT;.JE;.JO;.JP;.KE;.KG;.KH;.KR;.KW;.KY;.KZ;.LB;.LC;.LI;.LK;.LR;.LT;.LU;"
    ".LV;.LY;.MC;.MD;.MG;.MH;.MIL;.MK;.MM;.MN;.MO;.MP;.MQ;.MR;.MS;.MT;.MU;.MW;.MX;.MY;.NA;.NC;"
    ".NET;.NF;.NI;.NL;.NO;.NP;.NU;.NZ;.OM;.ORG;.PA;.PE;.PG;.PH;.PK;.QA;.RE;.RO;.RU;.RW;.SA;.SB;"
    ".SE;.SG;.SH;.SI;.SK;.SM;.SN;.SO;.ST;.SU;.SV;.SZ;.TC;.TD;.TF;.TH;.TJ;.TM;.TN;.TO;.TP;.TR;"
    ".TT;.TV;.TW;.TZ;.UA;.UG;.UK;.UM;.US;.US;.UY;.VE;.VG;.VI;.VU;.WF;.WS;.YT;.YU;.ZA;.ZM;";

bool IsEmailChar(char c) {
  return IsAsciiLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '-';
}

// The subfolders of a catalogue folder, each with a trailing '/', in the order the disk list
// uses: names by the program's collation, as a Windows file system lists them. An unreadable
// folder gives none.
std::vector<std::string> Subfolders(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), CollateLess());
  for (std::string& name : names) name = folder + name + "/";
  return names;
}

bool HasHeader(const std::string& disk_folder) {
  std::error_code ec;
  return std::filesystem::exists(disk_folder + "INDEX.IDX", ec);
}

// The disk folders of a catalogue folder: its subfolders that hold an INDEX.IDX.
std::vector<std::string> DiskFolders(const std::string& folder) {
  std::vector<std::string> out = Subfolders(folder);
  std::erase_if(out, [](const std::string& disk_folder) { return !HasHeader(disk_folder); });
  return out;
}

}  // namespace

// ---- Hit-list operations -------------------------------------------------------------------

static bool HitKeyLess(THit a, THit b) {
  return HitKey(a) < HitKey(b);
}

void SortHits(THitList& list) {
  // Lists of one word and results of the operations below come sorted already.
  if (std::is_sorted(list.begin(), list.end(), HitKeyLess)) return;
  std::sort(list.begin(), list.end(), HitKeyLess);
}

void MergeHits(THitList& list) {
  if (list.size() <= 1) return;
  SortHits(list);
  // Within a document the hits are ordered by source, so the last of a run is the largest.
  size_t out = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i + 1 < list.size() && HitDocument(list[i]) == HitDocument(list[i + 1])) continue;
    list[out++] = list[i];
  }
  list.resize(out);
}

THitList OrHits(const THitList& a, const THitList& b) {
  THitList c;
  c.reserve(a.size() + b.size());
  // Sorted inputs are merged in one pass; equal keys are equal hits, so the order is the
  // one a sort of both lists would give.
  if (std::is_sorted(a.begin(), a.end(), HitKeyLess) &&
      std::is_sorted(b.begin(), b.end(), HitKeyLess)) {
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(c), HitKeyLess);
  } else {
    c.insert(c.end(), a.begin(), a.end());
    c.insert(c.end(), b.begin(), b.end());
  }
  MergeHits(c);
  return c;
}

uint8_t CombineSources(uint8_t a, uint8_t b) {
  if (a < 100 && b < 100) {
    int s = (a + b) / 4;
    if (s >= 2 && std::abs(a - b) < 2) s -= 2;
    return static_cast<uint8_t>(s);
  }
  if (a == kSourceFileName && b == kSourceFileName) return kSourceFileName;
  if (a == kSourceDirectory && b == kSourceDirectory) return kSourceDirectory;
  return std::min(a, b);
}

THitList AndHits(const THitList& a, const THitList& b) {
  // Both lists go into one sorted run, each hit tagged with the list it came from; a pair of
  // neighbours on one document yields a hit only when it joins the two lists, so a document
  // that one list names twice (one word found as name and as content) is not taken for a
  // document of both words.
  std::vector<uint64_t> c(a.size() + b.size());
  for (size_t i = 0; i < a.size(); ++i) c[i] = static_cast<uint64_t>(HitKey(a[i])) << 1;
  for (size_t i = 0; i < b.size(); ++i)
    c[a.size() + i] = (static_cast<uint64_t>(HitKey(b[i])) << 1) | 1u;
  // Two sorted runs (the usual case: merged word lists) only need merging.
  const auto middle = c.begin() + static_cast<std::ptrdiff_t>(a.size());
  if (std::is_sorted(c.begin(), middle) && std::is_sorted(middle, c.end()))
    std::inplace_merge(c.begin(), middle, c.end());
  else
    std::sort(c.begin(), c.end());
  THitList out;
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    const uint32_t k1 = static_cast<uint32_t>(c[i] >> 1);
    const uint32_t k2 = static_cast<uint32_t>(c[i + 1] >> 1);
    if ((k1 >> 8) != (k2 >> 8) || (c[i] & 1u) == (c[i + 1] & 1u)) continue;
    out.push_back(MakeHit(static_cast<int32_t>(k1 >> 8),
                          CombineSources(static_cast<uint8_t>(k1), static_cast<uint8_t>(k2))));
  }
  return out;
}

THitList AndNotHits(const THitList& a, const THitList& b) {
  THitList result = a;
  SortHits(result);
  if (b.empty() || result.empty()) return result;
  std::vector<int32_t> excluded;
  excluded.reserve(b.size());
  for (THit h : b) excluded.push_back(HitDocument(h));
  std::sort(excluded.begin(), excluded.end());
  std::erase_if(result, [&](THit h) {
    return std::binary_search(excluded.begin(), excluded.end(), HitDocument(h));
  });
  return result;
}

// ---- Query text operations -----------------------------------------------------------------

std::string TakeCondition(std::string& query, std::string_view key) {
  const std::string upper = UpperAnsi(query);
  const size_t open = upper.find("[" + UpperAnsi(key));
  if (open == std::string::npos) return {};
  const size_t start = open + 1 + key.size();
  size_t end = query.find(' ', start);
  if (end == std::string::npos) end = query.size();
  std::string value = UpperAnsi(std::string_view(query).substr(start, end - start));
  TrimSpaces(value);
  size_t remove_end = end;
  if (!value.empty() && value.back() == ']') {
    value.pop_back();
    remove_end = std::min(query.size(), end + 1);
  }
  if (value.empty()) return {};  // stays in the query as ordinary words
  query.erase(open, remove_end - open);
  DeleteAll(value, "*.");
  if (!value.empty() && value.front() == '.') value.erase(0, 1);
  return value;
}

void ProtectDecimalPoints(std::string& query, bool keep_points) {
  if (keep_points) return;
  // A point directly after a digit stays (a version number is one word); the others split.
  for (size_t i = 0; i < query.size(); ++i) {
    if (query[i] == '.' && !(i > 0 && IsDigit(query[i - 1]))) query[i] = ' ';
  }
}

std::string NextQueryWord(std::string& query, TQueryOperator& op) {
  op = TQueryOperator::And;
  std::string word;
  for (;;) {
    size_t b = 0;
    while (b < query.size() && query[b] == ' ') ++b;
    query.erase(0, b);
    const size_t space = query.find(' ');
    if (space == std::string::npos) {
      word = query;
      query.clear();
      break;
    }
    std::string token = query.substr(0, space);
    query.erase(0, space + 1);
    const std::string upper = UpperAnsi(token);
    if (upper == "OR") {
      op = TQueryOperator::Or;
    } else if (upper == "AND" || upper == "+") {
      op = TQueryOperator::And;
    } else if (upper == "NOT" || upper == "-") {
      op = TQueryOperator::Not;
    } else {
      word = token;
      break;
    }
  }
  if (word.size() > 1) {
    if (word.front() == '+') {
      word.erase(0, 1);
      op = TQueryOperator::And;
    }
    if (!word.empty() && word.front() == '-') {
      word.erase(0, 1);
      op = TQueryOperator::Not;
    }
  }
  TrimSpaces(word);
  return word;
}

bool ContainsEmailAddress(std::string_view query) {
  for (size_t at = query.find('@'); at != std::string_view::npos; at = query.find('@', at + 1)) {
    size_t b = at;
    while (b > 0 && IsEmailChar(query[b - 1])) --b;
    if (b == at) continue;
    size_t e = at + 1;
    while (e < query.size() && IsEmailChar(query[e])) ++e;
    if (e - (at + 1) < 3) continue;
    const std::string_view candidate = query.substr(b, e - b);
    if (candidate.size() > 100) continue;
    const size_t first_dot = candidate.find('.');
    if (first_dot == std::string_view::npos || first_dot == 0) continue;
    const std::string tld = UpperAnsi(candidate.substr(candidate.rfind('.'))) + ";";
    if (std::strstr(kTopLevelDomains, tld.c_str()) != nullptr) return true;
  }
  return false;
}

bool MatchMask(std::string_view text, std::string_view mask) {
  auto matches = [](char m, char t) {
    switch (m) {
      case '?':
        return true;
      case '#':
        return IsDigit(t);
      case '@':
        return IsAsciiLetter(t);
      case '$':
        return IsAsciiLetter(t) || IsDigit(t);
      case '~':
        return t != ' ' && !IsDigit(t) && !IsAsciiLetter(t);
      default:
        return m == t;
    }
  };
  size_t ti = 0, mi = 0;
  size_t star_mi = std::string_view::npos, star_ti = 0;
  for (;;) {
    if (mi == mask.size()) return true;
    if (mask[mi] == '*') {
      star_mi = mi++;
      star_ti = ti;
      continue;
    }
    if (ti == text.size()) {
      return mask.find_first_not_of('*', mi) == std::string_view::npos;
    }
    if (matches(mask[mi], text[ti])) {
      ++mi;
      ++ti;
      continue;
    }
    if (star_mi == std::string_view::npos) return false;
    ti = ++star_ti;
    mi = star_mi + 1;
  }
}

TParsedQuery ParseQuery(std::string_view text, const TDateFormat& dates) {
  TParsedQuery parsed;
  parsed.Text = std::string(text);
  parsed.EmailQuery = ContainsEmailAddress(text);
  std::string query(text);

  // The conditions first, then the words.
  std::string& extensions = parsed.Extensions;
  for (std::string v; !(v = TakeCondition(query, "EXTENSION ")).empty();)
    extensions += "." + v + "|";
  for (std::string c; !(c = TakeCondition(query, "FILE SIZE")).empty();) {
    TSizeCondition condition;
    condition.Compare = c[0];
    bool digits = false;
    for (char ch : c) {
      if (!IsDigit(ch)) continue;
      digits = true;
      if (condition.Number < 1000000000000000LL)
        condition.Number = condition.Number * 10 + (ch - '0');
    }
    if (!digits) continue;
    const std::string unit = c.size() >= 2 ? c.substr(c.size() - 2) : "";
    if (unit == "MB")
      condition.Unit = TSizeCondition::MB;
    else if (unit == "KB")
      condition.Unit = TSizeCondition::KB;
    parsed.Sizes.push_back(condition);
  }
  for (std::string c; !(c = TakeCondition(query, "FILE DATE")).empty();) {
    TDateTime when;
    if (!dates.ParseDateTime(std::string_view(c).substr(1), when)) continue;
    parsed.Dates.push_back(TDateCondition{c[0], DayNumber(when)});
  }
  ProtectDecimalPoints(query, parsed.EmailQuery);
  ReplaceChar(query, ',', ' ');
  if (!parsed.EmailQuery) ReplaceChar(query, '@', ' ');
  ReplaceChar(query, '/', ' ');
  ReplaceChar(query, '\\', ' ');
  DeleteChar(query, '*');
  ReplaceChar(query, ':', ' ');
  TrimSpaces(query);

  TQueryOperator op = TQueryOperator::And;
  std::string word = NextQueryWord(query, op);
  if (word.empty() && !extensions.empty()) {
    // No word but extensions: the extensions are looked up as words.
    query = extensions;
    ReplaceChar(query, '|', ' ');
    if (!parsed.EmailQuery) ReplaceChar(query, '.', ' ');
    DeleteChar(query, '*');
    TrimSpaces(query);
    word = NextQueryWord(query, op);
  }
  parsed.Terms.push_back(TQueryTerm{op, std::move(word)});
  TrimSpaces(query);
  word = NextQueryWord(query, op);
  while (!word.empty() || !query.empty()) {
    parsed.Terms.push_back(TQueryTerm{op, std::move(word)});
    word = NextQueryWord(query, op);
  }

  size_t b = 0;
  for (size_t bar; (bar = extensions.find('|', b)) != std::string::npos; b = bar + 1) {
    if (bar > b) parsed.ExtensionMasks.push_back(extensions.substr(b, bar - b));
  }
  return parsed;
}

// ---- Result list ---------------------------------------------------------------------------

namespace {

bool ResultKeyLess(const std::string& a, const std::string& b) {
  // Equal bytes weigh nothing in the collation, so it starts where the keys differ (lines
  // of one disk share long starts: source and folder).
  const size_t same = CommonPrefix(a, b);
  return CollateCompare(std::string_view(a).substr(same), std::string_view(b).substr(same)) < 0;
}

}  // namespace

void TResultList::Add(TResultLine result) {
  keys_.push_back(UpperAnsi(result.Line));
  results_.push_back(std::move(result));
}

void TResultList::Settle() const {
  const size_t n = keys_.size();
  if (settled_ == n) return;
  // Positions are sorted, not the entries: moving whole results (and a buffer of half of them)
  // cost more time and memory than the comparisons.
  const auto less = [this](uint32_t a, uint32_t b) { return ResultKeyLess(keys_[a], keys_[b]); };
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  // Stable throughout, so that of equal lines the one added first comes first and is kept.
  const auto middle = order.begin() + static_cast<std::ptrdiff_t>(settled_);
  std::stable_sort(middle, order.end(), less);
  std::inplace_merge(order.begin(), middle, order.end(), less);
  const size_t kept = static_cast<size_t>(
      std::unique(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return !less(a, b); }) -
      order.begin());
  // The dropped positions go after the kept ones, making `order` a permutation to apply in
  // place: entry i becomes the one at order[i].
  std::vector<bool> in_place(n, false);
  for (size_t i = 0; i < kept; ++i) in_place[order[i]] = true;
  order.resize(kept);
  for (size_t i = 0; i < n; ++i)
    if (!in_place[i]) order.push_back(static_cast<uint32_t>(i));
  std::fill(in_place.begin(), in_place.end(), false);  // now: position done
  for (size_t start = 0; start < n; ++start) {
    if (in_place[start] || order[start] == start) continue;
    std::string key = std::move(keys_[start]);
    TResultLine result = std::move(results_[start]);
    size_t at = start;
    while (true) {
      in_place[at] = true;
      const size_t from = order[at];
      if (from == start) {
        keys_[at] = std::move(key);
        results_[at] = std::move(result);
        break;
      }
      keys_[at] = std::move(keys_[from]);
      results_[at] = std::move(results_[from]);
      at = from;
    }
  }
  keys_.resize(kept);
  results_.resize(kept);
  settled_ = kept;
}

size_t TResultList::Count() const {
  Settle();
  return results_.size();
}

void TResultList::TrimTo(size_t count) {
  Settle();
  if (results_.size() > count) {
    keys_.resize(count);
    results_.resize(count);
  }
  settled_ = results_.size();
}

std::vector<std::string> TResultList::Lines() const {
  Settle();
  std::vector<std::string> out;
  out.reserve(results_.size());
  for (const TResultLine& r : results_) out.push_back(r.Line);
  return out;
}

std::vector<TResultLine> TResultList::Results() const {
  Settle();
  return results_;
}

std::vector<TResultLine> TResultList::TakeResults() {
  Settle();
  std::vector<TResultLine> out = std::move(results_);
  Clear();
  return out;
}

void TResultList::Clear() {
  keys_ = {};
  results_ = {};
  settled_ = 0;
}

// ---- The engine ----------------------------------------------------------------------------

TIndexerFinder::TIndexerFinder()
    : words_(std::make_unique<TSimpleIndexerKeyWords>()),
      documents_(std::make_unique<TSimpleIndexer>()),
      postings_(std::make_unique<TDoubleIndexer>()) {}

TIndexerFinder::~TIndexerFinder() = default;

// The readers and header of one disk, loaded and ready to be searched.
struct TIndexerFinder::TLoadedDisk {
  std::unique_ptr<TSimpleIndexerKeyWords> words;  // word list reader (KW_PLX)
  std::unique_ptr<TSimpleIndexer> documents;      // document list reader (DOC_PLX)
  std::unique_ptr<TDoubleIndexer> postings;       // postings reader (IDX_PLX)
  TIndexInfo header;                              // its header, as far as it could be read
  std::exception_ptr error;                       // why it could not be loaded, if it could not
  TDiskResult result;                             // what searching it gave, once searched
  std::unique_ptr<char[]> packed;                 // its files' bytes from the disk pack, if any
  bool pack_damaged = false;  // its entry in the pack failed its checksum: read the files

  // Points the readers at the files of `folder` and takes its header (`known`, else read from
  // the folder); Load then reads the readers' tables. Either throws on damaged files.
  void Open(const std::string& folder, const TIndexInfo* known) {
    words = std::make_unique<TSimpleIndexerKeyWords>();
    documents = std::make_unique<TSimpleIndexer>();
    postings = std::make_unique<TDoubleIndexer>();
    words->SetFile(folder + "KW_PLX.IDX", 3);
    documents->SetFile(folder + "DOC_PLX.IDX", 3);
    postings->SetFile(folder + "IDX_PLX.IDX", 4);
    if (known != nullptr) {
      header = *known;
    } else {
      header = TIndexInfo();
      LoadIndexInfo(folder + "INDEX.IDX", header);
    }
  }
  void Load() {
    words->Load();
    documents->Load();
    postings->Load();
  }
  // Open and Load, with a failure kept in `error` for the searcher to count. The readers take
  // the files' bytes from entry `entry` of `pack` when it is given and reads back intact; else
  // they read the files.
  static TLoadedDisk From(const std::string& folder, const TIndexInfo* known,
                          const TDiskPack* pack = nullptr, int32_t entry = -1) {
    TLoadedDisk disk;
    try {
      disk.Open(folder, known);
      if (pack != nullptr && entry >= 0) {
        if (std::optional<TPackedFiles> files = pack->Read(entry)) {
          const auto& f = files->Files;
          disk.words->HoldBytes({true, f[0], f[1]});
          disk.documents->HoldBytes({true, f[2], f[3]});
          disk.postings->HoldBytes({true, f[4], f[5]});
          disk.packed = std::move(files->Bytes);
        } else {
          disk.pack_damaged = true;
        }
      }
      disk.Load();
    } catch (...) {
      disk.error = std::current_exception();
    }
    return disk;
  }
};

// Loads the disks of a list on a few threads, a few disks ahead of the search: opening the
// files of a disk and reading its three companion tables is mostly system calls, which take
// longer than searching a small disk, so the loading of the next disks overlaps the search of
// the current one and each other. The disks come out in the order of the list.
class TIndexerFinder::TDiskLoader {
 public:
  // `known` holds the header of each folder that the caller has read already, else nullptr;
  // `search` runs on each disk that loaded, by its position in the list, on a loading thread.
  TDiskLoader(std::vector<std::string> folders, std::vector<const TIndexInfo*> known,
              std::function<void(TLoadedDisk&, size_t)> search)
      : folders_(std::move(folders)),
        known_(std::move(known)),
        search_(std::move(search)),
        loaded_(folders_.size()) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t count = std::min<size_t>({cores, kMaxThreads, folders_.size()});
    for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~TDiskLoader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancel_ = true;
    }
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  TDiskLoader(const TDiskLoader&) = delete;
  TDiskLoader& operator=(const TDiskLoader&) = delete;

  // The next disk of the list; waits until it is loaded. REQUIRES: fewer calls than folders.
  TLoadedDisk Next() {
    TLoadedDisk disk;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return loaded_[taken_].has_value(); });
      disk = std::move(*loaded_[taken_]);
      loaded_[taken_].reset();
      ++taken_;
    }
    // One more disk may be claimed now. (Waking a thread is dear: each change wakes only the
    // thread that can go on.)
    room_.notify_one();
    return disk;
  }

 private:
  static constexpr size_t kMaxThreads = 3;  // loading threads, at the most
  static constexpr size_t kAhead = 4;       // disks claimed and not yet searched, at the most

  void Run() {
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] {
          return cancel_ || claimed_ >= folders_.size() || claimed_ < taken_ + kAhead;
        });
        if (cancel_ || claimed_ >= folders_.size()) break;
        i = claimed_++;
      }
      TLoadedDisk disk = TLoadedDisk::From(folders_[i], known_[i]);
      if (!disk.error) search_(disk, i);
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        loaded_[i] = std::move(disk);
        awaited = i == taken_;
      }
      if (awaited) ready_.notify_one();
    }
  }

  const std::vector<std::string> folders_;      // the disk folders, in search order
  const std::vector<const TIndexInfo*> known_;  // their headers read already, or nullptr
  const std::function<void(TLoadedDisk&, size_t)> search_;  // searches a loaded disk
  std::vector<std::thread> threads_;                        // run Run
  std::mutex mutex_;                                        // guards the fields below
  std::condition_variable ready_;  // signals that the disk the search waits for is loaded
  std::condition_variable room_;   // signals that a disk may be claimed, or the end
  std::vector<std::optional<TLoadedDisk>> loaded_;  // loaded disks not yet taken, by position
  size_t claimed_ = 0;                              // disks a thread has begun to load
  size_t taken_ = 0;                                // disks handed to the search
  bool cancel_ = false;                             // the search needs no more disks
};

void TIndexerFinder::Adopt(TLoadedDisk&& disk) {
  words_ = std::move(disk.words);
  documents_ = std::move(disk.documents);
  postings_ = std::move(disk.postings);
  header_ = std::move(disk.header);
  packed_ = std::move(disk.packed);
}

void TIndexerFinder::OpenDisk(const std::string& folder) {
  TLoadedDisk disk;
  try {
    disk.Open(folder, nullptr);
  } catch (...) {
    Adopt(std::move(disk));
    throw;
  }
  Adopt(std::move(disk));
}

void TIndexerFinder::LoadDisk() {
  words_->Load();
  documents_->Load();
  postings_->Load();
}

bool TIndexerFinder::SourceEnabled(uint8_t source, bool pass_unknown) const {
  if (source < 100) return options_.SearchContent;
  if (source == kSourceFileName) return options_.SearchNames;
  if (source == kSourceDirectory) return options_.SearchDirectories;
  return pass_unknown;
}

THitList TIndexerFinder::FindWordHits(std::string_view word, const TSearchSettings& options) {
  options_ = options;
  return WordHits(word, *words_, *postings_);
}

THitList TIndexerFinder::WordHits(std::string_view word_in, TSimpleIndexerKeyWords& words,
                                  TDoubleIndexer& postings) const {
  std::string word(word_in);
  TrimSpaces(word);
  THitList hits;
  if (word.empty()) return hits;
  auto take = [&](int32_t number) {
    const std::string bytes = postings.GetPostings(number);
    const size_t n = bytes.size() / 4;
    const size_t at = hits.size();
    hits.resize(at + n);
    for (size_t i = 0; i < n; ++i) {
      hits[at + i] = static_cast<uint32_t>(BinToInt(bytes.data() + 4 * i, 4));
    }
  };
  int64_t position = 1;
  int section = 48;
  while (hits.size() * 4 <= kMaxWordHitBytes) {
    if (StopRequested()) break;
    const int64_t before = position;
    const int before_section = section;
    const int32_t number =
        options_.TotalSearch
            ? words.FindContaining(position, word, section, options_.CaseSensitive)
            : words.FindWord(position, word, options_.CaseSensitive, options_.PrefixMatch);
    if (number < 0) break;
    take(number);
    if (!options_.TotalSearch && options_.CaseSensitive && !options_.PrefixMatch) break;
    const int64_t next = std::llabs(position) + 1;
    // A reader that does not move on would loop forever; positions restart in each section.
    if (section < before_section || (section == before_section && next <= before)) break;
    position = next;
  }
  std::erase_if(hits, [&](THit h) { return !SourceEnabled(HitSource(h), false); });
  return hits;
}

void TIndexerFinder::AddDiskResult(TDiskResult&& result, TResultList& list, TSearchSink* sink) {
  const auto past_limit = [this] {
    return options_.LimitAcrossDisks && report_.ResultCount > options_.ResultLimit;
  };
  if (past_limit()) return;
  if (result.stopped) {
    report_.Stopped = true;
    return;
  }
  if (result.raw_hits > 0)
    report_.RawHitCount +=
        static_cast<int32_t>(std::min<size_t>(result.raw_hits, INT32_MAX - report_.RawHitCount));
  // The lines accepted are the first ones, each numbered as the result it becomes.
  const int64_t before = report_.ResultCount;
  size_t accepted = 0;
  for (TResultLine& line : result.lines) {
    if (past_limit()) break;
    line.Sequence = report_.ResultCount++;
    ++accepted;
  }
  if (sink != nullptr && sink->WantsDiskRows()) {
    // None past the limit is shown.
    int64_t shown = static_cast<int64_t>(accepted);
    if (options_.ResultLimit >= 0) shown = std::min(shown, options_.ResultLimit - before);
    if (shown > 0)
      sink->OnDiskRows(
          std::span<const TResultLine>(result.lines.data(), static_cast<size_t>(shown)));
  }
  for (size_t i = 0; i < accepted; ++i) list.Add(std::move(result.lines[i]));
}

TIndexerFinder::TDiskResult TIndexerFinder::CollectDiskResults(TSimpleIndexerKeyWords& words,
                                                               TDoubleIndexer& postings,
                                                               TSimpleIndexer& documents,
                                                               const std::string& disk_name,
                                                               int32_t disk_number) const {
  TDiskResult result;
  try {
    CollectInto(result, words, postings, documents, disk_name, disk_number);
  } catch (...) {
    // A damaged disk keeps the lines found before the damage, as it always has.
    result.error = std::current_exception();
  }
  return result;
}

void TIndexerFinder::CollectInto(TDiskResult& result, TSimpleIndexerKeyWords& words,
                                 TDoubleIndexer& postings, TSimpleIndexer& documents,
                                 const std::string& disk_name, int32_t disk_number) const {
  const TParsedQuery& query = *query_;
  // Extension conditions are masks; without them the file-type filter lists extensions.
  const bool masks = !query.Extensions.empty();
  const std::string& extensions = masks ? query.Extensions : options_.TypeFilter;

  // E. Combine the words left to right.
  if (StopRequested()) {
    result.stopped = true;
    return;
  }
  const bool merge_each = !options_.CaseSensitive || options_.PrefixMatch;
  THitList r;
  int looked_up = 0;
  if (!query.Terms.empty() && query.Terms.front().Word.size() > 1) {
    r = WordHits(query.Terms.front().Word, words, postings);
    looked_up = 1;
    if (merge_each) MergeHits(r);
  }
  for (size_t t = 1; t < query.Terms.size(); ++t) {
    const TQueryOperator op = query.Terms[t].Operator;
    const std::string& word = query.Terms[t].Word;
    if (r.empty() && op == TQueryOperator::And) return;
    if (StopRequested()) {
      result.stopped = true;
      return;
    }
    if (word.size() > 1) {
      THitList w = WordHits(word, words, postings);
      ++looked_up;
      if (merge_each) MergeHits(w);
      switch (op) {
        case TQueryOperator::And:
          r = AndHits(r, w);
          break;
        case TQueryOperator::Or:
          r = OrHits(r, w);
          break;
        case TQueryOperator::Not:
          r = AndNotHits(r, w);
          break;
      }
    }
  }
  if (looked_up > 1) MergeHits(r);
  if (r.empty()) return;
  result.raw_hits = r.size();

  // Turn the hits into results: no disk can add more than ResultLimit + 1 lines, whatever the
  // disks before it added (AddDiskResult applies the limit across disks).
  const int64_t most = int64_t{options_.ResultLimit} + 1;
  for (THit hit : r) {
    const int32_t doc = HitDocument(hit);
    const std::string record = documents.GetRecord(doc);
    DocumentRecordView fields;
    if (!fields.Parse(record)) continue;  // no room for the "*", date, size and flag tail
    std::string path(fields.Path());
    const TDateTime date = TDateTime::FromDos(fields.DosTime());
    const uint32_t size = fields.Size();

    if (!extensions.empty()) {
      const size_t sep = path.find_last_of("\\:");
      const size_t dot = path.rfind('.');
      if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) continue;
      const std::string ext = UpperAnsi(std::string_view(path).substr(dot)) + "|";
      if (masks) {
        bool any = false;
        for (const std::string& m : query.ExtensionMasks) {
          if (MatchMask(ext, m)) {
            any = true;
            break;
          }
        }
        if (!any) continue;
      } else if (extensions.find(ext) == std::string::npos) {
        continue;
      }
    }

    bool pass = true;
    for (const TDateCondition& c : query.Dates) {
      if (date.IsNull() || !Compare(c.Compare, DayNumber(date), c.Day)) {
        pass = false;
        break;
      }
    }
    if (!pass) continue;
    for (const TSizeCondition& c : query.Sizes) {
      int64_t value = size;
      if (c.Unit == TSizeCondition::MB)
        value = size / 1048576;
      else if (c.Unit == TSizeCondition::KB)
        value = size / 1024 + 1;
      if (!Compare(c.Compare, value, c.Number)) {
        pass = false;
        break;
      }
    }
    if (!pass) continue;

    if (static_cast<int64_t>(result.lines.size()) >= most) break;
    const uint8_t source = HitSource(hit);
    if (!SourceEnabled(source, true)) continue;

    TResultLine line;
    line.Source = source;
    line.Date = options_.DateFormat.FormatDateTime(date);
    line.Size = size;
    line.DiskName = disk_name;
    line.Document = doc;
    line.DiskNumber = disk_number;
    line.ContentFlag = fields.Flag();
    std::string& text = line.Line;
    text.reserve(path.size() + line.Date.size() + disk_name.size() + 48);
    AppendNumber(text, source, 5);
    text += path;
    text.push_back('|');
    AppendNumber(text, source);
    text.push_back('|');
    text += line.Date;
    text.push_back('|');
    AppendNumber(text, size);
    text.push_back('|');
    text += disk_name;
    text.push_back('|');
    AppendNumber(text, int64_t{doc} + 1);
    text.push_back('|');
    AppendNumber(text, disk_number < 0 ? 0 : int64_t{disk_number} + 1);
    text.push_back('|');
    text.push_back(line.ContentFlag);
    text.push_back('|');
    line.Path = std::move(path);
    result.lines.push_back(std::move(line));
  }
}

bool TIndexerFinder::SearchFolder(const std::string& folder, TResultList& list, TSearchSink* sink) {
  // The selection does not change during a search: the disks to visit are known up front,
  // so a loader can read them ahead. A disk list loaded for this search has just listed the
  // folder and stamped its headers: those are taken instead of a second listing and stat.
  const DiskList* disks = disks_->Disks;
  const DiskList::FolderListing* listing =
      disks != nullptr && disks_->DisksLoadedJustNow ? disks->Listing(folder) : nullptr;
  std::vector<std::string> subfolders;
  if (listing != nullptr) {
    subfolders.reserve(listing->Names.size());
    for (const std::string& name : listing->Names) subfolders.push_back(folder + name + "/");
  } else {
    subfolders = Subfolders(folder);
  }
  // The disk list's records by folder, looked up once per disk instead of a walk of the list.
  std::unordered_map<std::string_view, int32_t> by_folder;
  if (disks != nullptr) {
    by_folder.reserve(disks->Size());
    for (size_t i = 0; i < disks->Size(); ++i) {
      const std::string& path = disks->At(i).IndexFilePath;
      const size_t slash = path.find_last_of('/');
      if (slash != std::string::npos)
        by_folder.emplace(std::string_view(path).substr(0, slash + 1), static_cast<int32_t>(i));
    }
  }
  std::vector<std::string> selected;
  std::vector<const TIndexInfo*> known;
  std::vector<int32_t> numbers;
  std::vector<const std::optional<THeaderStamp>*> listed;  // per selected disk, or nullptr
  for (size_t k = 0; k < subfolders.size(); ++k) {
    const std::string& disk_folder = subfolders[k];
    // A disk of the caller's list has a header, read a moment ago; other folders are asked.
    const auto found = by_folder.find(disk_folder);
    const int32_t number = found != by_folder.end() ? found->second : -1;
    const TIndexInfo* header = number >= 0 ? &disks->At(static_cast<size_t>(number)) : nullptr;
    if (header == nullptr && !HasHeader(disk_folder)) continue;
    if (disks_->Selection && !disks_->Selection->IsDiskSelected(disk_folder + "INDEX.IDX"))
      continue;
    selected.push_back(disk_folder);
    known.push_back(header);
    numbers.push_back(number);
    listed.push_back(listing != nullptr ? &listing->Stamps[k] : nullptr);
  }

  // The stamps of the disks' headers, which the search aid's and the disk pack's entries must
  // match to be used.
  const std::string aid_path =
      SearchAidEnabled() ? SearchAidPath(disks_->CatalogueFolder, folder) : std::string();
  const std::string pack_path =
      DiskPackEnabled() ? DiskPackPath(disks_->CatalogueFolder, folder) : std::string();
  std::vector<std::optional<THeaderStamp>> stamps(selected.size());
  if (!aid_path.empty() || !pack_path.empty()) {
    std::vector<size_t> unstamped;  // disks whose header the list did not stamp
    for (size_t i = 0; i < selected.size(); ++i) {
      if (listed[i] != nullptr && listed[i]->has_value()) {
        stamps[i] = **listed[i];
      } else {
        unstamped.push_back(i);
      }
    }
    const platform::TFd dir(
        unstamped.empty() ? -1 : ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    platform::ForEachInParallel(unstamped.size(), [&](size_t j) {
      const size_t i = unstamped[j];
      stamps[i] =
          dir.get() >= 0 ? AidStampAt(dir.get(), FolderName(selected[i])) : AidStamp(selected[i]);
    });
  }

  // The search aid names the disks whose word lists cannot match the query: they are passed
  // over without opening a file. A disk whose entry is missing or whose header has changed
  // since is searched as always, and its entry made afresh at the end.
  std::optional<TSearchAid> aid;
  std::vector<uint8_t> may_match;
  std::vector<uint8_t> skip(selected.size(), 0);
  std::vector<size_t> stale;  // positions in `selected`
  if (!aid_path.empty()) {
    aid = LoadSearchAid(aid_path, folder);
    if (aid) may_match = aid->DisksThatMayMatch(*query_, options_);
    for (size_t i = 0; i < selected.size(); ++i) {
      const std::optional<THeaderStamp>& stamp = stamps[i];
      if (!stamp) continue;  // no header: nothing to derive an entry from
      const int32_t d = aid ? aid->FindDisk(FolderName(selected[i])) : -1;
      if (d >= 0 && aid->Stamp(d) == *stamp)
        skip[i] = may_match[static_cast<size_t>(d)] == 0;
      else
        stale.push_back(i);
    }
  }
  // The disk pack holds the files of the disks whose header has not changed since: those are
  // read from it. The others are read from their folders, and packed at the end.
  std::optional<TDiskPack> pack;
  std::vector<int32_t> packed(selected.size(), -1);  // entry in `pack`, or -1
  std::vector<size_t> unpacked;                      // positions in `selected`
  if (!pack_path.empty()) {
    pack = TDiskPack::Open(pack_path, folder);
    for (size_t i = 0; i < selected.size(); ++i) {
      if (!stamps[i]) continue;
      const int32_t d = pack ? pack->Find(FolderName(selected[i])) : -1;
      if (d >= 0 && pack->Stamp(d) == *stamps[i])
        packed[i] = d;
      else
        unpacked.push_back(i);
    }
  }
  // Disks read from their files go to loader threads, which open the next ones while the
  // current one is searched; a disk read from the pack costs one read, less than handing it
  // between threads, and is read and searched on this thread.
  std::vector<size_t> threaded;  // positions in `selected` of the disks the loader opens
  for (size_t i = 0; i < selected.size(); ++i)
    if (!skip[i] && packed[i] < 0) threaded.push_back(i);

  // Each disk is searched as soon as it is loaded, on the loading thread: its lines do not
  // depend on the other disks. Only the limit does, and AddDiskResult applies it in the order
  // of the list.
  const auto search = [&](TLoadedDisk& disk, size_t i) {
    disk.result = CollectDiskResults(*disk.words, *disk.postings, *disk.documents,
                                     disk.header.IndexName, numbers[i]);
  };
  std::unique_ptr<TDiskLoader> loader;
  if (threaded.size() > 1) {
    std::vector<std::string> threaded_folders;
    std::vector<const TIndexInfo*> threaded_known;
    for (size_t i : threaded) {
      threaded_folders.push_back(selected[i]);
      threaded_known.push_back(known[i]);
    }
    loader = std::make_unique<TDiskLoader>(
        std::move(threaded_folders), std::move(threaded_known),
        [&](TLoadedDisk& disk, size_t j) { search(disk, threaded[j]); });
  }

  bool go_on = true;
  for (size_t i = 0; i < selected.size(); ++i) {
    if (StopRequested()) {
      report_.Stopped = true;
      go_on = false;
      break;
    }
    std::exception_ptr error;
    const TIndexInfo* shown = &header_;  // the disk's header, for the progress
    if (skip[i]) {
      // Nothing to find; only the header, for the progress, and only when not known (a
      // catalogue of thousands of disks passes over most of them: no copy of theirs).
      if (known[i] != nullptr) {
        shown = known[i];
      } else {
        header_ = TIndexInfo();
        try {
          LoadIndexInfo(selected[i] + "INDEX.IDX", header_);
        } catch (...) {
          error = std::current_exception();
        }
      }
    } else {
      TLoadedDisk disk;
      if (loader && packed[i] < 0) {
        disk = loader->Next();
      } else {
        disk = TLoadedDisk::From(selected[i], known[i], pack ? &*pack : nullptr, packed[i]);
        if (!disk.error) search(disk, i);
      }
      if (disk.pack_damaged) unpacked.push_back(i);  // packed afresh at the end
      error = disk.error;
      TDiskResult result = std::move(disk.result);
      Adopt(std::move(disk));
      // A damaged or half-written disk is skipped; what it gave before the damage stays.
      if (!error) {
        error = result.error;
        AddDiskResult(std::move(result), list, sink);
      }
    }
    if (error) ++report_.DiskErrors;
    if (sink != nullptr) {
      sink->OnDiskSearched(TSearchProgress{shown->IndexName, numbers[i], shown->TotalFilesCount,
                                           report_.ResultCount});
    }
    if (options_.LimitAcrossDisks && report_.ResultCount > options_.ResultLimit) {
      go_on = false;
      break;
    }
  }
  loader.reset();
  try {
    ReadIndexBlock(std::string(), 0, 0);
  } catch (const FileError&) {
  }
  if (options_.ResultLimit >= 0 && list.Count() > static_cast<size_t>(options_.ResultLimit)) {
    list.TrimTo(static_cast<size_t>(options_.ResultLimit));
  }
  if (!aid_path.empty()) RefreshAid(aid_path, folder, subfolders, aid, selected, stale);
  if (!pack_path.empty()) RefreshPack(pack_path, folder, subfolders, pack, selected, unpacked);
  return go_on && !report_.Stopped;
}

void TIndexerFinder::RefreshPack(const std::string& pack_path, const std::string& folder,
                                 const std::vector<std::string>& subfolders,
                                 const std::optional<TDiskPack>& pack,
                                 const std::vector<std::string>& selected,
                                 const std::vector<size_t>& unpacked) {
  // A disk too large to pack is read again by each search that looks for it (the files, not
  // the pack, are its cost).
  RefreshCacheFile<TPackDisk>(
      pack_path, subfolders, pack, selected, unpacked, ReadPackDisk,
      [&](const TDiskPack* old, const auto& keep, const std::vector<TPackDisk>& fresh) {
        platform::WriteCacheFile(pack_path, TDiskPack::Update(old, keep, fresh, folder));
      });
}

void TIndexerFinder::RefreshAid(const std::string& aid_path, const std::string& folder,
                                const std::vector<std::string>& subfolders,
                                const std::optional<TSearchAid>& aid,
                                const std::vector<std::string>& selected,
                                const std::vector<size_t>& stale) {
  RefreshCacheFile<TAidDisk>(
      aid_path, subfolders, aid, selected, stale, ReadAidDisk,
      [&](const TSearchAid* old, const auto& keep, const std::vector<TAidDisk>& fresh) {
        UpdateSearchAid(aid_path, folder, old, keep, fresh);
      });
}

TSearchReport TIndexerFinder::Search(const TSearchRequest& request, TResultList& list,
                                     TSearchSink* sink) {
  query_ = &request.Query;
  options_ = request.Options;
  disks_ = &request.Disks;
  stop_ = sink != nullptr ? &sink->StopRequested : nullptr;
  report_ = TSearchReport();
  std::vector<std::string> folders;
  if (!request.Disks.CatalogueFolder.empty())
    folders.push_back(WithSlash(request.Disks.CatalogueFolder));
  for (const std::string& extra : request.Disks.ExtraCatalogueFolders) {
    if (extra.empty() || extra.back() == '-') continue;
    folders.push_back(WithSlash(extra));
  }
  for (const std::string& folder : folders) {
    if (!SearchFolder(folder, list, sink)) break;
  }
  query_ = nullptr;
  disks_ = nullptr;
  stop_ = nullptr;
  return report_;
}

std::vector<std::string> TIndexerFinder::ListKeywords(std::string_view prefix,
                                                      const TSearchDisks& disks) {
  std::map<std::string, std::string, CollateLess> found;  // case-folded word -> word
  const std::string catalogue =
      disks.CatalogueFolder.empty() ? std::string() : WithSlash(disks.CatalogueFolder);
  for (const std::string& disk_folder : DiskFolders(catalogue)) {
    if (disks.Selection && !disks.Selection->IsDiskSelected(disk_folder + "INDEX.IDX")) continue;
    try {
      OpenDisk(disk_folder);
      LoadDisk();
      std::vector<std::string> words;
      words_->ListWords(prefix, 10, words);
      for (std::string& w : words) found.emplace(UpperAnsi(w), std::move(w));
    } catch (const std::exception&) {
      // A damaged disk offers no words.
    }
  }
  try {
    ReadIndexBlock(std::string(), 0, 0);
  } catch (const FileError&) {
  }
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& [key, word] : found) out.push_back(std::move(word));
  return out;
}

}  // namespace varnolis
