// Reading audio CDs and looking them up in this process (libcdio, libcurl): the drive side of
// an audio-CD disk (indexer/u_AudioCdDisk.h) for the windows and for the varnolis-cdda program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "audiocd/u_CdToc.h"
#include "indexer/u_AudioCdDisk.h"

namespace varnolis::audiocd {

// The disc data of `toc` with its track folder made below `parent` (MakeCdTrackFolder).
TAudioCdDisc MakeAudioCdDisc(const TCdToc& toc, const std::string& parent);

class TLocalAudioCdAccess : public TAudioCdAccess {
 public:
  // The CD drives to look at; by default those libcdio finds (tests give cue sheets).
  std::function<std::vector<std::string>()> ListDrives;
  // Looks the disc up and confirms it: the disc title of the record it installed for the run
  // (UseAudioCdRecord), or "" when nothing was found or confirmed. The windows ask the user;
  // by default the first entry found is taken, with the CDDB settings of the store.
  std::function<std::string(const std::string& source)> Lookup;

  std::vector<std::string> Drives() override;
  std::string DiscId(const std::string& source) override;
  TAudioCdDisc ReadDisc(const std::string& source, const std::string& parent) override;
  std::string LookupConfirmed(const std::string& source) override;
};

}  // namespace varnolis::audiocd
