// varnolis-cli rename: gives a catalogued disk another name.
#include "catalogue/u_DiskManagement.h"
#include "cli/catalogue_cli.h"
#include "platform/TextCodec.h"

namespace varnolis::cli {
namespace {

int RunRename(Context& context, const std::vector<std::string>& args) {
  ExpectArguments(args, 2, 2, "rename DISK NAME");
  if (args[1].empty()) throw UsageError{"the new name is empty"};
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  TIndexInfo& disk = catalogue.disks.At(ResolveDisk(catalogue.disks, args[0]));
  if (catalogue.read_only) throw std::runtime_error("the catalogue is read-only");
  RenameDisk(disk, platform::Utf8To1250(args[1]), false);
  return kExitOk;
}

}  // namespace
}  // namespace varnolis::cli

VARNOLIS_CLI_COMMAND({"rename", "DISK NAME",
                      "renames a disk (names keep their first 32 characters)",
                      &varnolis::cli::RunRename});
