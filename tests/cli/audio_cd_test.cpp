// varnolis-cli and audio CDs: add --audio-cd (a disc image's cue sheet stands in for the drive,
// a local CDDB server answers), then list and search; the duplicate warning for the same
// disc; update reads the disc again, refuses another disc and takes the CDDB title alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audiocd/fake_cddb_server.h"
#include "platform/Settings.h"
#include "storage/u_IndexInfo.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace varnolis;

struct Result {
  int status = -1;
  std::string out;  // standard output, then standard error
};

// Runs the tool with `args` (already shell-quoted).
Result Cli(const std::string& home, const std::string& args) {
  const std::string errors = home + ".stderr";
  const std::string command = std::string(VARNOLIS_BINARY_DIR "/bin/varnolis-cli --home '") + home +
                              "' " + args + " 2>'" + errors + "'";
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out += test::ReadFileBytes(errors);
  return r;
}

int Lines(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t pos = 0; (pos = text.find(part, pos)) != std::string::npos; pos += part.size())
    ++count;
  return count;
}

// The header of the one disk named `name` below home/INDEX.
TIndexInfo Disk(const std::string& home, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(home + "/INDEX")) {
    TIndexInfo info;
    if (!fs::exists(entry.path() / "INDEX.IDX")) continue;
    LoadIndexInfo((entry.path() / "INDEX.IDX").string(), info);
    if (info.IndexName == name) return info;
  }
  ADD_FAILURE() << "no disk " << name;
  return {};
}

TEST(CliAudioCd, AddFromCddbListSearchDuplicateAndUpdate) {
  test::TempDir tmp;
  setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  const std::string home = (tmp.path() / "home").string();
  fs::create_directories(tmp.path() / "a");
  fs::create_directories(tmp.path() / "b");
  // 400 s from 00:00: the track folder of disc id 09019003, 30,000 sectors of 2352 bytes.
  const std::string disc = test::WriteCueImage((tmp.path() / "a").string(), {0, 100, 200}, 400);
  const std::string other = test::WriteCueImage((tmp.path() / "b").string(), {0, 50}, 300);
  const std::string entry =
      "210 misc 09019003 CD database entry follows\r\nDTITLE=Brass / Bridge\r\n"
      "TTITLE0=Wombat Overture\r\nTTITLE1=Quokka Waltz\r\nTTITLE2=Numbat March\r\n.\r\n";
  test::FakeCddbServer server([&](const std::string& target) {
    return test::Answer{target.find("cddb+read") != std::string::npos
                            ? entry
                            : std::string("200 misc 09019003 Brass / Bridge\r\n")};
  });
  ASSERT_TRUE(platform::WriteSetting("CDDB_Address", "127.0.0.1"));
  ASSERT_TRUE(platform::WriteSetting("CDDB_Port", std::to_string(server.port())));

  // Bad input catalogues nothing.
  const struct {
    std::string args;
    int status;
  } bad[] = {
      {"add --cddb", 2},
      {"add '" + tmp.path().string() + "' --audio-cd '" + disc + "'", 2},
      {"add --audio-cd ''", 2},
      {"add --audio-cd '" + (tmp.path() / "none.cue").string() + "'", 1},
  };
  for (const auto& b : bad) EXPECT_EQ(Cli(home, b.args).status, b.status) << b.args;
  EXPECT_FALSE(fs::exists(home + "/INDEX") && !fs::is_empty(home + "/INDEX"));

  const Result added = Cli(home, "add --audio-cd '" + disc + "' --cddb");
  ASSERT_EQ(added.status, 0) << added.out;
  EXPECT_NE(added.out.find("Audio CD - Brass / Bridge\t3 files"), std::string::npos) << added.out;
  const TIndexInfo header = Disk(home, "Audio CD - Brass / Bridge");
  EXPECT_EQ(header.Category, "CD ROM - Audio");
  EXPECT_EQ(header.MediumType, "CDROM Disk");
  EXPECT_EQ(header.MediumLabel, "Audio CD");
  EXPECT_EQ(header.MediumSN, "09019003");
  EXPECT_EQ(header.VolumeSize, 30000 * 2352 / 1024);  // the disc's, not the home's volume
  EXPECT_EQ(header.VolumeFree, 0);
  EXPECT_EQ(header.RootDir.find("AUDIOCD\\AudioCD-09019003\\"),
            header.RootDir.size() - std::string("AUDIOCD\\AudioCD-09019003\\").size());

  const Result list = Cli(home, "list");
  EXPECT_NE(list.out.find("Audio CD - Brass / Bridge\tCD ROM - Audio\t"), std::string::npos)
      << list.out;
  EXPECT_EQ(Lines(Cli(home, "search -SS C quokka").out, "\nTrack02.cda"), 1);
  EXPECT_EQ(Lines(Cli(home, "search -SS C bridge").out, "\nTrack0"), 3);

  // The same disc again is a duplicate (it is still catalogued, as add does for any disk);
  // without --cddb nothing is looked up and the disk is "Audio CD".
  const size_t asked = server.targets().size();
  const Result again = Cli(home, "add --audio-cd '" + disc + "'");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("a disk with the same parameters is catalogued: Audio CD - Brass"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("Audio CD\t3 files"), std::string::npos) << again.out;
  EXPECT_EQ(server.targets().size(), asked);
  EXPECT_EQ(Lines(Cli(home, "search -SS C quokka").out, "\nTrack0"), 1);
  ASSERT_EQ(Cli(home, "delete 'Audio CD'").status, 0);

  // Update: another disc in the drive is refused and the index stays.
  const Result wrong = Cli(home, "update 'Audio CD - Brass / Bridge' --audio-cd '" + other + "'");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.out.find("is another disc (disc id"), std::string::npos) << wrong.out;
  EXPECT_TRUE(fs::exists(header.IndexFilePath));
  EXPECT_EQ(Cli(home, "update 'Audio CD - Brass / Bridge' --cddb --audio-cd").status, 2);

  // Without --cddb the name stays; with it the disc title alone is the name.
  const Result kept = Cli(home, "update 'Audio CD - Brass / Bridge' --audio-cd '" + disc + "'");
  ASSERT_EQ(kept.status, 0) << kept.out;
  EXPECT_NE(kept.out.find("Audio CD - Brass / Bridge\t3 files"), std::string::npos) << kept.out;
  EXPECT_FALSE(fs::exists(header.IndexFilePath));
  const Result titled =
      Cli(home, "update 'Audio CD - Brass / Bridge' --cddb --audio-cd '" + disc + "'");
  ASSERT_EQ(titled.status, 0) << titled.out;
  EXPECT_NE(titled.out.find("Brass / Bridge\t3 files"), std::string::npos) << titled.out;
  const TIndexInfo updated = Disk(home, "Brass / Bridge");
  EXPECT_EQ(updated.MediumSN, "09019003");
  EXPECT_EQ(updated.VolumeSize, header.VolumeSize);
  EXPECT_EQ(updated.Category, "CD ROM - Audio");
  EXPECT_EQ(Lines(Cli(home, "search -SS C numbat").out, "\nTrack03.cda"), 1);

  // The audio options are for audio-CD disks only.
  fs::create_directories(tmp.path() / "plain");
  ASSERT_EQ(Cli(home, "add '" + (tmp.path() / "plain").string() + "' --name Plain").status, 0);
  EXPECT_EQ(Cli(home, "update Plain --cddb").status, 2);
}

}  // namespace
