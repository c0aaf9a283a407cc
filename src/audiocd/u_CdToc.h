// The table of contents of an audio CD and the CDDB disc identifier computed from it. The
// table is read through libcdio from a drive (/dev/sr0) or from a disc image's description
// (.cue, .toc, .nrg), which is how tests read one without a drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnolis::audiocd {

// Frames (sectors) per second of an audio CD.
inline constexpr int kFramesPerSecond = 75;

struct TCdToc {
  // The start of every track in frames from the beginning of the disc, lead-in included (the
  // first track of a pressed CD starts at 150), in track order.
  std::vector<int32_t> TrackOffsets;
  // The start of the lead-out in frames, lead-in included: the disc's length.
  int32_t LeadOut = 0;

  int TrackCount() const { return static_cast<int>(TrackOffsets.size()); }
  // The disc length in whole seconds, as the CDDB query sends it.
  int32_t LengthSeconds() const { return LeadOut / kFramesPerSecond; }
};

// The CDDB disc identifier: the digit sums of every track's start second modulo 255, the
// playing time in seconds, the track count (8 hex digits, lower case: "830abf0a").
uint32_t CddbDiscId(const TCdToc& toc);
std::string CddbDiscIdText(const TCdToc& toc);

// Whether a table is usable: 1 to 99 tracks in increasing order, all before the lead-out.
bool IsValidToc(const TCdToc& toc);

// The table of contents of the disc in `source`: a CD drive's device, or a disc image's
// description file. Throws std::runtime_error, with a message for a person, when there is no
// such drive or file, no disc is inside, or the disc has no valid table.
TCdToc ReadCdToc(const std::string& source);

// The CD drives of the machine (device paths), as libcdio finds them.
std::vector<std::string> CdDrives();

// Linux mounts no file system for an audio CD, so there are no "TrackNN.cda" files to walk.
// This makes them: the folder `parent`/AudioCD-<disc id> with one "TrackNN.cda" per track
// (the 44-byte RIFF "CDDA" record of the track: number, disc id, start and length), whatever
// was in that folder before removed. The indexer catalogues this folder as the disc; the files
// are not empty because the indexer passes over empty files. Returns the folder's path; throws
// std::runtime_error for an unusable table, a `parent` that is a symbolic link, or a folder
// that cannot be written.
std::string MakeCdTrackFolder(const TCdToc& toc, const std::string& parent);

}  // namespace varnolis::audiocd
