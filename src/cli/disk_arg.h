// Finding the disk a command names: DISK is an IndexName or the name of an index folder.
#pragma once

#include <string>

#include "storage/u_IndexInfo.h"

namespace varnolis::cli {

// The header of the disk named `disk` in the catalogue folder: first by IndexName (UTF-8,
// compared in the catalogue's code page), then by index folder name. Throws UsageError when
// no disk or more than one disk has that name.
TIndexInfo FindDisk(const std::string& catalogue_folder, const std::string& disk);

}  // namespace varnolis::cli
