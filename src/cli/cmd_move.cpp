// varnolis-cli move: puts a catalogued disk into another category.
#include "catalogue/u_DiskManagement.h"
#include "cli/catalogue_cli.h"
#include "platform/TextCodec.h"

namespace varnolis::cli {
namespace {

int RunMove(Context& context, const std::vector<std::string>& args) {
  ExpectArguments(args, 2, 2, "move DISK CATEGORY");
  if (args[1].empty()) throw UsageError{"the category is empty"};
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  TIndexInfo& disk = catalogue.disks.At(ResolveDisk(catalogue.disks, args[0]));
  if (catalogue.read_only) throw std::runtime_error("the catalogue is read-only");
  MoveDiskToCategory(disk, platform::Utf8To1250(args[1]), false);  // same category: no change
  return kExitOk;
}

}  // namespace
}  // namespace varnolis::cli

VARNOLIS_CLI_COMMAND({"move", "DISK CATEGORY",
                      "moves a disk to another category (categories keep their first 32 "
                      "characters)",
                      &varnolis::cli::RunMove});
