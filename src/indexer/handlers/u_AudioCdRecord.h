// The disc data of one CDDB lookup (every line exchanged with the server) and what it says:
// disc title, track titles, extended data. Plain text work, kept apart from the lookup itself
// (libcurl) so that the command line can hold a record that the varnolis-cdda program fetched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "indexer/handlers/u_AudioCdSource.h"

namespace varnolis::audiocd {

// A line of a CDDB answer without its leading blanks and trailing blanks and CR.
std::string_view TrimmedCddbText(std::string_view s);

// A line of a CDDB answer in Windows-1250: UTF-8 when it is valid UTF-8 with characters beyond
// ASCII (servers of protocol level 6), else ISO-8859-1 (level 5).
std::string CddbTextTo1250(std::string_view line);

// The disc data of one lookup: every line exchanged with the server, and what they say. Texts
// are Windows-1250, as the core keeps them (CDDB entries are ISO-8859-1 or UTF-8).
class TAudioCdRecord : public TAudioCdSource {
 public:
  TAudioCdRecord() = default;
  explicit TAudioCdRecord(std::vector<std::string> response_lines);

  const std::vector<std::string>& ResponseLines() const { return lines_; }
  // The values of every "DTITLE=" line, joined without a separator.
  std::string DiscTitle() const override;
  // The same for "TTITLE<index>=" (zero-based: track index + 1).
  std::string TrackTitle(int index) const override;
  // The values of every "EXTD" line with '=', joined, with "\n" written for "\\n".
  std::string ExtendedData() const override;

 private:
  std::string Joined(std::string_view field) const;
  std::vector<std::string> lines_;  // in Windows-1250
};

// Installs `record` as the disc data the track handler reads (an empty record removes it).
void UseAudioCdRecord(const TAudioCdRecord& record);

}  // namespace varnolis::audiocd
