// The document record text: the one codec the indexer writes with and the search, the tree
// builder and the command line read with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "storage/u_DocumentRecord.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {
namespace {

using namespace std::string_literals;

TEST(DocumentRecord, RoundTrip) {
  struct Case {
    std::string path;
    uint32_t dos;
    uint64_t size;
    bool stored;
    uint64_t size_back;  // what the record keeps of the size
  };
  const uint32_t k4G = UINT32_MAX;
  const Case cases[] = {
      {"D:\\A.TXT", 0, 1, true, 1},
      {"", 0, 0, false, 0},  // an empty path still makes a record
      {"E:\\PACK.ZIP*\\DIR\\README.TXT", 0x5A8D3A10, 4096, true, 4096},  // archive member
      {"E:\\NESTED.ZIP*\\IN.RAR*\\X", 0x21, 7, false, 7},
      {"E:\\ENDS IN STAR*", 0x12345678, 42, false, 42},
      {"E:\\AAAAAAAAAABA1", 1, 1, true, 1},  // a path that looks like a tail
      {"E:\\\xC8\x45\x53KY \x9A\x9E\xE1R\\\xFF", 0xFFFFFFFF, 255, true, 255},  // code page bytes
      {"F:\\" + std::string(300, 'x'), 0x80000000, 256, false, 256},
      {"G:\\BIG", 0x7FFFFFFF, INT32_MAX, false, INT32_MAX},
      {"G:\\BIG", 0x80000000, uint64_t{1} << 31, true, uint64_t{1} << 31},
      {"G:\\BIG", 0, k4G, true, k4G},
      {"G:\\BIG", 0, uint64_t{k4G} + 1, true, k4G},  // 4 GiB and more: the largest 32-bit
      {"G:\\BIG", 0, uint64_t{1} << 40, false, k4G},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.size));
    const DocumentRecord record{c.path, c.dos, c.size, c.stored};
    const std::string text = record.Encode();
    ASSERT_EQ(text.size(), c.path.size() + kDocumentRecordTail);
    EXPECT_EQ(text.substr(0, c.path.size() + 1), c.path + "*");

    DocumentRecord back;
    ASSERT_TRUE(DocumentRecord::Decode(text, back));
    EXPECT_EQ(back.Path, c.path);
    EXPECT_EQ(back.DosTime, c.dos);
    EXPECT_EQ(back.Size, c.size_back);
    EXPECT_EQ(back.StoredText, c.stored);

    DocumentRecordView view;
    ASSERT_TRUE(view.Parse(text));
    EXPECT_EQ(view.Path(), c.path);
    EXPECT_EQ(view.DosTime(), c.dos);
    EXPECT_EQ(view.Size(), c.size_back);
    EXPECT_EQ(view.Flag(), c.stored ? '1' : '0');

    // Appending builds the same text after whatever is already there.
    std::string appended = "prefix";
    record.EncodeTo(appended);
    EXPECT_EQ(appended, "prefix" + text);
  }
}

// The bytes written are those of catalogues already on disk.
TEST(DocumentRecord, KnownBytes) {
  EXPECT_EQ((DocumentRecord{"D:\\A.TXT", 0, 1, true}.Encode()), "D:\\A.TXT*AAAAAAAAAABA1");
  EXPECT_EQ((DocumentRecord{"D:\\B", 1000, 255, false}.Encode()), "D:\\B*AAwAoDAAAA/D0");
  EXPECT_EQ((DocumentRecord{"D:\\C", 0xFFFFFFFF, uint64_t{1} << 32, false}.Encode()),
            "D:\\C*/////D/////D0");
}

// Damaged record texts decode as the readers have always taken them: the last 14 bytes are the
// tail whatever they hold, and only a text too short for it is refused.
TEST(DocumentRecord, DamagedTexts) {
  DocumentRecord untouched{"KEEP", 5, 6, true};
  for (const std::string& text : {""s, "*AAAAAAAAAABA"s, "D:\\A"s}) {
    DocumentRecordView view;
    EXPECT_FALSE(view.Parse(text)) << text;
    EXPECT_FALSE(DocumentRecord::Decode(text, untouched)) << text;
    EXPECT_EQ(untouched.Path, "KEEP");
  }

  struct Case {
    std::string text;
    std::string path;
    uint32_t dos;
    uint32_t size;
    char flag;
  };
  const Case cases[] = {
      {"*AAAAAAAAAABA1", "", 0, 1, '1'},            // just the tail
      {"D:\\AxAAAAAAAAAABA0", "D:\\A", 0, 1, '0'},  // separator not '*': not checked
      {"D:\\A*AAAAAAAAAABAx", "D:\\A", 0, 1, 'x'},  // flag kept as stored
      {"D:\\A*A\x01"
       "AAAAAAAABA1",
       "D:\\A",
       static_cast<uint32_t>(Code6ToInt("A\x01"
                                        "AAAA")),
       1, '1'},  // a stray byte in a code is skipped
      {"D:\\A*AAAAAAAAAABA1xyz", "D:\\A*AA", static_cast<uint32_t>(Code6ToInt("AAAAAA")),
       static_cast<uint32_t>(Code6ToInt("ABA1xy")), 'z'},  // bytes after a sound tail shift it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DocumentRecordView view;
    ASSERT_TRUE(view.Parse(c.text));
    EXPECT_EQ(view.Path(), c.path);
    EXPECT_EQ(view.DosTime(), c.dos);
    EXPECT_EQ(view.Size(), c.size);
    EXPECT_EQ(view.Flag(), c.flag);
    EXPECT_EQ(view.StoredText(), c.flag == '1');
  }
}

TEST(DocumentRecord, ArchivePaths) {
  EXPECT_EQ(ArchivePathOf("E:\\PACK.ZIP*\\DIR\\A.TXT"), "E:\\PACK.ZIP");
  EXPECT_EQ(ArchivePathOf("E:\\OUTER.ZIP*\\INNER.ZIP*\\A"), "E:\\OUTER.ZIP");
  EXPECT_EQ(ArchivePathOf("E:\\PLAIN.TXT"), "E:\\PLAIN.TXT");
  EXPECT_TRUE(IsArchiveMember("E:\\PACK.ZIP*\\A"));
  EXPECT_FALSE(IsArchiveMember("E:\\PLAIN.TXT"));
  EXPECT_EQ("E:\\PACK.ZIP"s + std::string(kArchiveMemberMark) + "A", "E:\\PACK.ZIP*\\A");
}

}  // namespace
}  // namespace varnolis
