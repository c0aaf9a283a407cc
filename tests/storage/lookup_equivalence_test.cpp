// The fast lookups of the readers give the answers of the plain algorithms they replace:
// FindText's candidate scan against a byte-by-byte search; the document list reader's record
// index and multi-block reads against one block read and one pattern search per lookup, on
// intact files and on damaged block tables; the word list's one-read substring scan against
// the words themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/U_SimpleIndexerCreator.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"
#include "storage/u_SimpleIndexerKeyWords.h"
#include "storage/u_WordListCreator.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// FindText as stated: the first position at or after |start| where every pattern byte
// matches ('?' any byte; with a negative start, a haystack byte from 'A' to 'z' also
// matches the pattern byte that differs from it in bit 5 only, if that is at most 'z': the
// other case of a letter, and '@' for a '`').
size_t PlainFindText(std::string_view h, std::string_view p, int64_t start) {
  if (h.empty() || p.empty() || start == 0) return 0;
  const bool fold = start < 0;
  const size_t from = static_cast<size_t>(fold ? -start : start);
  if (from > h.size()) return 0;
  for (size_t i = from - 1; i + p.size() <= h.size(); ++i) {
    size_t k = 0;
    for (; k < p.size(); ++k) {
      const auto a = static_cast<unsigned char>(h[i + k]);
      const auto b = static_cast<unsigned char>(p[k]);
      if (b == '?' || a == b) continue;
      if (fold && a >= 0x41 && a <= 0x7A && b <= 0x7A && b == (a ^ 0x20)) continue;
      break;
    }
    if (k == p.size()) return i + 1;
  }
  return 0;
}

TEST(FindTextScan, AgreesWithPlainSearch) {
  std::mt19937 rng(12345);
  // Small alphabets make many near misses: letters of both cases, '?', framing bytes, the
  // bytes next to the letter ranges and high bytes.
  const std::string alphabet = "aAbBzZ?@[`{\x01\x03\x04\xC1\xE1";
  auto random_text = [&](size_t max) {
    std::string s(rng() % (max + 1), '\0');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    // Every other haystack is long enough for several sixteen-byte blocks and a tail.
    const std::string hay = random_text(round % 2 == 0 ? 40 : 120);
    const std::string pat = random_text(4);
    const int64_t start = static_cast<int64_t>(rng() % (hay.size() + 2));
    for (const int64_t s : {start, -start}) {
      ASSERT_EQ(FindText(hay, pat, s), PlainFindText(hay, pat, s))
          << "haystack \"" << hay << "\" pattern \"" << pat << "\" start " << s;
    }
  }
}

TEST(FindTextScan, RareSecondCaseStaysLinear) {
  // Many small letters and one capital near the end: the capital is found after them, with
  // either case of the pattern, and a '`' stands for an '@' as it always did.
  const std::string hay = std::string(200000, 'x') + "Xy`a";
  EXPECT_EQ(FindText(hay, "xY", -1), 200001u);
  EXPECT_EQ(FindText(hay, "Xy", 1), 200001u);
  EXPECT_EQ(FindText(hay, "xy", -150000), 200001u);
  EXPECT_EQ(FindText(hay, "@A", -1), 200003u);
  EXPECT_EQ(FindText(hay, "@A", 1), 0u);
  // A match across a block's end and one in the last position.
  for (const size_t at : {15u, 16u, 31u, 47u}) {
    std::string text(64, 'a');
    text.replace(at, 4, "AwOy");
    EXPECT_EQ(FindText(text, "awoy", -1), at + 1) << at;
    EXPECT_EQ(FindText(text, "awoy", -static_cast<int64_t>(at + 2)), 0u) << at;
  }
  EXPECT_EQ(FindText(std::string(60, 'a') + "awoy", "AWOY", -1), 61u);
}

// GetRecord as stated: the first table pair around the document, that block read from two
// bytes before its offset to 8 bytes past the next, the first 0x03 <number> 0x01 in it, and
// the text back to the nearest 0x04.
std::string PlainGetRecord(const std::string& data, const std::string& table, int32_t doc,
                           int width) {
  if (doc < 0) return {};
  const size_t entries = table.size() / 8;
  for (size_t k = 0; k + 1 < entries; ++k) {
    const int32_t d0 = BinToInt(table.data() + 8 * k, 4);
    const int32_t d1 = BinToInt(table.data() + 8 * k + 8, 4);
    if (!(d0 <= doc && doc < d1)) continue;
    const int64_t begin = static_cast<uint32_t>(BinToInt(table.data() + 8 * k + 4, 4));
    const int64_t end = static_cast<uint32_t>(BinToInt(table.data() + 8 * k + 12, 4));
    if (end < begin) return {};
    const int64_t from = begin > 2 ? begin - 2 : begin;
    if (from >= static_cast<int64_t>(data.size())) return {};
    const std::string block =
        data.substr(static_cast<size_t>(from), static_cast<size_t>(end - begin + 10));
    std::string pattern(1, kFieldMark);
    AppendBin(pattern, static_cast<uint32_t>(doc), width);
    pattern.push_back(kRecordEnd);
    const size_t p = FindBytes(block, pattern, 1);
    if (p == 0) return {};
    const void* s = ::memrchr(block.data(), kRecordStart, p - 1);
    if (s == nullptr) return {};
    const size_t text = static_cast<const char*>(s) - block.data() + 1;
    return block.substr(text, p - 1 - text);
  }
  return {};
}

struct DocFiles {
  TempDir dir;
  std::string data_path;
  std::string data;
  std::string table;
};

// A document list of `count` records written in saves of `save` records.
void WriteDocList(DocFiles& files, int count, int save) {
  files.data_path = files.dir.file("DOC_PLX.IDX");
  TSimpleIndexerCreator creator;
  creator.SetFile(files.data_path, 3);
  for (int i = 0; i < count; ++i) {
    creator.AddDocument("D:\\DIR" + std::to_string(i % 7) + "\\FILE" + std::to_string(i) + ".TXT*" +
                        IntToCode6(i) + IntToCode6(i * 3) + (i % 2 ? "1" : "0"));
    if ((i + 1) % save == 0) creator.Save();
  }
  creator.Save();
  ReadIndexBlock({}, 0, 0);
  files.data = ReadFileBytes(files.data_path);
  files.table = ReadFileBytes(CompanionName(files.data_path));
}

// Every lookup order the search and the previews use: forward (sorted hits), sparse
// forward, backward, random, and repeats.
std::vector<int32_t> LookupOrder(int count, std::mt19937& rng) {
  std::vector<int32_t> order;
  for (int i = -1; i <= count + 1; ++i) order.push_back(i);
  for (int i = 0; i < count; i += 37) order.push_back(i);
  for (int i = count; i >= 0; i -= 3) order.push_back(i);
  for (int i = 0; i < 2 * count; ++i) order.push_back(static_cast<int32_t>(rng() % (count + 5)));
  order.push_back(count - 1);
  order.push_back(count - 1);
  return order;
}

void ExpectSameRecords(DocFiles& files, int count, uint32_t seed) {
  WriteFileBytes(CompanionName(files.data_path), files.table);
  WriteFileBytes(files.data_path, files.data);
  TSimpleIndexer reader;
  reader.SetFile(files.data_path, 3);
  reader.Load();
  std::mt19937 rng(seed);
  for (const int32_t doc : LookupOrder(count, rng)) {
    ASSERT_EQ(reader.GetRecord(doc), PlainGetRecord(files.data, files.table, doc, 3))
        << "document " << doc << " (seed " << seed << ")";
  }
  ReadIndexBlock({}, 0, 0);
}

TEST(DocumentLookup, IntactListsAgreeInEveryOrder) {
  const std::vector<std::pair<int, int>> sizes = {
      {1, 1000}, {250, 1000}, {2500, 1000}, {2500, 7}, {3000, 150}};
  for (const auto& [count, save] : sizes) {
    DocFiles files;
    WriteDocList(files, count, save);
    SCOPED_TRACE(testing::Message() << count << " records, saves of " << save);
    ExpectSameRecords(files, count, 1);
    // The records themselves, for a few documents.
    TSimpleIndexer reader;
    reader.SetFile(files.data_path, 3);
    reader.Load();
    EXPECT_EQ(reader.GetRecord(0).substr(0, 15), "D:\\DIR0\\FILE0.T");
    EXPECT_EQ(reader.GetRecord(count - 1).back(), (count - 1) % 2 ? '1' : '0');
    EXPECT_EQ(reader.GetRecord(count), "");
    ReadIndexBlock({}, 0, 0);
  }
}

TEST(DocumentLookup, DamagedTablesAgree) {
  DocFiles files;
  WriteDocList(files, 3000, 1000);
  const std::string table = files.table;
  const size_t entries = table.size() / 8;
  std::mt19937 rng(99);
  auto put = [](std::string& t, size_t entry, int field, uint32_t value) {
    std::string bytes;
    AppendBin(bytes, value, 4);
    const size_t at = 8 * entry + 4 * static_cast<size_t>(field);
    if (at + 4 <= t.size()) t.replace(at, 4, bytes);
  };
  for (int round = 0; round < 40; ++round) {
    files.table = table;
    // A few entries get offsets that go backwards, point at 0..2, past the file's end or
    // into the middle of records, or document numbers out of order.
    for (int change = 0; change < 3; ++change) {
      const size_t e = rng() % entries;
      switch (rng() % 5) {
        case 0:
          put(files.table, e, 1, rng() % 3);
          break;
        case 1:
          put(files.table, e, 1, static_cast<uint32_t>(files.data.size() + rng() % 50000));
          break;
        case 2:
          put(files.table, e, 1, rng() % static_cast<uint32_t>(files.data.size()));
          break;
        case 3:
          put(files.table, e, 0, rng() % 3500);
          break;
        default:
          files.table.resize(8 * (rng() % entries) + rng() % 8);
          break;
      }
    }
    ExpectSameRecords(files, 3000, static_cast<uint32_t>(round));
  }
}

TEST(DocumentLookup, DamagedRecordsAgree) {
  DocFiles files;
  WriteDocList(files, 1200, 1000);
  const std::string data = files.data;
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    files.data = data;
    // Stray framing bytes and duplicated record ends inside the records; a truncated file.
    for (int change = 0; change < 30; ++change) {
      const size_t at = 14 + rng() % (data.size() - 14);
      const char bytes[] = {kFieldMark, kRecordEnd, kRecordStart, '\0', 'x'};
      files.data[at] = bytes[rng() % 5];
    }
    if (round % 4 == 3) files.data.resize(files.data.size() / 2);
    ExpectSameRecords(files, 1200, static_cast<uint32_t>(round));
  }
}

// The word numbers FindContaining gives over the whole list, each once.
std::set<int32_t> Containing(TSimpleIndexerKeyWords& reader, const std::string& text,
                             bool case_sensitive) {
  std::set<int32_t> out;
  int64_t position = 1;
  int section = 48;
  for (int guard = 0; guard < 100000; ++guard) {
    const int32_t number = reader.FindContaining(position, text, section, case_sensitive);
    if (number < 0) break;
    out.insert(number);
    position = (position < 0 ? -position : position) + 1;
  }
  return out;
}

TEST(WordLookup, SubstringScanReadsAllSectionsAtOnceWithTheSameAnswers) {
  TempDir dir;
  const std::string path = dir.file("KW_PLX.IDX");
  std::mt19937 rng(5);
  const std::string letters = "abcABC019\xE1\xC1xyz";
  std::map<std::string, int32_t> words;
  {
    TWordListCreator creator;
    creator.SetFile(path, 3);
    for (int i = 0; i < 3000; ++i) {
      std::string w(3 + rng() % 6, 'a');
      for (char& c : w) c = letters[rng() % letters.size()];
      words.emplace(w, creator.AddWord(w));
    }
    creator.Save();
  }
  ReadIndexBlock({}, 0, 0);
  for (const std::string text : {"ab", "AB", "b0", "yz", "\xE1x"}) {
    for (const bool case_sensitive : {true, false}) {
      SCOPED_TRACE(text + (case_sensitive ? " (case)" : " (any case)"));
      // (No text here can match inside the 3-byte numbers of fewer than 3000 words.)
      std::set<int32_t> expected;
      for (const auto& [w, number] : words) {
        if (static_cast<unsigned char>(w[0]) < 48) continue;
        if (FindText(w, text, case_sensitive ? 1 : -1) != 0) expected.insert(number);
      }
      TSimpleIndexerKeyWords reader;
      reader.SetFile(path, 3);
      reader.Load();
      EXPECT_EQ(Containing(reader, text, case_sensitive), expected);
      // Single-section lookups before and after the scan find what they found alone.
      int64_t position = 1;
      const int32_t before = reader.FindWord(position, "abc", case_sensitive, true);
      EXPECT_EQ(Containing(reader, text, case_sensitive), expected);
      position = 1;
      EXPECT_EQ(reader.FindWord(position, "abc", case_sensitive, true), before);
    }
  }
  ReadIndexBlock({}, 0, 0);
}

}  // namespace
}  // namespace varnolis
