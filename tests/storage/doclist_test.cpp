// The document list pair: TSimpleIndexerCreator writes DOC_PLX.IDX/.IDY, TSimpleIndexer reads
// them back by document number.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "storage/U_SimpleIndexerCreator.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using namespace std::string_literals;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A record text as the indexing driver builds it: path, "*", date and size codes, flag.
std::string Rec(const std::string& path, char flag = '0', int32_t size = 1) {
  return path + "*" + IntToCode6(0) + IntToCode6(size) + flag;
}
std::string Numbered(int i) {
  return Rec("D:\\F" + std::to_string(i) + ".TXT");
}

// The (document, offset) entries of a companion.
std::vector<std::pair<int32_t, int32_t>> Entries(const std::string& companion) {
  const std::string bytes = ReadFileBytes(companion);
  std::vector<std::pair<int32_t, int32_t>> out;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8)
    out.emplace_back(BinToInt(bytes.data() + i, 4), BinToInt(bytes.data() + i + 4, 4));
  return out;
}

// Writes `counts[i]` documents in save i (numbered consecutively) and returns the data path.
std::string WriteDisk(const TempDir& dir, std::initializer_list<int> counts) {
  const std::string path = dir.file("DOC_PLX.IDX");
  TSimpleIndexerCreator writer;
  writer.SetFile(path, 3);
  int next = 0;
  for (int count : counts) {
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(writer.AddDocument(Numbered(next)), next);
      ++next;
    }
    writer.Save();
  }
  return path;
}

TSimpleIndexer OpenReader(const std::string& path) {
  TSimpleIndexer reader;
  reader.SetFile(path, 3);
  reader.Load();
  return reader;
}

TEST(DocList, GoldenBytesOfATinyDiskOverTwoSaves) {
  TempDir dir;
  const std::string path = dir.file("DOC_PLX.IDX");
  TSimpleIndexerCreator writer;
  writer.SetFile(path, 3);
  EXPECT_EQ(writer.AddDocument("D:\\A.TXT*AAAAAAAAAABA1"), 0);
  EXPECT_EQ(writer.AddDocument("D:\\B*AAAAAAAAAABA0"), 1);
  EXPECT_EQ(writer.PendingCount(), 2);
  writer.Save();
  EXPECT_EQ(writer.Total(), 2);
  EXPECT_EQ(writer.PendingCount(), 0);
  const std::string first_idx =
      "\x04           2\x01"
      "\x04"
      "D:\\A.TXT*AAAAAAAAAABA1\x03\x00\x00\x00\x01"  // offsets 14..41
      "\x04"
      "D:\\B*AAAAAAAAAABA0\x03\x01\x00\x00\x01"s;  // offsets 42..65
  EXPECT_EQ(ReadFileBytes(path), first_idx);
  EXPECT_EQ(ReadFileBytes(dir.file("DOC_PLX.IDY")),
            "\x00\x00\x00\x00\x0E\x00\x00\x00"
            "\x02\x00\x00\x00\x42\x00\x00\x00"s);

  EXPECT_EQ(writer.AddDocument("D:\\C*AAAAAAAAAABA0"), 2);
  writer.Save();
  EXPECT_EQ(ReadFileBytes(path), "\x04           3\x01"s + first_idx.substr(14) +
                                     "\x04"
                                     "D:\\C*AAAAAAAAAABA0\x03\x02\x00\x00\x01"s);
  // The first save's closing entry is the second save's first entry; only a closing entry
  // (3, 90) is added.
  EXPECT_EQ(ReadFileBytes(dir.file("DOC_PLX.IDY")),
            "\x00\x00\x00\x00\x0E\x00\x00\x00"
            "\x02\x00\x00\x00\x42\x00\x00\x00"
            "\x03\x00\x00\x00\x5A\x00\x00\x00"s);

  TSimpleIndexer reader = OpenReader(path);
  EXPECT_EQ(reader.GetRecord(0), "D:\\A.TXT*AAAAAAAAAABA1");
  EXPECT_EQ(reader.GetRecord(1), "D:\\B*AAAAAAAAAABA0");
  EXPECT_EQ(reader.GetRecord(2), "D:\\C*AAAAAAAAAABA0");
}

TEST(DocList, CompanionEntriesFollowTheSaveSchedule) {
  struct Case {
    std::initializer_list<int> saves;
    std::vector<int32_t> entry_docs;
  };
  const Case cases[] = {
      {{250}, {0, 100, 200, 250}},
      {{150, 30}, {0, 100, 150, 180}},
      {{100, 0, 100}, {0, 100, 100, 200}},  // an empty save repeats the closing entry
      {{0}, {0}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = WriteDisk(dir, c.saves);
    const auto entries = Entries(CompanionName(path));
    const std::string data = ReadFileBytes(path);
    std::vector<int32_t> docs;
    for (size_t k = 0; k < entries.size(); ++k) {
      const auto [doc, offset] = entries[k];
      docs.push_back(doc);
      if (k + 1 == entries.size()) {
        EXPECT_EQ(offset, static_cast<int32_t>(data.size()));  // closing entry: file length
      } else if (offset < static_cast<int32_t>(data.size())) {
        // Every other entry points at the 0x04 of its document's record.
        EXPECT_EQ(data[static_cast<size_t>(offset)], '\x04');
        EXPECT_EQ(data.find("\x03"s + IntToBin(doc, 3) + "\x01", static_cast<size_t>(offset)),
                  static_cast<size_t>(offset) + Numbered(doc).size() + 1);
      }
    }
    EXPECT_EQ(docs, c.entry_docs);
    std::string header = std::to_string(c.entry_docs.back());
    PadLeft(header, ' ', 12);
    EXPECT_EQ(data.substr(0, 14), "\x04" + header + "\x01");
  }
}

TEST(DocList, GetRecordOverBlocksAndSaves) {
  TempDir dir;
  const std::string path = WriteDisk(dir, {150, 30, 0});
  TSimpleIndexer reader = OpenReader(path);
  EXPECT_EQ(reader.BlockCount(), 5u);
  // Forwards, backwards and across block borders, including the last document.
  for (int d : {0, 99, 100, 149, 150, 179, 178, 1, 120})
    EXPECT_EQ(reader.GetRecord(d), Numbered(d)) << d;
  // Beyond the closing entry, negative, and numbers whose low bytes name a stored document.
  for (int32_t d : {180, 181, -1, (1 << 24) + 5, (1 << 24) + 179, INT32_MAX})
    EXPECT_EQ(reader.GetRecord(d), "") << d;
  EXPECT_EQ(reader.GetRecord(5), Numbered(5));
}

TEST(DocList, MissingOrShortCompanionGivesEmptyRecords) {
  TempDir dir;
  const std::string path = WriteDisk(dir, {3});
  TSimpleIndexer reader;
  reader.SetFile(dir.file("NONE.IDX"), 3);
  reader.Load();
  EXPECT_EQ(reader.GetRecord(0), "");
  EXPECT_EQ(reader.FindDescriptionFile(0), -1);

  WriteFileBytes(CompanionName(path), ReadFileBytes(CompanionName(path)).substr(0, 7));
  reader = OpenReader(path);
  EXPECT_EQ(reader.BlockCount(), 0u);
  EXPECT_EQ(reader.GetRecord(0), "");
}

TEST(DocList, FramingBytesInATextAreStoredAsQuestionMarks) {
  TempDir dir;
  const std::string path = dir.file("DOC_PLX.IDX");
  TSimpleIndexerCreator writer;
  writer.SetFile(path, 3);
  writer.AddDocument(
      "D:\\A\x01\x03\x04"
      "B*AAAAAAAAAABA0");
  writer.AddDocument(Numbered(1));
  writer.Save();
  TSimpleIndexer reader = OpenReader(path);
  EXPECT_EQ(reader.GetRecord(0), "D:\\A???B*AAAAAAAAAABA0");
  EXPECT_EQ(reader.GetRecord(1), Numbered(1));
}

TEST(DocList, FailedOpenKeepsPendingRecordsForTheNextSave) {
  TempDir dir;
  const std::string path = (dir.path() / "later" / "DOC_PLX.IDX").string();
  TSimpleIndexerCreator writer;
  writer.SetFile(path, 3);
  writer.AddDocument(Numbered(0));
  writer.AddDocument(Numbered(1));
  EXPECT_THROW(writer.Save(), FileError);
  EXPECT_EQ(writer.Total(), 0);
  EXPECT_EQ(writer.PendingCount(), 2);
  std::filesystem::create_directory(dir.path() / "later");
  writer.Save();
  EXPECT_EQ(writer.Total(), 2);
  TSimpleIndexer reader = OpenReader(path);
  EXPECT_EQ(reader.GetRecord(1), Numbered(1));
}

TEST(DocList, NewWriterRecreatesTheFiles) {
  TempDir dir;
  const std::string path = WriteDisk(dir, {120});
  WriteDisk(dir, {2});
  EXPECT_EQ(Entries(CompanionName(path)).size(), 2u);
  TSimpleIndexer reader = OpenReader(path);
  EXPECT_EQ(reader.GetRecord(1), Numbered(1));
  EXPECT_EQ(reader.GetRecord(2), "");
}

// Writes the records in order and returns a reader over them.
struct Disk {
  TempDir dir;
  std::string path;
  TSimpleIndexer reader;
  explicit Disk(const std::vector<std::string>& records) {
    path = dir.file("DOC_PLX.IDX");
    TSimpleIndexerCreator writer;
    writer.SetFile(path, 3);
    for (const auto& r : records) writer.AddDocument(r);
    writer.Save();
    reader = OpenReader(path);
  }
};

TEST(DocList, FindDescriptionFileFindsTheReadmeOfAnArchive) {
  Disk disk({Rec("D:\\X.ZIP"), Rec("D:\\X.ZIP*\\A.EXE"), Rec("D:\\X.ZIP*\\README.TXT", '1'),
             Rec("D:\\Y.TXT", '1')});
  EXPECT_EQ(disk.reader.FindDescriptionFile(0), 2);
  EXPECT_EQ(disk.reader.FindDescriptionFile(3), -1);  // not an archive: no members
  EXPECT_EQ(disk.reader.FindDescriptionFile(4), -1);  // not in the file
  EXPECT_EQ(disk.reader.FindDescriptionFile(-3), -1);
}

TEST(DocList, FindDescriptionFileCandidatesAndConditions) {
  struct Case {
    const char* name;
    std::vector<std::string> records;  // document 0 is the archive
    int32_t want;
  };
  const Case cases[] = {
      {"readme.txt wins over an earlier .nfo",
       {Rec("D:\\X.ZIP"), Rec("D:\\X.ZIP*\\INFO.NFO", '1'), Rec("D:\\X.ZIP*\\readme.TXT", '1')},
       2},
      {"archive name with .txt",
       {Rec("D:\\G\\X.ZIP"), Rec("D:\\G\\X.ZIP*\\A.TXT", '1'), Rec("D:\\G\\X.ZIP*\\x.txt", '1')},
       2},
      {"file_id.diz before any .txt",
       {Rec("D:\\X.ZIP"), Rec("D:\\X.ZIP*\\A.TXT", '1'), Rec("D:\\X.ZIP*\\FILE_ID.DIZ", '1')},
       2},
      {"member without stored text", {Rec("D:\\X.ZIP"), Rec("D:\\X.ZIP*\\README.TXT", '0')}, -1},
      {"member path in another letter case",
       {Rec("D:\\X.ZIP"), Rec("d:\\x.zip*\\README.TXT", '1')},
       -1},
      {"member of a longer archive name",
       {Rec("D:\\X.ZIP"), Rec("D:\\X.ZIPOLD*\\README.TXT", '1')},
       -1},
      {"archive without extension", {Rec("D:\\ARC"), Rec("D:\\ARC*\\ARC.TXT", '1')}, 1},
  };
  for (const Case& c : cases) {
    Disk disk(c.records);
    EXPECT_EQ(disk.reader.FindDescriptionFile(0), c.want) << c.name;
  }
}

TEST(DocList, FindDescriptionFileSearchesTheNextTwoBlocks) {
  // An archive at document `archive` with members up to a readme at document `readme`.
  auto disk_with = [](int archive, int readme, int tail = 120) {
    std::vector<std::string> records;
    for (int i = 0; i < archive; ++i) records.push_back(Numbered(i));
    records.push_back(Rec("D:\\BIG.ZIP"));
    for (int i = archive + 1; i < readme; ++i)
      records.push_back(Rec("D:\\BIG.ZIP*\\M" + std::to_string(i)));
    records.push_back(Rec("D:\\BIG.ZIP*\\README", '1'));
    records.push_back(Rec("D:\\SMALL.ZIP"));
    for (int i = 0; i < tail; ++i) records.push_back(Numbered(i));
    return records;
  };
  Disk near(disk_with(90, 241));  // blocks of 90, 190 and 290 hold documents 0..299
  EXPECT_EQ(near.reader.FindDescriptionFile(90), 241);
  EXPECT_EQ(near.reader.FindDescriptionFile(242), -1);
  EXPECT_EQ(near.reader.GetRecord(242), Rec("D:\\SMALL.ZIP"));

  Disk far(disk_with(99, 300));  // blocks of 99, 199 and 299 end before document 300
  EXPECT_EQ(far.reader.FindDescriptionFile(99), -1);
  EXPECT_EQ(far.reader.GetRecord(300), Rec("D:\\BIG.ZIP*\\README", '1'));

  // The blocks of 350 and 450 do not exist; "readme.txt" fails there, "readme" is found.
  Disk last(disk_with(250, 260, 0));
  EXPECT_EQ(last.reader.FindDescriptionFile(250), 260);
}

// Damaged files: every lookup returns nothing or a text, never crashes or hangs.
void ExpectNoRecords(TSimpleIndexer& reader, int32_t upto) {
  for (int32_t d = -1; d <= upto; ++d) {
    EXPECT_EQ(reader.GetRecord(d), "") << d;
    EXPECT_EQ(reader.FindDescriptionFile(d), -1) << d;
  }
}

TEST(DocList, DamagedFilesGiveEmptyResults) {
  TempDir dir;
  const std::string path = WriteDisk(dir, {150});
  const std::string companion = CompanionName(path);
  const std::string data = ReadFileBytes(path);
  const std::string table = ReadFileBytes(companion);

  {  // Zero-filled companion: no block holds anything.
    WriteFileBytes(companion, std::string(table.size(), '\0'));
    TSimpleIndexer reader = OpenReader(path);
    ExpectNoRecords(reader, 151);
  }
  {  // Zero-filled data file.
    WriteFileBytes(companion, table);
    WriteFileBytes(path, std::string(data.size(), '\0'));
    TSimpleIndexer reader = OpenReader(path);
    ExpectNoRecords(reader, 151);
  }
  {  // Truncated data file: the first block survives, the rest is gone.
    WriteFileBytes(path, data.substr(0, data.size() / 2));
    TSimpleIndexer reader = OpenReader(path);
    EXPECT_EQ(reader.GetRecord(10), Numbered(10));
    EXPECT_EQ(reader.GetRecord(140), "");
    EXPECT_EQ(reader.FindDescriptionFile(140), -1);
  }
  {  // Entries going backwards, or past the file (4554 bytes), or huge: nothing. The block of
     // 100..119 runs from 4000 to the end, where documents from 132 on lie.
    WriteFileBytes(path, data);
    std::string bad;
    for (auto [doc, offset] : std::vector<std::pair<int32_t, uint32_t>>{
             {0, 5000}, {100, 4000}, {120, 0xFFFFFFF0u}, {150, 0x7FFFFFFF}, {200, 0xFFFFFFFFu}}) {
      AppendBin(bad, static_cast<uint32_t>(doc), 4);
      AppendBin(bad, offset, 4);
    }
    WriteFileBytes(companion, bad);
    TSimpleIndexer reader = OpenReader(path);
    ExpectNoRecords(reader, 201);
  }
}

TEST(DocList, RandomFilesNeverBreakTheReader) {
  TempDir dir;
  const std::string path = dir.file("DOC_PLX.IDX");
  std::mt19937 random(1234);
  for (int round = 0; round < 40; ++round) {
    auto bytes = [&random](size_t n, int alphabet) {
      std::string out(n, '\0');
      // Small alphabets make framing bytes and small numbers common.
      for (char& c : out) c = static_cast<char>(random() % static_cast<unsigned>(alphabet));
      return out;
    };
    WriteFileBytes(path, bytes(random() % 3000, round % 2 ? 256 : 8));
    std::string table;
    for (int e = 0; e < 20; ++e) {
      AppendBin(table, static_cast<uint32_t>(e * 7 + static_cast<int>(random() % 10)), 4);
      AppendBin(table, static_cast<uint32_t>(random() % 3500), 4);
    }
    WriteFileBytes(CompanionName(path), round % 3 ? table : bytes(random() % 200, 256));
    TSimpleIndexer reader = OpenReader(path);
    for (int32_t d = -1; d < 160; ++d) {
      const std::string record = reader.GetRecord(d);
      EXPECT_EQ(record.find('\x04'), std::string::npos);
      reader.FindDescriptionFile(d);
    }
  }
}

}  // namespace
}  // namespace varnolis
