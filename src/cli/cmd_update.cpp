// update DISK: re-indexes a catalogued disk with the options it was made with, into a new
// index folder beside the old one, then deletes the old index.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "cli/run_progress.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/ProgramHome.h"
#include "platform/TextCodec.h"
#include "schedule/u_Schedule.h"
#include "storage/u_IndexCodec.h"

namespace varnolis::cli {

namespace {

int RunUpdate(Context& context, const std::vector<std::string>& args) {
  const std::vector<std::string> operands = Operands("update", args, 1, 1, "DISK");
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  const TIndexInfo record = catalogue.disks.At(ResolveDisk(catalogue, operands[0]));
  const Home home = OpenWritableHome(context.home);
  TIndexerCreator driver;
  std::string folder;
  try {
    RunWithProgress(driver, [&] { folder = UpdateDisk(driver, record, home.home, home.temp); });
  } catch (const FileError& e) {
    std::fprintf(stderr, "varnolis-cli: %s\n", e.what());
    return kExitFailure;
  }
  // Scheduled updates of the disk follow it to its new folder.
  FollowDiskInSchedule(record.IndexName, record.IndexFilePath, folder + "INDEX.IDX",
                       catalogue.read_only);
  const TIndexerProgress p = driver.Progress();
  std::printf("%s\t%d files\t%d indexed\t%s\n", platform::Cp1250ToUtf8(record.IndexName).c_str(),
              p.TotalFiles, p.FilesCount, folder.c_str());
  return kExitOk;
}

}  // namespace

VARNOLIS_CLI_COMMAND({"update", "DISK",
                      "re-index a catalogued disk with its own options (into a new folder)",
                      "No options. The disk's root must be reachable again (the same folder,\n"
                      "or the medium mounted). Prints what add prints.\n"
                      "\n"
                      "examples:\n"
                      "  varnolis-cli update Documents\n",
                      &RunUpdate});

}  // namespace varnolis::cli
