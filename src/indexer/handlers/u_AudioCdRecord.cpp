/*
 * Converts each CDDB response line to Windows-1250 once, at construction, and answers every query
 * by scanning those stored lines. Disc and track titles take lines whose field name is followed,
 * after optional blanks, by '='; extended data takes every "EXTD" line. A title spread over
 * several lines is rebuilt by joining the values in order. UseAudioCdRecord hands the track
 * handler its own copy of a record that has lines, or clears the source for an empty one.
 */
#include "indexer/handlers/u_AudioCdRecord.h"

#include <memory>

#include "platform/TextCodec.h"

namespace varnolis::audiocd {

std::string_view TrimmedCddbText(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string CddbTextTo1250(std::string_view line) {
  const platform::TUtf8Check check = platform::CheckUtf8(line);
  // UTF-8 is chosen only when the whole line decodes (nothing is left over) and has at least one
  // non-ASCII byte. Pure ASCII is returned as it is, and anything else is read as ISO-8859-1, with
  // the raw line kept if that conversion fails.
  if (check.non_ascii && check.well_formed && check.complete == line.size())
    return platform::Utf8To1250(line);
  bool ascii = true;
  for (const char c : line) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(line);
  return platform::CharsetTo1250(line, "ISO-8859-1").value_or(std::string(line));
}

TAudioCdRecord::TAudioCdRecord(std::vector<std::string> response_lines) {
  lines_.reserve(response_lines.size());
  for (const std::string& line : response_lines) lines_.push_back(CddbTextTo1250(line));
}

std::string TAudioCdRecord::Joined(std::string_view field) const {
  std::string joined;
  for (const std::string& line : lines_) {
    if (!line.starts_with(field)) continue;
    // Blanks at the end of a value are part of it: a title split over two lines may break
    // between words.
    const std::string_view rest = std::string_view(line).substr(field.size());
    // Field names are matched as prefixes, so the '=' test after trimming keeps "TTITLE1" from
    // taking "TTITLE10=x": there the rest is "0=x", which does not start with '='. With "TTITLE1
    // =Foo" the rest is " =Foo", and the value is "Foo".
    if (TrimmedCddbText(rest).starts_with('=')) joined += rest.substr(rest.find('=') + 1);
  }
  return joined;
}

std::string TAudioCdRecord::DiscTitle() const {
  return Joined("DTITLE");
}

std::string TAudioCdRecord::TrackTitle(int index) const {
  // A track number of 0 arrives here as index -1 and yields no title.
  if (index < 0) return std::string();
  return Joined("TTITLE" + std::to_string(index));
}

std::string TAudioCdRecord::ExtendedData() const {
  std::string joined;
  for (const std::string& line : lines_) {
    if (!line.starts_with("EXTD")) continue;
    const size_t eq = line.find('=');
    if (eq != std::string::npos) joined += line.substr(eq + 1);
  }
  std::string out;
  // Unlike Joined, the value is whatever follows the first '=' of any line starting with "EXTD".
  // The two characters '\' and 'n' become one newline: "a\nb" written literally turns into "a",
  // newline, "b".
  for (size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '\\' && i + 1 < joined.size() && joined[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += joined[i];
    }
  }
  return out;
}

void UseAudioCdRecord(const TAudioCdRecord& record) {
  // A copy goes into a new shared object, so changing or destroying `record` afterwards does not
  // affect the handler.
  if (record.ResponseLines().empty())
    SetAudioCdSource(nullptr);
  else
    SetAudioCdSource(std::make_shared<TAudioCdRecord>(record));
}

}  // namespace varnolis::audiocd
