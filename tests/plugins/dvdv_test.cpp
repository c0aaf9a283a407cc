// The DVD converter: titles, durations and streams of a tiny real disc made by dvdauthor (IFO
// files only, see tests/fixtures/converters/dvd/README.txt), the exported entry point, and
// files that are no readable IFO.
#include <dlfcn.h>

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dvdv/dvd_info.h"
#include "support/test_support.h"

namespace varnolis::dvdv {
namespace {

namespace fs = std::filesystem;

// Folder of the fixture disc's IFO files; file names are appended to it.
const std::string kDisc = "converters/dvd/VIDEO_TS/";

// The title-set section shared by the descriptions of the whole disc and of title set 1.
const std::string kTitleSetText =
    "Title set 1\r\n"
    "Video: PAL, 16:9, 720x576, MPEG-2\r\n"
    "Audio 1: en English, AC3, 2 channels, 48 kHz\r\n"
    "Subtitles 1: de German\r\n";

// Read from VIDEO_TS.IFO, the disc lists one title of two chapters and two seconds in title set 1.
TEST(DvdvInfo, WholeDiscFromVideoManager) {
  const auto info = ReadDvdInfo(test::Fixture(kDisc + "VIDEO_TS.IFO").string());
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->Titles.size(), 1u);
  EXPECT_EQ(info->Titles[0].Chapters, 2);
  EXPECT_EQ(info->Titles[0].Seconds, 2);
  ASSERT_EQ(info->TitleSets.size(), 1u);
  ASSERT_EQ(info->TitleSets[0].Audio.size(), 1u);
  EXPECT_EQ(info->TitleSets[0].Audio[0].Language, "en");
  // A blank line separates the title list from the title set section.
  EXPECT_EQ(FormatDvdInfo(*info),
            "DVD Video: 1 title\r\n"
            "Title 1: 2 chapters, 0:00:02, title set 1\r\n\r\n" +
                kTitleSetText);
}

// From a title set's IFO the heading names the set, and title lines leave out their set number.
TEST(DvdvInfo, OneTitleSetFromItsIfoAlsoOutsideVideoTs) {
  // The same disc with its files directly in a folder of another name.
  test::TempDir dir;
  // Both IFO files are copied so the title set can still find its manager outside a folder named
  // VIDEO_TS.
  for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO"}) {
    fs::copy_file(test::Fixture(kDisc + name), dir.path() / name);
  }
  for (const std::string& path :
       {test::Fixture(kDisc + "VTS_01_0.IFO").string(), dir.file("VTS_01_0.IFO")}) {
    SCOPED_TRACE(path);
    const auto info = ReadDvdInfo(path);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(FormatDvdInfo(*info),
              "DVD Video, title set 1: 1 title\r\n"
              "Title 1: 2 chapters, 0:00:02\r\n\r\n" +
                  kTitleSetText);
  }
}

// With no VIDEO_TS.IFO beside it, the title set's own tables still give the title, its chapters
// and its length.
TEST(DvdvInfo, TitleSetWithoutVideoManagerListsItsOwnTitles) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "VIDEO_TS");
  fs::copy_file(test::Fixture(kDisc + "VTS_01_0.IFO"), dir.path() / "VIDEO_TS/VTS_01_0.IFO");
  const auto info = ReadDvdInfo(dir.file("VIDEO_TS/VTS_01_0.IFO"));
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->Titles.size(), 1u);
  EXPECT_EQ(info->Titles[0].Chapters, 2);
  EXPECT_EQ(info->Titles[0].Seconds, 2);
}

// Durations print as H:MM:SS with unpadded hours, so 36061 = 10·3600 + 60 + 1 gives "10:01:01". A
// code with no known name prints alone, and an empty code prints as empty.
TEST(DvdvText, DurationsAndLanguages) {
  const std::pair<int, const char*> durations[] = {
      {0, "0:00:00"}, {2, "0:00:02"}, {3599, "0:59:59"}, {3600, "1:00:00"}, {36061, "10:01:01"}};
  for (const auto& [seconds, text] : durations) EXPECT_EQ(FormatDuration(seconds), text);
  const std::pair<const char*, const char*> languages[] = {
      {"en", "en English"}, {"cs", "cs Czech"}, {"xx", "xx"}, {"", ""}};
  for (const auto& [code, text] : languages) EXPECT_EQ(LanguageText(code), text);
}

// Loads the built dvdv.so and looks up getDVDVideoInfo as the indexer does; TearDown unloads it
// only if it was loaded.
class DvdvEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = dlopen(VARNOLIS_BINARY_DIR "/bin/DLL/dvdv.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    info_ = reinterpret_cast<InfoFn>(dlsym(module_, "getDVDVideoInfo"));
    ASSERT_NE(info_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) dlclose(module_);
  }
  using InfoFn = int (*)(const char*, const char*);
  void* module_ = nullptr;  // the loaded converter
  InfoFn info_ = nullptr;   // its entry point
};

TEST_F(DvdvEntry, WritesTheDescription) {
  test::TempDir dir;
  const std::string out = dir.file("help_temp.txt");
  // The entry returns 0 on success and writes the description to the output file.
  ASSERT_EQ(info_(test::Fixture(kDisc + "VIDEO_TS.IFO").c_str(), out.c_str()), 0);
  const std::string text = test::ReadFileBytes(out);
  EXPECT_NE(text.find("Title 1: 2 chapters, 0:00:02"), std::string::npos);
  EXPECT_NE(text.find("Audio 1: en English, AC3"), std::string::npos);
}

TEST_F(DvdvEntry, MissingOrDamagedIfoFailsWithoutOutput) {
  test::TempDir dir;
  const std::string out = dir.file("help_temp.txt");
  const std::string vmg = test::ReadFileBytes(test::Fixture(kDisc + "VIDEO_TS.IFO"));
  std::mt19937 random(3);
  std::string noise(6144, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  // Zeros, noise, noise after the manager's magic, a real header cut at 256 bytes, and an empty
  // file.
  const std::pair<const char*, std::string> cases[] = {
      {"zeros", std::string(6144, '\0')},
      {"random", noise},
      {"magic then random", "DVDVIDEO-VMG" + noise},
      {"cut after the header", vmg.substr(0, 256)},
      {"empty", ""},
  };
  // Each damaged file is written as VIDEO_TS/VIDEO_TS.IFO, where a real disc keeps it.
  fs::create_directory(dir.path() / "VIDEO_TS");
  const std::string ifo = dir.file("VIDEO_TS/VIDEO_TS.IFO");
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    test::WriteFileBytes(ifo, bytes);
    EXPECT_NE(info_(ifo.c_str(), out.c_str()), 0);
    EXPECT_FALSE(fs::exists(out));
  }
  // A title set IFO that does not exist must also fail without output.
  EXPECT_NE(info_(dir.file("VIDEO_TS/VTS_07_0.IFO").c_str(), out.c_str()), 0);
  EXPECT_FALSE(fs::exists(out));
}

// Damaged copies of a real disc go through libdvdread: a description or a failure, no crash.
TEST(DvdvInfo, FlippedBytesNeverCrash) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "VIDEO_TS");
  const std::string vmg = test::ReadFileBytes(test::Fixture(kDisc + "VIDEO_TS.IFO"));
  const std::string vts = test::ReadFileBytes(test::Fixture(kDisc + "VTS_01_0.IFO"));
  std::mt19937 random(5);
  // 100 rounds of six random byte changes in each IFO, with a fixed seed so failures repeat.
  for (int round = 0; round < 100; ++round) {
    std::string a = vmg;
    std::string b = vts;
    for (int i = 0; i < 6; ++i) {
      // Positions start at 12 so the first 12 bytes stay intact, as long as "DVDVIDEO-VMG".
      a[12 + random() % (a.size() - 12)] = static_cast<char>(random());
      b[12 + random() % (b.size() - 12)] = static_cast<char>(random());
    }
    test::WriteFileBytes(dir.path() / "VIDEO_TS/VIDEO_TS.IFO", a);
    test::WriteFileBytes(dir.path() / "VIDEO_TS/VTS_01_0.IFO", b);
    // The description is formatted only to exercise FormatDvdInfo on whatever was read; a failed
    // read is allowed.
    if (const auto info = ReadDvdInfo(dir.file("VIDEO_TS/VIDEO_TS.IFO"))) FormatDvdInfo(*info);
  }
}

}  // namespace
}  // namespace varnolis::dvdv
