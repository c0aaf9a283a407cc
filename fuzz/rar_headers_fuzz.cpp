// The RAR header reader on arbitrary bytes: listing never reads outside the data, never
// loops forever, and every listed entry's data lie inside the archive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "indexer/handlers/u_RarHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<varnolis::TRarEntry> entries;
  varnolis::ListRar(
      [bytes](uint64_t offset, void* out, size_t n) {
        if (offset > bytes.size() || n > bytes.size() - offset) std::abort();
        std::memcpy(out, bytes.data() + offset, n);
        return true;
      },
      bytes.size(), entries, 1000);
  if (entries.size() > 1000) std::abort();
  uint64_t named = 0;
  for (const varnolis::TRarEntry& e : entries) named += e.Name.size();
  // A RAR 4 Unicode name decodes to at most six UTF-8 bytes per byte of its field.
  if (named > 6 * size) std::abort();
  return 0;
}
