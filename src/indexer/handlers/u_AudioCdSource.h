// The disc data behind the audio CD track handler: the CDDB record of the disc in the drive,
// as the audio CD module holds it. That module installs a source while it has a record; with
// no source installed the track handler yields nothing.
#pragma once

#include <memory>
#include <string>

namespace varnolis {

class TAudioCdSource {
 public:
  virtual ~TAudioCdSource() = default;
  // The disc title as the record gives it ("artist / title"), Windows-1250; may be empty.
  virtual std::string DiscTitle() const = 0;
  // The title of the track at zero-based `index`; empty when the disc has no such track.
  virtual std::string TrackTitle(int index) const = 0;
  // The disc's extended data (free text of the record), Windows-1250; may be empty.
  virtual std::string ExtendedData() const = 0;
};

// Installs the source the track handler reads from (nullptr removes it). Safe to call from
// any thread; a handler already running keeps the source it took.
void SetAudioCdSource(std::shared_ptr<const TAudioCdSource> source);
// The source installed now, or nullptr.
std::shared_ptr<const TAudioCdSource> CurrentAudioCdSource();

}  // namespace varnolis
