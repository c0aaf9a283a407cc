// The tokenizer over arbitrary bytes: the first six bytes choose the run settings, the rest is
// the text. Besides memory safety it checks what the index relies on: every word is a
// non-empty piece of the text within the length limits, a content word holds no separator,
// the address list is ';'-framed, a cleaned description holds only kept characters. The content
// parser is also compared with a plain byte-by-byte rendering of its algorithm.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "indexer/u_txtParser.h"

using varnolis::TTxtParser;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// True when `part` lies inside `whole` (a view into it, not a copy).
bool Inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

using Words = std::vector<std::pair<std::string_view, int32_t>>;

// The content parser written as directly as possible, 1-based positions as in its description.
Words ReferenceContent(std::string_view text, const TTxtParser& parser, bool& collected) {
  const auto& s = parser.Settings;
  const int64_t n = static_cast<int64_t>(text.size());
  auto at = [&](int64_t pos) { return static_cast<unsigned char>(text[pos - 1]); };
  auto digit = [&](int64_t pos) { return at(pos) >= '0' && at(pos) <= '9'; };
  auto first_letter = [&](int64_t from) -> int64_t {
    for (int64_t i = from; i <= n; ++i)
      if ((*parser.WordLetters)[at(i)]) return i;
    return 0;
  };
  Words words;
  int32_t count = 0;
  collected = s.EXTRACT_EMAILS;
  int64_t start = first_letter(1);
  while (start > 0 && count < s.MaxWordsCount) {
    int64_t end = 0;
    for (int64_t i = start + 1; i <= n && end == 0; ++i)
      if (varnolis::kContentSeparators[at(i)]) end = i;
    if (end == 0) {
      collected = false;
      break;
    }
    if (parser.KeepDecimals && at(end) == '.' && digit(end - 1)) {
      int64_t non_digit = 0;
      for (int64_t i = end + 1; i <= n && non_digit == 0; ++i)
        if (!digit(i)) non_digit = i;
      if (non_digit > end) end = non_digit;
    }
    const int64_t length = end - start;
    if (length >= s.MinWordLen) {
      ++count;
      const int64_t cut = std::min<int64_t>(length, s.MaxWordLen);
      words.emplace_back(text.substr(start - 1, cut), count / std::max(s.PositionDivisor, 1));
    }
    start = first_letter(end + 1);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 6;
  if (size < kHeader) return 0;
  TTxtParser parser;
  parser.Settings.MinWordLen = data[0] % 8;
  parser.Settings.MaxWordLen = data[1] % 64;
  parser.Settings.MaxWordsCount = (data[2] | (data[3] << 8)) % 4096;
  parser.Settings.PositionDivisor = data[4] % 22;  // 0 and 21 are outside the usual range
  const uint8_t flags = data[5];
  const bool number_filter = flags & 1;
  parser.SetNumberFilter(number_filter);
  parser.Settings.EXTRACT_EMAILS = flags & 2;
  parser.Settings.BinaryText = flags & 4;
  const std::string_view text(reinterpret_cast<const char*>(data + kHeader), size - kHeader);

  const auto& settings = parser.Settings;
  int32_t words = 0;
  bool content = true;
  parser.OnWord = [&](std::string_view word, int32_t position) {
    ++words;
    Check(!word.empty() || settings.MaxWordLen == 0);
    Check(Inside(word, text));
    Check(position >= 0 && position <= words);
    Check(words <= settings.MaxWordsCount);
    if (content) {
      Check(word.size() <= static_cast<size_t>(settings.MaxWordLen));
      Check(word.empty() || (*parser.WordLetters)[static_cast<unsigned char>(word[0])]);
      // Only the decimal rule lets a '.' or the one byte after it into a word.
      for (size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        Check(!varnolis::kContentSeparators[c] || (parser.KeepDecimals && c == '.'));
      }
    }
    parser.AcceptWord(word, number_filter);
    parser.AcceptWord(word, !number_filter);
  };

  Words got;
  parser.OnWord = [&, check = parser.OnWord](std::string_view word, int32_t position) {
    got.emplace_back(word, position);
    check(word, position);
  };
  parser.ParseText(text);
  Check(parser.WordCount == words);
  bool collected = false;
  const Words want = ReferenceContent(text, parser, collected);
  Check(got.size() == want.size());
  for (size_t i = 0; i < got.size(); ++i)
    Check(got[i].first.data() == want[i].first.data() && got[i] == want[i]);
  Check(collected || parser.MailList.empty());
  Check(parser.MailList.empty() || (parser.MailList.size() >= 2 && parser.MailList.front() == ';' &&
                                    parser.MailList.back() == ';'));

  content = false;
  words = 0;
  parser.ParseName(text);
  Check(parser.WordCount == words);

  parser.CollectMails(text);
  for (char c : parser.MailList)
    Check(c == ';' || c == '@' || varnolis::kMailChars[static_cast<unsigned char>(c)]);

  const std::string cleaned = TTxtParser::CleanInfoText(text);
  Check(cleaned.size() <= 6000 && cleaned.size() <= text.size());
  for (char c : cleaned) Check(varnolis::kInfoTextChars[static_cast<unsigned char>(c)]);
  return 0;
}
