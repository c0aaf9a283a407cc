// varnolis-cli rename: gives a catalogued disk another name.
#include "catalogue/u_DiskManagement.h"
#include "cli/catalogue_cli.h"
#include "platform/TextCodec.h"

namespace varnolis::cli {
namespace {

// Takes exactly two operands, DISK then NAME. The name is checked for emptiness and control
// characters before the catalogue is opened, so bad input ends as a usage error without touching
// the catalogue.
int RunRename(Context& context, const std::vector<std::string>& args) {
  const std::vector<std::string> operands = Operands("rename", args, 2, 2, "DISK NAME");
  if (operands[1].empty()) throw UsageError{"the new name is empty"};
  RefuseControlCharacters("the new name", operands[1]);
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  TIndexInfo& disk = catalogue.disks.At(ResolveDisk(catalogue, operands[0]));
  // The disk is resolved first, so an unknown DISK is reported even on a read-only catalogue. Only
  // then is the rename refused.
  if (catalogue.read_only) throw std::runtime_error("the catalogue is read-only");
  RenameDisk(disk, platform::Utf8To1250(operands[1]), false);
  return kExitOk;
}

}  // namespace
}  // namespace varnolis::cli

VARNOLIS_CLI_COMMAND({"rename", "DISK NAME", "rename a disk (names keep their first 32 characters)",
                      "No options. NAME must not hold line breaks, tabs or other control\n"
                      "characters.\n"
                      "\n"
                      "examples:\n"
                      "  varnolis-cli rename \"Backup 3\" \"Backup 2024-03\"\n",
                      &varnolis::cli::RunRename});
