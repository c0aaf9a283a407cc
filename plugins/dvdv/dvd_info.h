// What a DVD-Video disc says about itself, read from its IFO files through libdvdread: the
// titles (chapters, angles, duration) and for each title set the video format, the audio
// streams and the subtitle languages; and the readable text the DVD converter writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnolis::dvdv {

struct TAudioStream {
  std::string Language;  // two-letter code, empty when the stream names none
  std::string Format;    // "AC3", "MPEG-1", "MPEG-2", "LPCM", "DTS", "SDDS" or "unknown"
  int Channels = 0;      // 1 .. 8
  int SampleRate = 0;    // Hz
};

struct TVideoFormat {
  std::string Standard;  // "NTSC" or "PAL"
  std::string Aspect;    // "4:3" or "16:9" (empty for a reserved value)
  int Width = 0;         // picture width in pixels
  int Height = 0;        // picture height in lines
  std::string Coding;    // "MPEG-1" or "MPEG-2"
};

struct TTitle {
  int Number = 0;    // title number on the disc (1-based)
  int TitleSet = 0;  // title set holding it
  int Chapters = 0;  // parts of title
  int Angles = 0;    // camera angles
  int Seconds = 0;   // playing time of its program chains
};

struct TTitleSet {
  int Number = 0;                      // 1-based title set number
  TVideoFormat Video;                  // the title set's video
  std::vector<TAudioStream> Audio;     // its audio streams in stream order
  std::vector<std::string> Subtitles;  // subtitle language codes (empty: unnamed stream)
};

struct TDvdInfo {
  std::vector<TTitle> Titles;        // titles described (all, or those of one title set)
  std::vector<TTitleSet> TitleSets;  // title sets described
  bool WholeDisc = false;            // read from VIDEO_TS.IFO (else from one VTS_nn_0.IFO)
};

// Reads the disc of a VIDEO_TS.IFO (all titles) or VTS_nn_0.IFO (that title set) path; the
// DVD folder is the IFO's folder, or its parent when that folder is VIDEO_TS. nullopt when the
// file is no IFO or libdvdread cannot read it.
std::optional<TDvdInfo> ReadDvdInfo(const std::string& ifo_path);

// The converter's text: titles, then each title set's video, audio and subtitles; CR LF lines.
std::string FormatDvdInfo(const TDvdInfo& info);

// "h:mm:ss".
std::string FormatDuration(int seconds);
// "en English" for a known code, the code alone for others, "" for an empty code.
std::string LanguageText(const std::string& code);

}  // namespace varnolis::dvdv
