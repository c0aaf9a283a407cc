// The archive handlers: ZIP (also .jar and .war), RAR and tar through libarchive, gzip
// through zlib, ACE through our own reader. The archive keeps its own record (the driver made
// it); every member is catalogued under the member path archive + "*\" + path inside the
// archive. Members of indexed types below 20,000,000 bytes are extracted, one at a time, into
// a private folder below the driver's TempDir, handed to the driver with content handling and
// deleted at once; all other members are catalogued by name only.
//
// Extraction never writes outside the folder it was given: the file written is named by us
// from the member's last name component; folders, links and devices are never created;
// member names with "..", absolute paths or drive letters are cut down to their plain
// components; output stops at 20,000,000 bytes whatever the header says.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

// Members of this size or more are never extracted.
inline constexpr uint64_t kMaxMemberSize = 20000000;
// The tar reader lists at most this many entries.
inline constexpr int32_t kMaxTarEntries = 100000;
// The message of a full temporary disk (before RAR and ACE extraction); it stops the run.
inline constexpr const char* kNoFreeSpaceMessage = "There is no free space to decompres files !";

enum class TArchiveKind { kNone, kZip, kRar, kAce, kGzip, kTar, kExecutable };

// Kind by the lower-case extension of the path (executable, tar, gzip, ACE, RAR, ZIP; the
// first match wins); kNone without a match or an extension.
TArchiveKind ArchiveKindByExtension(std::string_view path);
// Kind by the first 14 bytes of the file (ZIP, RAR, ACE, gzip); kNone when it cannot be read.
TArchiveKind ArchiveKindByContent(const std::string& real_path);
// The path's extension is one of the archive types.
bool IsArchiveName(std::string_view path);
// The path's extension is ".exe".
bool IsExecutableName(std::string_view path);

// The handlers. `real_path` is the archive's readable Linux path; the member paths are built
// on the archive's catalogue path (the driver's MemberPath when the archive is itself an
// extracted member, else the catalogue form of `real_path`). They stop between members when
// the run stops and never throw. IndexZip and IndexRar return the number of entries listed
// (ArchiveEntries).
int32_t IndexZip(TContentSink& sink, const TIndexContext& context, const std::string& real_path);
int32_t IndexRar(TContentSink& sink, const TIndexContext& context, const std::string& real_path);
void IndexAce(TContentSink& sink, const TIndexContext& context, const std::string& real_path);
void IndexGzip(TContentSink& sink, const TIndexContext& context, const std::string& real_path);
void IndexTar(TContentSink& sink, const TIndexContext& context, const std::string& real_path);

// Re-reads a misnamed archive with the handler of its content (ZIP, RAR or ACE) when that
// differs from the kind its extension claims; never for an executable.
void RetryByContent(TContentSink& sink, const TIndexContext& context, const std::string& real_path);

// For the executable handler: catalogues the members of a ZIP or RAR self-extractor below
// the executable's path. Does nothing for an executable that is itself an archive member.
void ProbeSelfExtractor(TContentSink& sink, const TIndexContext& context,
                        const std::string& real_path);

// Extracts one member (or all members when `member` is empty) of the archive at
// `archive_path` into `dest_folder` for viewing. `member` is the path inside the archive in
// catalogue form (Windows-1250, '\' separators), as it follows "*\" in a member path. ZIP,
// RAR, ACE and tar members land at dest_folder + their cleaned path (folders created below
// dest_folder only); a gzip archive's inner file at dest_folder + its inner name. Returns
// the Linux path of the (last) file written, empty when nothing was extracted.
std::string ExtractMember(const std::string& archive_path, const std::string& dest_folder,
                          const std::string& member);

// Deletes an extracted copy, making it writable first. False when it could not be deleted.
bool DeleteTempFile(const std::string& path);

// Replaces the free-space query of the temporary folder (KiB available, negative when
// unknown); an empty function restores the statvfs query. For tests.
void SetFreeSpaceQuery(std::function<int64_t(const std::string&)> query);

// The handlers in the driver's table.
class TZipHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};
class TRarHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};
class TAceHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};
class TGzipHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};
class TTarHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};

}  // namespace varnolis
