// Executables: the strings of a PE file's version resource (32- and 64-bit images) go to the
// tokenizer, and company, product, version and comment become the description; a file without
// them is described as "No file info" and may be probed as a self-extracting archive.
#pragma once

#include <string>
#include <string_view>

#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

// The version strings of an executable in Windows-1250 ('?' for characters the code page
// lacks); all empty when the file has no version resource.
struct TVersionStrings {
  std::string CompanyName;       // "CompanyName"
  std::string Comments;          // "Comments"
  std::string FileDescription;   // "FileDescription"
  std::string InternalName;      // "InternalName"
  std::string OriginalFilename;  // "OriginalFilename"
  std::string ProductName;       // "ProductName"
  std::string ProductVersion;    // "ProductVersion"
};

class TExecutableHandler : public TFileHandler {
 public:
  // Catalogues the members of an executable that may be a self-extracting archive.
  using TSelfExtractorProbe = void (*)(TContentSink& sink, const TIndexContext& context,
                                       const std::string& real_path);

  // `probe` runs for executables without version strings while StoreFileInfo is set;
  // nullptr while no archive handler is there to do it.
  explicit TExecutableHandler(TSelfExtractorProbe probe = nullptr) : probe_(probe) {}

  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;

  // The version strings of a PE image held in memory: the string table of the first
  // translation listed under VarFileInfo, or the first string table when none matches it.
  // Every offset and size of the image is checked; a damaged image gives empty strings.
  static TVersionStrings ReadVersionStrings(std::string_view image);
  // The same for a file on disk, read piece by piece (no more than the headers, the resource
  // directory and the version resource); empty strings when it cannot be read.
  static TVersionStrings ReadVersionFile(const std::string& path);
  // The strings of a VS_VERSIONINFO block (the resource's bytes).
  static TVersionStrings ParseVersionInfo(std::string_view block);

  // The words of the strings: all seven, each followed by a blank.
  static std::string VersionWords(const TVersionStrings& strings);
  // The description: company, product, version and comment lines, or "No file info" when
  // the words are blank.
  static std::string VersionDescription(const TVersionStrings& strings);

 private:
  TSelfExtractorProbe probe_;  // the self-extractor probe, or nullptr
};

}  // namespace varnolis
