/*
 * Builds the preview of one catalogued file. PreviewFile first tries the file itself on its medium
 * through LocateFile, skipping archive members. From there it takes readable text from
 * ReadFileText (RTF, HTML or other text types) or, for an image type, the located path. Failing
 * that, it falls back to what the index stored: a thumbnail for an image, otherwise the stored
 * text.
 */
#include "catalogue/u_FilePreview.h"

#include <fstream>

#include "catalogue/u_CatalogueBrowse.h"
#include "catalogue/u_LocateFile.h"
#include "grid/u_ResultGrid.h"
#include "indexer/handlers/u_HtmlHandler.h"
#include "indexer/handlers/u_RtfHandler.h"
#include "platform/TextCodec.h"
#include "storage/u_DocumentRecord.h"

namespace varnolis {

namespace {

std::string ReadHead(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

// `list` is a run of ';'-terminated entries, matched exactly including case: ".txt" is found in
// ".htm;.txt;" but not in ".htm;.txt", whose last entry lacks its ';'.
bool ExtensionInList(const std::string& extension, std::string_view list) {
  if (extension.empty()) return false;
  const std::string entry = extension + ';';
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = list.find(';', start);
    if (end == std::string_view::npos) break;
    if (list.substr(start, end - start + 1) == entry) return true;
    start = end + 1;
  }
  return false;
}

std::string ReadFileText(const std::string& linux_path) {
  const std::string ext = ExtensionOf(platform::Utf8To1250(linux_path));
  if (!ExtensionInList(ext, kTextExtensions)) return {};
  std::string text;
  try {
    if (ext == ".rtf") {
      text = TRtfHandler::RtfFileToText(linux_path, kPreviewTextLimit);
    } else if (ext == ".htm" || ext == ".html") {
      text = THtmlHandler::StripHtml(
          THtmlHandler::DecodeHtml(ReadHead(linux_path, kPreviewTextLimit)));
    } else {
      text = platform::DecodeContents(ReadHead(linux_path, kPreviewTextLimit));
    }
  } catch (const std::exception&) {
    return {};
  }
  // Reading stops at the limit, so "..." marks text that may have been cut.
  if (text.size() > kPreviewTextLimit - 2) text += "...";
  return text;
}

TFilePreview PreviewFile(const TIndexInfo& disk, int32_t document, const std::string& path) {
  TFilePreview preview;
  // A negative document number gives an empty preview.
  if (document < 0) return preview;
  const std::string ext = ExtensionOf(path);
  const bool image = ExtensionInList(ext, kImageExtensions);
  const bool member = IsArchiveMember(path);
  std::string located;
  if (!member && LocateFile(path, disk, false, located)) {
    preview.Located = located;
    preview.Text = ReadFileText(located);
    if (!preview.Text.empty()) {
      preview.What = TFilePreview::Kind::Text;
      preview.FromMedium = true;
      return preview;
    }
    if (image) {
      preview.What = TFilePreview::Kind::Picture;
      preview.PicturePath = located;
      preview.FromMedium = true;
      return preview;
    }
  }
  try {
    if (image) {
      std::string stored = StoredImageOf(disk, document);
      // A stored image that IsEmailList accepts is not shown as a thumbnail; the stored text is
      // tried instead.
      if (!stored.empty() && !IsEmailList(stored)) {
        preview.What = TFilePreview::Kind::Thumbnail;
        preview.Thumbnail = std::move(stored);
        return preview;
      }
    }
    preview.Text = StoredTextOf(disk, document);
  } catch (const std::exception&) {
    preview.Text.clear();
  }
  if (!preview.Text.empty()) {
    // Stored text always gets "..." appended.
    preview.Text += "...";
    preview.What = TFilePreview::Kind::Text;
  }
  return preview;
}

}  // namespace varnolis
