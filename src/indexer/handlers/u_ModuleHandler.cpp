/*
 * Indexes tracker modules by their title. The extension picks a fixed offset and length, and the
 * bytes there are read with pread. They go to the word parser with a '\x01' appended and, when
 * file info is stored, become the description.
 */
#include "indexer/handlers/u_ModuleHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "indexer/handlers/u_ContentSink.h"
#include "indexer/u_txtParser.h"
#include "platform/FileDescriptor.h"

namespace varnolis {

namespace {

struct TModuleRow {
  std::string_view ext;     // ".ext;"
  TModuleTitlePlace place;  // where its title is
};

// Title places of the module types. The .xm, .mtm, .far and .ult titles start right after
// their signatures ("Extended Module: ", "MTM" + version, "FAR" + 0xFE, "MAS_UTrack_V00" +
// version), so that no signature byte sticks to the first word of the title.
constexpr TModuleRow kModuleRows[] = {
    {".dmf;", {3, 58}},  {".far;", {4, 40}},  {".stm;", {0, 20}}, {".mod;", {0, 20}},
    {".mtm;", {4, 20}},  {".p16;", {3, 75}},  {".ptm;", {0, 28}}, {".s3m;", {0, 28}},
    {".xm;", {17, 20}},  {".669;", {2, 105}}, {".fpt;", {2, 32}}, {".fsm;", {2, 32}},
    {".pat;", {22, 60}}, {".mts;", {4, 20}},  {".vwf;", {0, 32}}, {".ult;", {15, 32}},
};

}  // namespace

// Linear search for an exact match of the ".ext;" key. An unknown type gets {0, 0}, which
// ReadTitle takes as nothing to read.
TModuleTitlePlace TModuleHandler::TitlePlace(std::string_view ext) {
  for (const TModuleRow& row : kModuleRows)
    if (row.ext == ext) return row.place;
  return {};
}

std::string TModuleHandler::ReadTitle(const std::string& path, TModuleTitlePlace place) {
  if (place.length == 0) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const platform::TFd closer(fd);
  std::string bytes(place.length, '\0');
  size_t got = 0;
  // Loops until `length` bytes are read, retrying after EINTR and after short reads. End of file
  // or an error keeps what was read. Example: .xm {17, 20} on a 30-byte file gives 13 bytes.
  while (got < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(place.offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::string TModuleHandler::TitleDescription(std::string_view title, size_t limit) {
  // The cut comes before blanking and trimming, so padding exposed by the cut is dropped too.
  // Example: "Song\0\0" with limit 5 becomes "Song\0", then "Song ", then "Song".
  std::string text(title.substr(0, limit));
  std::replace(text.begin(), text.end(), '\0', ' ');
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

void TModuleHandler::Index(TContentSink& sink, const TIndexContext& context,
                           const std::string& real_path, std::string_view ext) const {
  TTxtParser& parser = sink.Words();
  const std::string title = ReadTitle(real_path, TitlePlace(ext));
  std::string parsed = title;
  parsed.push_back('\x01');
  parser.ParseText(parsed);
  sink.AddMailWords();
  if (context.StoreFileInfo()) {
    const std::string description =
        TitleDescription(title, static_cast<size_t>(std::max(0, parser.Settings.DescriptionLimit)));
    if (!description.empty()) sink.StoreDescription(description);
  }
}

}  // namespace varnolis
