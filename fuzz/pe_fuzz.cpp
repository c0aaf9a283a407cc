// The PE version-resource reader over arbitrary bytes, both as a whole image and as a bare
// VS_VERSIONINFO block. Every offset and size in them is untrusted: no crash, no read outside
// the input, no allocation beyond it, and the strings never hold a zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "indexer/handlers/u_ExeHandler.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckStrings(const varnolis::TVersionStrings& s, size_t input_size) {
  for (const std::string* text : {&s.CompanyName, &s.Comments, &s.FileDescription, &s.InternalName,
                                  &s.OriginalFilename, &s.ProductName, &s.ProductVersion}) {
    Check(text->find('\0') == std::string::npos);
    Check(text->size() <= input_size / 2);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckStrings(varnolis::TExecutableHandler::ReadVersionStrings(bytes), size);
  CheckStrings(varnolis::TExecutableHandler::ParseVersionInfo(bytes), size);
  const varnolis::TVersionStrings none;
  Check(varnolis::TExecutableHandler::VersionDescription(none) == "No file info");
  return 0;
}
