/*
 * Reads what a DVD-Video disc says about its titles and title sets through libdvdread and renders
 * it as CR LF text. ReadDvdInfo checks the IFO's 12-byte identifier, finds the disc folder and
 * opens the disc with a logger that discards messages. It then reads titles from the video
 * manager's title table or, when that table is unreadable, from the wanted title set's own
 * part-of-title table. Title sets are opened lazily and cached by number, failures included, so
 * each is opened at most once. FormatDvdInfo turns the result into one line per title, then a
 * block per title set.
 */
#include "dvdv/dvd_info.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string_view>

namespace varnolis::dvdv {

namespace {

namespace fs = std::filesystem;

// libdvdread reports damaged discs on stderr unless given a logger; the converter stays quiet.
void DiscardLog(void*, dvd_logger_level_t, const char*, va_list) {}
const dvd_logger_cb kQuietLogger = {DiscardLog};

// Deleters for the unique_ptr aliases below, so the disc and every opened IFO are closed on each
// return path of ReadDvdInfo, the early nullopt returns included.
struct TDvdCloser {
  void operator()(dvd_reader_t* dvd) const { DVDClose(dvd); }
};
struct TIfoCloser {
  void operator()(ifo_handle_t* ifo) const { ifoClose(ifo); }
};
using TDvd = std::unique_ptr<dvd_reader_t, TDvdCloser>;
using TIfo = std::unique_ptr<ifo_handle_t, TIfoCloser>;

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The 12-byte identifier at the start of every IFO.
std::string IfoKind(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char id[12] = {};
  // A file shorter than 12 bytes fails the read and yields an empty kind, which matches neither
  // identifier.
  if (!in.read(id, sizeof id)) return {};
  return std::string(id, sizeof id);
}

// Title set number of a "VTS_nn_0.IFO" name, 0 for any other name.
int TitleSetOfName(const std::string& name) {
  const std::string upper = Upper(name);
  // Example: "vts_01_0.ifo" upper-cases to "VTS_01_0.IFO", 12 characters, and gives 1;
  // "VTS_00_0.IFO" gives 0, the same as a rejected name.
  if (upper.size() != 12 || upper.compare(0, 4, "VTS_") != 0 ||
      upper.compare(6, 6, "_0.IFO") != 0 || !std::isdigit(static_cast<unsigned char>(upper[4])) ||
      !std::isdigit(static_cast<unsigned char>(upper[5]))) {
    return 0;
  }
  return (upper[4] - '0') * 10 + (upper[5] - '0');
}

int Bcd(uint8_t value) {
  // Two decimal digits packed in one byte: 0x59 gives 5 * 10 + 9 = 59. Nibbles above 9 are not
  // checked.
  return (value >> 4) * 10 + (value & 0x0F);
}

int Seconds(const dvd_time_t& time) {
  // Only whole seconds; the frame part of dvd_time_t is not used.
  return Bcd(time.hour) * 3600 + Bcd(time.minute) * 60 + Bcd(time.second);
}

std::string LanguageCode(uint16_t code) {
  // Two ASCII letters, high byte first: 0x656E gives "en". Anything but letters gives "", which
  // later prints as an unnamed stream.
  const char first = static_cast<char>(code >> 8);
  const char second = static_cast<char>(code & 0xFF);
  if (!std::isalpha(static_cast<unsigned char>(first)) ||
      !std::isalpha(static_cast<unsigned char>(second))) {
    return {};
  }
  return {static_cast<char>(std::tolower(static_cast<unsigned char>(first))),
          static_cast<char>(std::tolower(static_cast<unsigned char>(second)))};
}

TVideoFormat VideoFormat(const video_attr_t& v) {
  TVideoFormat video;
  // The low two bits of picture_size index the widths; size 3 also halves the height, so PAL gives
  // 352x288. Aspect codes other than 0 and 3 leave the aspect empty.
  const bool pal = v.video_format == 1;
  video.Standard = pal ? "PAL" : "NTSC";
  video.Aspect = v.display_aspect_ratio == 0 ? "4:3" : v.display_aspect_ratio == 3 ? "16:9" : "";
  static const int kWidths[4] = {720, 704, 352, 352};
  video.Width = kWidths[v.picture_size & 3];
  video.Height = pal ? 576 : 480;
  if (v.picture_size == 3) video.Height /= 2;
  video.Coding = v.mpeg_version == 0 ? "MPEG-1" : "MPEG-2";
  return video;
}

TAudioStream AudioStream(const audio_attr_t& a) {
  TAudioStream audio;
  static const char* const kFormats[8] = {"AC3",  "unknown", "MPEG-1", "MPEG-2",
                                          "LPCM", "unknown", "DTS",    "SDDS"};
  // The format code is masked to three bits, so it always indexes one of the eight names.
  audio.Format = kFormats[a.audio_format & 7];
  // The channel count is stored minus one: 5 gives 6 channels.
  audio.Channels = a.channels + 1;
  audio.SampleRate = a.sample_frequency == 1 ? 96000 : 48000;
  if (a.lang_type == 1) audio.Language = LanguageCode(a.lang_code);
  return audio;
}

TTitleSet TitleSetInfo(int number, const ifo_handle_t& vts) {
  TTitleSet set;
  set.Number = number;
  const vtsi_mat_t* mat = vts.vtsi_mat;
  if (mat == nullptr) return set;
  set.Video = VideoFormat(mat->vts_video_attr);
  // The stream counts are capped at 8 audio and 32 subtitle streams before the attribute arrays
  // are indexed; a null vtsi_mat leaves only the number set.
  const int audio = std::min<int>(mat->nr_of_vts_audio_streams, 8);
  for (int i = 0; i < audio; ++i) set.Audio.push_back(AudioStream(mat->vts_audio_attr[i]));
  const int subtitles = std::min<int>(mat->nr_of_vts_subp_streams, 32);
  for (int i = 0; i < subtitles; ++i) {
    const subp_attr_t& s = mat->vts_subp_attr[i];
    set.Subtitles.push_back(s.type == 1 ? LanguageCode(s.lang_code) : std::string());
  }
  return set;
}

// Chapters and playing time of title `ttn` of a title set: the program chains its chapters
// use, each counted once.
void ReadTitleOfSet(const ifo_handle_t& vts, int ttn, TTitle& title) {
  // ttn is 1-based; an out-of-range ttn or a missing table leaves the title unchanged.
  const vts_ptt_srpt_t* ptts = vts.vts_ptt_srpt;
  if (ptts == nullptr || ptts->title == nullptr || ttn < 1 || ttn > ptts->nr_of_srpts) return;
  const ttu_t& unit = ptts->title[ttn - 1];
  // Chapters from the video manager take precedence; the set's count fills in only a zero.
  if (title.Chapters == 0) title.Chapters = unit.nr_of_ptts;
  const pgcit_t* pgcit = vts.vts_pgcit;
  if (pgcit == nullptr || pgcit->pgci_srp == nullptr || unit.ptt == nullptr) return;
  // The chain numbers are deduplicated, so a chain shared by several chapters adds its playing
  // time once; chain numbers outside the table are skipped.
  std::set<int> chains;
  for (int i = 0; i < unit.nr_of_ptts; ++i) chains.insert(unit.ptt[i].pgcn);
  for (const int pgcn : chains) {
    if (pgcn < 1 || pgcn > pgcit->nr_of_pgci_srp) continue;
    const pgc_t* pgc = pgcit->pgci_srp[pgcn - 1].pgc;
    if (pgc != nullptr) title.Seconds += Seconds(pgc->playback_time);
  }
}

}  // namespace

std::optional<TDvdInfo> ReadDvdInfo(const std::string& ifo_path) {
  const std::string kind = IfoKind(ifo_path);
  if (kind != "DVDVIDEO-VMG" && kind != "DVDVIDEO-VTS") return std::nullopt;

  const fs::path path(ifo_path);
  fs::path root = path.parent_path();
  if (root.empty()) root = ".";
  // The name is compared upper-cased: "/media/DISC/VIDEO_TS/VIDEO_TS.IFO" gives the root
  // "/media/DISC", and a bare "VTS_01_0.IFO" gives ".".
  if (Upper(root.filename().string()) == "VIDEO_TS") {
    root = root.parent_path();
    if (root.empty()) root = ".";
  }
  const int wanted_set = kind == "DVDVIDEO-VTS" ? TitleSetOfName(path.filename().string()) : 0;
  // A title-set IFO whose name does not say its set number cannot be read.
  if (kind == "DVDVIDEO-VTS" && wanted_set == 0) return std::nullopt;

  const TDvd dvd(DVDOpen2(nullptr, &kQuietLogger, root.string().c_str()));
  if (!dvd) return std::nullopt;
  // May be null; a whole-disc read needs it (checked below), while a title-set read can do without
  // it.
  const TIfo vmg(ifoOpen(dvd.get(), 0));

  // Results are cached even when null, so a set that fails to open is not opened again.
  std::map<int, TIfo> title_sets;  // opened title sets; null where one cannot be read
  auto title_set = [&](int number) -> const ifo_handle_t* {
    auto it = title_sets.find(number);
    if (it == title_sets.end()) {
      it = title_sets.emplace(number, TIfo(ifoOpen(dvd.get(), number))).first;
    }
    return it->second.get();
  };

  TDvdInfo info;
  info.WholeDisc = wanted_set == 0;
  // The wanted set must open; every later dereference of title_set(wanted_set) relies on this
  // check.
  if (wanted_set != 0 && title_set(wanted_set) == nullptr) return std::nullopt;
  if (wanted_set == 0 && (!vmg || vmg->tt_srpt == nullptr)) return std::nullopt;

  if (vmg && vmg->tt_srpt != nullptr && vmg->tt_srpt->title != nullptr) {
    const tt_srpt_t& titles = *vmg->tt_srpt;
    for (int i = 0; i < titles.nr_of_srpts; ++i) {
      const title_info_t& t = titles.title[i];
      if (wanted_set != 0 && t.title_set_nr != wanted_set) continue;
      TTitle title;
      // Disc-wide numbering: the index in the video manager's table plus one, even when the titles
      // are filtered to one set.
      title.Number = i + 1;
      title.TitleSet = t.title_set_nr;
      title.Chapters = t.nr_of_ptts;
      title.Angles = t.nr_of_angles;
      // When the set cannot be opened, the title keeps the manager's counts and zero seconds.
      if (const ifo_handle_t* vts = title_set(t.title_set_nr))
        ReadTitleOfSet(*vts, t.vts_ttn, title);
      info.Titles.push_back(title);
    }
  } else if (const ifo_handle_t* vts = title_set(wanted_set);
             vts != nullptr && vts->vts_ptt_srpt != nullptr) {
    // No readable video manager: the title set's own titles, numbered within the set.
    for (int ttn = 1; ttn <= vts->vts_ptt_srpt->nr_of_srpts; ++ttn) {
      TTitle title;
      title.Number = ttn;
      title.TitleSet = wanted_set;
      // The set's own table gives no angle count; one is assumed.
      title.Angles = 1;
      ReadTitleOfSet(*vts, ttn, title);
      info.Titles.push_back(title);
    }
  }

  if (wanted_set != 0) {
    info.TitleSets.push_back(TitleSetInfo(wanted_set, *title_set(wanted_set)));
  } else {
    // Each set used by a title is described once and in ascending order; sets that fail to open
    // are left out.
    std::set<int> used;
    for (const auto& t : info.Titles) used.insert(t.TitleSet);
    for (const int number : used) {
      if (const ifo_handle_t* vts = title_set(number))
        info.TitleSets.push_back(TitleSetInfo(number, *vts));
    }
  }
  return info;
}

std::string FormatDuration(int seconds) {
  char text[32];
  // Example: 3725 seconds gives "1:02:05"; hours are not wrapped at 24.
  std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

std::string LanguageText(const std::string& code) {
  static const std::map<std::string_view, std::string_view> kNames = {
      {"ar", "Arabic"},     {"bg", "Bulgarian"},  {"ca", "Catalan"},   {"cs", "Czech"},
      {"da", "Danish"},     {"de", "German"},     {"el", "Greek"},     {"en", "English"},
      {"es", "Spanish"},    {"et", "Estonian"},   {"fi", "Finnish"},   {"fr", "French"},
      {"he", "Hebrew"},     {"hi", "Hindi"},      {"hr", "Croatian"},  {"hu", "Hungarian"},
      {"is", "Icelandic"},  {"it", "Italian"},    {"ja", "Japanese"},  {"ko", "Korean"},
      {"lt", "Lithuanian"}, {"lv", "Latvian"},    {"nl", "Dutch"},     {"no", "Norwegian"},
      {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"},  {"ru", "Russian"},
      {"sk", "Slovak"},     {"sl", "Slovenian"},  {"sr", "Serbian"},   {"sv", "Swedish"},
      {"th", "Thai"},       {"tr", "Turkish"},    {"uk", "Ukrainian"}, {"zh", "Chinese"},
  };
  if (code.empty()) return {};
  const auto it = kNames.find(code);
  // Example: "de" gives "de German"; an unknown code such as "xx" comes back unchanged.
  return it == kNames.end() ? code : code + " " + std::string(it->second);
}

std::string FormatDvdInfo(const TDvdInfo& info) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  const size_t titles = info.Titles.size();
  // Gives "DVD Video: 3 titles" for a whole disc or "DVD Video, title set 2: 1 title"; "?" stands
  // in when no title set was described.
  line(std::string("DVD Video") +
       (info.WholeDisc ? ""
                       : ", title set " + (info.TitleSets.empty()
                                               ? std::string("?")
                                               : std::to_string(info.TitleSets[0].Number))) +
       ": " + std::to_string(titles) + (titles == 1 ? " title" : " titles"));
  for (const auto& t : info.Titles) {
    std::string text = "Title " + std::to_string(t.Number) + ": " + std::to_string(t.Chapters) +
                       (t.Chapters == 1 ? " chapter, " : " chapters, ") + FormatDuration(t.Seconds);
    if (t.Angles > 1) text += ", " + std::to_string(t.Angles) + " angles";
    if (info.WholeDisc) text += ", title set " + std::to_string(t.TitleSet);
    line(text);
  }
  for (const auto& set : info.TitleSets) {
    // A blank line separates each title set's block from what comes before it.
    line("");
    line("Title set " + std::to_string(set.Number));
    const TVideoFormat& v = set.Video;
    std::string video = "Video: " + v.Standard;
    if (!v.Aspect.empty()) video += ", " + v.Aspect;
    video += ", " + std::to_string(v.Width) + "x" + std::to_string(v.Height) + ", " + v.Coding;
    line(video);
    for (size_t i = 0; i < set.Audio.size(); ++i) {
      const TAudioStream& a = set.Audio[i];
      std::string audio = "Audio " + std::to_string(i + 1) + ": ";
      if (!a.Language.empty()) audio += LanguageText(a.Language) + ", ";
      audio += a.Format + ", " + std::to_string(a.Channels) +
               (a.Channels == 1 ? " channel, " : " channels, ") +
               std::to_string(a.SampleRate / 1000) + " kHz";
      line(audio);
    }
    for (size_t i = 0; i < set.Subtitles.size(); ++i) {
      const std::string language = LanguageText(set.Subtitles[i]);
      line("Subtitles " + std::to_string(i + 1) + ": " + (language.empty() ? "unnamed" : language));
    }
  }
  return out;
}

}  // namespace varnolis::dvdv
