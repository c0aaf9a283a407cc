// The tracker-module handler: title places of every module type, titles read from small
// hand-made .mod, .s3m and .xm files, short and damaged files, and a real indexing run.
#include <gtest/gtest.h>

#include <string>

#include "indexer/file_builders.h"
#include "indexer/handler_run.h"
#include "indexer/handlers/u_ModuleHandler.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using test::MakeMod;
using test::MakeS3m;
using test::MakeXm;
using test::Padded;

// TitlePlace looks up the extension as given, trailing semicolon included; the last three cases
// show that an unknown extension, an empty one and ".mo;" (a prefix of ".mod;") all give offset 0
// and length 0.
TEST(ModuleHandler, TitlePlaces) {
  struct Case {
    const char* ext;
    uint32_t offset, length;
  };
  const Case cases[] = {
      {".dmf;", 3, 58},  {".far;", 4, 40}, {".stm;", 0, 20},  {".mod;", 0, 20}, {".mtm;", 4, 20},
      {".p16;", 3, 75},  {".ptm;", 0, 28}, {".s3m;", 0, 28},  {".xm;", 17, 20}, {".669;", 2, 105},
      {".fpt;", 2, 32},  {".fsm;", 2, 32}, {".pat;", 22, 60}, {".mts;", 4, 20}, {".vwf;", 0, 32},
      {".ult;", 15, 32}, {".txt;", 0, 0},  {"", 0, 0},        {".mo;", 0, 0},
  };
  for (const Case& c : cases) {
    const TModuleTitlePlace place = TModuleHandler::TitlePlace(c.ext);
    EXPECT_EQ(place.offset, c.offset) << c.ext;
    EXPECT_EQ(place.length, c.length) << c.ext;
  }
}

TEST(ModuleHandler, ReadsTitlesAndCopesWithShortFiles) {
  test::TempDir dir;
  struct Case {
    std::string bytes;
    const char* ext;
    std::string title;
  };
  // The builders pad each title to its field length, so ReadTitle returns the whole raw field,
  // padding and all.
  const Case cases[] = {
      {MakeMod("Space Debris"), ".mod;", Padded("Space Debris", 20)},
      {MakeS3m("Second Reality"), ".s3m;", Padded("Second Reality", 28)},
      {MakeXm("Starshine"), ".xm;", Padded("Starshine", 20)},
      {"Space De", ".mod;", "Space De"},  // the file ends inside the title
      {"Extended Module: ", ".xm;", ""},  // ... or before it
      {"", ".s3m;", ""},
  };
  for (const Case& c : cases) {
    // Every case writes to the same path, so each write replaces the previous case's bytes.
    const std::string path = dir.file("m");
    test::WriteFileBytes(path, c.bytes);
    EXPECT_EQ(TModuleHandler::ReadTitle(path, TModuleHandler::TitlePlace(c.ext)), c.title) << c.ext;
  }
  // A missing file and a directory both give an empty title.
  EXPECT_EQ(TModuleHandler::ReadTitle(dir.file("missing"), {0, 20}), "");
  EXPECT_EQ(TModuleHandler::ReadTitle(dir.path().string(), {0, 20}), "");
}

TEST(ModuleHandler, DescriptionOfTitleBytes) {
  EXPECT_EQ(TModuleHandler::TitleDescription(Padded("Space Debris", 20), 1000), "Space Debris");
  // A NUL byte becomes a space and trailing blanks are trimmed, so "a\0b  " becomes "a b".
  EXPECT_EQ(TModuleHandler::TitleDescription(std::string("a\0b  ", 5), 1000), "a b");
  // The second argument caps the length: "Space Debris" cut to 5 becomes "Space".
  EXPECT_EQ(TModuleHandler::TitleDescription("Space Debris", 5), "Space");
  EXPECT_EQ(TModuleHandler::TitleDescription(std::string(20, '\0'), 1000), "");
}

TEST(ModuleHandler, WordsAndDescriptionInAnIndexingRun) {
  test::HandlerRun run;
  run.Write("debris.mod", MakeMod("Space Debris"));
  run.Write("reality.s3m", MakeS3m("Second Reality"));
  run.Write("star.xm", MakeXm("Starshine Remix"));
  // Nine bytes cut the title inside "Debris", so only "Space" survives as a whole word.
  run.Write("cut.mod", MakeMod("Space Debris").substr(0, 9));
  run.Write("zero.s3m", std::string(200, '\0'));
  run.Index();

  EXPECT_TRUE(run.HasWord("debris.mod", "Space"));
  EXPECT_TRUE(run.HasWord("debris.mod", "Debris"));
  EXPECT_EQ(run.Description("debris.mod"), "Space Debris");
  EXPECT_TRUE(run.HasWord("reality.s3m", "Reality"));
  EXPECT_EQ(run.Description("reality.s3m"), "Second Reality");
  // The signature of an .xm file is not part of its title.
  EXPECT_TRUE(run.HasWord("star.xm", "Starshine"));
  // "Module" lies in the bytes before offset 17, outside the title place, so it must not be
  // indexed.
  EXPECT_FALSE(run.HasWord("star.xm", "Module"));
  EXPECT_EQ(run.Description("star.xm"), "Starshine Remix");

  EXPECT_TRUE(run.HasWord("cut.mod", "Space"));
  EXPECT_FALSE(run.HasWord("cut.mod", "Debris"));
  // A title of only zero bytes still yields a document, just with an empty description.
  EXPECT_GE(run.Document("zero.s3m"), 0);
  EXPECT_EQ(run.Description("zero.s3m"), "");
}

}  // namespace
}  // namespace varnolis
