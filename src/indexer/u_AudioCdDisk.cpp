/*
 * Turns an audio CD into the options and plan that catalogue it, with the disc read through a
 * caller-supplied TAudioCdAccess. PrepareAudioCdAdd fills new-disk options from the disc it reads.
 * PrepareAudioCdUpdate searches the sources for the stored disc id, reads that disc and chooses
 * the name. Disc ids are compared upper-cased, so a stored serial in lower case still matches.
 */
#include "indexer/u_AudioCdDisk.h"

#include <algorithm>
#include <stdexcept>

#include "platform/TextCodec.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

// The lead-in before the first sector: two seconds of 75 frames.
constexpr int32_t kLeadInFrames = 150;

// Only a to f are raised, which is all a hex disc id can hold; other letters stay as they are.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

int32_t AudioCdSizeKb(int32_t lead_out) {
  // Lead-outs below the lead-in clamp to 0; the 64-bit product cannot overflow. Example: lead_out
  // 1000 gives 850 sectors, 850 × 2352 = 1,999,200 bytes, / 1024 = 1952 KiB (truncated).
  const int64_t sectors = std::max<int64_t>(0, int64_t{lead_out} - kLeadInFrames);
  return static_cast<int32_t>(sectors * kAudioCdSectorBytes / 1024);
}

bool IsAudioCdDisk(const TIndexInfo& header) {
  return header.MediumType == kAudioCdMedium && header.MediumLabel == kAudioCdLabel;
}

std::string AudioCdFolder(const std::string& home) {
  std::string folder = home;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/AUDIOCD";
}

namespace {

// The options' root and medium for `disc`.
void UseDisc(TIndexOptions& options, const TAudioCdDisc& disc) {
  options.Root = disc.TrackFolder;
  options.MediumType = kAudioCdMedium;
  options.MediumLabel = kAudioCdLabel;
  options.MediumSerial = Upper(disc.DiscId);
  options.MediumSizeKb = disc.SizeKb;
}

}  // namespace

void PrepareAudioCdAdd(TIndexOptions& options, TAudioCdAccess& access, const std::string& source,
                       const std::string& home, bool use_cddb) {
  // UseDisc runs only after ReadDisc returns, so a read that throws leaves `options` untouched.
  UseDisc(options, access.ReadDisc(source, AudioCdFolder(home)));
  if (options.Category.empty()) options.Category = kAudioCdCategory;
  options.IndexName = kAudioCdLabel;
  if (!use_cddb) {
    options.IndexName.clear();  // for the user to give
    return;
  }
  // An empty title means no confirmed entry, and the plain label stays.
  const std::string title = access.LookupConfirmed(source);
  if (!title.empty())
    options.IndexName = std::string(kAudioCdLabel) + " - " + platform::Cp1250ToUtf8(title);
}

bool PrepareAudioCdUpdate(const TIndexInfo& record, const TAudioCdUpdate& update,
                          const std::string& home, TAudioCdUpdatePlan& plan) {
  if (update.Access == nullptr) throw FileError("Sorry, can't read the audio CD");
  TAudioCdAccess& access = *update.Access;
  // Copied so that filling in the drives leaves the caller's list alone.
  std::vector<std::string> sources = update.Sources;
  if (sources.empty()) {
    try {
      sources = access.Drives();
    } catch (const std::runtime_error& e) {
      throw FileError(std::string("Sorry, can't read an audio CD: ") + e.what());
    }
  }
  const std::string wanted = Upper(record.MediumSN);
  std::string chosen, other_id, other_source, failure;
  // The first matching source wins; only the first mismatching source and the first failure
  // message are kept for the errors below.
  for (const std::string& source : sources) {
    try {
      const std::string id = Upper(access.DiscId(source));
      if (id == wanted) {
        chosen = source;
        break;
      }
      if (other_source.empty()) {
        other_source = source;
        other_id = id;
      }
    } catch (const std::runtime_error& e) {
      if (failure.empty()) failure = e.what();
    }
  }
  const std::string name = platform::Cp1250ToUtf8(record.IndexName);
  const auto another_disc = [&](const std::string& source, const std::string& id) {
    return FileError("The disc in " + source + " is another disc (disc id " + id + ") than " +
                     name + " (disc id " + wanted + "); the disk was not updated");
  };
  // A readable but different disc is reported ahead of any read failure.
  if (chosen.empty() && !other_source.empty()) throw another_disc(other_source, other_id);
  if (chosen.empty())
    throw FileError("Sorry, can't read an audio CD" +
                    (sources.empty() ? std::string(": no drive holds one")
                                     : " in " + sources.front() +
                                           (failure.empty() ? std::string() : ": " + failure)));

  try {
    plan.Disc = access.ReadDisc(chosen, AudioCdFolder(home));
  } catch (const std::runtime_error& e) {
    throw FileError("Sorry, can't read an audio CD in " + chosen + ": " + e.what());
  }
  // The disc may have been changed since its id was read.
  if (Upper(plan.Disc.DiscId) != wanted) throw another_disc(chosen, Upper(plan.Disc.DiscId));
  plan.IndexName = name;
  // With CDDB on, AskName is never called; a title replaces the stored name outright, without the
  // "Audio CD - " prefix that an add gives.
  if (update.UseCddb) {
    const std::string title = access.LookupConfirmed(chosen);
    if (!title.empty()) plan.IndexName = platform::Cp1250ToUtf8(title);
    return true;
  }
  if (update.AskName) {
    const std::optional<std::string> asked = update.AskName();
    // An empty answer stops the update just as nullopt does.
    if (!asked || asked->empty()) return false;
    plan.IndexName = *asked;
  }
  return true;
}

}  // namespace varnolis
