/*
 * Builds searchable words and a labelled, multi-line description for audio files. Each reader
 * function opens a file (through TagLib, the ID3v1 reader or the other format readers), rejects
 * streams without a positive sample rate and channel count, and returns a TAudioText; an empty
 * result adds nothing. TAudioHandler runs its stored reader and passes the result to Deliver,
 * which feeds the words to the sink and stores the description when the context asks for file
 * info. TCdTrackHandler instead reads the track number from a "trackN" file name and looks up its
 * titles in the installed CD source. Labels go through an optional process-wide translator, and
 * TagLib's diagnostics are silenced before the first TagLib read.
 */
#include "indexer/handlers/u_AudioHandlers.h"

#include <taglib/apefile.h>
#include <taglib/mpcfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "indexer/handlers/u_AudioCdSource.h"
#include "indexer/handlers/u_AudioReaders.h"
#include "indexer/handlers/u_ContentSink.h"
#include "indexer/u_txtParser.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"

namespace varnolis {

namespace {

// Held atomically so SetAudioLabelTranslator can replace it while handlers are reading labels;
// with none installed, labels stay in English.
std::atomic<TLabelTranslator> label_translator{nullptr};  // installed translator, or none

std::string Label(std::string_view english) {
  const TLabelTranslator translate = label_translator.load();
  return translate ? translate(english) : std::string(english);
}

// TagLib reports damaged files on stderr; a catalogue run meets many and reports nothing.
class TQuietTagLib : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

void SilenceTagLib() {
  static std::once_flag once;
  // call_once installs the listener only once, even when several threads reach this at the same
  // moment. The listener is static, so it outlives every later TagLib call.
  std::call_once(once, [] {
    static TQuietTagLib quiet;
    TagLib::setDebugListener(&quiet);
  });
}

std::string To1250(const TagLib::String& text) {
  // to8Bit(true) yields UTF-8, which is then converted to the code page of the index.
  return platform::Utf8To1250(text.to8Bit(true));
}

std::string ChannelMode(int channels) {
  switch (channels) {
    case 1:
      return "Mono";
    case 2:
      return "Stereo";
    default:
      // Zero or a negative count gives "Unknown"; 6 gives "6 Channels".
      return channels > 2 ? std::to_string(channels) + " Channels" : "Unknown";
  }
}

// Names of the WAVE format tags.
std::string WavFormatName(int format) {
  switch (format) {
    case 0x0001:
      return "Windows PCM";
    case 0x0002:
      return "Microsoft ADPCM";
    case 0x0003:
      return "IEEE Float";
    case 0x0006:
      return "A-LAW";
    case 0x0007:
      return "MU-LAW";
    case 0x0011:
      return "DVI/IMA ADPCM";
    case 0x0031:
      return "GSM 6.10";
    case 0x0050:
      return "MPEG Layer II";
    case 0x0055:
      return "MPEG Layer III";
    case 0xFFFE:
      return "Extensible";
    default:
      return "Unknown";
  }
}

std::string ApeLevelName(int level) {
  switch (level) {
    case 1000:
      return "Fast";
    case 2000:
      return "Normal";
    case 3000:
      return "High";
    case 4000:
      return "Extra High";
    case 5000:
      return "Insane";
    default:
      return "Unknown";
  }
}

// Seconds of a stream: its sample count at its rate when known, else TagLib's milliseconds.
double StreamSeconds(uint64_t samples, int sample_rate, int milliseconds) {
  // For example, 441000 samples at 44100 Hz give 10.0 s. With no sample count, 2500 ms give 2.5 s.
  if (samples > 0 && sample_rate > 0) return static_cast<double>(samples) / sample_rate;
  return milliseconds / 1000.0;
}

// The file name of a Linux path in the code page of the index.
std::string FileName1250(const std::string& path) {
  // A path without '/' is taken whole as the name.
  const size_t slash = path.rfind('/');
  return platform::Utf8To1250(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The first five lines of the Monkey's Audio and Musepack descriptions, and their words.
struct TId3v1Texts {
  std::string Lines;  // Author, Album, Title, Comment, Genre lines
  std::string Words;  // the same texts, space separated and trimmed
};

TId3v1Texts Id3v1Texts(const std::string& path) {
  const TId3v1Tag tag = ReadId3v1(path);
  const std::string genre = Id3v1GenreName(tag.Genre);
  TId3v1Texts out;
  out.Words =
      TrimBlanks(tag.Artist + " " + tag.Album + " " + tag.Title + " " + tag.Comment + " " + genre);
  // The labelled lines are built even when ReadId3v1 finds no tag; the fields are then whatever it
  // returned.
  out.Lines = Label("Author") + ": " + tag.Artist + "\n" + Label("Album") + ": " + tag.Album +
              "\n" + Label("Title") + ": " + tag.Title + "\n" + Label("Comment") + ": " +
              tag.Comment + "\n" + Label("Genre") + ": " + genre + "\n";
  return out;
}

void Deliver(TContentSink& sink, const TIndexContext& context, const TAudioText& text) {
  // With no words, nothing is parsed and AddMailWords is not called; the description is handled
  // separately below.
  if (!text.Words.empty()) {
    std::string parsed = text.Words;
    parsed.push_back('\x01');
    sink.Words().ParseText(parsed);
    sink.AddMailWords();
  }
  // The description is stored only when the context asks for file info and the description holds
  // more than blanks.
  if (context.StoreFileInfo() && !TrimBlanks(text.Description).empty())
    sink.StoreDescription(text.Description);
}

}  // namespace

std::string FormatSeconds(double seconds) {
  // NaN, infinity and negative values print as zero.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
  std::string text = buffer;
  // Only a leading "0." loses its zero: 0.5 becomes ".500", 0 becomes ".000", and 12.25 stays
  // "12.250".
  if (text.starts_with("0.")) text.erase(0, 1);
  return text;
}

std::string FormatPercent(double percent) {
  if (!std::isfinite(percent) || percent < 0) percent = 0;
  char buffer[64];
  // Zero-padded to width 5: 7.5 gives "07.50", 45.678 gives "45.68", and 123.4 overflows the width
  // to "123.40".
  std::snprintf(buffer, sizeof buffer, "%05.2f", percent);
  return buffer;
}

void SetAudioLabelTranslator(TLabelTranslator translator) {
  label_translator.store(translator);
}

TAudioText MpegAudioText(const std::string& path) {
  const int64_t size = RegularFileSize(path);
  if (size < 0) return {};
  // A file of 128 bytes or less is too short to hold an ID3v1 tag, so all four fields keep
  // "[notag]".
  std::string title = "[notag]", artist = "[notag]", album = "[notag]", comment = "[notag]";
  if (size > 128) {
    const TId3v1Tag tag = ReadId3v1(path);
    if (tag.Found) {
      title = tag.Title;
      artist = tag.Artist;
      album = tag.Album;
      comment = tag.Comment;
    } else {
      // Without a tag, the title is the first 30 bytes of the file name, the size of an ID3v1
      // title field; the other three fields keep "[notag]".
      title = FileName1250(path).substr(0, 30);
    }
  }
  TAudioText text;
  text.Words = TrimBlanks(title + " " + artist + " " + album + " " + comment);
  // This is reached only when a tag was found with all four fields blank.
  if (text.Words.empty()) return {};
  text.Description = Label("Author") + ": " + artist + "\n" + Label("Album") + ": " + album + "\n" +
                     Label("Title") + ": " + title + "\n" + Label("Comment") + ": " + comment;
  return text;
}

TAudioText WavText(const std::string& path) {
  if (RegularFileSize(path) < 0) return {};
  SilenceTagLib();
  // The second argument opens the file read-only.
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return {};
  TagLib::RIFF::WAV::File file(&stream, true, TagLib::AudioProperties::Average);
  const TagLib::RIFF::WAV::Properties* p = file.isValid() ? file.audioProperties() : nullptr;
  // A stream without a positive sample rate or channel count is not taken as audio, and nothing is
  // returned.
  if (!p || p->sampleRate() <= 0 || p->channels() <= 0) return {};
  TAudioText text;
  text.Description =
      "Format: " + WavFormatName(p->format()) + "\n" + Label("Channel Mode") + ": " +
      ChannelMode(p->channels()) + "\n" + Label("Sample Rate") + ": " +
      std::to_string(p->sampleRate()) +
      " hz\nBits Per Sample: " + std::to_string(p->bitsPerSample()) + " bit\n" + Label("Duration") +
      ": " +
      FormatSeconds(StreamSeconds(p->sampleFrames(), p->sampleRate(), p->lengthInMilliseconds())) +
      " sec.\n";
  return text;
}

TAudioText MonkeyText(const std::string& path) {
  const int64_t size = RegularFileSize(path);
  if (size < 0) return {};
  SilenceTagLib();
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return {};
  TagLib::APE::File file(&stream, true, TagLib::AudioProperties::Average);
  const TagLib::APE::Properties* p = file.isValid() ? file.audioProperties() : nullptr;
  if (!p || p->sampleRate() <= 0 || p->channels() <= 0) return {};
  const uint64_t samples = p->sampleFrames();
  // The compressed file against the WAV file it came from (data and a 44-byte header).
  const double wav_bytes =
      static_cast<double>(samples) * p->channels() * p->bitsPerSample() / 8.0 + 44.0;
  const double ratio = static_cast<double>(size) / wav_bytes * 100.0;
  // The level comes from a separate read of the file and is named by ApeLevelName; values it does
  // not list show as "Unknown".
  const int level = ReadApeCompressionLevel(path);

  const TId3v1Texts tag = Id3v1Texts(path);
  TAudioText text;
  text.Words = tag.Words;
  text.Description =
      tag.Lines + Label("Channel Mode") + ": " + ChannelMode(p->channels()) + "\n" +
      Label("Sample Rate") + ": " + std::to_string(p->sampleRate()) +
      " hz\nBits Per Sample: " + std::to_string(p->bitsPerSample()) + " bit\n" + Label("Duration") +
      ": " + FormatSeconds(StreamSeconds(samples, p->sampleRate(), p->lengthInMilliseconds())) +
      " sec.\nTotal Samples: " + std::to_string(samples) +
      "\nCompression Value: " + FormatPercent(ratio) + "% - " + ApeLevelName(level) + "\n";
  return text;
}

TAudioText OggText(const std::string& path) {
  if (RegularFileSize(path) < 0) return {};
  SilenceTagLib();
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return {};
  TagLib::Ogg::Vorbis::File file(&stream, true, TagLib::AudioProperties::Average);
  const TagLib::Vorbis::Properties* p = file.isValid() ? file.audioProperties() : nullptr;
  if (!p || p->sampleRate() <= 0 || p->channels() <= 0) return {};
  std::string artist, album, title, comment, genre, vendor;
  if (const TagLib::Ogg::XiphComment* tag = file.tag()) {
    artist = To1250(tag->artist());
    album = To1250(tag->album());
    title = To1250(tag->title());
    comment = To1250(tag->comment());
    genre = To1250(tag->genre());
    vendor = To1250(tag->vendorID());
  }
  TAudioText text;
  // Album and genre appear only in the description, not among the words.
  text.Words = TrimBlanks(title + " " + artist + " " + comment + " " + vendor);
  text.Description = Label("Author") + ": " + artist + "\n" + Label("Album") + ": " + album + "\n" +
                     Label("Title") + ": " + title + "\n" + Label("Comment") + ": " + comment +
                     "\n" + Label("Genre") + ": " + genre + "\n" + Label("Vendor") + ": " + vendor +
                     "\n" + Label("Channel Mode") + ": " + ChannelMode(p->channels()) + "\n" +
                     Label("Sample Rate") + ": " + std::to_string(p->sampleRate()) + " hz\n" +
                     Label("Duration") + ": " + FormatSeconds(p->lengthInMilliseconds() / 1000.0) +
                     " sec.\n" + Label("Bit Rate") + ": " +
                     std::to_string(std::max(0, p->bitrateNominal()) / 1000) + " kbit";
  return text;
}

TAudioText MusepackText(const std::string& path) {
  if (RegularFileSize(path) < 0) return {};
  SilenceTagLib();
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return {};
  TagLib::MPC::File file(&stream, true, TagLib::AudioProperties::Average);
  const TagLib::MPC::Properties* p = file.isValid() ? file.audioProperties() : nullptr;
  if (!p || p->sampleRate() <= 0 || p->channels() <= 0) return {};
  // Streams older than SV7 carry no magic, so TagLib takes any bytes for one (an empty file
  // included); a stream with no sound or no bits per second is no stream.
  if (p->bitrate() <= 0 || p->lengthInMilliseconds() <= 0) return {};
  // Words and tag lines come from the file's ID3v1 tag; TagLib supplies only the stream
  // properties.
  const TId3v1Texts tag = Id3v1Texts(path);
  TAudioText text;
  text.Words = tag.Words;
  text.Description =
      tag.Lines + Label("Channel Mode") + ": " + ChannelMode(p->channels()) + "\n" +
      Label("Duration") + ": " +
      FormatSeconds(StreamSeconds(p->sampleFrames(), p->sampleRate(), p->lengthInMilliseconds())) +
      " sec.\n" + Label("Bit Rate") + ": " + std::to_string(p->bitrate()) + " kbit\n";
  return text;
}

TAudioText TwinVqText(const std::string& path) {
  const TTwinVqInfo info = ReadTwinVq(path);
  // A file the TwinVQ reader rejects yields nothing.
  if (!info.Valid) return {};
  TAudioText text;
  text.Words =
      TrimBlanks(info.Title + " " + info.Author + " " + info.Comment + " " + info.Copyright);
  text.Description = Label("Author") + ": " + info.Author + "\n" + Label("Title") + ": " +
                     info.Title + "\n" + Label("Comment") + ": " + info.Comment + "\n" +
                     Label("Copyright") + ": " + info.Copyright + "\n" + Label("Channel Mode") +
                     ": " + ChannelMode(info.Channels) + "\n" + Label("Duration") + ": " +
                     FormatSeconds(info.Duration) + " sec.\n" + Label("Sample Rate") + ": " +
                     std::to_string(info.SampleRate) + " hz\n" + Label("Bit Rate") + ": " +
                     std::to_string(info.BitRate) + " kbit\n";
  return text;
}

TAudioText WmaText(const std::string& path) {
  const TWmaText wma = ReadWmaText(path);
  TAudioText text;
  text.Words =
      TrimBlanks(wma.Title + " " + wma.Author + " " + wma.Copyright + " " + wma.Description);
  // With no words there is no description either. The description itself is four unlabelled lines.
  if (text.Words.empty()) return {};
  text.Description =
      wma.Author + "\n" + wma.Title + "\n" + wma.Copyright + "\n" + wma.Description + "\n";
  return text;
}

TAudioText CdTrackText(const std::string& path, const TAudioCdSource* source) {
  if (!source) return {};
  // The track number: the digits between "track" and the first '.' of the file name.
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  // Names shorter than five characters are rejected before the prefix is cut.
  if (name.size() < 5) return {};
  std::string prefix(name.substr(0, 5));
  for (char& c : prefix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const size_t dot = name.find('.');
  // "track.wav" fails here because the dot is at 5. The limit of nine digits keeps `number` below
  // 1,000,000,000, so it cannot overflow an int.
  if (prefix != "track" || dot == std::string_view::npos || dot <= 5 || dot - 5 > 9) return {};
  int number = 0;
  for (char c : name.substr(5, dot - 5)) {
    if (c < '0' || c > '9') return {};
    number = number * 10 + (c - '0');
  }
  const std::string disc = source->DiscTitle();
  // Track numbers start at 1 and indexes at 0, so "track00" asks for index -1.
  const std::string track = source->TrackTitle(number - 1);
  const std::string extended = source->ExtendedData();
  TAudioText text;
  text.Words = TrimBlanks(disc + " " + track + " " + extended);
  if (text.Words.empty()) return {};  // the source knows nothing of this disc
  text.Description = Label("Author/Title") + ": " + disc + "\n" + Label("Track") + ": " +
                     std::to_string(number) + "\n" + Label("Title") + ": " + track + "\n\n" +
                     extended + "\n";
  return text;
}

void TAudioHandler::Index(TContentSink& sink, const TIndexContext& context,
                          const std::string& real_path, std::string_view /*ext*/) const {
  try {
    // Deliver runs only after the reader returns, so a reader that throws adds nothing to the
    // sink.
    Deliver(sink, context, reader_(real_path));
  } catch (...) {
    // A file the readers cannot handle keeps its record and name words.
  }
}

void TCdTrackHandler::Index(TContentSink& sink, const TIndexContext& context,
                            const std::string& real_path, std::string_view /*ext*/) const {
  try {
    // The source is taken once as a shared_ptr, so a SetAudioCdSource call during this file cannot
    // free it while it is being read.
    const std::shared_ptr<const TAudioCdSource> source = CurrentAudioCdSource();
    Deliver(sink, context, CdTrackText(real_path, source.get()));
  } catch (...) {
    // Missing disc data leaves the track with its name words.
  }
}

}  // namespace varnolis
