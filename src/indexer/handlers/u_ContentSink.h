// What a content handler sees of the indexing run: a sink for what it produces for the current
// document, and a read-only view of the run's settings and state. The driver implements both
// (TDriverContent in u_indexerCreator.h); handlers never see the driver itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "indexer/handlers/u_ConverterPool.h"

namespace varnolis {

class TTxtParser;
struct TTxtParserSettings;
enum class THandlerClass;

// Where the archive run stands before an archive's members are added; handed back on leaving.
struct TArchiveState {
  bool InArchive = false;
  std::string MemberPath;
};

// What a handler produces for the current document.
class TContentSink {
 public:
  // The tokenizer of the current document: text handed to it is cut into words (and, when
  // asked, its description is stored).
  virtual TTxtParser& Words() = 0;
  virtual void StoreDescription(std::string_view text) = 0;
  // Indexes the e-mail addresses the tokenizer collected and files the list.
  virtual void AddMailWords() = 0;
  // Files a JPEG thumbnail. Throws FileError.
  virtual void AddThumbnail(std::string_view jpeg) = 0;

  // Archive members. EnterArchive marks the run as inside an archive and returns the state to
  // hand back to LeaveArchive once the archive is done (also on exceptions).
  virtual TArchiveState EnterArchive() = 0;
  virtual void LeaveArchive(const TArchiveState& saved) = 0;
  // Hands an archive member back for cataloguing under `catalogue_path`: with content handling
  // from the extracted copy at `real_path`, or by name only when `real_path` is empty.
  virtual void AddArchiveMember(const std::string& real_path, const std::string& catalogue_path,
                                uint32_t dos_time, uint64_t size) = 0;
  // The catalogue path of a .tar unpacked from a gzip file (empty: none), for the tar handler.
  virtual void SetTarInGzPath(std::string path) = 0;

  // Starts the run's converter runners (the run owns them and stops them with the walk).
  virtual TConverterPool& StartConverterPool(TConverterPool::TSettings settings) = 0;
  // Stops the run for a reason the user is told (a fatal condition such as a full TEMP disk).
  virtual void StopWithReason(const std::string& reason) = 0;
  // Notes that files were put into TempDir, so that the next folder empties it.
  virtual void MarkTempUsed() = 0;
  // Before a long conversion: the progress text and a checkpoint.
  virtual void ShowProcessing(const std::string& path) = 0;
  // A line for the scan log (best effort).
  virtual void Log(std::string_view message) = 0;

 protected:
  ~TContentSink() = default;
};

// What a handler may read of the run.
class TIndexContext {
 public:
  virtual bool StoreFileInfo() const = 0;
  virtual bool StopRequested() const = 0;
  virtual const TTxtParserSettings& WordSettings() const = 0;
  // TEMP folder (trailing '/') and program home (none).
  virtual const std::string& TempDir() const = 0;
  virtual const std::string& ProgramHome() const = 0;

  // Thumbnails.
  virtual int32_t ThumbWidth() const = 0;
  virtual int32_t ThumbHeight() const = 0;
  virtual int32_t MinImageWidth() const = 0;
  virtual int32_t MinImageHeight() const = 0;
  virtual int JpegQuality() const = 0;

  // Converters.
  virtual const std::string& DocumentCodePage() const = 0;
  virtual int32_t ConverterTimeoutMs() const = 0;
  virtual const std::string& ConverterFolder() const = 0;
  virtual int32_t ConverterProcesses() const = 0;
  // The runners once started, else nullptr.
  virtual TConverterPool* ConverterPool() const = 0;
  // The next `count` files of the walk, in order, until `visit` returns false.
  virtual void ForEachUpcomingFile(
      size_t count, const std::function<bool(const std::string&, THandlerClass)>& visit) const = 0;

  // Archives: whether the current document is an extracted member, its catalogue path, and the
  // path of a .tar being unpacked from a gzip file.
  virtual bool InArchive() const = 0;
  virtual const std::string& MemberPath() const = 0;
  virtual const std::string& TarInGzPath() const = 0;
  // Whether a member of this type gets content handling.
  virtual bool IsIndexedType(std::string_view path) const = 0;

 protected:
  ~TIndexContext() = default;
};

}  // namespace varnolis
