#include "indexer/u_txtParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "platform/FileDescriptor.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"

namespace varnolis {

namespace {

inline const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

inline bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// The content parser's two classes in one table, so that one lookup per byte classifies it.
constexpr int kSeparatorBit = 0;
constexpr int kWordLetterBit = 1;
using ContentClasses = std::array<uint8_t, 256>;

constexpr ContentClasses MakeContentClasses(const TCharClass& letters) {
  ContentClasses t{};
  for (size_t b = 0; b < 256; ++b)
    t[b] = static_cast<uint8_t>((kContentSeparators[b] ? 1 << kSeparatorBit : 0) |
                                (letters[b] ? 1 << kWordLetterBit : 0));
  return t;
}
constexpr ContentClasses kClassesWithDigits = MakeContentClasses(kWordLettersWithDigits);
constexpr ContentClasses kClassesNoDigits = MakeContentClasses(kWordLettersNoDigits);

// Finds the next separator or word letter of a text through bit masks of 64-byte blocks. A
// byte-by-byte scan mispredicts a branch at both ends of nearly every word; the masks are built
// without branches and searched with a count of trailing zeros. BM_ParseText
// (bench/txtparser_bench.cpp) went from about 300 to about 500 MB/s with it. The content
// parser's scans only move forward, so one cached block serves them all.
class ContentScanner {
 public:
  ContentScanner(const unsigned char* text, size_t size, const ContentClasses& classes)
      : text_(text), size_(size), classes_(classes) {}

  // The first position at or after `from` whose class has the bit, or the text's size.
  size_t Next(size_t from, int bit) {
    if (from >= size_) return size_;
    size_t block = from >> 6;
    Load(block);
    uint64_t m = masks_[bit] & (~uint64_t{0} << (from & 63));
    while (m == 0) {
      ++block;
      if ((block << 6) >= size_) return size_;
      Load(block);
      m = masks_[bit];
    }
    return (block << 6) + static_cast<size_t>(std::countr_zero(m));
  }

 private:
  void Load(size_t block) {
    if (block == loaded_) return;
    loaded_ = block;
    const size_t base = block << 6;
    const unsigned char* q = text_ + base;
    uint64_t separators = 0;
    uint64_t letters = 0;
    auto add = [&](size_t j) {
      const uint8_t c = classes_[q[j]];
      separators |= static_cast<uint64_t>((c >> kSeparatorBit) & 1) << j;
      letters |= static_cast<uint64_t>((c >> kWordLetterBit) & 1) << j;
    };
    if (size_ - base >= 64) {
      for (size_t j = 0; j < 64; ++j) add(j);
    } else {
      for (size_t j = 0; j < size_ - base; ++j) add(j);
    }
    masks_[kSeparatorBit] = separators;
    masks_[kWordLetterBit] = letters;
  }

  const unsigned char* text_;      // the text being parsed
  size_t size_;                    // its length
  const ContentClasses& classes_;  // class bits of every byte
  size_t loaded_ = SIZE_MAX;       // the block the masks describe
  uint64_t masks_[2] = {0, 0};     // per class bit: which bytes of the block have it
};

// Bytes that upper-casing in the code page leaves as they are (capitals, digits, punctuation).
const TCharClass& UpperUnchanged() {
  static const TCharClass table = [] {
    TCharClass t{};
    for (int b = 0; b < 256; ++b)
      t[static_cast<size_t>(b)] = ToUpper1250(static_cast<unsigned char>(b)) == b;
    return t;
  }();
  return table;
}

// One pass of "replace every occurrence" from left to right, non-overlapping; returns the
// number of replacements. Linear: the text is rebuilt once instead of edited in place.
int ReplaceAllOnce(std::string& text, std::string_view search, std::string_view replacement) {
  size_t hit = text.find(search);
  if (hit == std::string::npos) return 0;
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  int count = 0;
  while (hit != std::string::npos) {
    out.append(text, from, hit - from);
    out.append(replacement);
    from = hit + search.size();
    ++count;
    hit = text.find(search, from);
  }
  out.append(text, from, std::string::npos);
  text.swap(out);
  return count;
}

// Up to `passes` passes of ReplaceAllOnce; a pass that changes nothing ends them, since every
// later pass would find the same text.
void ReplacePasses(std::string& text, std::string_view search, std::string_view replacement,
                   int passes) {
  for (int i = 0; i < passes; ++i)
    if (ReplaceAllOnce(text, search, replacement) == 0) return;
}

// True for the description files whose text is cleaned: .diz, .nfo and .ion (any case).
bool IsInfoTextFile(std::string_view file_name) {
  const size_t slash = file_name.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot));
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
  return ext == ".diz" || ext == ".nfo" || ext == ".ion";
}

}  // namespace

void TTxtParserSettings::RecomputeLimits() {
  const int64_t bytes = static_cast<int64_t>(MaxWordLen) * MaxWordsCount;
  MaxReadBytes = std::max<int64_t>(bytes, 0);
  int32_t divisor = MaxWordsCount / 100;
  if (divisor > 20) divisor = 20;
  if (divisor < 2) divisor = 1;
  PositionDivisor = divisor;
}

void TTxtParser::SetNumberFilter(bool number_filter) {
  WordLetters = number_filter ? &kWordLettersNoDigits : &kWordLettersWithDigits;
  KeepDecimals = !number_filter;
}

void TTxtParser::ParseFile(const std::string& file_name) {
  try {
    FileName = file_name;
    // Text in UTF-8 or UTF-16 becomes the code page before anything is cut from it; other
    // contents are taken as the code page's bytes.
    std::string text = platform::DecodeContents(ReadLimited(file_name));
    // An unreadable file has no description; its (empty) content is still parsed so that the
    // address list of the previous file does not linger.
    if (StoreText && OnText && !text.empty()) {
      const int64_t limit = std::max<int32_t>(Settings.DescriptionLimit, 0);
      if (IsInfoTextFile(file_name)) {
        const size_t cut = static_cast<size_t>(std::min<int64_t>(limit * 10, INT32_MAX));
        OnText(CleanInfoText(std::string_view(text).substr(0, cut)));
      } else {
        OnText(std::string_view(text).substr(0, static_cast<size_t>(limit)));
      }
    }
    text.push_back('\x01');  // ReadLimited reserved room for it when the bytes stay as read
    ParseText(text);
  } catch (...) {
    // A failing file keeps its record and name words; the run goes on with the next file.
  }
}

void TTxtParser::ParseText(std::string_view text) {
  WordCount = 0;
  // Only addresses of this text may be filed with it, also when collection is skipped below.
  MailList.clear();
  const unsigned char* p = Bytes(text);
  const size_t n = text.size();
  const bool keep_decimals = KeepDecimals;
  const int32_t max_words = Settings.MaxWordsCount;
  const size_t min_len = static_cast<size_t>(std::max<int32_t>(Settings.MinWordLen, 0));
  const size_t max_len = static_cast<size_t>(std::max<int32_t>(Settings.MaxWordLen, 0));
  const int32_t divisor = std::max<int32_t>(Settings.PositionDivisor, 1);
  const bool deliver = static_cast<bool>(OnWord);

  ContentClasses own_classes;
  const ContentClasses* classes = &own_classes;
  if (WordLetters == &kWordLettersNoDigits) {
    classes = &kClassesNoDigits;
  } else if (WordLetters == &kWordLettersWithDigits) {
    classes = &kClassesWithDigits;
  } else {
    own_classes = MakeContentClasses(*WordLetters);
  }
  ContentScanner scan(p, n, *classes);

  bool collect = Settings.EXTRACT_EMAILS;
  int32_t count = 0;
  size_t start = scan.Next(0, kWordLetterBit);
  while (start < n && count < max_words) {
    size_t end = scan.Next(start + 1, kSeparatorBit);
    // A word without a separator after it ends the parse, address collection included.
    if (end >= n) {
      collect = false;
      break;
    }
    if (keep_decimals && p[end] == '.' && IsDigit(p[end - 1])) {
      // 3.14 stays one word; 7.x keeps its dot ("7."), since the first non-digit after the
      // dot ends the word even when it is a letter.
      size_t next = end + 1;
      while (next < n && IsDigit(p[next])) ++next;
      if (next < n) end = next;
    }
    const size_t length = end - start;
    if (length >= min_len) {
      ++count;
      WordCount = count;
      if (deliver) OnWord(text.substr(start, std::min(length, max_len)), count / divisor);
    }
    start = scan.Next(end + 1, kWordLetterBit);
  }
  WordCount = count;
  if (collect) CollectMails(text);
}

void TTxtParser::ParseName(std::string_view text) {
  WordCount = 0;
  const unsigned char* p = Bytes(text);
  const size_t n = text.size();
  const int32_t max_words = Settings.MaxWordsCount;
  const size_t max_len = static_cast<size_t>(std::max<int32_t>(Settings.MaxWordLen, 0));
  const int32_t divisor = std::max<int32_t>(Settings.PositionDivisor, 1);
  const bool deliver = static_cast<bool>(OnWord);

  int32_t count = 0;
  size_t start = 0;
  while (count < max_words) {
    // The character after a separator always begins the next word, so the search for the
    // word's end starts one past it.
    size_t end = start + 1;
    while (end < n && !kNameSeparators[p[end]]) ++end;
    if (end >= n) break;
    const size_t length = end - start;
    ++count;
    WordCount = count;
    // Names are cut to MaxWordLen only when they are very long.
    if (deliver)
      OnWord(text.substr(start, length > 200 ? std::min(length, max_len) : length),
             count / divisor);
    start = end + 1;
  }
  WordCount = count;
}

void TTxtParser::CollectMails(std::string_view text) {
  // The longest address taken; longer runs are not addresses.
  constexpr size_t kMaxMail = 100;
  MailList.assign(1, ';');
  const unsigned char* p = Bytes(text);
  const size_t n = text.size();
  // Only '@' signs whose 1-based position lies below this are examined.
  const int64_t limit = int64_t{100} * Settings.MaxWordsCount;
  // Addresses contain no ';', so an address is in MailList exactly when it is in this set.
  std::unordered_set<std::string_view> collected;

  const void* found = n == 0 ? nullptr : std::memchr(p, '@', n);
  while (found != nullptr) {
    const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(found) - p);
    if (static_cast<int64_t>(at) + 1 >= limit) break;
    // The runs on each side are followed no further than an address may be long: a longer
    // run makes the candidate too long either way.
    size_t left = at;
    while (left > 0 && at - left < kMaxMail && kMailChars[p[left - 1]]) --left;
    size_t right = at + 1;
    while (right < n && right - at <= kMaxMail && kMailChars[p[right]]) ++right;
    const size_t left_len = at - left;
    const size_t right_len = right - at - 1;
    if (left_len >= 1 && right_len >= 3 && left_len + 1 + right_len <= kMaxMail) {
      const std::string_view candidate = text.substr(left, left_len + 1 + right_len);
      const size_t first_dot = candidate.find('.');
      if (first_dot != std::string_view::npos && first_dot >= 1) {
        const size_t last_dot = candidate.rfind('.');
        std::string tail(candidate.substr(last_dot));
        for (char& ch : tail)
          if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - ('a' - 'A'));
        tail.push_back(';');
        if (kMailDomains.find(tail) != std::string_view::npos &&
            collected.insert(candidate).second) {
          MailList.append(candidate);
          MailList.push_back(';');
        }
      }
    }
    found = at + 1 < n ? std::memchr(p + at + 1, '@', n - at - 1) : nullptr;
  }
  if (MailList.size() < 2) MailList.clear();
}

bool TTxtParser::AcceptWord(std::string_view word, bool number_filter) {
  const TCharClass& set = number_filter ? kFilterWithDigits : kFilterNoDigits;
  if (Settings.BinaryText) return AcceptBinaryWord(word, set);
  const size_t n = word.size();
  if (n < 4) return true;
  size_t c = 0;
  for (unsigned char ch : word) c += set[ch];
  const size_t h = n / 2;
  if (c > 4 && (!number_filter || n > 5)) return false;
  return c < h + 2;
}

bool TTxtParser::AcceptBinaryWord(std::string_view word, const TCharClass& set) {
  const size_t n = word.size();
  if (n < 3) return true;
  const TCharClass& unchanged = UpperUnchanged();
  size_t c = 0;
  size_t k = 0;
  size_t run = 0;
  size_t longest_run = 0;
  bool rare = false;
  for (unsigned char ch : word) {
    const bool in_set = set[ch];
    c += in_set;
    k += unchanged[ch];
    run = in_set ? run + 1 : 0;
    longest_run = std::max(longest_run, run);
    rare |= kRareLetters[ch];
  }
  const size_t h = n / 2;
  const size_t changed = n - k;
  bool reject = c > 4 || c >= h + 2 || c == n;
  if (!reject && c >= 3) reject = longest_run >= 3;
  if (!reject)
    reject = (k > 3 && changed > 3) || (k > 2 && changed > 2 && c > 2) ||
             (k > 2 && changed > 2 && n > 5);
  if (!reject && c > 2) reject = rare;
  if (!reject) reject = reject_streak_ > 3 && c > 1 && k > 1 && n > 3;
  if (reject) {
    if (reject_streak_ < INT32_MAX) ++reject_streak_;
  } else {
    reject_streak_ = 0;
  }
  return !reject;
}

std::string TTxtParser::ReadLimited(const std::string& file_name) const {
  // Non-blocking open, so that a FIFO or device named like a text file cannot stall the run;
  // only regular files are read.
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  const platform::TFd guard(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const int64_t want = std::min<int64_t>(info.st_size, Settings.MaxReadBytes);
  if (want <= 0) return {};
  std::string text;
  text.reserve(static_cast<size_t>(want) + 1);  // room for the terminator ParseFile appends
  text.resize(static_cast<size_t>(want));
  size_t got = 0;
  // One read normally fills the buffer; the loop only covers short reads.
  while (got < text.size()) {
    const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  text.resize(got);
  return text;
}

std::string TTxtParser::CleanInfoText(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (!kInfoTextChars[static_cast<unsigned char>(ch)]) ch = ' ';
  ReplacePasses(out, "__", "_", 5);
  ReplacePasses(out, "_ _", "", 5);
  ReplacePasses(out, "===", "", 5);
  ReplacePasses(out, "$$$", "", 3);
  ReplacePasses(out, "******", "", 2);
  if (out.size() > 6000) out.resize(6000);
  return out;
}

}  // namespace varnolis
