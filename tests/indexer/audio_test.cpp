// The audio handlers: tag words and descriptions of every audio class from small real files
// (tests/fixtures/audio, made by make_fixtures.sh) and from TwinVQ and Windows Media files
// built here; damaged copies of all of them; and one indexing run that files the results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "indexer/file_builders.h"
#include "indexer/handlers/u_AudioCdSource.h"
#include "indexer/handlers/u_AudioHandlers.h"
#include "indexer/handlers/u_AudioReaders.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"
#include "storage/u_SimpleIndexerKeyWords.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using test::BigEndian32;
using test::MakeVqf;
using test::MakeWma;
using test::Utf16;

// Counts the runs of characters between whitespace, so "" gives 0 and "a  b" gives 2; the damage
// test compares readers by these counts.
size_t WordCount(const std::string& words) {
  std::istringstream in(words);
  size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// A disc record with three tracks.
class TFakeDisc : public TAudioCdSource {
 public:
  // The fake disc answers every title with fixed text, so the .cda results depend only on the
  // track number taken from the file name.
  std::string DiscTitle() const override { return "Hana Hegerova / Songs"; }
  // The index is zero-based: Track02.cda asks for index 1 and gets "Rain Again". Any index outside
  // 0..2, as for track07, gives "", which shows up as an empty "Title: " line.
  std::string TrackTitle(int index) const override {
    static const char* const kTitles[] = {"Opening", "Rain Again", "Closing"};
    return index >= 0 && index < 3 ? kTitles[index] : "";
  }
  std::string ExtendedData() const override { return "Recorded in Prague"; }
};

class AudioTest : public ::testing::Test {
 protected:
  // Each test copies its fixtures into its own temporary folder under a chosen name. The name
  // matters, because an untagged MPEG file is described by its file name.
  std::string Copy(std::string_view fixture, const std::string& name) {
    const std::string path = tmp_.file(name);
    fs::copy_file(Fixture(std::string("audio/") + std::string(fixture)), path);
    return path;
  }
  std::string Write(const std::string& name, std::string_view bytes) {
    const std::string path = tmp_.file(name);
    WriteFileBytes(path, bytes);
    return path;
  }

  TempDir tmp_;
};

// Each reader is called through a plain function pointer on one file of its own format, and both
// its word list and its description must match exactly.
TEST_F(AudioTest, EveryFormatGivesItsWordsAndDescription) {
  struct Case {
    std::string path;
    TAudioText (*reader)(const std::string&);
    std::string words;
    std::string description;
  };
  const std::vector<Case> cases = {
      {Copy("song.mp3", "song.mp3"), &MpegAudioText,
       "Morning Song Jana Novakova Quiet Rivers Recorded live",
       "Author: Jana Novakova\nAlbum: Quiet Rivers\nTitle: Morning Song\nComment: Recorded live"},
      {Copy("tone.wav", "tone.wav"), &WavText, "",
       "Format: Windows PCM\nChannel Mode: Mono\nSample Rate: 8000 hz\nBits Per Sample: 8 bit\n"
       "Duration: 1.250 sec.\n"},
      // 336 bytes against 22050 stereo 16-bit samples and a 44-byte WAV header: 0.38 %.
      {Copy("sample.ape", "sample.ape"), &MonkeyText,
       "Eva Horakova Valley Old Mill Lossless copy Jazz",
       "Author: Eva Horakova\nAlbum: Valley\nTitle: Old Mill\nComment: Lossless copy\n"
       "Genre: Jazz\nChannel Mode: Stereo\nSample Rate: 44100 hz\nBits Per Sample: 16 bit\n"
       "Duration: .500 sec.\nTotal Samples: 22050\nCompression Value: 00.38% - Normal\n"},
      {Copy("tune.ogg", "tune.ogg"), &OggText,
       "Evening Tune Petr Dvorak Studio take Xiph.Org libVorbis I 20200704 (Reducing "
       "Environment)",
       "Author: Petr Dvorak\nAlbum: Green Hills\nTitle: Evening Tune\nComment: Studio take\n"
       "Genre: Jazz\nVendor: Xiph.Org libVorbis I 20200704 (Reducing Environment)\n"
       "Channel Mode: Mono\nSample Rate: 8000 hz\nDuration: 1.000 sec.\nBit Rate: 14 kbit"},
      {Copy("track.mpc", "track.mpc"), &MusepackText,
       "Karel Zeman City Lights Night Walk Second take Classical",
       "Author: Karel Zeman\nAlbum: City Lights\nTitle: Night Walk\nComment: Second take\n"
       "Genre: Classical\nChannel Mode: Stereo\nDuration: .500 sec.\nBit Rate: 28 kbit\n"},
      // 2500 bytes of sound at 10 kbit/s.
      {Write("blue.vqf", MakeVqf(1, 10, 22, 2500)), &TwinVqText,
       "Blue Hour Ivana Kralova First demo Kralova 1999",
       "Author: Ivana Kralova\nTitle: Blue Hour\nComment: First demo\nCopyright: Kralova 1999\n"
       "Channel Mode: Stereo\nDuration: 2.000 sec.\nSample Rate: 22050 hz\nBit Rate: 10 kbit\n"},
      // r-caron is not Latin-1: it comes through as the code page's letter.
      {Write("rain.wma", MakeWma({u"Evening Rain", u"Ji\u0159\u00ED Trnka", u"(c) 2004 Trnka",
                                  u"Live recording"})),
       &WmaText, "Evening Rain Ji\xF8\xED Trnka (c) 2004 Trnka Live recording",
       "Ji\xF8\xED Trnka\nEvening Rain\n(c) 2004 Trnka\nLive recording\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TAudioText text = c.reader(c.path);
    EXPECT_EQ(text.Words, c.words);
    EXPECT_EQ(text.Description, c.description);
  }
}

// The name kept is "A rather long name of a record", 30 characters: the rest of the name and the
// ".mp3" are cut off.
TEST_F(AudioTest, MpegAudioWithoutTag) {
  // A longer file without a tag is named by its file name (30 characters at most); a file of
  // 128 bytes or less cannot hold a tag behind any sound.
  const std::string untagged = Copy("untagged.mp3", "A rather long name of a recording.mp3");
  EXPECT_EQ(MpegAudioText(untagged).Description,
            "Author: [notag]\nAlbum: [notag]\nTitle: A rather long name of a record\n"
            "Comment: [notag]");
  // Dropping the first 1152 bytes of song.mp3 leaves the tiny file. Its words are the four
  // "[notag]" fill-ins, not the tag's text.
  const std::string tiny = Write("tiny.mp3", ReadFileBytes(Fixture("audio/song.mp3")).substr(1152));
  EXPECT_EQ(MpegAudioText(tiny).Words, "[notag] [notag] [notag] [notag]");
  // A tag with nothing in it gives nothing at all.
  std::string blank = ReadFileBytes(Fixture("audio/untagged.mp3"));
  // "TAG" plus 125 zero bytes is exactly the 128-byte ID3v1 block, added to the end of a file that
  // had no tag.
  blank += "TAG" + std::string(125, '\0');
  EXPECT_EQ(MpegAudioText(Write("blank.mp3", blank)).Description, "");
  // A file that does not exist gives an empty description instead of an exception.
  EXPECT_EQ(MpegAudioText(tmp_.file("missing.mp3")).Description, "");
}

TEST_F(AudioTest, Id3v1Fields) {
  std::string tag = "TAG";
  // Each text field is 30 bytes: 16 characters plus 14 spaces here.
  tag += std::string("  Padded Title  ").append(14, ' ');  // trimmed on both sides
  // The 25 bytes include an embedded zero, so only "Artist" is kept. The bytes after the zero and
  // the 5 zeros of padding are dropped.
  tag += std::string("Artist\0garbage after zero", 25).append(5, '\0');
  tag += std::string(30, 'A');  // a full field has no zero
  tag += "1987";
  // 13 characters, 15 zeros, then a zero at byte 28 and the track number at byte 29. That is the
  // ID3v1.1 layout, and the comment still comes out as "Short comment".
  tag += std::string("Short comment").append(15, '\0') + '\0' + '\x07';  // ID3v1.1 track 7
  tag += '\x50';
  // The sizes add up to 128: 3 + 30 + 30 + 30 + 4 + 30 + 1.
  ASSERT_EQ(tag.size(), 128u);
  const TId3v1Tag parsed = ParseId3v1(tag);
  EXPECT_TRUE(parsed.Found);
  EXPECT_EQ(parsed.Title, "Padded Title");
  EXPECT_EQ(parsed.Artist, "Artist");
  EXPECT_EQ(parsed.Album, std::string(30, 'A'));
  EXPECT_EQ(parsed.Year, "1987");
  EXPECT_EQ(parsed.Comment, "Short comment");
  EXPECT_EQ(Id3v1GenreName(parsed.Genre), "Folk");
  EXPECT_EQ(Id3v1GenreName(255), "");
  // Both a block one byte short (127) and a wrong marker are reported as not found.
  EXPECT_FALSE(ParseId3v1(tag.substr(1)).Found);
  EXPECT_FALSE(ParseId3v1("TAX" + tag.substr(3)).Found);
}

TEST_F(AudioTest, WmaTextWalk) {
  struct Case {
    const char* name;
    std::string window;
    TWmaText expected;
  };
  // Builds a whole WMA file and keeps only the bytes from kWmaTextOffset. ParseWmaText therefore
  // sees the window starting at the first text field.
  const auto fields = [](const std::vector<std::u16string>& f) {
    return MakeWma(f).substr(kWmaTextOffset);
  };
  std::string five;
  for (int i = 0; i < 6; ++i) five += Utf16(u"Field" + std::u16string(1, u'A' + i));
  const std::vector<Case> cases = {
      {"ampersand", fields({u"&Song", u"Band"}), {"Song", "Band", "", ""}},
      {"lone ampersand", fields({u"&", u"Band"}), {"&", "Band", "", ""}},
      {"player title",
       fields({u"Windows Media Audio", u"Band", u"Copy", u"Desc"}),
       {"Windows Media Audio", "Band", "", ""}},
      {"player author",
       fields({u"Song", u"Windows Media Player", u"Copy", u"Desc"}),
       {"Song", "Windows Media Player", "Copy", ""}},
      {"spaces trimmed", fields({u"  Song  ", u" Band"}), {"Song", "Band", "", ""}},
      {"fifth field dropped", five, {"FieldA", "FieldB", "FieldC", "FieldD"}},
      {"nothing", std::string(kWmaTextWindow, '\0'), {}},
      {"control characters", std::string(40, '\x05') + std::string(1, '\0'), {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TWmaText text = ParseWmaText(c.window);
    EXPECT_EQ(text.Title, c.expected.Title);
    EXPECT_EQ(text.Author, c.expected.Author);
    EXPECT_EQ(text.Copyright, c.expected.Copyright);
    EXPECT_EQ(text.Description, c.expected.Description);
  }
  // A text running past the window is cut at its end.
  const TWmaText long_text = ParseWmaText(Utf16(std::u16string(3000, u'x')));
  EXPECT_EQ(long_text.Title, std::string(1000, 'x'));
}

TEST_F(AudioTest, TwinVqHeader) {
  // Channel mode 0 gives 1 channel, and rate 44 gives 44100 Hz. The duration follows from 5000
  // bytes at 20 kbit/s: 5000 × 8 / 20000 = 2.0 seconds.
  const std::string good = MakeVqf(0, 20, 44, 5000);
  TTwinVqInfo info = ParseTwinVq(good, good.size());
  ASSERT_TRUE(info.Valid);
  EXPECT_EQ(info.Channels, 1);
  EXPECT_EQ(info.SampleRate, 44100);
  EXPECT_EQ(info.BitRate, 20);
  EXPECT_DOUBLE_EQ(info.Duration, 2.0);
  EXPECT_EQ(ParseTwinVq(MakeVqf(1, 48, 32, 0), 1000).SampleRate, 32000);

  // Only the window is read: a header whose chunks run past it keeps the texts before.
  info = ParseTwinVq(good.substr(0, 60), good.size());
  EXPECT_TRUE(info.Valid);
  EXPECT_EQ(info.Title, "Blue Hour");
  EXPECT_EQ(info.Author, "");

  std::string bad_mode = good;
  bad_mode[27] = 2;  // channel mode 2
  std::string bad_comm = good;
  // A COMM size far beyond the data makes the header invalid.
  bad_comm.replace(20, 4, BigEndian32(0xFFFFFFF0));
  std::string bad_version = good;
  bad_version[5] = 'x';
  std::string huge_chunk = good;
  huge_chunk.replace(44, 4, BigEndian32(0xFFFFFFFF));  // the NAME chunk's size
  // An unknown channel mode, an impossible COMM size, a changed version byte and a 30-byte stub
  // all make the header invalid.
  for (const std::string& bytes : {bad_mode, bad_comm, bad_version, good.substr(0, 30)})
    EXPECT_FALSE(ParseTwinVq(bytes, bytes.size()).Valid);
  // An oversized NAME chunk, by contrast, keeps the header valid and only loses the title.
  info = ParseTwinVq(huge_chunk, huge_chunk.size());
  EXPECT_TRUE(info.Valid);
  EXPECT_EQ(info.Title, "");
}

TEST_F(AudioTest, MonkeyCompressionLevel) {
  const std::string file = ReadFileBytes(Fixture("audio/sample.ape"));
  // 2000 is the level that the description of sample.ape calls "Normal".
  EXPECT_EQ(ParseApeCompressionLevel(file), 2000);
  // Before 3.98 the level follows the version directly.
  EXPECT_EQ(ParseApeCompressionLevel(std::string("MAC \x82\x0F\xA0\x0F", 8)), 4000);
  std::string far_header = file.substr(0, 52);
  far_header.replace(8, 4, "\xFF\xFF\x00\x00");
  // Damaged headers, a 10-byte stub and a file of another format all give level 0 instead of an
  // error.
  EXPECT_EQ(ParseApeCompressionLevel(far_header), 0);
  EXPECT_EQ(ParseApeCompressionLevel(file.substr(0, 10)), 0);
  EXPECT_EQ(ParseApeCompressionLevel("fLaC"), 0);

  // Behind an ID3v2 tag of 20 bytes (and a footer).
  const std::string tagged =
      std::string("ID3\x04\x00\x10\x00\x00\x00\x14", 10) + std::string(30, 'x') + file;
  // ReadApeCompressionLevel works on a file on disk. It skips the 40 bytes of ID3v2 header, tag
  // and footer before it finds the APE header.
  EXPECT_EQ(ReadApeCompressionLevel(Write("tagged.ape", tagged)), 2000);
}

TEST_F(AudioTest, NumberFormats) {
  const std::pair<double, const char*> seconds[] = {
      {1.25, "1.250"}, {0.5, ".500"}, {0, ".000"}, {125.0004, "125.000"}, {-1, ".000"}};
  for (const auto& [value, text] : seconds) EXPECT_EQ(FormatSeconds(value), text) << value;
  const std::pair<double, const char*> percents[] = {
      {5.1, "05.10"}, {54.321, "54.32"}, {100, "100.00"}, {0.38, "00.38"}};
  for (const auto& [value, text] : percents) EXPECT_EQ(FormatPercent(value), text) << value;
}

TEST_F(AudioTest, CdTrackTakesItsTitleFromTheDisc) {
  const TFakeDisc disc;
  // 44 bytes starting with "RIFF". The track number comes from the file name, so Track02 gives
  // "Track: 2".
  const std::string cda = std::string("RIFF") + std::string(40, '\0');
  const TAudioText text = CdTrackText(Write("Track02.cda", cda), &disc);
  EXPECT_EQ(text.Words, "Hana Hegerova / Songs Rain Again Recorded in Prague");
  EXPECT_EQ(text.Description,
            "Author/Title: Hana Hegerova / Songs\nTrack: 2\nTitle: Rain Again\n\n"
            "Recorded in Prague\n");
  EXPECT_EQ(CdTrackText(Write("track07.cda", cda), &disc).Description,
            "Author/Title: Hana Hegerova / Songs\nTrack: 7\nTitle: \n\nRecorded in Prague\n");
  // Names with no digits right after "track", or with a space, a sign or a letter in between, give
  // an empty description.
  for (const char* name : {"track.cda", "trackx2.cda", "track 2.cda", "track-1.cda"})
    EXPECT_EQ(CdTrackText(Write(name, cda), &disc).Description, "") << name;
  // Without a disc source the description is empty, even for a valid track name.
  EXPECT_EQ(CdTrackText(tmp_.file("Track02.cda"), nullptr).Description, "");
}

TEST_F(AudioTest, DamagedFilesGiveFewerWordsAndNeverCrash) {
  struct Sample {
    std::string name;
    std::string bytes;
    TAudioText (*reader)(const std::string&);
  };
  const std::vector<Sample> samples = {
      {"song.mp3", ReadFileBytes(Fixture("audio/song.mp3")), &MpegAudioText},
      {"tone.wav", ReadFileBytes(Fixture("audio/tone.wav")), &WavText},
      {"sample.ape", ReadFileBytes(Fixture("audio/sample.ape")), &MonkeyText},
      {"tune.ogg", ReadFileBytes(Fixture("audio/tune.ogg")), &OggText},
      {"track.mpc", ReadFileBytes(Fixture("audio/track.mpc")), &MusepackText},
      {"blue.vqf", MakeVqf(1, 10, 22, 2500), &TwinVqText},
      {"rain.wma", MakeWma({u"Evening Rain", u"Jiri Trnka", u"Copy", u"Live"}), &WmaText},
  };
  // A fixed seed makes the noise bytes, and so every failure, the same on each run.
  std::mt19937 random(20240601);
  for (const Sample& s : samples) {
    // The intact file's word count is the ceiling that no damaged copy of it may exceed.
    const size_t intact = WordCount(s.reader(Write("intact-" + s.name, s.bytes)).Words);
    std::string noise(s.bytes.size(), '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::map<std::string, std::string> damaged = {
        {"half", s.bytes.substr(0, s.bytes.size() / 2)},
        {"head", s.bytes.substr(0, 10)},
        {"empty", ""},
        {"zeros", std::string(s.bytes.size(), '\0')},
        {"noise", noise},
        {"tail lost", s.bytes.substr(0, s.bytes.size() - 1)},
    };
    // Each damaged copy is written under its own file name, so the MPEG reader's name fallback
    // sees names like "zeros-song.mp3".
    for (const auto& [kind, bytes] : damaged) {
      SCOPED_TRACE(s.name + " " + kind);
      const TAudioText text = s.reader(Write(kind + "-" + s.name, bytes));
      EXPECT_LE(WordCount(text.Words), intact);
      if (kind == "zeros" || kind == "empty") {
        EXPECT_LE(WordCount(text.Words), 4u);  // at most an MPEG file's "[notag]" fill-ins
      }
      // Nothing but an MPEG file (named by its file name) describes what holds no header.
      if ((kind == "zeros" || kind == "empty" || kind == "head") && s.reader != &MpegAudioText) {
        EXPECT_EQ(text.Description, "");
      }
    }
  }
}

// One indexing run over a folder of audio files: every file's words reach the word list and
// its description the content file.
TEST_F(AudioTest, IndexingRunFilesWordsAndDescriptions) {
  // Points XDG_CONFIG_HOME into the temporary folder, so settings looked up through that variable
  // come from there and not from the user's own folder.
  setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
  const std::string home = (tmp_.path() / "home").string();
  const std::string tree = (tmp_.path() / "tree").string();
  fs::create_directories(home + "/INDEX");
  fs::create_directories(home + "/TEMP");
  fs::create_directories(tree);
  const std::map<std::string, std::string> files = {
      {"song.mp3", ReadFileBytes(Fixture("audio/song.mp3"))},
      {"tone.wav", ReadFileBytes(Fixture("audio/tone.wav"))},
      {"sample.ape", ReadFileBytes(Fixture("audio/sample.ape"))},
      {"tune.ogg", ReadFileBytes(Fixture("audio/tune.ogg"))},
      {"track.mpc", ReadFileBytes(Fixture("audio/track.mpc"))},
      {"blue.vqf", MakeVqf(1, 10, 22, 2500)},
      {"rain.wma", MakeWma({u"Evening Rain", u"Jiri Trnka", u"Copy", u"Live"})},
      {"Track03.cda", std::string("RIFF") + std::string(40, '\0')},
  };
  for (const auto& [name, bytes] : files) WriteFileBytes(tree + "/" + name, bytes);

  // The fake disc is installed before indexing so that Track03.cda gets titles. It is reset right
  // after, so later tests see no disc.
  SetAudioCdSource(std::make_shared<TFakeDisc>());
  TIndexOptions options;
  ApplyDepth(options, TIndexDepth::kFull);
  options.Root = tree;
  options.IndexName = "Audio";
  options.Category = "Tests";
  options.FileTypeList.push_back({".WMA (Windows Media)", true});
  std::string message, extensions;
  // Validation also fills `extensions`, which StartIndexing needs as the list of file types to
  // read.
  ASSERT_TRUE(ValidateOptions(options, message, extensions)) << message;
  TIndexerCreator driver;
  // The returned folder already ends with a separator, since index file names are appended to it
  // directly.
  const std::string folder =
      StartIndexing(driver, options, extensions, home, home + "/TEMP", home + "/INDEX");
  SetAudioCdSource(nullptr);

  TSimpleIndexer records;
  records.SetFile(folder + "DOC_PLX.IDX", 3);
  records.Load();
  std::map<std::string, int32_t> doc;
  // Records are read by number until the first empty one. Each record is a path, a '*' and more
  // data. The key is the name after the last backslash, so "...\\tree\\song.mp3*..." gives
  // "song.mp3".
  for (int32_t d = 0;; ++d) {
    const std::string r = records.GetRecord(d);
    if (r.empty()) break;
    const std::string path = r.substr(0, r.rfind('*'));
    doc[path.substr(path.rfind('\\') + 1)] = d;
  }
  // Every written file, the .cda track included, must have got exactly one document.
  ASSERT_EQ(doc.size(), files.size());

  TContentIndexer contents;
  contents.SetFile(folder + "IDX_CON.IDX", 4);
  const std::map<std::string, TAudioText (*)(const std::string&)> readers = {
      {"song.mp3", &MpegAudioText}, {"tone.wav", &WavText},       {"sample.ape", &MonkeyText},
      {"tune.ogg", &OggText},       {"track.mpc", &MusepackText}, {"blue.vqf", &TwinVqText},
      {"rain.wma", &WmaText}};
  for (const auto& [name, reader] : readers) {
    // The expected text comes from calling the reader again on the same file, so the content file
    // must hold exactly what the reader gives.
    const std::string expected = reader(tree + "/" + name).Description;
    // Asserting the text is not empty keeps the comparison from passing trivially on two empty
    // strings.
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(contents.GetContent(doc.at(name)), expected) << name;
  }
  // The content file keeps no empty lines.
  EXPECT_EQ(contents.GetContent(doc.at("Track03.cda")),
            "Author/Title: Hana Hegerova / Songs\nTrack: 3\nTitle: Closing\n"
            "Recorded in Prague\n");

  // A word of each tagged file is found under that file's document, as a content word.
  TSimpleIndexerKeyWords words;
  words.SetFile(folder + "KW_PLX.IDX", 3);
  words.Load();
  TDoubleIndexer postings;
  postings.SetFile(folder + "IDX_PLX.IDX", 4);
  postings.Load();
  // The words are lower case, as the word list is searched here with lower-case words.
  const std::map<std::string, std::string> word_of = {
      {"song.mp3", "novakova"},  {"sample.ape", "horakova"}, {"tune.ogg", "dvorak"},
      {"track.mpc", "zeman"},    {"blue.vqf", "kralova"},    {"rain.wma", "trnka"},
      {"Track03.cda", "closing"}};
  for (const auto& [name, word] : word_of) {
    int64_t position = 1;
    // A negative number means the word is not in the list.
    const int32_t number = words.FindWord(position, word, false, false);
    ASSERT_GE(number, 0) << word;
    const std::string bytes = postings.GetPostings(number);
    bool found = false;
    // Postings are read as 4-byte entries, and a shorter tail is ignored.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      const uint32_t v = static_cast<uint32_t>(BinToInt(bytes.data() + i, 4));
      // An entry matches when its low 24 bits equal the file's document number and its top byte is
      // below 100.
      found = found || (static_cast<int32_t>(v & 0xFFFFFF) == doc.at(name) && (v >> 24) < 100);
    }
    EXPECT_TRUE(found) << name << " " << word;
  }
}

}  // namespace
}  // namespace varnolis
