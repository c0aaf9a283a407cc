// The word list pair: TWordListCreator writes KW_PLX.IDX/.IDY, TSimpleIndexerKeyWords looks
// words up in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "storage/u_CodePage.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexerKeyWords.h"
#include "storage/u_WordListCreator.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using namespace std::string_literals;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The 175 section bytes in file order, as the format fixes them.
const std::string kAlphabet =
    "\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E\x2F\x30\x31\x32\x33\x34\x35\x36"
    "\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F\x40\x5B\x5C\x5D\x5E\x5F\x7B\x7C\x7D\x7E\x61\x41\xE1"
    "\xC1\xE2\xC2\xE3\xC3\xB9\xA5\xE4\xC4\x62\x42\x63\x43\xE6\xC6\xE7\xC7\xE8\xC8\x64\x44\xEF"
    "\xCF\xF0\xD0\x65\x45\xEB\xCB\xE9\xC9\xEC\xCC\xEA\xCA\x66\x46\x67\x47\x68\x48\x69\x49\xED"
    "\xCD\xEE\xCE\x6A\x4A\x6B\x4B\x6C\x4C\xE5\xC5\xBE\xBC\xB3\xA3\x6D\x4D\x6E\x4E\xF1\xD1\xF2"
    "\xD2\x6F\x4F\xF6\xD6\xF3\xD3\xF5\xD5\xF4\xD4\x70\x50\x71\x51\x72\x52\xE0\xC0\xF8\xD8\x73"
    "\x53\x9C\x8C\xBA\xAA\xDF\x9A\x8A\x74\x54\x9D\x8D\xFE\xDE\x99\x75\x55\xFC\xDC\xFA\xDA\xF9"
    "\xD9\xFB\xDB\x76\x56\x77\x57\x78\x58\x79\x59\xFD\xDD\x7A\x5A\xBF\xAF\x9F\x8F\x9E\x8E";

// The expected companion: one line per section byte with `offset_of(byte)`, then the closing
// line with the file length.
template <typename OffsetOf>
std::string Companion(OffsetOf offset_of, size_t length) {
  std::string out;
  // `b + ";"s` appends the raw section byte and then the separator, so each line is the byte
  // itself, ';', the offset in decimal and CRLF.
  for (char b : kAlphabet) out += b + ";"s + std::to_string(offset_of(b)) + "\r\n";
  // The closing line uses a space as its key and carries the file length instead of a section
  // offset.
  return out + " ;" + std::to_string(length) + "\r\n";
}

// The (word, number) records of a word list file, in file order.
std::vector<std::pair<std::string, int32_t>> Records(const std::string& data) {
  std::vector<std::pair<std::string, int32_t>> out;
  // Skips the header, which runs up to and including the first 0x01 byte; in the golden file that
  // is "\x04" "3\x01", so the first record starts at 3.
  size_t at = data.find('\x01') + 1;
  while (at < data.size()) {
    // A record is a lead byte, the word, 0x03, a 3-byte number and a trailing byte. The word
    // therefore runs from at + 1 up to the 0x03.
    const size_t field = data.find('\x03', at);
    // The three bytes after 0x03 are the number; in the golden file the bytes 01 00 00 read as 1.
    out.emplace_back(data.substr(at + 1, field - at - 1), BinToInt(data.data() + field + 1, 3));
    // Steps past 0x03, the three number bytes and the trailing byte to the next record's lead
    // byte.
    at = field + 5;
  }
  return out;
}

// Binds a writer to KW_PLX.IDX in a fresh folder. Each Add saves, so several Add calls on one
// object exercise merging into an existing file.
struct WordList {
  TempDir dir;
  std::string path = dir.file("KW_PLX.IDX");
  TWordListCreator writer;
  WordList() { writer.SetFile(path, 3); }
  // Adds the words and saves; returns their numbers.
  std::vector<int32_t> Add(const std::vector<std::string>& words) {
    std::vector<int32_t> numbers;
    for (const auto& w : words) numbers.push_back(writer.AddWord(w));
    writer.Save();
    return numbers;
  }
  // Builds a new reader that loads whatever is on disk now. Tests that overwrite the files call it
  // again rather than reusing an older reader.
  TSimpleIndexerKeyWords Reader() const {
    TSimpleIndexerKeyWords reader;
    reader.SetFile(path, 3);
    reader.Load();
    return reader;
  }
};

// Every match of FindWord, following the position as the search does.
std::vector<int32_t> AllWords(TSimpleIndexerKeyWords& reader, const std::string& word,
                              bool case_sensitive, bool prefix) {
  std::vector<int32_t> out;
  int64_t position = 1;
  for (int guard = 0; guard < 100000; ++guard) {
    // FindWord both reads and updates `position`, which is how successive calls walk the matches.
    const int32_t n = reader.FindWord(position, word, case_sensitive, prefix);
    if (n < 0) return out;
    out.push_back(n);
    // Resumes one past the absolute value of the position the last hit left, whatever its sign.
    position = std::abs(position) + 1;
  }
  // Reached only when 100000 hits came without a -1. The loop fails the test instead of hanging.
  ADD_FAILURE() << "FindWord does not end for " << word;
  return out;
}

// Every match of FindContaining from byte 48, as (number, section byte) pairs.
std::vector<std::pair<int32_t, int>> AllContaining(TSimpleIndexerKeyWords& reader,
                                                   const std::string& text, bool case_sensitive) {
  std::vector<std::pair<int32_t, int>> out;
  int64_t position = 1;
  // Searching starts at section byte 48, '0'. FindContaining moves `section` along and leaves it
  // at the section of each hit, so that byte is recorded with the hit.
  int section = 48;
  for (int guard = 0; guard < 100000; ++guard) {
    const int32_t n = reader.FindContaining(position, text, section, case_sensitive);
    if (n < 0) return out;
    out.emplace_back(n, section);
    position = std::abs(position) + 1;
  }
  ADD_FAILURE() << "FindContaining does not end for " << text;
  return out;
}

TEST(WordList, SectionAlphabetPutsEachSmallLetterBeforeItsCapital) {
  // The reader's section table must be exactly the bytes listed above.
  EXPECT_EQ(std::string(kWordSections), kAlphabet);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    const auto c = static_cast<unsigned char>(kAlphabet[i]);
    // Each byte that has a capital form in the code page must be followed directly by that
    // capital.
    if (ToUpper1250(c) != c) {
      // Guards the i + 1 read below so that a letter in last place fails cleanly.
      ASSERT_LT(i + 1, kAlphabet.size());
      EXPECT_EQ(static_cast<unsigned char>(kAlphabet[i + 1]), ToUpper1250(c)) << i;
    }
  }
}

TEST(WordList, GoldenBytesOfASmallList) {
  WordList list;
  // A repeated word gets its first number back, as "beta" gets 0 again. "Alpha" differs in case,
  // so it is a new word, and three distinct words give Count 3.
  EXPECT_EQ(list.Add({"beta", "alpha", "beta", "Alpha"}), (std::vector<int32_t>{0, 1, 0, 2}));
  EXPECT_EQ(list.writer.Count(), 3);
  // Records appear in section order a, A, b, not insertion order. Offsets follow from the sizes:
  // the 3-byte header, then 11 bytes each for alpha and Alpha and 10 for beta, giving 3, 14, 25
  // and a 35-byte file.
  EXPECT_EQ(ReadFileBytes(list.path),
            "\x04"
            "3\x01"
            "\x04"
            "alpha\x03\x01\x00\x00\x01"  // section a at 3
            "\x04"
            "Alpha\x03\x02\x00\x00\x01"  // section A at 14
            "\x04"
            "beta\x03\x00\x00\x00\x01"s);  // section b at 25, file length 35
  const std::string companion = ReadFileBytes(CompanionName(list.path));
  // Sections before 'a' are empty, so their lines all point at 3, where the records begin.
  EXPECT_EQ(companion.substr(0, 10), "!;3\r\n\";3\r\n");
  EXPECT_NE(companion.find("\r\n;;3\r\n"), std::string::npos);
  EXPECT_NE(companion.find("\r\na;3\r\nA;14\r\n\xE1;25\r\n"), std::string::npos);
  EXPECT_NE(companion.find("\r\nb;25\r\nB;35\r\n"), std::string::npos);
  // The last section byte points at the end of the file, just like the closing space line.
  EXPECT_EQ(companion.substr(companion.size() - 12), "\x8E;35\r\n ;35\r\n");
  const size_t a = kAlphabet.find('a');
  const size_t b = kAlphabet.find('b');
  EXPECT_EQ(companion, Companion(
                           [&](char c) {
                             const size_t i = kAlphabet.find(c);
                             // Every byte up to 'a' maps to 3 and the byte right after 'a' ('A')
                             // maps to 14. The rest up to 'b', including \xE1 between A and b, map
                             // to 25, and everything after b maps to 35.
                             return i <= a ? 3 : i == a + 1 ? 14 : i <= b ? 25 : 35;
                           },
                           35));
}

TEST(WordList, EmptyListAndWordsWithoutSection) {
  WordList empty;
  empty.Add({});
  // An empty list writes only the header with count 0, so every section offset is 3.
  EXPECT_EQ(ReadFileBytes(empty.path),
            "\x04"
            "0\x01");
  EXPECT_EQ(ReadFileBytes(CompanionName(empty.path)), Companion([](char) { return 3; }, 3));
  TSimpleIndexerKeyWords reader = empty.Reader();
  // 175 section lines plus the closing line.
  EXPECT_EQ(reader.SectionLineCount(), 176u);
  int64_t position = 1;
  EXPECT_EQ(reader.FindWord(position, "a", true, true), -1);

  // Space, control byte and backtick have no section: numbered and counted, never written.
  WordList list;
  // Words whose first byte is not in the section table still get numbers and count toward Count,
  // but no record is written for them.
  EXPECT_EQ(list.Add({" x", "\x05y", "`z", "a"}), (std::vector<int32_t>{0, 1, 2, 3}));
  // Adding an unwritten word again still returns its earlier number.
  EXPECT_EQ(list.writer.AddWord("`z"), 2);
  // An empty word gets -1 and is not counted, so Count stays 4.
  EXPECT_EQ(list.writer.AddWord(""), -1);
  EXPECT_EQ(list.writer.Count(), 4);
  EXPECT_EQ(ReadFileBytes(list.path),
            "\x04"
            "4\x01\x04"
            "a\x03\x03\x00\x00\x01"s);
  // A reader made after the save is needed because the earlier one loaded the empty list.
  reader = list.Reader();
  for (const char* word : {" x", "`z", "\x05y"})
    EXPECT_EQ(AllWords(reader, word, true, false), std::vector<int32_t>{}) << word;
  // With case ignored, "A" reaches the record "a" and reports its number 3.
  EXPECT_EQ(AllWords(reader, "A", false, false), std::vector<int32_t>{3});
}

TEST(WordList, LaterSavesMergeNewWordsInCollationOrder) {
  WordList list;
  EXPECT_EQ(list.Add({"ab", "a", "b"}), (std::vector<int32_t>{0, 1, 2}));
  // The second save merges new words into the file written by the first. "ab" is already known and
  // keeps 0.
  EXPECT_EQ(list.Add({"aa", "aB", "\xE1", "A", "ab"}), (std::vector<int32_t>{3, 4, 5, 6, 0}));
  // Inside section a, shorter words come first and at the first differing byte the small letter
  // precedes the capital: a, aa, ab, aB. Then come the A, \xE1 and b sections.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"a", 1}, {"aa", 3}, {"ab", 0}, {"aB", 4}, {"A", 6}, {"\xE1", 5}, {"b", 2}};
  const std::string data = ReadFileBytes(list.path);
  // The count in the header covers both saves: 7.
  EXPECT_EQ(data.substr(0, 3),
            "\x04"
            "7\x01");
  EXPECT_EQ(Records(data), expected);

  // One save of the same words in the same order writes the same bytes.
  WordList once;
  once.Add({"ab", "a", "b", "aa", "aB", "\xE1", "A"});
  // Saving once gives byte-identical data and companion files, so the result does not depend on
  // how the adds were split across saves.
  EXPECT_EQ(ReadFileBytes(once.path), data);
  EXPECT_EQ(ReadFileBytes(CompanionName(once.path)), ReadFileBytes(CompanionName(list.path)));
}

TEST(WordList, EveryWordOfARandomListIsFoundByItsNumber) {
  const std::string letters =
      "abcdefghijklmnopqrstuvwxyzABCZ0123456789_-\xE1\xC1\xE8\xC8\x9A\x8A\xDF\x99";
  // A fixed seed keeps the word list the same on every run.
  std::mt19937 random(7);
  std::map<std::string, int32_t> numbers;
  WordList list;
  for (int save = 0; save < 3; ++save) {
    for (int i = 0; i < 1500; ++i) {
      // Words are 1 to 9 bytes drawn from `letters`. Every byte there is in the section table, so
      // every word is written as a record.
      std::string word(1 + random() % 9, ' ');
      for (char& c : word) c = letters[random() % letters.size()];
      // Words sharing their first eight bytes are ordered past the sort's prefix key.
      if (i % 4 == 0)
        word = (i % 8 == 0 ? "sameHEAD"
                           : "sameh\xE9"
                             "ad") +
               word;
      const int32_t n = list.writer.AddWord(word);
      const auto [it, added] = numbers.emplace(word, n);
      EXPECT_EQ(it->second, n) << word;
      if (added) {
        // A new word must receive the next number in order, starting from 0.
        EXPECT_EQ(n, static_cast<int32_t>(numbers.size()) - 1);
      }
    }
    // Saving after each 1500 adds makes the writer merge into an existing file twice.
    list.writer.Save();
  }
  TSimpleIndexerKeyWords reader = list.Reader();
  for (const auto& [word, n] : numbers) {
    int64_t position = 1;
    // A fresh position for each word makes this an exact, case-sensitive lookup that must return
    // the word's own number.
    EXPECT_EQ(reader.FindWord(position, word, true, false), n) << word;
  }
  // Within each section the words follow the collation.
  const auto records = Records(ReadFileBytes(list.path));
  // No word is lost or duplicated across three merges.
  EXPECT_EQ(records.size(), numbers.size());
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i].first[0] == records[i - 1].first[0]) {
      // Only neighbours in the same first-byte section are compared, and they must be strictly
      // ascending, so no duplicates appear.
      EXPECT_LT(CollateCompare(records[i - 1].first, records[i].first), 0);
    }
}

// alpha 1, Alpha 2, beta 0, alphabet 3, ALPHA 4, čaj 5, Čaj 6, 01 7, 12 8.
void AddSample(WordList& list) {
  list.Add({"beta", "alpha", "Alpha", "alphabet", "ALPHA",
            "\xE8"
            "aj",
            "\xC8"
            "aj",
            "01", "12"});
}

TEST(WordList, FindWordMatchesExactPrefixCaseAndWildcards) {
  WordList list;
  AddSample(list);
  TSimpleIndexerKeyWords reader = list.Reader();
  struct Case {
    std::string word;
    bool case_sensitive, prefix;
    std::vector<int32_t> want;
  };
  // Hits come in file order: all of section a before section A. That is why "aLpHa" as a prefix
  // gives alpha 1, alphabet 3, Alpha 2, ALPHA 4.
  const Case cases[] = {
      {"alpha", true, false, {1}},
      {"alph", true, false, {}},
      {"alph", true, true, {1, 3}},
      {"ALPHA", false, false, {1, 2, 4}},
      {"aLpHa", false, true, {1, 3, 2, 4}},
      {"al?ha", true, false, {1}},
      {"?lpha", true, false, {}},  // the '?' section holds no words; a's follow it
      {"beta", false, false, {0}},
      {"bet", true, false, {}},
      {"\xE8"
       "AJ",
       false,
       false,
       {5}},  // ASCII letters fold
      {"\xC8"
       "aj",
       false,
       false,
       {6}},  // code page letters do not
      {"\xC8"
       "aj",
       true,
       false,
       {6}},
      {"", false, true, {}},
      {"  ", false, true, {}},
      {"zeta", false, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AllWords(reader, c.word, c.case_sensitive, c.prefix), c.want)
        << c.word << " case " << c.case_sensitive << " prefix " << c.prefix;
}

TEST(WordList, FindContainingWalksTheSectionsUpwards) {
  WordList only;
  only.Add({"alpha"});
  TSimpleIndexerKeyWords single = only.Reader();
  // A single word is found in section 97, 'a'.
  EXPECT_EQ(AllContaining(single, "lph", true), (std::vector<std::pair<int32_t, int>>{{0, 97}}));

  WordList list;
  AddSample(list);
  TSimpleIndexerKeyWords reader = list.Reader();
  using Hits = std::vector<std::pair<int32_t, int>>;
  // Sections are walked by byte value, not table order: 'A' (65) comes before 'a' (97), so Alpha
  // is reported first.
  EXPECT_EQ(AllContaining(reader, "lph", true), (Hits{{2, 65}, {1, 97}, {3, 97}}));
  // Ignoring case, a letter's two sections are searched once, at the capital's byte.
  EXPECT_EQ(AllContaining(reader, "LPH", false), (Hits{{1, 65}, {3, 65}, {2, 65}, {4, 65}}));
  // Digit sections have no capitals: each is searched once, so no word comes twice.
  EXPECT_EQ(AllContaining(reader, "1", false), (Hits{{7, 48}, {8, 49}}));
  // "aj" ignoring case finds both čaj words in section 200, the capital's byte.
  EXPECT_EQ(AllContaining(reader, "aj", false), (Hits{{5, 200}, {6, 200}}));
  EXPECT_EQ(AllContaining(reader, "zzz", false), Hits{});
  int64_t position = 1;
  int section = 256;
  // A starting section past the last byte value gives -1.
  EXPECT_EQ(reader.FindContaining(position, "a", section, true), -1);
  section = 48;
  // An empty search text gives -1.
  EXPECT_EQ(reader.FindContaining(position, "", section, true), -1);
}

TEST(WordList, ListWordsCountsMatchesAndSkipsHeldWords) {
  WordList list;
  std::vector<std::string> words;
  // Alternating a0, A1, a2 and so on gives 15 words that all match "a" ignoring case, more than
  // the limit of 10.
  for (int i = 0; i < 15; ++i) words.push_back((i % 2 ? "A" : "a") + std::to_string(i));
  list.Add(words);
  TSimpleIndexerKeyWords reader = list.Reader();
  std::vector<std::string> found;
  reader.ListWords("a", 10, found);
  // ListWords stops adding once the count given is reached.
  EXPECT_EQ(found.size(), 10u);
  for (const auto& w : found) EXPECT_EQ(std::toupper(w[0]), 'A');

  WordList cased;
  AddSample(cased);
  reader = cased.Reader();
  std::vector<std::string> held = {"ALPHAbet"};
  // Words are compared to the held ones ignoring case: "alphabet" matches the held "ALPHAbet" and
  // is skipped, and Alpha and ALPHA fold into the first "alpha".
  reader.ListWords("ALP", 10, held);
  // alpha, Alpha and ALPHA are one word to the list; alphabet was held already.
  EXPECT_EQ(held, (std::vector<std::string>{"ALPHAbet", "alpha"}));
  held.clear();
  reader.ListWords("alpha", 2, held);  // two matches: alpha, alphabet
  EXPECT_EQ(held, (std::vector<std::string>{"alpha", "alphabet"}));
  // No word starts with 'q', and an empty prefix adds nothing, so the list keeps its two entries.
  reader.ListWords("q", 10, held);
  reader.ListWords("", 10, held);
  EXPECT_EQ(held.size(), 2u);
}

TEST(WordList, LookupsStayRightWhenOtherLookupsLoadOtherSections) {
  WordList list;
  AddSample(list);
  TSimpleIndexerKeyWords reader = list.Reader();
  int64_t position = 1;
  EXPECT_EQ(reader.FindWord(position, "alph", true, true), 1);
  std::vector<std::string> words;
  // ListWords loads section b between two FindWord calls on the same reader.
  reader.ListWords("b", 10, words);
  EXPECT_EQ(words, std::vector<std::string>{"beta"});
  position = std::abs(position) + 1;
  // Resuming after the ListWords call must still give the next a-section match, alphabet 3.
  EXPECT_EQ(reader.FindWord(position, "alph", true, true), 3);

  int64_t at = 1;
  int section = 48;
  EXPECT_EQ(reader.FindContaining(at, "1", section, true), 7);  // leaves section '0' loaded
  position = 1;
  // With '0' left loaded, a search for "1" must switch to section '1' and find "12".
  EXPECT_EQ(reader.FindWord(position, "1", true, true), 8);
  position = 1;
  EXPECT_EQ(reader.FindWord(position, "12", true, false), 8);
}

TEST(WordList, MissingOrDamagedFilesGiveNoWords) {
  WordList list;
  AddSample(list);
  const std::string data = ReadFileBytes(list.path);
  const std::string table = ReadFileBytes(CompanionName(list.path));
  auto expect_nothing = [&](const char* what) {
    // Each check makes a new reader so that it loads the files as they are now.
    TSimpleIndexerKeyWords reader = list.Reader();
    for (const char* word : {"alpha", "beta", "ALPHA", "01", "\xE8", "?"}) {
      EXPECT_EQ(AllWords(reader, word, false, true), std::vector<int32_t>{}) << what << word;
      EXPECT_EQ(AllWords(reader, word, true, false), std::vector<int32_t>{}) << what << word;
    }
    EXPECT_EQ(AllContaining(reader, "a", false).size(), 0u) << what;
    std::vector<std::string> words;
    reader.ListWords("a", 10, words);
    EXPECT_EQ(words.size(), 0u) << what;
  };

  // Zero bytes over the whole data file, with an intact table.
  WriteFileBytes(list.path, std::string(data.size(), '\0'));
  expect_nothing("zero-filled data ");
  WriteFileBytes(list.path, data);
  WriteFileBytes(CompanionName(list.path), std::string(table.size(), '\0'));
  expect_nothing("zero-filled table ");
  // Offsets too large for any integer, negative or not numeric.
  WriteFileBytes(CompanionName(list.path), "a;99999999999999999999\r\nA;3\r\nb;-5\r\nB;x\r\n");
  expect_nothing("unreadable offsets ");
  // Offsets that run backwards or point beyond the 72-byte data file.
  WriteFileBytes(CompanionName(list.path), "a;30\r\nA;3\r\n\xE1;10\r\n0;999999999\r\n1;999999\r\n");
  expect_nothing("offsets backwards or past the end ");
  std::filesystem::remove(list.path);
  expect_nothing("missing data ");

  // Truncated data: the sections before the cut are still found.
  WriteFileBytes(list.path, data.substr(0, 40));
  WriteFileBytes(CompanionName(list.path), table);
  TSimpleIndexerKeyWords reader = list.Reader();
  EXPECT_EQ(AllWords(reader, "0", true, true), (std::vector<int32_t>{7}));
  EXPECT_EQ(AllWords(reader, "beta", true, false), std::vector<int32_t>{});
}

TEST(WordList, RandomFilesNeverBreakTheReader) {
  WordList list;
  std::mt19937 random(99);
  // Even rounds draw from format bytes such as separators, digits and letters, so the input looks
  // closer to a real file; odd rounds use any byte.
  const std::string sample = "\x01\x03\x04;\r\n 0123456789abAB?";
  for (int round = 0; round < 60; ++round) {
    auto bytes = [&](size_t n) {
      std::string out(n, '\0');
      for (char& c : out)
        c = round % 2 ? static_cast<char>(random()) : sample[random() % sample.size()];
      return out;
    };
    WriteFileBytes(list.path, bytes(random() % 600));
    std::string table;
    for (char b : std::string("0123aAbB"))
      table += b + ";"s + std::to_string(random() % 700) + "\r\n";
    // Every third round the table is random bytes as well; other rounds give table lines with
    // offsets 0 to 699 for a few sections.
    WriteFileBytes(CompanionName(list.path), round % 3 ? table : bytes(random() % 300));
    TSimpleIndexerKeyWords reader = list.Reader();
    for (const char* word : {"a", "A", "b", "0", "?", "a?"}) {
      AllWords(reader, word, false, true);
      AllWords(reader, word, true, false);
      AllContaining(reader, word, false);
      AllContaining(reader, word, true);
      std::vector<std::string> words;
      reader.ListWords(word, 5, words);
      // Beyond ending (checked by the guards), the only rule checked is that ListWords honours its
      // limit.
      EXPECT_LE(words.size(), 5u);
    }
  }
}

}  // namespace
}  // namespace varnolis
