/*
 * Builds what the search window previews for a result row. PreviewFile supplies text or a picture.
 * This code drops the "No file info..." placeholder and names the disk in the caption when the
 * text came from the index. For an archive with no preview it reads the stored text of its
 * description file from the disk's index files.
 */
#include "jobs/u_RowPreview.h"

#include "grid/u_ResultGrid.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_IndexInfo.h"
#include "storage/u_SimpleIndexer.h"

namespace varnolis {

namespace {

constexpr std::string_view kNoFileInfo = "No file info...";

}  // namespace

std::string RowPathOf(std::string_view location, std::string_view file_name) {
  std::string path(location);
  // Exactly one '\' joins the parts: "C:" and "a.txt" give "C:\a.txt", while a location already
  // ending in '\' keeps it.
  if (path.empty() || path.back() != '\\') path.push_back('\\');
  path += file_name;
  return path;
}

std::string ArchivePathOf(std::string_view path) {
  // "D:\a.zip*b\c.txt" gives "D:\a.zip"; without '*' find returns npos and the whole path comes
  // back.
  return std::string(path.substr(0, path.find('*')));
}

TRowPreview SearchRowPreview(const TIndexInfo& disk, int32_t document,
                             const std::string& catalogue_path) {
  TRowPreview row;
  row.Caption = catalogue_path;
  row.Preview = PreviewFile(disk, document, catalogue_path);
  TFilePreview& preview = row.Preview;
  // A placeholder text becomes an empty preview under the plain path caption.
  if (preview.What == TFilePreview::Kind::Text && preview.Text.rfind(kNoFileInfo, 0) == 0) {
    preview = TFilePreview();
    return row;
  }
  if (preview.What == TFilePreview::Kind::Text && !preview.FromMedium) {
    // Where the medium is not at hand the caption names the disk the text comes from.
    const size_t cut = catalogue_path.size() > 2 && catalogue_path[1] == ':' ? 2 : 0;
    row.Caption = disk.IndexName + " " + catalogue_path.substr(cut);
  }
  if (preview.What == TFilePreview::Kind::Nothing && document >= 0 &&
      ExtensionInList(ExtensionOf(catalogue_path), kArchiveExtensions)) {
    try {
      TSimpleIndexer documents;
      documents.SetFile(disk.IndexFolder() + "DOC_PLX.IDX", 3);
      documents.Load();
      const int32_t description = documents.FindDescriptionFile(document);
      // Only a positive number names a description file; zero or less leaves the preview empty.
      if (description > 0) {
        TContentIndexer content;
        content.SetFile(disk.IndexFolder() + "IDX_CON.IDX", 4);
        std::string text = content.GetContent(description);
        if (!text.empty() && text != kNoFileInfo) {
          preview.What = TFilePreview::Kind::Text;
          preview.Text = std::move(text);
        }
      }
    } catch (...) {
      // A damaged document list or content file: the archive shows nothing.
    }
  }
  return row;
}

}  // namespace varnolis
