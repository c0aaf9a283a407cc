/*
 * Tests the writer that appends per-document payloads to a data file and records each one in a
 * companion ".IDY" table, and the finder that looks a document up again. Entry builds table
 * entries by hand so tests can check or forge the table, and Image reads through a fresh finder
 * each time. The cases cover empty runs, exact bytes, damaged or lying tables, and a write that
 * fails partway.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "storage/u_ImageCreator.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_IndexCodec.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using namespace std::string_literals;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// One 12-byte table entry: document, offset into the data file and payload length, each laid down
// by AppendBin in 4 bytes.
std::string Entry(uint32_t doc, uint32_t offset, uint32_t length) {
  std::string out;
  AppendBin(out, doc, 4);
  AppendBin(out, offset, 4);
  AppendBin(out, length, 4);
  return out;
}

// A new finder per lookup means every read sees the files exactly as they are on disk at that
// moment.
std::string Image(const std::string& path, int32_t doc) {
  TImageFinder finder;
  finder.SetFile(path, 4);
  return finder.GetImage(doc);
}

TEST(ImageWriter, RunWithoutPayloadsLeavesEmptyFiles) {
  TempDir dir;
  const std::string path = dir.file("IDX_IMG.IDX");
  {
    TImageCreator writer;
    writer.SetFile(path, 4);
    writer.Save();
  }
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_EQ(ReadFileBytes(dir.file("IDX_IMG.IDY")), "");
  EXPECT_EQ(Image(path, 0), "");
}

TEST(ImageWriter, GoldenBytesAndLookups) {
  TempDir dir;
  const std::string path = dir.file("IDX_IMG.IDX");
  const std::string jpeg = "\xFF\xD8\xFF\xE0thumb"s;
  TImageCreator writer;
  writer.SetFile(path, 4);
  writer.AddImage(4, jpeg);
  writer.AddText(9, ";a@b.cz;");
  // The files are complete after every add, without Save.
  EXPECT_EQ(ReadFileBytes(path), jpeg + ";a@b.cz;");
  // The 9-byte image sits at offset 0, so the 8-byte text starts at offset 9.
  EXPECT_EQ(ReadFileBytes(dir.file("IDX_IMG.IDY")), Entry(4, 0, 9) + Entry(9, 9, 8));
  const std::pair<int32_t, std::string> reads[] = {{4, jpeg}, {9, ";a@b.cz;"}, {5, ""},
                                                   {0, ""},   {10, ""},        {-1, ""}};
  for (const auto& [doc, payload] : reads) EXPECT_EQ(Image(path, doc), payload) << doc;

  // A new SetFile starts both files again.
  writer.SetFile(path, 4);
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_EQ(Image(path, 4), "");
}

TEST(ImageFinder, UntrustedCompanion) {
  TempDir dir;
  const std::string path = dir.file("IDX_IMG.IDX");
  WriteFileBytes(path, "0123456789");
  struct Case {
    const char* name;
    std::string table;
    int32_t doc;
    std::string want;
  };
  const Case cases[] = {
      {"partial last entry is ignored", Entry(1, 0, 3) + Entry(2, 3, 2).substr(0, 11), 2, ""},
      {"complete entries before it count", Entry(1, 0, 3) + "\x02\x00"s, 1, "012"},
      {"the last of several entries wins", Entry(2, 0, 2) + Entry(2, 5, 3), 2, "567"},
      {"a failed read of the last entry gives nothing", Entry(2, 0, 2) + Entry(2, 8, 3), 2, ""},
      {"length beyond the file", Entry(1, 0, 0xFFFFFFF0), 1, ""},
      {"offset beyond the file", Entry(1, 0xFFFFFFF0, 4), 1, ""},
      {"an entry above the document stops the walk", Entry(3, 0, 1) + Entry(2, 1, 1), 2, ""},
      {"empty payload", Entry(1, 10, 0), 1, ""},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir.file("IDX_IMG.IDY"), c.table);
    EXPECT_EQ(Image(path, c.doc), c.want) << c.name;
  }
  std::filesystem::remove(path);
  WriteFileBytes(dir.file("IDX_IMG.IDY"), Entry(1, 0, 3));
  EXPECT_EQ(Image(path, 1), "");  // companion without data file
}

TEST(ImageWriter, ErrorsLeaveConsistentFiles) {
  TempDir dir;
  TImageCreator unopened;
  EXPECT_THROW(unopened.AddImage(1, "x"), FileError);
  EXPECT_THROW(unopened.SetFile(dir.file("missing/IDX_IMG.IDX"), 4), FileError);

  const std::string path = dir.file("IDX_IMG.IDX");
  TImageCreator writer;
  writer.SetFile(path, 4);
  writer.AddImage(1, "small");
  {
    // Ignoring SIGXFSZ makes an oversized write return an error instead of killing the process, so
    // the writer can raise FileError.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // A 100-byte limit lets the first 5 bytes stand but stops the 500-byte payload; the old limit
    // and handler are restored afterwards.
    limit.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_THROW(writer.AddImage(2, std::string(500, 'x')), FileError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
  }
  // The failed add leaves neither payload bytes nor a table entry behind, and later adds still
  // land correctly.
  EXPECT_EQ(ReadFileBytes(path), "small");
  EXPECT_EQ(ReadFileBytes(dir.file("IDX_IMG.IDY")), Entry(1, 0, 5));
  writer.AddText(3, ";x@y;");
  EXPECT_EQ(Image(path, 3), ";x@y;");
  EXPECT_EQ(Image(path, 2), "");
}

}  // namespace
}  // namespace varnolis
