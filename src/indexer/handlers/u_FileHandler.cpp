/*
 * Chooses a content handler for a file from its lower-case ".ext;" and tests whether a file's
 * first bytes read as text. ClassifyFile and HandlerFor both walk kHandlerTable, so the class
 * found for a file leads back to the row that holds its handler. Image files and audio CD tracks
 * are not in the table: both functions test for them with their own checks. The handlers are const
 * file-scope objects shared by every call, and HandlerFor returns pointers to them that the caller
 * never owns.
 */
#include "indexer/handlers/u_FileHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "indexer/handlers/u_ArchiveHandlers.h"
#include "indexer/handlers/u_AudioHandlers.h"
#include "indexer/handlers/u_BinaryFile.h"
#include "indexer/handlers/u_ConverterHandlers.h"
#include "indexer/handlers/u_ExeHandler.h"
#include "indexer/handlers/u_HtmlHandler.h"
#include "indexer/handlers/u_ImageHandler.h"
#include "indexer/handlers/u_ModuleHandler.h"
#include "indexer/handlers/u_RtfHandler.h"
#include "indexer/handlers/u_TextHandler.h"

namespace varnolis {

namespace {

const TPlainTextHandler kPlainText;
const THtmlHandler kHtml;
const TImageHandler kImage;
const TExecutableHandler kExecutable(&ProbeSelfExtractor);
const TRtfHandler kRtf;
const TModuleHandler kModule;
const TZipHandler kZip;
const TRarHandler kRar;
const TAceHandler kAce;
const TGzipHandler kGzip;
const TTarHandler kTar;
// The audio types share one handler class; each object differs only in the text-extracting
// function it is given.
const TAudioHandler kMpegAudio(&MpegAudioText);
const TAudioHandler kWav(&WavText);
const TAudioHandler kMonkey(&MonkeyText);
const TAudioHandler kOgg(&OggText);
const TAudioHandler kMusepack(&MusepackText);
const TAudioHandler kTwinVq(&TwinVqText);
const TAudioHandler kWma(&WmaText);
const TCdTrackHandler kCdTrack;
const TPdfHandler kPdf;
const TOfficeDocHandler kOfficeDoc;
const THelpFileHandler kHelpFile;
const TDvdInfoHandler kDvdInfo;

struct THandlerRow {
  std::string_view extensions;  // ".ext;" entries; a file matches when its ".ext;" occurs
  THandlerClass handler_class;  // the class of a matching file
  const TFileHandler* handler;  // its handler, nullptr while the type has none here
};

// The classification table; a later matching row replaces an earlier one. Audio CD tracks
// and images need more than the extension and are tested after the table.
const THandlerRow kHandlerTable[] = {
    {".diz;.nfo;.ion;.txt;.pas;.c;.cpp;.java;.cc;.hpp;.xml;.jsp;.sql;", THandlerClass::kPlainText,
     &kPlainText},
    {".zip;.jar;.war;", THandlerClass::kZipArchive, &kZip},
    {".pdf;", THandlerClass::kPdf, &kPdf},
    {".mp3;.mp2;.mpa;", THandlerClass::kMpegAudio, &kMpegAudio},
    {".doc;.xls;.ppt;", THandlerClass::kOfficeDoc, &kOfficeDoc},
    {".htm;.html;", THandlerClass::kHtml, &kHtml},
    {".rar;", THandlerClass::kRarArchive, &kRar},
    {".ace;", THandlerClass::kAceArchive, &kAce},
    {".exe;", THandlerClass::kExecutable, &kExecutable},
    {".rtf;", THandlerClass::kRtf, &kRtf},
    {".gz;.tar.gz;.z;.txz;.tgz;", THandlerClass::kGzipArchive, &kGzip},
    {".tar;", THandlerClass::kTarArchive, &kTar},
    {".hlp;", THandlerClass::kHelpFile, &kHelpFile},
    {".ifo;", THandlerClass::kDvdInfo, &kDvdInfo},
    {".dmf;.far;.stm;.mod;.mtm;.p16;.ptm;.s3m;.xm;.669;.fpt;.fsm;.pat;.mts;.vwf;.ult;",
     THandlerClass::kTrackerModule, &kModule},
    {".wav;", THandlerClass::kWav, &kWav},
    {".mac;.ape;", THandlerClass::kMonkey, &kMonkey},
    {".ogg;", THandlerClass::kOgg, &kOgg},
    {".mpc;.mp+;", THandlerClass::kMusepack, &kMusepack},
    {".vqf;", THandlerClass::kTwinVq, &kTwinVq},
    {".wma;", THandlerClass::kWma, &kWma},
};

// A plain substring search, so the leading dot and trailing ';' keep ".c;" from matching inside
// ".cc;". An empty ext is refused because find of an empty view returns 0 and would match every
// list.
bool Contains(std::string_view list, std::string_view ext) {
  return !ext.empty() && list.find(ext) != std::string_view::npos;
}

}  // namespace

// The whole table is scanned and the last match is kept, so a file matching no row stays
// kPlainText; this function never returns kNone. For example, ".tar.gz;" appears only in the gzip
// row and gives kGzipArchive. ".cda;" named "track01.cda" gives kCdTrack, while any other ".cda;"
// file stays kPlainText.
THandlerClass ClassifyFile(std::string_view ext, std::string_view lower_name, bool add_images) {
  THandlerClass result = THandlerClass::kPlainText;
  for (const THandlerRow& row : kHandlerTable)
    if (Contains(row.extensions, ext)) result = row.handler_class;
  if (Contains(".cda;", ext) && lower_name.starts_with("track")) result = THandlerClass::kCdTrack;
  // This test runs last, so an image extension overrides any table row, but only when add_images
  // is set.
  if (add_images && Contains(kImageTypes, ext)) result = THandlerClass::kImage;
  return result;
}

bool IsTextBlock(std::string_view block) {
  if (block.empty()) return false;
  // The byte-order mark is tested before the NUL scan because UTF-16 text is full of NUL bytes.
  if (block.starts_with("\xFF\xFE") || block.starts_with("\xFE\xFF")) return true;
  size_t odd = 0;
  for (const char c : block) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0) return false;
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r' && b != '\b' &&
         b != 0x1B) ||
        b == 0x7F)
      ++odd;
  }
  // For example, a 4096-byte block passes with up to 40 odd bytes, since 40 * 100 = 4000. With 41
  // it fails, since 4100 > 4096.
  return odd * 100 <= block.size();
}

bool StartsAsText(const std::string& real_path) {
  // Without blocking: a FIFO that took the place of a listed file must not stop the walk.
  TFd file{::open(real_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  struct stat st {};
  // Directories, devices and FIFOs are refused here, before any read.
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char block[kTextProbeBytes];
  size_t got = 0;
  // Retries reads cut short by signals and stops at end of file or on an error. A short file is
  // judged on the bytes it has, and an empty one gives false.
  while (got < sizeof block) {
    const ssize_t n = ::read(file.get(), block + got, sizeof block - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return IsTextBlock(std::string_view(block, got));
}

const TFileHandler* HandlerFor(THandlerClass handler_class) {
  // Images and CD tracks have no table row, so they are tested apart from the loop. kNone and
  // classes with no row get nullptr.
  if (handler_class == THandlerClass::kImage) return &kImage;
  for (const THandlerRow& row : kHandlerTable)
    if (row.handler_class == handler_class) return row.handler;
  if (handler_class == THandlerClass::kCdTrack) return &kCdTrack;
  return nullptr;
}

}  // namespace varnolis
