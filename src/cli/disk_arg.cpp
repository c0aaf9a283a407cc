/*
 * Resolves a DISK argument against a freshly loaded disk list. An index-name match wins, folder
 * names are tried only when no index name matches, and exactly one match is required.
 */
#include "cli/disk_arg.h"

#include <vector>

#include "catalogue/u_DiskList.h"
#include "cli/cli.h"
#include "platform/TextCodec.h"

namespace varnolis::cli {

TIndexInfo FindDisk(const std::string& catalogue_folder, const std::string& disk) {
  DiskList list;
  list.Load(catalogue_folder, {});
  std::vector<size_t> found = list.FindDisksByName(platform::Utf8To1250(disk));
  if (found.empty()) found = list.FindDisksByFolderName(disk);
  if (found.empty()) throw UsageError{"no catalogued disk named " + disk};
  if (found.size() > 1)
    throw UsageError{"several disks are named " + disk + "; give the index folder name"};
  return list.At(found.front());
}

}  // namespace varnolis::cli
