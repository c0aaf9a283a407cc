// What a preview of one catalogued file shows, for the search window (and any other caller):
// the text of the real file when its medium is present, else the text the index stored for it
// (followed by "..."), else the stored text of the file that describes an archive; and the
// stored thumbnail of a picture. Text is Windows-1250; nothing here touches a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolis {

class DiskList;
struct TIndexInfo;

// The most bytes of a real file a text preview reads.
inline constexpr size_t kPreviewReadBytes = 60000;

// The catalogue path of a grid row: its Location and file name joined by one '\'.
std::string RowPathOf(std::string_view location, std::string_view file_name);
// The archive's path of a member path (the text before the first '*'), else the path itself.
std::string ArchivePathOf(std::string_view path);

// True when the extension (any case, dot included) is one of the text types a preview reads
// from the real file; the same for pictures and for archives.
bool IsPreviewTextType(std::string_view extension);
bool IsPreviewImageType(std::string_view extension);
bool IsArchiveType(std::string_view extension);

// The Linux path (UTF-8) of a catalogued file that exists now, its volume mapped to where the
// medium is mounted today; "" when it cannot be found. Never asks for a medium.
std::string LocatePresentFile(const std::string& catalogue_path, const DiskList& disks);

// The text of a real file of a text type: at most 60,000 bytes, decoded into the code page
// (RTF rendered, HTML stripped of its tags), "..." added when it was cut; "" for other types
// and on any error.
std::string ReadFileText(const std::string& linux_path);

// The stored text of a document of a disk (IDX_CON), "" when none or on any error.
std::string StoredText(const TIndexInfo& disk, int32_t document);
// The stored thumbnail (JPEG bytes) of a document (IDX_IMG); "" when none (an e-mail list is
// no thumbnail) or on any error.
std::string StoredThumbnail(const TIndexInfo& disk, int32_t document);

// What the text preview of a row shows.
struct TPreviewText {
  std::string Text;         // Windows-1250; "" nothing to show
  std::string Caption;      // the title: the path, or the disk and path for stored text
  bool FromFile = false;    // read from the real file
  std::string PresentPath;  // the real file's Linux path when it was found, else ""
};

// The text preview of document `document` of `disk` at `catalogue_path`: the real file's text
// when it is present; else the stored text + "..." under the caption "<disk> <path>"; else,
// for an archive, the stored text of the document that describes it. "No file info..." is
// never shown (the text is then empty).
TPreviewText PreviewTextOf(const TIndexInfo& disk, int32_t document,
                           const std::string& catalogue_path, const DiskList& disks);

}  // namespace varnolis
