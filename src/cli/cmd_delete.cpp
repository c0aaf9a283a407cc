// varnolis-cli delete: removes the index of one catalogued disk.
#include "catalogue/u_DiskManagement.h"
#include "cli/catalogue_cli.h"

namespace varnolis::cli {
namespace {

int RunDelete(Context& context, const std::vector<std::string>& args) {
  // Operands accepts exactly one operand; a DISK starting with '-' must follow "--".
  const std::vector<std::string> operands = Operands("delete", args, 1, 1, "DISK");
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  const size_t index = ResolveDisk(catalogue, operands[0]);
  // The read-only check comes after ResolveDisk, so an unknown disk is reported even on a
  // read-only catalogue.
  if (catalogue.read_only) throw std::runtime_error("the catalogue is read-only");
  // A false result from DeleteDiskIndex is turned into an error naming the disk as given on the
  // command line.
  if (!DeleteDiskIndex(catalogue.disks.At(index), catalogue.disks.Folders(), false))
    throw std::runtime_error("could not delete the index of " + operands[0] +
                             " (folder in use, not removable, or holding other files)");
  return kExitOk;
}

}  // namespace
}  // namespace varnolis::cli

VARNOLIS_CLI_COMMAND({"delete", "DISK", "delete the index of a disk (the disk itself is untouched)",
                      "No options. A DISK that begins with - goes after --.\n"
                      "\n"
                      "examples:\n"
                      "  varnolis-cli delete PHOTOS_2019\n"
                      "  varnolis-cli delete -- -old-\n",
                      &varnolis::cli::RunDelete});
