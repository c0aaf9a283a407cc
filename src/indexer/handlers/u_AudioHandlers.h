// The audio handlers: MPEG audio (ID3v1 tag), WAV, Monkey's Audio, Ogg Vorbis, Musepack,
// TwinVQ, Windows Media audio and audio CD tracks. Each reads its file's tag texts and stream
// properties and makes the words for the content parser and the description for the content
// file. Stream properties come from TagLib (WAV, Monkey's Audio, Ogg Vorbis, Musepack); the
// ID3v1 tag, TwinVQ and Windows Media texts come from our own readers (u_AudioReaders).
//
// All texts are Windows-1250; lines of a description end in LF.
#pragma once

#include <string>
#include <string_view>

#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

class TAudioCdSource;

// What an audio handler found in one file. A file its reader finds invalid gives both empty.
struct TAudioText {
  std::string Words;        // text for the content parser; empty when blank
  std::string Description;  // the description; empty when there is none
};

// The texts of each audio class, for the file at `path` (a Linux path).
// ID3v1 title, artist, album and comment; "[notag]" fills in for a missing tag (a file longer
// than 128 bytes without one gives its file name as the title).
TAudioText MpegAudioText(const std::string& path);
// WAV: format, channels, sample rate, bits and duration; no words.
TAudioText WavText(const std::string& path);
// Monkey's Audio: ID3v1 texts and genre, stream properties, compression ratio and level.
TAudioText MonkeyText(const std::string& path);
// Ogg Vorbis: the Vorbis comment texts, vendor and stream properties.
TAudioText OggText(const std::string& path);
// Musepack: ID3v1 texts and genre, channels, duration and bit rate.
TAudioText MusepackText(const std::string& path);
// TwinVQ: the header's texts and stream properties.
TAudioText TwinVqText(const std::string& path);
// Windows Media: the texts found near the start of the file.
TAudioText WmaText(const std::string& path);
// Audio CD track "trackNN.cda": the disc and track titles from `source` (nothing without a
// source or without a number in the name).
TAudioText CdTrackText(const std::string& path, const TAudioCdSource* source);

// "1.250", ".500": seconds with three decimals and no leading zero before the point.
std::string FormatSeconds(double seconds);
// "05.10", "54.32", "100.00": a percentage with two decimals and at least two digits before
// the point.
std::string FormatPercent(double percent);

// Translates the labels of the descriptions ("Author", "Sample Rate", ...; English in, shown
// text out). Until the language module installs one, the English labels are used.
using TLabelTranslator = std::string (*)(std::string_view english);
void SetAudioLabelTranslator(TLabelTranslator translator);

// One audio class: its reader's words go to the content parser (then the e-mail words), its
// description to the content file when the run stores file info. Never throws.
class TAudioHandler : public TFileHandler {
 public:
  using TReader = TAudioText (*)(const std::string& path);
  explicit TAudioHandler(TReader reader) : reader_(reader) {}
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;

 private:
  TReader reader_;  // the class's reader
};

// Audio CD tracks read the disc data of the source installed by the audio CD module.
class TCdTrackHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};

}  // namespace varnolis
