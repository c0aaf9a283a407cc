#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/u_IndexCodec.h"
#include "storage/u_IndexInfo.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Every field of a header, with the path it was loaded from left out.
std::vector<std::string> Fields(const TIndexInfo& i) {
  auto n = [](int32_t v) { return std::to_string(v); };
  return {i.IndexName,
          i.RootDir,
          i.Version,
          i.MediumLabel,
          i.MediumType,
          i.MediumSN,
          i.Extensions,
          i.Extensions2,
          i.Extensions3,
          n(i.FilesCount),
          n(i.TotalFilesCount),
          i.CreateDate.IsNull() ? "null" : "set",
          n(i.IndexedFileSize),
          n(i.TotalFileSize),
          n(i.FileTypes),
          n(i.MinWordLen),
          n(i.MaxWordLen),
          n(i.AddAllFiles),
          n(i.MaxWordsCount),
          n(i.ComressedIndex),
          i.Category,
          i.Description,
          n(i.VolumeSize),
          n(i.VolumeFree),
          n(i.StoreFileInfo),
          n(i.AddImages)};
}

// A record with no field at its default, so that a reader that leaves a field alone shows.
TIndexInfo Stale() {
  TIndexInfo info;
  info.IndexName = info.RootDir = info.Version = info.MediumLabel = info.MediumType = "stale";
  info.MediumSN = info.Extensions = info.Extensions2 = info.Extensions3 = "stale";
  info.Category = info.Description = "stale";
  info.FilesCount = info.TotalFilesCount = info.IndexedFileSize = info.TotalFileSize = 77;
  info.FileTypes = info.MinWordLen = info.MaxWordLen = info.AddAllFiles = 77;
  info.MaxWordsCount = info.ComressedIndex = info.VolumeSize = info.VolumeFree = 77;
  info.StoreFileInfo = info.AddImages = 77;
  info.CreateDate = TDateTime{2001, 1, 1, 0, 0, 0};
  return info;
}

TEST(IndexInfo, MissingAndMinimalFilesGiveTheDefaults) {
  TempDir dir;
  // The defaults named by the header's documentation, checked by value, not only against
  // the type's own initialisers.
  const TIndexInfo defaults;
  EXPECT_EQ(defaults.FileTypes, 2);
  EXPECT_EQ(defaults.MinWordLen, 3);
  EXPECT_EQ(defaults.MaxWordLen, 15);
  EXPECT_EQ(defaults.MaxWordsCount, 2000);
  EXPECT_EQ(defaults.ComressedIndex, 1);
  EXPECT_EQ(defaults.StoreFileInfo, 1);
  EXPECT_EQ(defaults.AddImages, 0);
  EXPECT_EQ(defaults.AddAllFiles, 1);
  EXPECT_EQ(defaults.Category, "");
  EXPECT_TRUE(defaults.CreateDate.IsNull());

  TIndexInfo info = Stale();
  LoadIndexInfo(dir.file("INDEX.IDX"), info);
  EXPECT_EQ(Fields(info), Fields(defaults)) << "a missing file";
  EXPECT_TRUE(LoadRestrictions(dir.file("INDEX.IDX")).empty());

  WriteFileBytes(dir.file("INDEX.IDX"), "IndexName=Music\r\n");
  info = Stale();
  LoadIndexInfo(dir.file("INDEX.IDX"), info);
  TIndexInfo music;
  music.IndexName = "Music";
  EXPECT_EQ(Fields(info), Fields(music)) << "a file with the name alone";
  EXPECT_EQ(info.IndexFilePath, dir.file("INDEX.IDX"));
}

TEST(IndexInfo, KeysIgnoreCaseAndBadNumbersKeepDefaults) {
  TempDir dir;
  WriteFileBytes(dir.file("INDEX.IDX"),
                 "indexname=first\r\nMinWordLen=x4\r\nMaxWordLen=\r\n"
                 "FilesCount=-12\r\nMediumType=CDROM Disk\r\nStoreFileInfo=yes\r\n"
                 "AddImages=1\r\nDescription=a=b\r\nnoequalsign\r\n");
  TIndexInfo info;
  LoadIndexInfo(dir.file("INDEX.IDX"), info);
  EXPECT_EQ(info.IndexName, "first");
  EXPECT_EQ(info.MinWordLen, 3);
  EXPECT_EQ(info.MaxWordLen, 15);
  EXPECT_EQ(info.FilesCount, -12);
  EXPECT_EQ(info.Category, "CDROM Disk");
  EXPECT_EQ(info.StoreFileInfo, 1);
  EXPECT_EQ(info.AddImages, 1);
  EXPECT_EQ(info.Description, "a=b");
}

// A key the readers look up that holds two lines makes the header damaged, so that a line
// slipped in by a value can never take the place of the real one, whichever comes first.
TEST(IndexInfo, AKeyReadTwiceMakesTheHeaderDamaged) {
  struct Case {
    const char* text;
    bool damaged;
  };
  const Case cases[] = {
      {"IndexName=a\r\nIndexName=b\r\n", true},
      {"indexname=a\r\nINDEXNAME=b\r\n", true},
      {"RootDir=\\tmp\\o\\\r\nIndexName=X\r\nRootDir=\\data\\\r\n", true},
      {"FilesCount=1\r\nFilesCount=99\r\n", true},
      {"IndexName=a\r\nRestriction0=\\x\r\nrestriction0=\\y\r\n", true},
      {"IndexName=a\r\nCreateDate=x\r\nCreateDate=y\r\n", true},
      // Lines nobody reads may repeat: past Restriction500, unknown keys, lines without '='.
      {"IndexName=a\r\nRestriction501=\\x\r\nRestriction501=\\y\r\n", false},
      {"IndexName=a\r\nRestriction01=\\x\r\nRestriction01=\\y\r\n", false},
      {"IndexName=a\r\nOther=1\r\nOther=2\r\nplain\r\nplain\r\n", false},
      {"IndexName=a\r\nIndexName2=b\r\nRestriction0=\\x\r\nRestriction00=\\y\r\n", false},
  };
  TempDir dir;
  const std::string path = dir.file("INDEX.IDX");
  for (const Case& c : cases) {
    WriteFileBytes(path, c.text);
    TIndexInfo info;
    if (c.damaged) {
      try {
        LoadIndexInfo(path, info);
        ADD_FAILURE() << "read as sound: " << c.text;
      } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
      }
      EXPECT_THROW(LoadRestrictions(path), FileError) << c.text;
    } else {
      EXPECT_NO_THROW(LoadIndexInfo(path, info)) << c.text;
      EXPECT_EQ(info.IndexName, "a") << c.text;
      EXPECT_NO_THROW(LoadRestrictions(path)) << c.text;
    }
  }
}

// Every text value, whatever it holds, is written on its own line and read back as written,
// with control characters made spaces: no value adds a line or a key of its own.
TEST(IndexInfo, TextValuesStayOnTheirLine) {
  struct Value {
    const char* what;
    std::string written;
    std::string read;
  };
  const Value values[] = {
      {"CR LF and a key", "X\r\nRootDir=\\tmp\\o\\", "X  RootDir=\\tmp\\o\\"},
      {"lone LF and a count", "X\nFilesCount=99", "X FilesCount=99"},
      {"lone CR", "X\rCategory=Evil", "X Category=Evil"},
      {"tab and other controls", std::string("a\tb\x01\x1F\x7F\0c", 8), "a b    c"},
      {"equals signs stay", "a=b==c", "a=b==c"},
      {"code page letters stay", "\x8A\xE8\x9E", "\x8A\xE8\x9E"},
  };
  struct Field {
    const char* key;
    std::string TIndexInfo::*member;
    size_t capacity;
  };
  const Field text_fields[] = {
      {"IndexName", &TIndexInfo::IndexName, 32},
      {"RootDir", &TIndexInfo::RootDir, 255},
      {"Version", &TIndexInfo::Version, 50},
      {"MediumLabel", &TIndexInfo::MediumLabel, 64},
      {"MediumType", &TIndexInfo::MediumType, 64},
      {"MediumSN", &TIndexInfo::MediumSN, 10},
      {"Extensions", &TIndexInfo::Extensions, 255},
      {"Extensions2", &TIndexInfo::Extensions2, 255},
      {"Extensions3", &TIndexInfo::Extensions3, 255},
      {"Category", &TIndexInfo::Category, 255},
      {"Description", &TIndexInfo::Description, 255},
  };
  TempDir dir;
  const std::string path = dir.file("INDEX.IDX");
  for (const Field& field : text_fields) {
    for (const Value& value : values) {
      SCOPED_TRACE(std::string(field.key) + ": " + value.what);
      std::filesystem::remove(path);
      TIndexInfo info;
      info.RootDir = "\\data\\";
      info.Category = "Tests";
      info.FilesCount = 5;
      info.*field.member = value.written;
      SaveIndexInfo(path, info);
      SaveRestrictions(path, {value.written});

      const std::string bytes = ReadFileBytes(path);
      size_t lines = 0;
      for (size_t at = 0; (at = bytes.find('\n', at)) != std::string::npos; ++at) {
        ++lines;
        EXPECT_EQ(bytes[at - 1], '\r');
      }
      EXPECT_EQ(lines, 27u);  // the 26 keys and one excluded path
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 27);

      TIndexInfo back;
      LoadIndexInfo(path, back);
      EXPECT_EQ(back.*field.member, value.read.substr(0, field.capacity));
      if (field.member != &TIndexInfo::RootDir) {
        EXPECT_EQ(back.RootDir, "\\data\\");
      }
      if (field.member != &TIndexInfo::Category) {
        EXPECT_EQ(back.Category, "Tests");
      }
      EXPECT_EQ(back.FilesCount, 5);
      EXPECT_EQ(LoadRestrictions(path), std::vector<std::string>{value.read});
    }
  }
}

TEST(IndexInfo, CreateDateIsParsedByPosition) {
  struct Case {
    const char* text;
    TDateTime want;
  };
  const Case cases[] = {
      {"31.12.2003 23:59:58", {2003, 12, 31, 23, 59, 58}},
      {"31-12-2003 23.59.58", {2003, 12, 31, 23, 59, 58}},
      {"32.12.2003 10:00:00", {}},
      {"31.12.2003 25:00:00", {2003, 12, 31, 0, 0, 0}},
      {"29.02.2001 10:00:00", {}},
      {"01.01.2000", {2000, 1, 1, 0, 0, 0}},
      {"30.12.1899 00:00:00", {}},  // the zero date of older writers means "none"
      {"", {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteFileBytes(dir.file("INDEX.IDX"), std::string("CreateDate=") + c.text + "\r\n");
    TIndexInfo info;
    LoadIndexInfo(dir.file("INDEX.IDX"), info);
    EXPECT_EQ(info.CreateDate, c.want) << c.text;
  }
}

TEST(IndexInfo, SaveWritesTheExactHeaderAndKeepsRestrictions) {
  TempDir dir;
  const std::string path = dir.file("INDEX.IDX");
  WriteFileBytes(path, "IndexName=old\r\nRestriction0=\\a\\\r\nRestriction3=\\b.txt\r\n");
  TIndexInfo info;
  info.IndexName = std::string(40, 'N');
  info.RootDir = "E:\\";
  info.Version = "1.0";
  info.MediumLabel = "CD1";
  info.MediumType = "CDROM Disk";
  info.MediumSN = "ABCD1234";
  info.Extensions = ".txt;";
  info.FilesCount = 2;
  info.TotalFilesCount = 3;
  info.IndexedFileSize = 4;
  info.TotalFileSize = 5;
  info.CreateDate = {2003, 12, 31, 23, 59, 58};
  info.Category = "Music";
  info.VolumeSize = -1;
  SaveIndexInfo(path, info);
  const std::string want =
      "IndexName=NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\r\nRootDir=E:\\\r\nVersion=1.0\r\n"
      "MediumLabel=CD1\r\nMediumType=CDROM Disk\r\nMediumSN=ABCD1234\r\nExtensions=.txt;\r\n"
      "Extensions2=\r\nExtensions3=\r\nFilesCount=2\r\nTotalFilesCount=3\r\n"
      "IndexedFileSize=4\r\nTotalFileSize=5\r\nCreateDate=31.12.2003 23:59:58\r\n"
      "FileTypes=2\r\nMinWordLen=3\r\nMaxWordLen=15\r\nAddAllFiles=1\r\nMaxWordsCount=2000\r\n"
      "ComressedIndex=1\r\nCategory=Music\r\nDescription=\r\nVolumeSize=-1\r\nVolumeFree=0\r\n"
      "StoreFileInfo=1\r\nAddImages=0\r\nRestriction0=\\a\\\r\nRestriction1=\\b.txt\r\n";
  EXPECT_EQ(ReadFileBytes(path), want);

  TIndexInfo back;
  LoadIndexInfo(path, back);
  EXPECT_EQ(back.IndexName, std::string(32, 'N'));
  EXPECT_EQ(back.CreateDate, info.CreateDate);
  EXPECT_EQ(back.VolumeSize, -1);
  EXPECT_EQ(LoadRestrictions(path), (std::vector<std::string>{"\\a\\", "\\b.txt"}));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(IndexInfo, SaveRestrictionsReplacesTheList) {
  TempDir dir;
  const std::string path = dir.file("INDEX.IDX");
  SaveIndexInfo(path, TIndexInfo{});
  SaveRestrictions(path, {"\\x", "\\y", "\\z"});
  SaveRestrictions(path, {"\\only"});
  EXPECT_EQ(LoadRestrictions(path), std::vector<std::string>{"\\only"});
  const std::string text = ReadFileBytes(path);
  EXPECT_EQ(text.find("Restriction1"), std::string::npos);
  EXPECT_EQ(text.find("CreateDate=30.12.1899 00:00:00\r\n") != std::string::npos, true);

  // A list longer than the keys read, written twice, holds each line once; a header saved
  // over it keeps the paths read.
  std::vector<std::string> many;
  for (int i = 0; i < 503; ++i) many.push_back("\\d" + std::to_string(i));
  SaveRestrictions(path, many);
  SaveRestrictions(path, many);
  const std::string twice = ReadFileBytes(path);
  EXPECT_EQ(std::count(twice.begin(), twice.end(), '\n'), 26 + 503);
  SaveIndexInfo(path, TIndexInfo{});
  const std::vector<std::string> back = LoadRestrictions(path);
  ASSERT_EQ(back.size(), 501u);
  EXPECT_EQ(back.back(), "\\d500");
}

TEST(IndexInfo, UnreadableHeaderIsAFileError) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("INDEX.IDX"));  // a folder in the file's place
  TIndexInfo info;
  EXPECT_THROW(LoadIndexInfo(dir.file("INDEX.IDX"), info), FileError);  // damaged
  EXPECT_THROW(SaveIndexInfo(dir.file("INDEX.IDX"), info), FileError);
}

// A FIFO in place of the header and of its temporary file: reading it is damaged, and saving
// over it neither waits on it nor writes through it (an alarm ends a hang).
TEST(IndexInfo, FifosInPlaceOfTheHeaderNeverHang) {
  TempDir dir;
  const std::string path = dir.file("INDEX.IDX");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((path + ".tmp").c_str(), 0600), 0);
  ::alarm(20);
  TIndexInfo info;
  EXPECT_THROW(LoadIndexInfo(path, info), FileError);
  EXPECT_THROW(LoadRestrictions(path), FileError);
  info.IndexName = "Disk";
  SaveIndexInfo(path, info);
  SaveRestrictions(path, {"\\x"});
  ::alarm(0);
  TIndexInfo back;
  LoadIndexInfo(path, back);
  EXPECT_EQ(back.IndexName, "Disk");
  EXPECT_EQ(LoadRestrictions(path), std::vector<std::string>{"\\x"});
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(MakeIndexFolder, NamesAreSanitisedAndNeverReused) {
  TempDir dir;
  const std::string catalogue = dir.file("INDEX");
  EXPECT_EQ(MakeIndexFolder(catalogue, "My Disk"), catalogue + "/My Disk/");
  EXPECT_EQ(MakeIndexFolder(catalogue, "My Disk"), catalogue + "/My Disk_1/");
  EXPECT_EQ(MakeIndexFolder(catalogue, "a/b:c"), catalogue + "/a_b_c/");
  EXPECT_EQ(MakeIndexFolder(catalogue, ".."), catalogue + "/__/");
  EXPECT_EQ(MakeIndexFolder(catalogue, ""), catalogue + "/_/");
  // Code page letters stay, written as UTF-8 on Linux.
  EXPECT_EQ(MakeIndexFolder(catalogue, "\x8A\xE8"), catalogue + "/\xC5\xA0\xC4\x8D/");
  EXPECT_TRUE(std::filesystem::is_directory(catalogue + "/My Disk_1"));
}

TEST(CleanTempFolder, CleansOnlyInsideTheTempFolder) {
  TempDir dir;
  const std::string temp = dir.file("TEMP");
  std::filesystem::create_directories(temp + "/sub/deeper");
  WriteFileBytes(temp + "/a.txt", "x");
  WriteFileBytes(temp + "/sub/deeper/b.txt", "y");
  WriteFileBytes(dir.file("keep.txt"), "z");
  std::filesystem::create_directory_symlink(dir.path(), temp + "/link");

  CleanTempFolder(dir.path().string(), temp, true);  // outside TEMP: nothing happens
  EXPECT_TRUE(std::filesystem::exists(temp + "/a.txt"));

  CleanTempFolder(temp, temp, false);
  EXPECT_FALSE(std::filesystem::exists(temp + "/a.txt"));
  EXPECT_TRUE(std::filesystem::exists(temp + "/sub/deeper/b.txt"));

  // The folder of another running program (named by its pid) is left to that program.
  const std::string other = temp + "/" + std::to_string(::getppid());
  std::filesystem::create_directories(other);
  WriteFileBytes(other + "/work.tmp", "w");
  CleanTempFolder(temp + "/", temp, true);
  EXPECT_TRUE(std::filesystem::exists(other + "/work.tmp"));
  std::filesystem::remove_all(other);
  // So is a converter runner's output folder inside a second program's own TEMP/<pid>/.
  const std::string own = temp + "/own";
  std::filesystem::create_directories(own + "/" + std::to_string(::getppid()));
  WriteFileBytes(own + "/" + std::to_string(::getppid()) + "/report.txx", "r");
  WriteFileBytes(own + "/member.txt", "m");
  CleanTempFolder(own + "/", temp, true);
  EXPECT_FALSE(std::filesystem::exists(own + "/member.txt"));
  EXPECT_TRUE(std::filesystem::exists(own + "/" + std::to_string(::getppid()) + "/report.txx"));
  std::filesystem::remove_all(own);
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  EXPECT_TRUE(std::filesystem::exists(dir.file("keep.txt")));  // the link was not followed
}

// A TEMP that is a link, or a link in place of a folder below it, is never cleaned through:
// the files of the folder it points at survive, whatever path the cleaning is given.
TEST(CleanTempFolder, NeverCleansThroughALink) {
  TempDir dir;
  const std::string victim = dir.file("victim");
  std::filesystem::create_directories(victim + "/sub");
  WriteFileBytes(victim + "/a.txt", "x");
  WriteFileBytes(victim + "/sub/b.txt", "y");
  auto victim_intact = [&] {
    return std::filesystem::exists(victim + "/a.txt") &&
           std::filesystem::exists(victim + "/sub/b.txt");
  };

  // TEMP itself a link.
  const std::string linked_temp = dir.file("home1/TEMP");
  std::filesystem::create_directories(dir.file("home1"));
  std::filesystem::create_directory_symlink(victim, linked_temp);
  CleanTempFolder(linked_temp, linked_temp, true);
  CleanTempFolder(linked_temp + "/", linked_temp + "/", true);
  CleanTempFolder(linked_temp + "/sub", linked_temp, true);
  EXPECT_TRUE(victim_intact());

  // A real TEMP whose TEMP/<pid> is a link, and steps that lead out by their words.
  const std::string temp = dir.file("home2/TEMP");
  std::filesystem::create_directories(temp);
  const std::string pid_folder = temp + "/" + std::to_string(::getpid());
  std::filesystem::create_directory_symlink(victim, pid_folder);
  CleanTempFolder(pid_folder + "/", temp + "/", true);
  CleanTempFolder(pid_folder + "/sub", temp, true);
  CleanTempFolder(temp + "/../../victim", temp, true);
  CleanTempFolder(temp + "/../TEMP/../../victim", temp, true);
  EXPECT_TRUE(victim_intact());
  // Cleaning TEMP removes the link itself, not what it points at.
  CleanTempFolder(temp, temp, true);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pid_folder)));
  EXPECT_TRUE(victim_intact());
}

// A folder below TEMP without any permission for its owner is emptied and removed too.
TEST(CleanTempFolder, RemovesFoldersWithoutPermissions) {
  TempDir dir;
  const std::string temp = dir.file("TEMP");
  std::filesystem::create_directories(temp + "/locked/inner");
  WriteFileBytes(temp + "/locked/inner/c.txt", "z");
  std::filesystem::permissions(temp + "/locked/inner", std::filesystem::perms::none);
  std::filesystem::permissions(temp + "/locked", std::filesystem::perms::owner_read);
  CleanTempFolder(temp, temp, true);
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

}  // namespace
}  // namespace varnolis
