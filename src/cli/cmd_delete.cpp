// varnolis-cli delete: removes the index of one catalogued disk.
#include "catalogue/u_DiskManagement.h"
#include "cli/catalogue_cli.h"

namespace varnolis::cli {
namespace {

int RunDelete(Context& context, const std::vector<std::string>& args) {
  ExpectArguments(args, 1, 1, "delete DISK");
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  const size_t index = ResolveDisk(catalogue.disks, args[0]);
  if (catalogue.read_only) throw std::runtime_error("the catalogue is read-only");
  if (!DeleteDiskIndex(catalogue.disks.At(index), catalogue.disks.Folders(), false))
    throw std::runtime_error("could not delete the index of " + args[0] +
                             " (folder in use, not removable, or holding other files)");
  return kExitOk;
}

}  // namespace
}  // namespace varnolis::cli

VARNOLIS_CLI_COMMAND({"delete", "DISK", "deletes the index of a disk", &varnolis::cli::RunDelete});
