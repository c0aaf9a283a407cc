// What the search window previews for one result row: the catalogue's file preview
// (PreviewFile: the real file's text or picture while its medium is present, else what the
// index stored), under the row's caption, and for an archive without text of its own the
// stored text of the file that describes it. Nothing here touches a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/u_FilePreview.h"

namespace varnolis {

struct TIndexInfo;

// The catalogue path of a grid row: its Location and file name joined by one '\'.
std::string RowPathOf(std::string_view location, std::string_view file_name);
// The archive's path of a member path (the text before the first '*'), else the path itself.
std::string ArchivePathOf(std::string_view path);

struct TRowPreview {
  TFilePreview Preview;  // what to show
  std::string Caption;   // the path, or "<disk> <path>" for text the index stored
};

// The preview of document `document` of `disk` at `catalogue_path`. Stored text comes with
// "..." and a caption that names the disk; an archive without text shows the stored text of
// its description file; "No file info..." is never shown.
TRowPreview SearchRowPreview(const TIndexInfo& disk, int32_t document,
                             const std::string& catalogue_path);

}  // namespace varnolis
