// Reads a search aid file made of fuzz input (the whole input is the file; the catalogue
// folder it names is taken as the one asked for, so that the checks behind it are reached).
// Whatever the bytes, parsing ends without reading outside them; a parsed aid answers every
// query with one flag per disk, lists its disks, and an update of it encodes a file that parses
// again with the disks it should hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/u_IndexerFinder.h"
#include "search/u_SearchAid.h"

namespace {

// The folder an aid file names: its length at byte 20, its bytes after the 40-byte header.
std::string_view FolderOf(std::string_view input) {
  if (input.size() < 40) return {};
  const size_t length = static_cast<unsigned char>(input[20]) |
                        static_cast<size_t>(static_cast<unsigned char>(input[21])) << 8;
  return input.substr(40, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnolis;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string folder(FolderOf(input));
  const std::optional<TSearchAid> aid = TSearchAid::Parse(input, folder);
  if (!aid) return 0;

  for (const char* query : {"alpha", "al", "ph or zz", "alpha not beta", "a?c", "x\x03y", "@`"}) {
    TParsedQuery parsed = ParseQuery(query, TDateFormat());
    for (const bool total : {false, true}) {
      for (const bool prefix : {false, true}) {
        TSearchSettings options;
        options.TotalSearch = total;
        options.PrefixMatch = prefix;
        if (aid->DisksThatMayMatch(parsed, options).size() != aid->DiskCount()) __builtin_trap();
      }
    }
  }
  for (size_t d = 0; d < aid->DiskCount(); ++d) {
    if (aid->FindDisk(aid->Folder(static_cast<int32_t>(d))) != static_cast<int32_t>(d))
      __builtin_trap();
  }
  const std::optional<std::vector<TAidDisk>> disks = aid->Disks();

  // Keep every disk but the first, add one.
  TAidDisk fresh;
  fresh.Folder = "fuzz-fresh-disk";
  fresh.Runs = {"alpha", "beta"};
  const std::string first = aid->DiskCount() > 0 ? std::string(aid->Folder(0)) : std::string();
  const std::optional<std::string> updated = TSearchAid::Update(
      &*aid, [&](std::string_view name) { return name != first && name != fresh.Folder; }, {fresh},
      folder);
  if (!updated) {
    // Only a damaged list of disk numbers stops an update, and Disks() sees the same damage.
    if (disks) __builtin_trap();
    return 0;
  }
  const std::optional<TSearchAid> again = TSearchAid::Parse(std::string_view(*updated), folder);
  if (!again) __builtin_trap();
  if (again->FindDisk(fresh.Folder) < 0) __builtin_trap();
  if (!first.empty() && first != fresh.Folder && again->FindDisk(first) >= 0) __builtin_trap();
  return 0;
}
