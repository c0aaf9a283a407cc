// An audio CD as a catalogued disk. Linux mounts no file system for an audio CD, so the disc is
// catalogued as a folder of track files made from its table of contents
// (<home>/AUDIOCD/AudioCD-<disc id>), and the header names the disc itself as the medium:
// "CDROM Disk", "Audio CD", the CDDB disc id as serial number, the disc's size. Reading the
// disc and the CDDB lookup need libcdio and libcurl, which the core does not link: the caller
// brings them as a TAudioCdAccess (the windows in their own process, the command line through
// the varnolis-cdda program, so that its start loads neither library).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "indexer/u_IndexOptions.h"
#include "storage/u_IndexInfo.h"

namespace varnolis {

inline constexpr char kAudioCdMedium[] = "CDROM Disk";
inline constexpr char kAudioCdLabel[] = "Audio CD";
inline constexpr char kAudioCdCategory[] = "CD ROM - Audio";
// Bytes of one sector (frame) of an audio CD.
inline constexpr int64_t kAudioCdSectorBytes = 2352;

// One disc as it was read from a drive.
struct TAudioCdDisc {
  std::string TrackFolder;  // the folder of track files, without a trailing '/'
  std::string DiscId;       // the CDDB disc id as 8 upper-case hex digits (the header's serial)
  int32_t SizeKb = 0;       // the disc's sectors × 2352 bytes, in KiB (the header's capacity)
};

// The size in KiB of a disc whose lead-out starts `lead_out` frames from the beginning of the
// disc, lead-in (150 frames) included: its sectors × 2352 bytes / 1024, truncated.
int32_t AudioCdSizeKb(int32_t lead_out);

class TAudioCdAccess {
 public:
  virtual ~TAudioCdAccess() = default;
  // The drives holding a disc with a table of audio tracks.
  virtual std::vector<std::string> Drives() = 0;
  // The disc id (8 upper-case hex digits) of the disc in `source` (a drive, or a disc image's
  // cue sheet). Throws std::runtime_error, with a message for a person, when it cannot be read.
  virtual std::string DiscId(const std::string& source) = 0;
  // Reads the disc in `source` and makes its track folder below `parent`. Throws
  // std::runtime_error as DiscId, or when the folder cannot be made.
  virtual TAudioCdDisc ReadDisc(const std::string& source, const std::string& parent) = 0;
  // Looks the disc in `source` up in CDDB. When an entry is found and confirmed, installs its
  // titles for the track handler of the next run and returns the disc title (Windows-1250);
  // otherwise installs nothing and returns "".
  virtual std::string LookupConfirmed(const std::string& source) = 0;
};

// Whether a header is that of an audio CD ("CDROM Disk" labelled "Audio CD").
bool IsAudioCdDisk(const TIndexInfo& header);

// The folder below the program home that holds the track folders.
std::string AudioCdFolder(const std::string& home);

// Makes `options` catalogue the audio CD in `source`: its track folder (made again) as the
// root, the disc as the medium, category "CD ROM - Audio" when none is set. With `use_cddb`
// the disc is looked up: a confirmed disc title names the disk "Audio CD - <title>", else it is
// "Audio CD"; without it the name is cleared for the caller to ask. Names are UTF-8. Throws
// std::runtime_error when the disc cannot be read.
void PrepareAudioCdAdd(TIndexOptions& options, TAudioCdAccess& access, const std::string& source,
                       const std::string& home, bool use_cddb);

// What updating an audio-CD disk takes from its caller.
struct TAudioCdUpdate {
  TAudioCdAccess* Access = nullptr;
  // Where to look for the disc, in order; empty: the drives of Access->Drives().
  std::vector<std::string> Sources;
  bool UseCddb = false;  // "USE_CDDB": look the disc up again
  // With CDDB off the name is cleared and this asks for one: the name (UTF-8), or nullopt to
  // stop the update. Not set: the stored name stays.
  std::function<std::optional<std::string>()> AskName;
};

// The disc and name an audio-CD update indexes under.
struct TAudioCdUpdatePlan {
  TAudioCdDisc Disc;
  std::string IndexName;  // UTF-8
};

// Before re-indexing the audio-CD disk `record`: finds the disc in the sources (the first whose
// disc id is the stored serial), makes its track folder again, and chooses the name: with
// CDDB on, a confirmed disc title alone, else the stored name; with CDDB off the name asked
// for. Returns false when the user stopped (AskName gave nullopt). Throws FileError when no
// source holds a readable disc, or when the disc there is another disc than the stored one
// (a different disc id): that disc is never catalogued in its place.
bool PrepareAudioCdUpdate(const TIndexInfo& record, const TAudioCdUpdate& update,
                          const std::string& home, TAudioCdUpdatePlan& plan);

}  // namespace varnolis
