// varnolis-cli move: puts a catalogued disk into another category.
#include "catalogue/u_DiskManagement.h"
#include "cli/catalogue_cli.h"
#include "platform/TextCodec.h"

namespace varnolis::cli {
namespace {

int RunMove(Context& context, const std::vector<std::string>& args) {
  const std::vector<std::string> operands = Operands("move", args, 2, 2, "DISK CATEGORY");
  // The category is checked before the catalogue is opened, so bad input never touches it.
  if (operands[1].empty()) throw UsageError{"the category is empty"};
  RefuseControlCharacters("the category", operands[1]);
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  TIndexInfo& disk = catalogue.disks.At(ResolveDisk(catalogue, operands[0]));
  // An unknown disk is reported before the read-only state.
  if (catalogue.read_only) throw std::runtime_error("the catalogue is read-only");
  // The category is turned from UTF-8 into CP1250, the form in which the catalogue keeps names.
  MoveDiskToCategory(disk, platform::Utf8To1250(operands[1]), false);  // same category: no change
  return kExitOk;
}

}  // namespace
}  // namespace varnolis::cli

VARNOLIS_CLI_COMMAND({"move", "DISK CATEGORY",
                      "move a disk to another category (categories keep their first 32 "
                      "characters)",
                      "No options. CATEGORY must not hold line breaks, tabs or other control\n"
                      "characters.\n"
                      "\n"
                      "examples:\n"
                      "  varnolis-cli move \"Backup 3\" Archive\n",
                      &varnolis::cli::RunMove});
