/*
 * Tests the content store. CleanContentText normalizes texts. TContentIndexerCreator collects
 * texts with AddContent, and each Save appends compressed blocks to the data file and
 * document/offset entries to its .IDY companion. TContentIndexer finds a document's block through
 * those entries and returns its text. The tests pin exact bytes, how texts split into blocks,
 * rollback after a failed save, and that damaged files give empty texts or a CompressError.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>

#include "storage/u_CompressFunct.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_ContentIndexerCreator.h"
#include "storage/u_IndexCodec.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using namespace std::string_literals;
using test::FileSizeLimit;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Six-byte start of every data file, so the first block begins at offset 6, the offset carried by
// the first two companion entries.
const std::string kHeader =
    "\x04"
    "0000\x01"s;

// One 8-byte companion entry: the document number, then the byte offset into the data file, each
// written as 4 bytes by AppendBin.
std::string Entry(uint32_t doc, uint32_t offset) {
  std::string out;
  AppendBin(out, doc, 4);
  AppendBin(out, offset, 4);
  return out;
}

// One stored text inside an uncompressed block: 0x04, the 4-byte document number, 0x03 0x02, the
// text and a closing 0x01. A whole block ends with one extra 0x04.
std::string Item(uint32_t doc, const std::string& text) {
  std::string out = "\x04"s;
  AppendBin(out, doc, 4);
  return out + "\x03\x02" + text + "\x01";
}

// A fresh reader for each lookup, so every read sees the files as they now are on disk.
std::string Content(const std::string& path, int32_t doc) {
  TContentIndexer reader;
  reader.SetFile(path, 4);
  return reader.GetContent(doc);
}

TEST(ContentCleaning, KeepsTheFormatsBytesAndPassCounts) {
  // If each pass turns runs of three spaces, then runs of two, into one, then 200 spaces go 68,
  // 24, 8 and then 4, 2, 1, while 250 ends at 2. Likewise 33 newlines halve to 17, 9, 5, 3, 2 over
  // five passes.
  const std::pair<std::string, std::string> cases[] = {
      {"line one\r\nline  two", "line one\nline two"},
      {"a\tb", "a b"},
      {"`~|{}[]@", " |{}[]@"},
      {"\x8A\xC4\xD6\xE8\xF7\xFE\x7F\x80", "\x8A \xE8 "},  // kept and dropped 1250 bytes
      {"a\n \n \n \n \nb", "a\n \nb"},                     // two passes only
      {"a" + std::string(33, '\n') + "b", "a\n\nb"},       // five passes only
      {"a" + std::string(250, ' ') + "b", "a  b"},         // 3 + 3 passes
      {"a" + std::string(200, ' ') + "b", "a b"},
      {"\x01\x04x", " x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanContentText(in), want) << in;
}

TEST(ContentWriter, NoTextsLeaveNoFiles) {
  TempDir dir;
  const std::string path = dir.file("IDX_CON.IDX");
  TContentIndexerCreator writer;
  writer.SetFile(path, 4);
  // An empty text is not stored, so Save has nothing to write and creates neither file.
  writer.AddContent(1, "");
  writer.Save();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(dir.file("IDX_CON.IDY")));
  EXPECT_EQ(Content(path, 1), "");
}

TEST(ContentWriter, GoldenBytesOfOneBlockAndTheClosingEntryOfASecondSave) {
  TempDir dir;
  const std::string path = dir.file("IDX_CON.IDX");
  TContentIndexerCreator writer;
  writer.SetFile(path, 4);
  writer.AddContent(3, "three");
  writer.AddContent(8, "eight\r\n");
  writer.AddContent(250, "two  hundred\tfifty");
  writer.Save();
  // The expected block is the cleaned texts packed by the same CompressString the writer uses, so
  // the check holds whether or not the block shrank.
  const std::string block1 = CompressString(Item(3, "three") + Item(8, "eight\n") +
                                            Item(250, "two hundred fifty") + "\x04");
  EXPECT_EQ(ReadFileBytes(path), kHeader + block1);
  // Where block 1 ends, which is also where the next save's block will start.
  const uint32_t end1 = static_cast<uint32_t>(6 + block1.size());
  // A lead entry (0, 6), an entry for the first document (3, 6), and a closing entry with document
  // 268435455 at end1.
  EXPECT_EQ(ReadFileBytes(dir.file("IDX_CON.IDY")),
            Entry(0, 6) + Entry(3, 6) + Entry(268435455, end1));

  writer.AddContent(300, "later");
  writer.Save();
  const std::string block2 = CompressString(Item(300, "later") + "\x04");
  EXPECT_EQ(ReadFileBytes(path), kHeader + block1 + block2);
  // The second save turns the old closing entry into (300, end1), the start of block 2, and
  // appends a new closing entry at the new file end.
  EXPECT_EQ(ReadFileBytes(dir.file("IDX_CON.IDY")),
            Entry(0, 6) + Entry(3, 6) + Entry(300, end1) +
                Entry(268435455, end1 + static_cast<uint32_t>(block2.size())));

  // Unstored numbers before, between and after the stored ones, and -1, all read as "".
  const std::pair<int32_t, std::string> reads[] = {
      {3, "three"},   {8, "eight\n"}, {250, "two hundred fifty"},
      {300, "later"}, {0, ""},        {5, ""},
      {260, ""},      {301, ""},      {-1, ""}};
  for (const auto& [doc, text] : reads) EXPECT_EQ(Content(path, doc), text) << doc;
}

TEST(ContentWriter, BlocksOfAHundredTexts) {
  TempDir dir;
  const std::string path = dir.file("IDX_CON.IDX");
  TContentIndexerCreator writer;
  writer.SetFile(path, 4);
  for (int32_t d = 0; d < 250; ++d) writer.AddContent(2 * d, "text " + std::to_string(d));
  writer.AddContent(2, "second text of document 2");  // readers see the first
  writer.Save();
  const std::string table = ReadFileBytes(dir.file("IDX_CON.IDY"));
  // 251 texts give five entries: the lead entry, three blocks of up to 100 texts, and the closing
  // entry.
  ASSERT_EQ(table.size(), 8u * 5);
  // The block entries carry first documents 0, 200 and 400, because text number 100 is document
  // 200.
  EXPECT_EQ(BinToInt(table, 9, 4), 0);
  EXPECT_EQ(BinToInt(table, 17, 4), 200);
  EXPECT_EQ(BinToInt(table, 25, 4), 400);
  for (int32_t d = 0; d < 250; ++d) EXPECT_EQ(Content(path, 2 * d), "text " + std::to_string(d));
  EXPECT_EQ(Content(path, 199), "");
}

TEST(ContentReader, DocumentNumbersWhoseBytesRead01_04) {
  // 1025 is stored as 01 04 00 00: the text must still be found after it.
  TempDir dir;
  const std::string path = dir.file("IDX_CON.IDX");
  TContentIndexerCreator writer;
  writer.SetFile(path, 4);
  // 0x040100 and 0x040101 also put 0x01 and 0x04 bytes into the stored document field.
  for (int32_t doc : {1024, 1025, 0x040100, 0x040101})
    writer.AddContent(doc, "doc " + std::to_string(doc));
  writer.Save();
  for (int32_t doc : {1024, 1025, 0x040100, 0x040101})
    EXPECT_EQ(Content(path, doc), "doc " + std::to_string(doc));
}

TEST(ContentWriter, FailedSaveRestoresTheFilesAndKeepsTheTexts) {
  for (bool existing : {false, true}) {
    TempDir dir;
    const std::string path = dir.file("IDX_CON.IDX");
    TContentIndexerCreator writer;
    writer.SetFile(path, 4);
    if (existing) {
      writer.AddContent(1, "first");
      writer.Save();
    }
    const std::string data_before = existing ? ReadFileBytes(path) : "";
    const std::string table_before = existing ? ReadFileBytes(dir.file("IDX_CON.IDY")) : "";
    std::mt19937 rng(1);
    for (int32_t d = 2; d < 400; ++d) {
      std::string text(300, ' ');
      for (char& c : text) c = static_cast<char>('a' + rng() % 26);  // hardly compressible
      writer.AddContent(d, text);
    }
    {
      // 398 texts of 300 random letters pack to far more than the extra 1000 bytes, so Save must
      // fail partway through writing.
      FileSizeLimit limit(data_before.size() + 1000);
      EXPECT_THROW(writer.Save(), FileError);
    }
    // The failed save keeps all pending texts, documents 2 to 399.
    EXPECT_EQ(writer.PendingCount(), 398);
    if (existing) {
      EXPECT_EQ(ReadFileBytes(path), data_before);
      EXPECT_EQ(ReadFileBytes(dir.file("IDX_CON.IDY")), table_before);
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_FALSE(std::filesystem::exists(dir.file("IDX_CON.IDY")));
    }
    // With the limit lifted, the same writer retries and writes everything, including the texts
    // kept from the failed attempt.
    writer.Save();
    EXPECT_EQ(writer.PendingCount(), 0);
    EXPECT_EQ(Content(path, 1), existing ? "first" : "");
    EXPECT_EQ(Content(path, 399).size(), 300u);
  }
}

TEST(ContentWriter, MissingCompanionOfAnExistingFileIsAnError) {
  TempDir dir;
  const std::string path = dir.file("IDX_CON.IDX");
  TContentIndexerCreator writer;
  writer.SetFile(path, 4);
  writer.AddContent(1, "one");
  writer.Save();
  // Without the companion of an existing data file, the next Save throws instead of starting a new
  // table, and the text stays pending.
  std::filesystem::remove(dir.file("IDX_CON.IDY"));
  writer.AddContent(2, "two");
  EXPECT_THROW(writer.Save(), FileError);
  EXPECT_EQ(writer.PendingCount(), 1);
}

TEST(ContentReader, DamagedFilesGiveEmptyTextsOrClearErrors) {
  TempDir dir;
  const std::string good = dir.file("GOOD.IDX");
  {
    TContentIndexerCreator writer;
    writer.SetFile(good, 4);
    for (int32_t d = 0; d < 300; d += 3) writer.AddContent(d, "text of " + std::to_string(d));
    writer.Save();
  }
  const std::string data = ReadFileBytes(good);
  const std::string table = ReadFileBytes(dir.file("GOOD.IDY"));
  std::mt19937 rng(9);
  auto random_bytes = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  // Offset fields start at byte 4 of each entry. They fall by 8000 per entry from near INT32_MAX,
  // so they run backwards and far past the data's end.
  std::string backwards = table;  // offsets running backwards and past the end
  for (size_t k = 4; k + 4 <= backwards.size(); k += 8)
    backwards.replace(k, 4, IntToBin(static_cast<int32_t>(0x7FFFFFF0 - k * 1000), 4));
  const std::pair<std::string, std::string> variants[] = {
      {data.substr(0, data.size() / 2), table},
      {std::string(data.size(), '\0'), table},
      {data, std::string(table.size(), '\0')},
      {data, table.substr(0, 20)},
      {data, backwards},
      {random_bytes(data.size()), table},
      {data, random_bytes(table.size())},
      {"", ""},
  };
  const std::string path = dir.file("IDX_CON.IDX");
  for (const auto& [d, t] : variants) {
    WriteFileBytes(path, d);
    WriteFileBytes(dir.file("IDX_CON.IDY"), t);
    TContentIndexer reader;
    reader.SetFile(path, 4);
    // 100000 and INT32_MAX probe lookups beyond every entry.
    for (int32_t doc : {0, 3, 150, 297, 298, 100000, INT32_MAX}) {
      try {
        // A text bounded at 2048 times the data file size passes, and so does a CompressError. Any
        // other exception fails the test.
        EXPECT_LE(reader.GetContent(doc).size(), d.size() * 2048) << doc;
      } catch (const CompressError&) {
      }
    }
  }
}

}  // namespace
}  // namespace varnolis
