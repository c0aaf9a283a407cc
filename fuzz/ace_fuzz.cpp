// The ACE reader on arbitrary bytes: listing never reads outside the data, never loops
// forever, and every listed member's data lie inside the archive. Unpacking every member in
// order (stored and LZ77, solid chains too) never reads outside the data and never hands on
// more bytes than the member declares.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "indexer/handlers/u_AceReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const varnolis::TAceSource source = [bytes](uint64_t offset, void* out, size_t n) {
    if (offset > bytes.size() || n > bytes.size() - offset) std::abort();
    std::memcpy(out, bytes.data() + offset, n);
    return true;
  };
  std::vector<varnolis::TAceEntry> entries;
  varnolis::ListAce(source, bytes.size(), entries, 1000);
  for (const varnolis::TAceEntry& e : entries)
    if (e.DataOffset > size || e.PackedSize > size - e.DataOffset) std::abort();
  // A small cap keeps each run fast; the decoder's own bounds are what is tested.
  constexpr uint64_t kLimit = 1 << 20;
  varnolis::TAceUnpacker unpacker(source, entries);
  for (const varnolis::TAceEntry& e : entries) {
    uint64_t got = 0;
    unpacker.Unpack(e, kLimit, [&got, &e](const char*, size_t n) {
      got += n;
      if (got > e.UnpackedSize || got >= kLimit) std::abort();
      return true;
    });
  }
  return 0;
}
