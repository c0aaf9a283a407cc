// The PE version-resource reader over linker-made 32- and 64-bit images (see
// tests/fixtures/handlers/version.rc), hand-built VS_VERSIONINFO blocks and damaged images, and
// the executable handler in a real indexing run.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "indexer/handler_run.h"
#include "indexer/handlers/u_ExeHandler.h"
#include "indexer/u_indexerCreator.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using test::Fixture;
using test::ReadFileBytes;

// The expected company and product names hold single bytes above 0x7F, so the reader's output is
// compared in that one-byte form, not as UTF-8.
const char kCompany[] = "\x8Elu\x9Dou\xE8k\xFD K\xF9\xF2 Software";
const char kProduct[] = "Testovac\xED Produkt";

// Checks all seven version fields at once; the 32- and 64-bit fixtures, read from a file or from
// memory, must give the same values.
void ExpectFixtureStrings(const TVersionStrings& s) {
  EXPECT_EQ(s.CompanyName, kCompany);
  EXPECT_EQ(s.Comments, "Catalogues floppies quickly");
  EXPECT_EQ(s.FileDescription, "Varnolis fixture program");
  EXPECT_EQ(s.InternalName, "pefixture");
  EXPECT_EQ(s.OriginalFilename, "pefixture.exe");
  EXPECT_EQ(s.ProductName, kProduct);
  EXPECT_EQ(s.ProductVersion, "1.2.3");
}

// Concatenating the seven fields gives an empty string exactly when every one of them is empty.
bool AllEmpty(const TVersionStrings& s) {
  return (s.CompanyName + s.Comments + s.FileDescription + s.InternalName + s.OriginalFilename +
          s.ProductName + s.ProductVersion)
      .empty();
}

// The file and memory entry points must agree. A missing path and a folder must give empty fields,
// not an error.
TEST(PeVersion, ReadsBothImageWidthsFromFileAndMemory) {
  for (const char* name : {"handlers/version32.exe", "handlers/version64.exe"}) {
    SCOPED_TRACE(name);
    ExpectFixtureStrings(TExecutableHandler::ReadVersionFile(Fixture(name).string()));
    ExpectFixtureStrings(TExecutableHandler::ReadVersionStrings(ReadFileBytes(Fixture(name))));
  }
  // An image without a version resource reads as all empty.
  EXPECT_TRUE(AllEmpty(TExecutableHandler::ReadVersionFile(Fixture("handlers/noversion.exe"))));
  EXPECT_TRUE(AllEmpty(TExecutableHandler::ReadVersionFile("/nonexistent/x.exe")));
  EXPECT_TRUE(AllEmpty(TExecutableHandler::ReadVersionFile("/")));
}

TEST(PeVersion, WordsAndDescription) {
  const TVersionStrings s =
      TExecutableHandler::ReadVersionFile(Fixture("handlers/version64.exe").string());
  EXPECT_EQ(TExecutableHandler::VersionWords(s),
            std::string(kCompany) +
                " Catalogues floppies quickly Varnolis fixture program pefixture pefixture.exe " +
                kProduct + " 1.2.3 ");
  EXPECT_EQ(TExecutableHandler::VersionDescription(s),
            std::string("Company:") + kCompany + "\nProduct:" + kProduct +
                "\nVersion: 1.2.3\nComment: Catalogues floppies quickly");
  EXPECT_EQ(TExecutableHandler::VersionDescription(TVersionStrings{}), "No file info");
  TVersionStrings blanks;
  blanks.Comments = "  ";
  EXPECT_EQ(TExecutableHandler::VersionDescription(blanks), "No file info");
}

// A node of a VS_VERSIONINFO tree in its file form.
std::string Node(std::u16string_view key, std::string_view value, uint16_t type,
                 const std::vector<std::string>& children = {}) {
  // Values and children start on 4-byte boundaries in this layout, so padding after each piece
  // keeps the next one aligned.
  auto pad = [](std::string& s) {
    while (s.size() % 4 != 0) s.push_back('\0');
  };
  // The six header bytes are wLength, wValueLength and wType as little-endian 16-bit words, filled
  // in below once the size is known.
  std::string body(6, '\0');
  // The key is written as UTF-16LE, low byte first.
  for (char16_t c : key) {
    body.push_back(static_cast<char>(c & 0xFF));
    body.push_back(static_cast<char>(c >> 8));
  }
  // This is the key's 16-bit NUL terminator.
  body.append(2, '\0');
  pad(body);
  body += value;
  pad(body);
  for (const std::string& child : children) {
    body += child;
    pad(body);
  }
  // Text nodes (type 1) count their value in 16-bit units and binary nodes in bytes. Utf16("Czech
  // Co") is 18 bytes, so it stores 9.
  const size_t value_length = type == 1 ? value.size() / 2 : value.size();
  // wLength covers the header, key, value, children and all padding.
  body[0] = static_cast<char>(body.size() & 0xFF);
  body[1] = static_cast<char>(body.size() >> 8);
  body[2] = static_cast<char>(value_length & 0xFF);
  body[3] = static_cast<char>(value_length >> 8);
  // Only the low byte of wType is set; body[5] stays zero.
  body[4] = static_cast<char>(type);
  return body;
}

// Widens ASCII to UTF-16LE and adds a terminator, so "ab" becomes 6 bytes.
std::string Utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out.append(2, '\0');
}

// Builds an English table first and a Czech table second. The Czech table spells its key
// "companyname" in lower case, so the tests also show that keys match without regard to case. The
// 52 zero bytes fill the fixed-info value, and `translation` becomes the VarFileInfo payload:
// language and code page as two little-endian words.
std::string VersionBlock(std::string_view translation) {
  const std::string english =
      Node(u"040904B0", "", 1, {Node(u"CompanyName", Utf16("English Co"), 1)});
  const std::string czech = Node(u"040504E2", "", 1,
                                 {Node(u"ProductName", Utf16("Czech Product"), 1),
                                  Node(u"companyname", Utf16("Czech Co"), 1)});
  return Node(u"VS_VERSION_INFO", std::string(52, '\0'), 0,
              {Node(u"StringFileInfo", "", 1, {english, czech}),
               Node(u"VarFileInfo", "", 1, {Node(u"Translation", translation, 0)})});
}

TEST(PeVersion, TheFirstListedTranslationChoosesTheStringTable) {
  // 0x0405 / 0x04E2: the second table.
  TVersionStrings s = TExecutableHandler::ParseVersionInfo(VersionBlock("\x05\x04\xE2\x04"));
  EXPECT_EQ(s.CompanyName, "Czech Co");
  EXPECT_EQ(s.ProductName, "Czech Product");
  // A translation without a table, or none at all: the first table.
  s = TExecutableHandler::ParseVersionInfo(VersionBlock(std::string("\x07\x04\xE2\x04", 4)));
  // Language 0x0407 has no table, so the reader falls back to the first table.
  EXPECT_EQ(s.CompanyName, "English Co");
  s = TExecutableHandler::ParseVersionInfo(VersionBlock(""));
  EXPECT_EQ(s.CompanyName, "English Co");
  // Fields come from the chosen table only; the Czech ProductName is not borrowed.
  EXPECT_EQ(s.ProductName, "");
}

TEST(PeVersion, DamagedImagesGiveEmptyStringsAndNeverBreakTheReader) {
  const std::string image = ReadFileBytes(Fixture("handlers/version64.exe"));
  // Truncated anywhere: all strings or none, never a crash.
  for (size_t cut = 0; cut < image.size(); ++cut) {
    // Every prefix must give either all the strings or none, never a half-read set.
    const TVersionStrings s = TExecutableHandler::ReadVersionStrings(image.substr(0, cut));
    EXPECT_TRUE(AllEmpty(s) || s.CompanyName == kCompany) << cut;
  }
  EXPECT_TRUE(AllEmpty(TExecutableHandler::ReadVersionStrings("")));
  EXPECT_TRUE(AllEmpty(TExecutableHandler::ReadVersionStrings(std::string(4096, '\0'))));
  // A bare MZ signature with 0xFF everywhere else gives a header offset far past the end of the
  // data.
  std::string mz(4096, '\xFF');
  mz[0] = 'M';
  mz[1] = 'Z';
  EXPECT_TRUE(AllEmpty(TExecutableHandler::ReadVersionStrings(mz)));
  // The fixed seed makes the noise and damage rounds repeatable.
  std::mt19937 rng(5);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  EXPECT_TRUE(AllEmpty(TExecutableHandler::ReadVersionStrings(noise)));
  // Random damage to the headers, the resource tree and the version block.
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = image;
    // Four random bytes change per round. The result is ignored because only surviving the call is
    // checked.
    for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
    TExecutableHandler::ReadVersionStrings(damaged);
  }
  // A resource size that overstates the stored bytes: the block's own lengths still hold.
  const size_t key = image.find(std::string("V\0S\0_\0V\0", 8)) - 6;
  // `key` is the start of the root node, so its first two bytes are the node's wLength.
  const std::string length(image, key, 2);
  // That wLength followed by two zero bytes matches a 32-bit size field that lies before the
  // block; the assertion confirms it was found there.
  const size_t size_field = image.find(length + std::string(2, '\0'));
  ASSERT_LT(size_field, key);
  std::string overstated = image;
  // Raising the stored size to 65535 makes it overstate the data; the block's own wLength must
  // still bound the parse.
  overstated.replace(size_field, 4, std::string("\xFF\xFF\x00\x00", 4));
  EXPECT_EQ(TExecutableHandler::ReadVersionStrings(overstated).CompanyName, kCompany);
  // Every VS_VERSIONINFO prefix and a block whose lengths point past its end.
  const std::string block = VersionBlock("\x05\x04\xE2\x04");
  // Every prefix of the hand-built block is parsed only to show it survives.
  for (size_t cut = 0; cut < block.size(); ++cut)
    TExecutableHandler::ParseVersionInfo(block.substr(0, cut));
  std::string lying = block;
  // A root wLength of 0xFFFF points past the end, yet the Czech strings are still read, so the
  // reader keeps to the bytes it has.
  lying[0] = lying[1] = '\xFF';
  EXPECT_EQ(TExecutableHandler::ParseVersionInfo(lying).CompanyName, "Czech Co");
}

// These globals record calls of the probe callback. They are never reset, so the counts in the
// next test run on from 0 in call order.
int probes = 0;
std::string probed_path;
// Has the probe callback's signature and records only the count and the last path.
void CountProbe(TContentSink&, const TIndexContext&, const std::string& path) {
  ++probes;
  probed_path = path;
}

TEST(ExecutableHandler, ProbesOnlyFilesWithoutVersionStringsWhenStoringFileInfo) {
  // The handler is given CountProbe, so each probe it makes shows up in `probes`.
  const TExecutableHandler handler(&CountProbe);
  TIndexerCreator driver;
  // One TDriverContent serves as both arguments of Index below.
  TDriverContent content(driver);
  const std::string without = Fixture("handlers/noversion.exe").string();
  // This image has version strings, so no probe is made.
  handler.Index(content, content, Fixture("handlers/version32.exe").string(), ".exe;");
  EXPECT_EQ(probes, 0);
  handler.Index(content, content, without, ".exe;");
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(probed_path, without);
  // With StoreFileInfo off, even a file without strings is not probed, so the count stays at 1.
  driver.StoreFileInfo = false;
  handler.Index(content, content, without, ".exe;");
  EXPECT_EQ(probes, 1);
}

TEST(ExecutableHandler, WordsAndDescriptionInAnIndexingRun) {
  test::HandlerRun run;
  run.Copy("handlers/version32.exe", "app32.exe");
  run.Copy("handlers/version64.exe", "app64.exe");
  run.Copy("handlers/noversion.exe", "plain.exe");
  const std::string image = ReadFileBytes(Fixture("handlers/version64.exe"));
  // Half an image and a zeroed file must index without version words.
  run.Write("cut.exe", image.substr(0, image.size() / 2));
  run.Write("zero.exe", std::string(2048, '\0'));
  run.Index();
  for (const char* name : {"app32.exe", "app64.exe"}) {
    SCOPED_TRACE(name);
    // Each field is split into words, including the single-byte names.
    for (const char* word : {"\x8Elu\x9Dou\xE8k\xFD", "Catalogues", "floppies", "fixture",
                             "pefixture", "Testovac\xED", "Produkt"})
      EXPECT_TRUE(run.HasWord(name, word)) << word;
    // The stored description has the same form that VersionDescription gives.
    EXPECT_EQ(run.Description(name),
              std::string("Company:") + kCompany + "\nProduct:" + kProduct +
                  "\nVersion: 1.2.3\nComment: " + "Catalogues floppies quickly");
  }
  // Files with no readable strings give no version words and the fixed "No file info" text.
  for (const char* name : {"plain.exe", "cut.exe", "zero.exe"}) {
    EXPECT_FALSE(run.HasWord(name, "floppies")) << name;
    EXPECT_EQ(run.Description(name), "No file info") << name;
  }
}

}  // namespace
}  // namespace varnolis
