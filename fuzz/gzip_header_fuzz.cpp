// The gzip header parser on arbitrary bytes: a header it accepts ends inside the bytes and
// its fields are slices of them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "indexer/handlers/u_GzipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  varnolis::TGzipHeader header;
  if (varnolis::ParseGzipHeader(bytes, header)) {
    if (header.DataOffset > size || header.Name.size() + header.Comment.size() > size) std::abort();
    if (header.Name.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
