// The ACE reader on arbitrary bytes: listing never reads outside the data, never loops
// forever, and every listed member's data lie inside the archive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "indexer/handlers/u_AceReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<varnolis::TAceEntry> entries;
  varnolis::ListAce(
      [bytes](uint64_t offset, void* out, size_t n) {
        if (offset > bytes.size() || n > bytes.size() - offset) std::abort();
        std::memcpy(out, bytes.data() + offset, n);
        return true;
      },
      bytes.size(), entries, 1000);
  for (const varnolis::TAceEntry& e : entries)
    if (e.DataOffset > size || e.PackedSize > size - e.DataOffset) std::abort();
  return 0;
}
