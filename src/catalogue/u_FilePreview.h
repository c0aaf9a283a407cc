// What a catalogued file looks like without opening it: the real file's text or picture when
// its medium is present, else the stored text and thumbnail of the index. The catalogue
// window's fast preview and "Show file content", and the search window's previews, show
// what PreviewFile returns. Reading happens here, so windows call it off their own thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/u_IndexInfo.h"

namespace varnolis {

// Extension lists, each entry followed by ';' (lower case, dot included).
inline constexpr std::string_view kTextExtensions =
    ".txt;.diz;.nfo;.bbs;.me;.pas;.~pa;.dpk;.dpr;.c;.cpp;.java;.jpr;.java~;.mf;.cc;.hpp;.h;.xml;"
    ".jsp;.sql;.ini;.asm;.jsp;.bas;.bak;.bat;.cmd;.prg;.for;.f;.htm;.html;.mhtml;.js;.pl;.pm;"
    ".cgi;.asp;.awk;.lst;.lisp;.lsp;.php;.php3;.w;.p;.i;.php4;.phtml;.tex;.xml;.xsl;.dtd;.css;"
    ".inf;.ma;.sh;.log;.cmd;.m3u;.reg;.ion;.rtf;.cfg;.vbs;.py;.tcl;.xsd;.xsl;.xslt;.dtd;";
inline constexpr std::string_view kImageExtensions =
    ".ani;.gif;.jpeg;.jpg;.afi;.vst;.tga;.png;.dcx;.pcc;.pcx;.tiff;.tif;.bmp;.ico;.emf;.wmf;.ems;"
    ".icl;.ldf;.lwf;.pcd;.pgm;.ppm;.psd;.psp;.xbm;.xpm;";
inline constexpr std::string_view kArchiveExtensions =
    ".zip;.jar;.war;.rar;.ace;.gz;.tar.gz;.z;.txz;.tgz;.tar;";

// Whether `extension` (as ExtensionOf gives it) followed by ';' is in `list`; an empty
// extension never is.
bool ExtensionInList(const std::string& extension, std::string_view list);

// The most text a preview reads from a file.
inline constexpr size_t kPreviewTextLimit = 60000;

// The text of a real file for viewing (Windows-1250): only for text types; RTF converted and
// HTML stripped (at most 60000 characters or bytes), other types their first 60000 bytes
// decoded as the indexer decodes them; "..." appended past 59998 characters. Empty for
// other types and on errors.
std::string ReadFileText(const std::string& linux_path);

struct TFilePreview {
  enum class Kind { Nothing, Text, Picture, Thumbnail };
  Kind What = Kind::Nothing;
  std::string Text;         // Kind::Text: Windows-1250 text
  bool FromMedium = false;  // the text or picture is the real file's
  std::string PicturePath;  // Kind::Picture: the real picture file (Linux path)
  std::string Thumbnail;    // Kind::Thumbnail: the stored JPEG thumbnail
  std::string Located;      // the real file's Linux path when its medium was found
};

// The preview of document `document` (catalogue path `path`) of `disk`: the real file's
// text, or its picture (image types), when LocateFile finds it; else the stored thumbnail of
// a picture; else the stored text followed by "..."; nothing when none of these exists.
// `document` below 0 previews nothing.
TFilePreview PreviewFile(const TIndexInfo& disk, int32_t document, const std::string& path);

}  // namespace varnolis
