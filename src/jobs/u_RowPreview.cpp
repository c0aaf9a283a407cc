#include "jobs/u_RowPreview.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "catalogue/u_DiskList.h"
#include "indexer/handlers/u_FileHandler.h"
#include "indexer/handlers/u_HtmlHandler.h"
#include "indexer/handlers/u_RtfHandler.h"
#include "platform/CatalogPath.h"
#include "platform/TextCodec.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_IndexInfo.h"
#include "storage/u_SimpleIndexer.h"

namespace varnolis {

namespace {

constexpr std::string_view kTextTypes =
    ".txt;.diz;.nfo;.bbs;.me;.pas;.~pa;.dpk;.dpr;.c;.cpp;.java;.jpr;.java~;.mf;.cc;.hpp;.h;.xml;"
    ".jsp;.sql;.ini;.asm;.jsp;.bas;.bak;.bat;.cmd;.prg;.for;.f;.htm;.html;.mhtml;.js;.pl;.pm;"
    ".cgi;.asp;.awk;.lst;.lisp;.lsp;.php;.php3;.w;.p;.i;.php4;.phtml;.tex;.xml;.xsl;.dtd;.css;"
    ".inf;.ma;.sh;.log;.cmd;.m3u;.reg;.ion;.rtf;.cfg;.vbs;.py;.tcl;.xsd;.xsl;.xslt;.dtd;";
constexpr std::string_view kNoFileInfo = "No file info...";

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// ".ext;" of a path (lower case), "" without an extension.
std::string ExtensionKey(std::string_view path) {
  const size_t sep = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  return Lower(path.substr(dot)) + ";";
}

bool InList(std::string_view list, std::string_view extension) {
  if (extension.empty()) return false;
  return list.find(Lower(extension) + ";") != std::string_view::npos;
}

std::string ReadPrefix(const std::string& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::string RowPathOf(std::string_view location, std::string_view file_name) {
  std::string path(location);
  if (path.empty() || path.back() != '\\') path.push_back('\\');
  path += file_name;
  return path;
}

std::string ArchivePathOf(std::string_view path) {
  return std::string(path.substr(0, path.find('*')));
}

bool IsPreviewTextType(std::string_view extension) {
  return InList(kTextTypes, extension);
}
bool IsPreviewImageType(std::string_view extension) {
  return InList(kImageTypes, extension);
}
bool IsArchiveType(std::string_view extension) {
  return InList(kArchiveTypes, extension);
}

std::string LocatePresentFile(const std::string& catalogue_path, const DiskList& disks) {
  if (catalogue_path.size() <= 2) return {};
  for (const std::string& candidate : {disks.MapVolume(catalogue_path), catalogue_path}) {
    const std::string linux_path = platform::DecodeCatalogPath(candidate);
    std::error_code ec;
    if (std::filesystem::is_regular_file(linux_path, ec)) return linux_path;
  }
  return {};
}

std::string ReadFileText(const std::string& linux_path) {
  const std::string key = ExtensionKey(linux_path);
  if (key.empty() || kTextTypes.find(key) == std::string_view::npos) return {};
  try {
    std::string text;
    if (key == ".rtf;") {
      text = TRtfHandler::RtfFileToText(linux_path, kPreviewReadBytes);
    } else if (key == ".htm;" || key == ".html;") {
      text = THtmlHandler::StripHtml(
          THtmlHandler::DecodeHtml(ReadPrefix(linux_path, kPreviewReadBytes)));
    } else {
      text = platform::DecodeContents(ReadPrefix(linux_path, kPreviewReadBytes));
    }
    if (text.size() > kPreviewReadBytes - 2) text += "...";
    return text;
  } catch (...) {
    return {};  // an unreadable file falls back to what the index stored
  }
}

std::string StoredText(const TIndexInfo& disk, int32_t document) {
  const std::string folder = disk.IndexFolder();
  if (folder.empty() || document < 0) return {};
  try {
    TContentIndexer content;
    content.SetFile(folder + "IDX_CON.IDX", 4);
    return content.GetContent(document);
  } catch (...) {
    return {};
  }
}

std::string StoredThumbnail(const TIndexInfo& disk, int32_t document) {
  const std::string folder = disk.IndexFolder();
  if (folder.empty() || document < 0) return {};
  try {
    TImageFinder images;
    images.SetFile(folder + "IDX_IMG.IDX", 4);
    std::string payload = images.GetImage(document);
    if (!payload.empty() && payload[0] == ';') return {};  // an e-mail list
    return payload;
  } catch (...) {
    return {};
  }
}

TPreviewText PreviewTextOf(const TIndexInfo& disk, int32_t document,
                           const std::string& catalogue_path, const DiskList& disks) {
  TPreviewText preview;
  preview.Caption = catalogue_path;
  const bool member = catalogue_path.find('*') != std::string::npos;
  if (!member) {
    preview.PresentPath = LocatePresentFile(catalogue_path, disks);
    if (!preview.PresentPath.empty()) {
      preview.Text = ReadFileText(preview.PresentPath);
      preview.FromFile = !preview.Text.empty();
    }
  }
  if (preview.Text.empty()) {
    preview.Text = StoredText(disk, document);
    if (!preview.Text.empty() && preview.Text != kNoFileInfo) {
      preview.Text += "...";
      // Where the medium is not at hand the caption names the disk the text comes from.
      const size_t cut = catalogue_path.size() > 2 && catalogue_path[1] == ':' ? 2 : 0;
      preview.Caption = disk.IndexName + " " + catalogue_path.substr(cut);
    }
  }
  const std::string key = ExtensionKey(catalogue_path);
  if (preview.Text.empty() && !key.empty() && kArchiveTypes.find(key) != std::string_view::npos) {
    try {
      TSimpleIndexer documents;
      documents.SetFile(disk.IndexFolder() + "DOC_PLX.IDX", 3);
      documents.Load();
      const int32_t description = documents.FindDescriptionFile(document);
      if (description > 0) preview.Text = StoredText(disk, description);
    } catch (...) {
      preview.Text.clear();
    }
  }
  if (preview.Text == kNoFileInfo) preview.Text.clear();
  return preview;
}

}  // namespace varnolis
