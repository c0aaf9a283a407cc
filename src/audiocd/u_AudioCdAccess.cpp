/*
 * Turns a CD's table of contents, read by ReadCdToc, into the disc data the indexer stores.
 * MakeAudioCdDisc builds the track folder, the CDDB disc id as serial text and the size.
 * TLocalAudioCdAccess keeps only the drives whose table of contents reads without a runtime_error.
 * It looks discs up with the injected Lookup, or else with the store's CDDB settings, always
 * choosing entry 0.
 */
#include "audiocd/u_AudioCdAccess.h"

#include <stdexcept>

#include "audiocd/u_Cddb.h"
#include "platform/Drives.h"

namespace varnolis::audiocd {

TAudioCdDisc MakeAudioCdDisc(const TCdToc& toc, const std::string& parent) {
  TAudioCdDisc disc;
  disc.TrackFolder = MakeCdTrackFolder(toc, parent);
  disc.DiscId = platform::SerialText(CddbDiscId(toc));
  disc.SizeKb = AudioCdSizeKb(toc.LeadOut);
  return disc;
}

std::vector<std::string> TLocalAudioCdAccess::Drives() {
  std::vector<std::string> drives;
  for (const std::string& drive : ListDrives ? ListDrives() : CdDrives()) {
    try {
      ReadCdToc(drive);
      drives.push_back(drive);
    } catch (const std::runtime_error&) {
      // no disc, or not an audio disc
    }
  }
  return drives;
}

std::string TLocalAudioCdAccess::DiscId(const std::string& source) {
  return platform::SerialText(CddbDiscId(ReadCdToc(source)));
}

TAudioCdDisc TLocalAudioCdAccess::ReadDisc(const std::string& source, const std::string& parent) {
  return MakeAudioCdDisc(ReadCdToc(source), parent);
}

std::string TLocalAudioCdAccess::LookupConfirmed(const std::string& source) {
  if (Lookup) return Lookup(source);
  const TAudioCdRecord record = LookupAudioCd(
      source, CddbSettingsFromStore(), [](const std::vector<TCddbMatch>&) { return 0; }, nullptr);
  // The record is installed for the run before its title is returned; an empty title means nothing
  // was found or confirmed.
  UseAudioCdRecord(record);
  return record.DiscTitle();
}

}  // namespace varnolis::audiocd
