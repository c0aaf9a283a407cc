// Reads a disk-list cache file made of fuzz input (the whole input is the file; the catalogue
// folder it names is taken as the one asked for, so that the checks behind it are reached).
// Whatever the bytes, parsing ends without reading outside them; a parsed cache finds each of
// its entries by folder name, and its entries encode to a file that parses to the same ones.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/u_DiskListCache.h"

namespace {

// The folder a cache file names: its length at byte 16, its bytes after the 40-byte header.
std::string_view FolderOf(std::string_view input) {
  if (input.size() < 40) return {};
  const size_t length = static_cast<unsigned char>(input[16]) |
                        static_cast<size_t>(static_cast<unsigned char>(input[17])) << 8;
  return input.substr(40, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnolis;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string folder(FolderOf(input));
  std::optional<TDiskListCache> cache = TDiskListCache::Parse(input, folder);
  if (!cache) return 0;
  for (const TDiskListEntry& entry : cache->Entries()) {
    if (cache->Find(entry.Folder) != &entry) __builtin_trap();
  }
  // Encoding is canonical: the entries encode to a file that parses to entries encoding to
  // the same bytes.
  const std::string again = TDiskListCache::Encode(cache->Entries(), folder);
  const std::optional<TDiskListCache> back = TDiskListCache::Parse(again, folder);
  if (!back || back->Size() != cache->Size()) __builtin_trap();
  if (TDiskListCache::Encode(back->Entries(), folder) != again) __builtin_trap();
  return 0;
}
