// Audio CDs: the disc identifier of published tables of contents, a table read through libcdio
// from a disc image's cue sheet, and the CDDB client against a small HTTP server on 127.0.0.1
// that answers from a script (exact, several and no match, errors, garbage, a huge answer,
// silence past the time-out) and records what it was asked.
#include "audiocd/u_Cddb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "audiocd/fake_cddb_server.h"
#include "support/test_support.h"

namespace varnolis::audiocd {
namespace {

// Tables of contents with their published CDDB identifiers.
struct KnownDisc {
  // Frame offsets of the tracks, the first usually the 150-frame pregap.
  std::vector<int32_t> offsets;
  // Lead-out position in frames (75 per second).
  int32_t lead_out;
  const char* id;
};
const KnownDisc kKnownDiscs[] = {
    // libdiscid's test disc
    {{150, 18901, 39738, 59557, 79152, 100126, 124833, 147278, 166336, 182560}, 206535, "830abf0a"},
    // libcddb's test disc (given as 3826 seconds)
    {{150, 28615, 51027, 75835, 102620, 121460, 148977, 175697, 204322, 231082, 268002},
     3826 * 75,
     "920ef00b"},
    // an enhanced CD's audio session as MusicBrainz lists it
    {{150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455}, 270335, "890e120a"},
};

TEST(CddbDiscId, EqualsPublishedValues) {
  for (const KnownDisc& disc : kKnownDiscs) {
    TCdToc toc;
    toc.TrackOffsets = disc.offsets;
    toc.LeadOut = disc.lead_out;
    // The identifier is compared as lowercase hexadecimal text.
    EXPECT_EQ(CddbDiscIdText(toc), disc.id);
  }
}

TEST(CdToc, ReadFromADiscImagesCueSheet) {
  test::TempDir dir;
  {
    // The inner scope closes the stream so the cue sheet is complete on disk before it is read.
    std::ofstream cue(dir.file("disc.cue"));
    cue << "FILE \"disc.bin\" BINARY\n"
           "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    INDEX 01 02:00:00\n"
           "  TRACK 03 AUDIO\n    INDEX 01 04:30:10\n";
  }
  // Six minutes of audio sectors, as a sparse file.
  std::filesystem::resize_file((std::ofstream(dir.file("disc.bin")), dir.path() / "disc.bin"),
                               360ull * 75 * 2352);
  // Reading needs the data file too, which is why disc.bin is created at full size above.
  const TCdToc toc = ReadCdToc(dir.file("disc.cue"));
  // Each INDEX time becomes minutes*60*75 + seconds*75 + frames, plus the 150-frame pregap:
  // 02:00:00 gives 9150, and 04:30:10 gives 150 + 20250 + 10 = 20410.
  EXPECT_EQ(toc.TrackOffsets, (std::vector<int32_t>{150, 150 + 120 * 75, 150 + 270 * 75 + 10}));
  // The lead-out is the end of the 360-second data file: 150 + 27000 = 27150.
  EXPECT_EQ(toc.LeadOut, 150 + 360 * 75);
  // The query ends with the disc length in whole seconds: 27150 / 75 = 362.
  EXPECT_EQ(TCddbClient::QueryCommand(toc), "cddb query 12016803 3 150 9150 20410 362");

  // Both a missing cue sheet and an unparsable one are reported as exceptions, not as an empty
  // table.
  EXPECT_THROW(ReadCdToc(dir.file("missing.cue")), std::runtime_error);
  test::WriteFileBytes(dir.file("broken.cue"), "garbage\n");
  EXPECT_THROW(ReadCdToc(dir.file("broken.cue")), std::runtime_error);
}

// The track folder stands in for the file system an audio CD would have: one non-empty
// "TrackNN.cda" per track holding its place on the disc; a second disc in the same parent gets
// a folder of its own, and making a disc's folder again drops what was left in it.
TEST(CdTrackFolder, OneRecordPerTrackInAFolderOfTheDisc) {
  test::TempDir dir;
  TCdToc toc;
  toc.TrackOffsets = {150, 9150, 20410};
  toc.LeadOut = 150 + 360 * 75;
  // The folder's name is built from the disc identifier, the same one the query above uses.
  const std::string folder = MakeCdTrackFolder(toc, dir.path().string());
  EXPECT_EQ(std::filesystem::path(folder).filename(), "AudioCD-12016803");
  // A leftover file in the folder must disappear when the folder is made again.
  test::WriteFileBytes(std::filesystem::path(folder) / "Track09.cda", "stale");
  // Making the folder for the same disc again returns the same path.
  ASSERT_EQ(MakeCdTrackFolder(toc, dir.path().string()), folder);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Track01.cda", "Track02.cda", "Track03.cda"}));
  // Each record is a 44-byte RIFF header with the CDDA form type.
  const std::string second = test::ReadFileBytes(std::filesystem::path(folder) / "Track02.cda");
  ASSERT_EQ(second.size(), 44u);
  EXPECT_EQ(second.substr(0, 4), "RIFF");
  EXPECT_EQ(second.substr(8, 8), "CDDAfmt ");
  // Reads four bytes at `at` as a little-endian unsigned value, taking the highest byte first and
  // shifting it up.
  const auto le = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(second[at + i]);
    return v;
  };
  // Only the low 16 bits hold the track number.
  EXPECT_EQ(le(22) & 0xFFFF, 2u);     // track number
  EXPECT_EQ(le(24), 0x12016803u);     // disc id
  EXPECT_EQ(le(28), 9150u);           // start
  // 20410 - 9150 = 11260 frames, which is 150 seconds and 10 frames.
  EXPECT_EQ(le(32), 20410u - 9150u);  // length in frames
  // The little-endian value holds frames (0x0A = 10) in its lowest byte, then seconds (0x1E = 30),
  // then minutes (2).
  EXPECT_EQ(le(40), 0x00021E0Au);     // length as 2:30.10

  TCdToc other = toc;
  other.TrackOffsets.push_back(25000);
  // An extra track changes the identifier, so the disc gets a separate folder.
  EXPECT_NE(MakeCdTrackFolder(other, dir.path().string()), folder);
  // Making another disc's folder leaves the first disc's files in place.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "Track03.cda"));

  // A link in place of the parent is refused, not followed.
  std::filesystem::create_directory_symlink(dir.path(), dir.path() / "link");
  EXPECT_THROW(MakeCdTrackFolder(toc, (dir.path() / "link").string()), std::runtime_error);

  TCdToc broken;
  // Offsets that go backwards are rejected instead of giving negative track lengths.
  broken.TrackOffsets = {500, 300};
  broken.LeadOut = 1000;
  EXPECT_THROW(MakeCdTrackFolder(broken, dir.path().string()), std::runtime_error);
}

// The first published disc, whose query URL the client tests spell out in full.
TCdToc LibdiscidDisc() {
  TCdToc toc;
  toc.TrackOffsets = kKnownDiscs[0].offsets;
  toc.LeadOut = kKnownDiscs[0].lead_out;
  return toc;
}

// The client version's spaces show up as underscores in the hello part of each URL, and both
// time-outs are one second so failures end quickly.
TCddbSettings LocalSettings(int port) {
  TCddbSettings settings;
  settings.Server = "127.0.0.1";
  settings.Port = std::to_string(port);
  settings.ClientVersion = "1.61 build 266";
  settings.ConnectTimeoutMs = 1000;
  settings.TimeoutMs = 1000;
  return settings;
}

// A full read answer. DTITLE is split over two lines, TTITLE12 has a space before '=', one EXTD
// holds an escaped \n, and one line has no '='.
const char kEntry[] =
    "210 rock 830abf0a CD database entry follows (until terminating `.')\r\n"
    "# xmcd\r\nDISCID=830abf0a\r\nDTITLE=Some Artist / A Very Long \r\nDTITLE=Album Title\r\n"
    "TTITLE0=Opening\r\nTTITLE1=Second Song\r\nTTITLE10=Bonus\r\nTTITLE12 =Spaced\r\n"
    "EXTD=Recorded live\\nin Prague\r\nEXTD=, 1999\r\nbroken line without equals\r\n.\r\n";

struct LookupCase {
  const char* name;
  std::string query_answer;
  std::string read_answer;
  // -1 stands for the user cancelling the dialog.
  int choice;  // what the selection dialog answers
  TCddbStatus status;
  // The number of times the selection dialog is shown.
  size_t dialogs;  // how often the selection dialog is shown
};

// The cases cover these rules: 210 and 211 list several matches and the dialog picks one; a single
// listed match needs no dialog; 202, and 401 on read, mean not found; anything else is an error.
TEST(CddbClient, AnswersOfTheServer) {
  const LookupCase cases[] = {
      {"exact", "200 rock 830abf0a Some Artist / Album\r\n", kEntry, 0, TCddbStatus::kFound, 0},
      {"several, second chosen",
       "211 close matches\r\nrock 830abf0a A / B\r\nbroken\r\nmisc 830abf0b C / D\r\n.\r\n", kEntry,
       1, TCddbStatus::kFound, 1},
      {"several, cancelled", "210 exact\r\nrock 830abf0a A / B\r\nmisc 830abf0a C / D\r\n.\r\n",
       kEntry, -1, TCddbStatus::kNotFound, 1},
      {"one listed, no dialog", "211 close\r\nrock 830abf0a A / B\r\n.\r\n", kEntry, -1,
       TCddbStatus::kFound, 0},
      {"no match", "202 No match found\r\n", "", 0, TCddbStatus::kNotFound, 0},
      {"entry corrupt", "403 Database entry is corrupt\r\n", "", 0, TCddbStatus::kError, 0},
      {"no handshake", "409 No handshake\r\n", "", 0, TCddbStatus::kError, 0},
      {"garbage", "<html>Not a CDDB server</html>\r\n", "", 0, TCddbStatus::kError, 0},
      {"empty answer", "", "", 0, TCddbStatus::kError, 0},
      {"read fails", "200 rock 830abf0a A / B\r\n", "403 corrupt\r\n", 0, TCddbStatus::kError, 0},
      {"entry gone", "200 rock 830abf0a A / B\r\n", "401 not found\r\n", 0, TCddbStatus::kNotFound,
       0},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case, so each case's recorded targets start empty.
    test::FakeCddbServer server([&](const std::string& target) {
      // Only read commands get the read answer, and every other request gets the query answer.
      return test::Answer{target.find("cmd=cddb+read") != std::string::npos ? c.read_answer
                                                                            : c.query_answer};
    });
    size_t dialogs = 0;
    std::vector<std::string> lines;
    const TCddbResult result = TCddbClient(LocalSettings(server.port()))
                                   .Lookup(
                                       LibdiscidDisc(),
                                       [&](const std::vector<TCddbMatch>& matches) {
                                         ++dialogs;
                                         // The dialog is only ever offered two or more matches.
                                         EXPECT_GE(matches.size(), 2u);
                                         return c.choice;
                                       },
                                       [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(result.Status, c.status) << result.Message;
    EXPECT_EQ(dialogs, c.dialogs);
    ASSERT_FALSE(lines.empty());
    // The first recorded line is the query URL; its final number is the disc length in whole
    // seconds, 206535 / 75 = 2753 after truncation.
    EXPECT_EQ(lines[0], "http://127.0.0.1:" + std::to_string(server.port()) +
                            "/~cddb/cddb.cgi?cmd=cddb+query+830abf0a+10+150+18901+39738+59557+"
                            "79152+100126+124833+147278+166336+182560+2753"
                            "&hello=varnolis+localhost+Varnolis+1.61_build_266&proto=5");
    if (c.status == TCddbStatus::kFound) {
      const std::vector<std::string> targets = server.targets();
      // A found disc takes exactly two requests, a query and then a read.
      ASSERT_EQ(targets.size(), 2u);
      EXPECT_EQ(targets[1], std::string("/~cddb/cddb.cgi?cmd=cddb+read+") +
                                (c.choice == 1 ? "misc+830abf0b" : "rock+830abf0a") +
                                "&hello=varnolis+localhost+Varnolis+1.61_build_266&proto=5");
    }
  }
}

TEST(CddbClient, RecordOfTheLines) {
  std::vector<std::string> lines = {"http://x/?cmd=cddb+read"};
  // Splits kEntry at each CRLF into the lines the client would have recorded; kEntry ends with
  // CRLF, so the loop stops once nothing is left.
  for (std::string_view rest = kEntry; !rest.empty();) {
    const size_t end = rest.find("\r\n");
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  lines.push_back("TTITLE2=Caf\xE9");         // ISO-8859-1 (protocol level 5)
  lines.push_back("TTITLE3=\xC5\x98\x65ka");  // UTF-8 (level 6 servers)
  const TAudioCdRecord record(lines);
  EXPECT_EQ(record.DiscTitle(), "Some Artist / A Very Long Album Title");
  EXPECT_EQ(record.TrackTitle(0), "Opening");
  EXPECT_EQ(record.TrackTitle(1), "Second Song");
  EXPECT_EQ(record.TrackTitle(10), "Bonus");
  // A space before '=' does not prevent the title from being found.
  EXPECT_EQ(record.TrackTitle(12), "Spaced");
  // A track with no TTITLE line gives an empty title.
  EXPECT_EQ(record.TrackTitle(5), "");
  EXPECT_EQ(record.TrackTitle(2), "Caf\xE9");
  // The two-byte UTF-8 sequence is expected back as a single byte, the same single-byte form the
  // level-5 title keeps.
  EXPECT_EQ(record.TrackTitle(3),
            "\xD8"
            "eka");
  // EXTD lines are joined, and the escaped \n becomes a real newline.
  EXPECT_EQ(record.ExtendedData(), "Recorded live\nin Prague, 1999");
}

TEST(CddbClient, SilenceHugeAnswersAndRefusingProxyEndInTime) {
  // About 3 MiB of body after a valid status line.
  const std::string huge = "210 rock 830abf0a follows\r\n" + std::string(3 << 20, 'x');
  // This server reads the request and then holds the connection open without answering.
  test::FakeCddbServer silent([](const std::string&) { return test::Answer{"", true}; });
  test::FakeCddbServer flood([&](const std::string&) { return test::Answer{huge}; });
  // A port that refuses connections: bound once, then closed.
  int refused_port = 0;
  {
    // The port is free again once this server is destroyed, so connecting to it is refused.
    test::FakeCddbServer closed([](const std::string&) { return test::Answer{}; });
    refused_port = closed.port();
  }
  struct Case {
    const char* name;
    TCddbSettings settings;
  };
  std::vector<Case> cases = {{"silent server", LocalSettings(silent.port())},
                             {"huge answer", LocalSettings(flood.port())},
                             {"proxy refuses", LocalSettings(flood.port())}};
  // A 64 KiB cap, far below the 3 MiB body, so the answer is cut off as an error.
  cases[1].settings.MaxAnswerBytes = 64 * 1024;
  cases[2].settings.ProxyAddress = "127.0.0.1";
  // The proxy points at the refused port, so the flood server is never reached in this case.
  cases[2].settings.ProxyPort = std::to_string(refused_port);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    const TCddbResult result =
        TCddbClient(c.settings).Lookup(LibdiscidDisc(), nullptr, [&](const std::string& line) {
          lines.push_back(line);
        });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.Status, TCddbStatus::kError);
    EXPECT_FALSE(result.Message.empty());
    EXPECT_LT(took, std::chrono::seconds(5));  // bounded by the 1 s time-out, not the server
    EXPECT_EQ(lines.size(), 1u);               // the request only: nothing of the answer kept
  }
}

TEST(CddbClient, ProxyAndDefaultProxy) {
  // The proxy receives the whole URL of the server.
  test::FakeCddbServer proxy([](const std::string&) { return test::Answer{"202 No match\r\n"}; });
  // Port 1 is never used, because server and port are overwritten and all traffic goes to the
  // proxy.
  TCddbSettings settings = LocalSettings(1);
  settings.Server = "cddb.example";
  settings.Port = "80";
  settings.ProxyAddress = "127.0.0.1";
  settings.ProxyPort = std::to_string(proxy.port());
  const TCddbResult result =
      TCddbClient(settings).Lookup(LibdiscidDisc(), nullptr, [](const std::string&) {});
  EXPECT_EQ(result.Status, TCddbStatus::kNotFound) << result.Message;
  ASSERT_EQ(proxy.targets().size(), 1u);
  // Through a proxy, the request target is the absolute URL, written here without ":80".
  EXPECT_TRUE(proxy.targets()[0].starts_with("http://cddb.example/~cddb/cddb.cgi?cmd=cddb+query"));

  struct Case {
    const char* value;
    const char* address;
    const char* port;
  };
  // A scheme and user credentials are stripped, and a value without a port leaves the port empty.
  const Case cases[] = {{"http://user:pw@proxy.lan:3128/", "proxy.lan", "3128"},
                        {"proxy.lan:8080", "proxy.lan", "8080"},
                        {"proxy.lan", "proxy.lan", ""},
                        {"", "", ""}};
  ::unsetenv("HTTP_PROXY");
  for (const Case& c : cases) {
    ::setenv("http_proxy", c.value, 1);
    std::string address, port;
    // DefaultProxy reads http_proxy here; HTTP_PROXY is unset so it cannot interfere.
    DefaultProxy(address, port);
    EXPECT_EQ(address, c.address) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
  }
  ::unsetenv("http_proxy");
}

TEST(LookupAudioCd, NoDiscIsNotFoundWithoutAMessage) {
  // Pre-filled with an error and a message, to prove the lookup overwrites both.
  TCddbResult result{TCddbStatus::kError, "x"};
  const TAudioCdRecord record =
      LookupAudioCd("/nonexistent/sr9", LocalSettings(1), nullptr, &result);
  EXPECT_EQ(result.Status, TCddbStatus::kNotFound);
  EXPECT_TRUE(result.Message.empty());
  EXPECT_TRUE(record.ResponseLines().empty());
}

}  // namespace
}  // namespace varnolis::audiocd
