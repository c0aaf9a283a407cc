// update DISK: re-indexes a catalogued disk with the options it was made with, into a new
// index folder beside the old one, then deletes the old index.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/audio_cd_cli.h"
#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "cli/run_progress.h"
#include "indexer/handlers/u_AudioCdRecord.h"
#include "indexer/u_AudioCdDisk.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/ProgramHome.h"
#include "platform/TextCodec.h"
#include "schedule/u_Schedule.h"
#include "storage/u_IndexCodec.h"

namespace varnolis::cli {

namespace {

// Resolves the disk, checks that the audio options fit it, re-indexes it under progress output,
// moves its schedule entries to the new index and prints one summary line.
int RunUpdate(Context& context, const std::vector<std::string>& args) {
  const ParsedArguments parsed =
      ParseArguments("update", args, {{"--audio-cd", true}, {"--cddb", false}});
  // Exactly one operand is allowed. When there are more, the second one is named in the error.
  if (parsed.operands.size() != 1)
    throw UsageError{parsed.operands.empty() ? "update needs a DISK"
                                             : "more than one DISK given: " + parsed.operands[1]};
  TAudioCdUpdate audio_cd;
  bool audio_options = false;
  for (const auto& [option, value] : parsed.options) {
    // Only --audio-cd and --cddb are declared, so any option given marks the run as audio-CD
    // specific.
    audio_options = true;
    if (option == "--audio-cd")
      audio_cd.Sources.push_back(value);
    else if (option == "--cddb")
      audio_cd.UseCddb = true;
  }
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  // A copy, so the old name and index path remain available to FollowDiskInSchedule after the
  // update.
  const TIndexInfo record = catalogue.disks.At(ResolveDisk(catalogue, parsed.operands[0]));
  const bool audio = IsAudioCdDisk(record);
  // Refused before the home is opened, so nothing is written.
  if (audio_options && !audio)
    throw UsageError{"--audio-cd and --cddb are for a disk catalogued from an audio CD"};
  const Home home = OpenWritableHome(context.home);
  // Declared outside the try so its progress can be read after the update.
  TIndexerCreator driver;
  std::string folder;
  try {
    // An audio CD is read again from the drive; without --cddb it keeps its name.
    TCddaProgramAccess access(audio_cd.UseCddb);
    audio_cd.Access = &access;
    TAudioCdUpdatePlan plan;
    // The plan is prepared and passed to UpdateDisk only for an audio CD disk. Other disks get
    // nullptr.
    if (audio) PrepareAudioCdUpdate(record, audio_cd, home.home, plan);
    // folder is assigned through the by-reference capture.
    RunWithProgress(driver, [&] {
      folder = UpdateDisk(driver, record, home.home, home.temp, audio ? &plan : nullptr);
    });
    // Replaces the current audio CD record with a default one once the update has run.
    audiocd::UseAudioCdRecord(audiocd::TAudioCdRecord());
  } catch (const FileError& e) {
    std::fprintf(stderr, "varnolis-cli: %s\n", e.what());
    return kExitFailure;
  }
  // Scheduled updates of the disk follow it to its new folder.
  FollowDiskInSchedule(record.IndexName, record.IndexFilePath, folder + "INDEX.IDX",
                       catalogue.read_only);
  const TIndexerProgress p = driver.Progress();
  TIndexInfo updated;
  // The name is read back from the new index because --cddb can change it.
  LoadIndexInfo(folder + "INDEX.IDX", updated);
  // Prints the name converted back to UTF-8, the total file count, the indexed count and the new
  // folder, separated by tabs.
  std::printf("%s\t%d files\t%d indexed\t%s\n", platform::Cp1250ToUtf8(updated.IndexName).c_str(),
              p.TotalFiles, p.FilesCount, folder.c_str());
  return kExitOk;
}

}  // namespace

VARNOLIS_CLI_COMMAND({"update", "DISK [--audio-cd DEVICE] [--cddb]",
                      "re-index a catalogued disk with its own options (into a new folder)",
                      "The disk's root must be reachable again (the same folder, or the\n"
                      "medium mounted). Prints what add prints, with the disk's name after\n"
                      "the update.\n"
                      "\n"
                      "A disk catalogued from an audio CD is read again from the drive: the\n"
                      "first drive that holds the same disc (the same disc id), or the one\n"
                      "given. Another disc in the drive is refused, never catalogued in its\n"
                      "place. The disk keeps its name unless --cddb finds the disc's title:\n"
                      "the \"Use CDDB\" option of the windows is not read, and where the\n"
                      "window would ask for a name (CDDB off) the disk keeps its own.\n"
                      "\n"
                      "options (audio CDs only):\n"
                      "  --audio-cd DEVICE  the drive holding the disc (/dev/sr0), or a disc\n"
                      "                     image's cue sheet (may be repeated)\n"
                      "  --cddb             look the disc up in CDDB (the server and proxy of\n"
                      "                     the options) and take the entry found as confirmed\n"
                      "                     (the first of several): the disc title becomes the\n"
                      "                     name and the track titles are indexed\n"
                      "\n"
                      "examples:\n"
                      "  varnolis-cli update Documents\n"
                      "  varnolis-cli update \"Audio CD - Brass / Bridge\" --cddb\n",
                      &RunUpdate});

}  // namespace varnolis::cli
