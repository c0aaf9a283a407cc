// The content handlers of the indexer: one class per file type, chosen from the file's
// extension through one table kept in classification order. The driver only knows this
// interface; a handler reads the file and hands what it finds (text, description, e-mail
// words, thumbnail, archive members) to a TContentSink for the current document, reading the
// run's settings through a TIndexContext (u_ContentSink.h). Handlers never see the driver.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnolis {

class TContentSink;
class TIndexContext;

// The handler classes, in the order in which their extension lists are tested.
enum class THandlerClass {
  kNone,  // no class: the file is catalogued by name only
  kPlainText,
  kZipArchive,
  kPdf,
  kMpegAudio,
  kOfficeDoc,
  kHtml,
  kRarArchive,
  kAceArchive,
  kExecutable,
  kRtf,
  kGzipArchive,
  kTarArchive,
  kHelpFile,
  kDvdInfo,
  kTrackerModule,
  kWav,
  kMonkey,
  kOgg,
  kMusepack,
  kTwinVq,
  kWma,
  kCdTrack,
  kImage,
};

// Archive types; inside an archive they are catalogued by name only.
inline constexpr std::string_view kArchiveTypes =
    ".zip;.jar;.war;.rar;.ace;.gz;.tar.gz;.z;.txz;.tgz;.tar;";

// Picture types that get thumbnails when images are added; they then count as indexed types.
inline constexpr std::string_view kImageTypes =
    "*.ani;*.gif;*.jpeg;*.jpg;*.afi;*.vst;*.tga;*.png;*.dcx;*.pcc;*.pcx;*.tiff;*.tif;*.bmp;"
    "*.ico;*.emf;*.wmf;*.ems;*.icl;*.ldf;*.lwf;*.pcd;*.pgm;*.ppm;*.psd;*.psp;*.psp;*.xbm;"
    "*.xpm;";

class TFileHandler {
 public:
  virtual ~TFileHandler() = default;
  // Extracts the words and the description of the file at `real_path` (a readable Linux
  // path) for the current document into `sink`. `ext` is the lower-case ".ext;". Must not
  // throw: a file that cannot be read simply yields nothing.
  virtual void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
                     std::string_view ext) const = 0;
};

// The class of a file that passed the indexed-type test: the last matching row of the table
// wins; a file matching none is plain text. `ext` is the lower-case ".ext;", `lower_name`
// the lower-case file name (for audio CD tracks).
THandlerClass ClassifyFile(std::string_view ext, std::string_view lower_name, bool add_images);

// The handler of a class, or nullptr while that type has no handler in this build.
const TFileHandler* HandlerFor(THandlerClass handler_class);

// Bytes of a file looked at to tell text from binary data.
inline constexpr size_t kTextProbeBytes = 4096;
// True when the bytes look like text: a UTF-16 byte-order mark, or no NUL byte and at most one
// in a hundred other control bytes (tab, line and page breaks, backspace and escape, which
// formatted manuals and coloured logs hold, count as text). Empty bytes are no text.
bool IsTextBlock(std::string_view block);
// IsTextBlock of the first kTextProbeBytes of the file; false when it cannot be read.
bool StartsAsText(const std::string& real_path);

}  // namespace varnolis
