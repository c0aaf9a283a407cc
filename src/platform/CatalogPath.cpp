/*
 * Converts between UTF-8 Linux paths and stored catalogue paths by combining the slash swap with
 * TextCodec's Windows-1250 conversion in either direction.
 */
#include "platform/CatalogPath.h"

#include "platform/TextCodec.h"

namespace varnolis::platform {

std::string SwapSlashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') {
      c = '\\';
    } else if (c == '\\') {
      c = '/';
    }
  }
  return out;
}

std::string EncodeCatalogPath(std::string_view linux_utf8_path) {
  return SwapSlashes(Utf8To1250(linux_utf8_path));
}

std::string DecodeCatalogPath(std::string_view catalog_path) {
  return Cp1250ToUtf8(SwapSlashes(catalog_path));
}

}  // namespace varnolis::platform
