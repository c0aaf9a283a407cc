// An audio CD as a disk, in the core: which drive an update reads, the name it gets, another
// disc refused, the disc's size, and a disc found again among the catalogued disks. The drive
// and CDDB side is a fake TAudioCdAccess (the real ones are tested with a cue sheet).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "indexer/u_AudioCdDisk.h"
#include "indexer/u_IndexOptions.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_IndexInfo.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

// Drives holding discs by id ("" for a drive that cannot be read); CDDB knows `title`.
class TFakeAccess : public TAudioCdAccess {
 public:
  std::map<std::string, std::string> discs;
  std::string title;  // the confirmed disc title, "" for nothing found
  std::vector<std::string> read, looked_up;
  std::string swapped_to;  // the disc put in between reading its id and the disc

  std::vector<std::string> Drives() override {
    std::vector<std::string> drives;
    for (const auto& [drive, id] : discs) drives.push_back(drive);
    return drives;
  }
  std::string DiscId(const std::string& source) override {
    const auto found = discs.find(source);
    if (found == discs.end() || found->second.empty())
      throw std::runtime_error("No CD in CD/DVD drive!");
    return found->second;
  }
  TAudioCdDisc ReadDisc(const std::string& source, const std::string& parent) override {
    read.push_back(source);
    const std::string id = swapped_to.empty() ? DiscId(source) : swapped_to;
    return {parent + "/AudioCD-" + id, id, 1234};
  }
  std::string LookupConfirmed(const std::string& source) override {
    looked_up.push_back(source);
    return title;
  }
};

TIndexInfo StoredDisc(const std::string& id = "09019003") {
  TIndexInfo record;
  record.IndexName = "Stored name";
  record.MediumType = "CDROM Disk";
  record.MediumLabel = "Audio CD";
  record.MediumSN = id;
  return record;
}

TEST(AudioCdDisk, UpdateReadsTheDriveHoldingTheSameDisc) {
  TFakeAccess access;
  access.discs = {{"/dev/sr0", "04012C02"}, {"/dev/sr1", ""}, {"/dev/sr2", "09019003"}};
  TAudioCdUpdate update;
  update.Access = &access;
  TAudioCdUpdatePlan plan;
  ASSERT_TRUE(PrepareAudioCdUpdate(StoredDisc(), update, "/home/ann/.v", plan));
  EXPECT_EQ(access.read, std::vector<std::string>{"/dev/sr2"});
  EXPECT_EQ(plan.Disc.TrackFolder, "/home/ann/.v/AUDIOCD/AudioCD-09019003");
  EXPECT_EQ(plan.IndexName, "Stored name");  // CDDB off, nobody asked: the name stays
  EXPECT_TRUE(access.looked_up.empty());

  // A serial written in lower case names the same disc.
  access.discs = {{"/dev/sr0", "0A019003"}};
  access.read.clear();
  ASSERT_TRUE(PrepareAudioCdUpdate(StoredDisc("0a019003"), update, "/h", plan));
  EXPECT_EQ(access.read, std::vector<std::string>{"/dev/sr0"});

  // A disc changed after its id was read is refused all the same.
  access.swapped_to = "04012C02";
  EXPECT_THROW(PrepareAudioCdUpdate(StoredDisc("0a019003"), update, "/h", plan), FileError);
}

TEST(AudioCdDisk, AnotherDiscOrNoDiscIsRefused) {
  struct TCase {
    const char* what;
    std::map<std::string, std::string> discs;
    const char* message;
  } cases[] = {
      {"another disc",
       {{"/dev/sr0", "04012C02"}},
       "The disc in /dev/sr0 is another disc (disc id 04012C02) than Stored name (disc id "
       "09019003); the disk was not updated"},
      {"no disc", {{"/dev/sr0", ""}}, "Sorry, can't read an audio CD in /dev/sr0: No CD in"},
      {"no drive", {}, "Sorry, can't read an audio CD: no drive holds one"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeAccess access;
    access.discs = c.discs;
    TAudioCdUpdate update;
    update.Access = &access;
    update.UseCddb = true;
    TAudioCdUpdatePlan plan;
    try {
      PrepareAudioCdUpdate(StoredDisc(), update, "/h", plan);
      ADD_FAILURE() << "not refused";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_TRUE(access.read.empty());  // no track folder made for the wrong disc
    EXPECT_TRUE(access.looked_up.empty());
  }
}

TEST(AudioCdDisk, TheNameAfterAnUpdate) {
  struct TCase {
    const char* what;
    bool use_cddb;
    const char* title;  // what CDDB confirms
    int ask;            // 0: nobody asks, 1: "Typed", 2: cancelled
    bool goes_on;
    const char* name;
  } cases[] = {
      {"cddb confirmed", true, "Brass / Bridge", 0, true, "Brass / Bridge"},
      {"cddb nothing confirmed", true, "", 0, true, "Stored name"},
      {"cddb off, asked", false, "Brass / Bridge", 1, true, "Typed"},
      {"cddb off, cancelled", false, "", 2, false, ""},
      {"cddb off, nobody to ask", false, "", 0, true, "Stored name"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeAccess access;
    access.discs = {{"/dev/sr0", "09019003"}};
    access.title = c.title;
    TAudioCdUpdate update;
    update.Access = &access;
    update.Sources = {"/dev/sr0"};
    update.UseCddb = c.use_cddb;
    if (c.ask != 0)
      update.AskName = [&c]() -> std::optional<std::string> {
        if (c.ask == 1) return "Typed";
        return std::nullopt;
      };
    TAudioCdUpdatePlan plan;
    EXPECT_EQ(PrepareAudioCdUpdate(StoredDisc(), update, "/h", plan), c.goes_on);
    if (c.goes_on) {
      EXPECT_EQ(plan.IndexName, c.name);
    }
    EXPECT_EQ(access.looked_up.size(), c.use_cddb ? 1u : 0u);
  }
}

TEST(AudioCdDisk, AddNamesTheDiscAndItsMedium) {
  TFakeAccess access;
  access.discs = {{"/dev/sr0", "09019003"}};
  access.title = "Brass / Bridge";
  for (const bool use_cddb : {true, false}) {
    TIndexOptions options;
    PrepareAudioCdAdd(options, access, "/dev/sr0", "/h/", use_cddb);
    EXPECT_EQ(options.Root, "/h/AUDIOCD/AudioCD-09019003");
    EXPECT_EQ(options.MediumType, "CDROM Disk");
    EXPECT_EQ(options.MediumLabel, "Audio CD");
    EXPECT_EQ(options.MediumSerial, "09019003");
    EXPECT_EQ(options.MediumSizeKb, 1234);
    EXPECT_EQ(options.Category, "CD ROM - Audio");
    EXPECT_EQ(options.IndexName, use_cddb ? "Audio CD - Brass / Bridge" : "");
  }
  TIndexOptions options;
  EXPECT_THROW(PrepareAudioCdAdd(options, access, "/dev/sr9", "/h", false), std::runtime_error);
}

TEST(AudioCdDisk, SizeIsTheSectorsAfterTheLeadIn) {
  EXPECT_EQ(AudioCdSizeKb(150 + 30000), 30000 * 2352 / 1024);
  // 80 minutes: 360,000 sectors, 846,720,000 bytes.
  EXPECT_EQ(AudioCdSizeKb(150 + 80 * 60 * 75), 826875);
  EXPECT_EQ(AudioCdSizeKb(100), 0);
}

// The same disc is found again by its medium, whatever size an older header stored and
// wherever its track folder was; a folder on a fixed disk with the same serial is not it.
TEST(AudioCdDisk, TheSameDiscIsADuplicate) {
  test::TempDir dir;
  const auto save = [&](const std::string& folder, const std::string& type,
                        const std::string& serial, int32_t size) {
    fs::create_directories(dir.path() / folder);
    TIndexInfo header = StoredDisc(serial);
    header.IndexName = folder;
    header.MediumType = type;
    header.VolumeSize = size;
    header.RootDir = "\\old\\home\\AUDIOCD\\AudioCD-" + serial + "\\";
    SaveIndexInfo((dir.path() / folder / "INDEX.IDX").string(), header);
  };
  save("same", "CDROM Disk", "09019003", 68906);
  save("older", "CDROM Disk", "09019003", 41000000);  // the home volume's size
  save("other", "CDROM Disk", "04012C02", 68906);
  save("folder", "Fixed Disk", "09019003", 68906);
  TIndexOptions options;
  options.Root = (dir.path() / "AUDIOCD/AudioCD-09019003").string();
  options.MediumType = "CDROM Disk";
  options.MediumLabel = "Audio CD";
  options.MediumSerial = "09019003";
  options.MediumSizeKb = 68906;
  std::vector<std::string> names;
  for (const TIndexInfo& disk : CheckDuplicates(dir.path().string(), options))
    names.push_back(disk.IndexName);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"older", "same"}));
}

}  // namespace
}  // namespace varnolis
