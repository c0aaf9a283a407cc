// varnolis-cli list: one line per catalogued disk.
#include <cstdio>

#include "cli/catalogue_cli.h"

namespace varnolis::cli {
namespace {

// Tab-separated: name, category, medium type, files, indexed files, total KB, created, index
// folder.
int RunList(Context& context, const std::vector<std::string>& args) {
  ExpectArguments(args, 0, 0, "list");
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  for (size_t i = 0; i < catalogue.disks.Size(); ++i) {
    const TIndexInfo& disk = catalogue.disks.At(i);
    const std::string line =
        ForPerson(disk.IndexName) + '\t' + ForPerson(disk.Category) + '\t' +
        ForPerson(disk.MediumType) + '\t' + std::to_string(disk.TotalFilesCount) + '\t' +
        std::to_string(disk.FilesCount) + '\t' + std::to_string(disk.TotalFileSize) + '\t' +
        (disk.CreateDate.IsNull() ? std::string() : disk.CreateDate.Format()) + '\t' +
        FolderOf(disk.IndexFilePath) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

}  // namespace
}  // namespace varnolis::cli

VARNOLIS_CLI_COMMAND({"list", "",
                      "one line per disk: name, category, medium type, files, indexed files, "
                      "total KB, created, index folder (tab-separated)",
                      &varnolis::cli::RunList});
