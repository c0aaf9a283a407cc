// Mapping between Linux paths and catalogue paths. A catalogue path always has the Windows
// form with '\' separators; a Linux path maps to it by swapping '/' and '\' (a '\' inside a
// Linux name becomes '/', which no Linux name can hold, so the swap is its own inverse):
// /media/ann/CD/x.txt is stored as \media\ann\CD\x.txt, and the network root //server/share/
// as \\server\share\.
#pragma once

#include <string>
#include <string_view>

namespace varnolis::platform {

// Swaps every '/' and '\' and leaves all other bytes alone. Works on UTF-8 and on
// Windows-1250 text alike, since both keep the two characters as single ASCII bytes.
std::string SwapSlashes(std::string_view path);

// The catalogue form of a Linux path, in the same encoding (only the separators change).
inline std::string LinuxToCatalogPath(std::string_view linux_path) {
  return SwapSlashes(linux_path);
}
// The Linux form of a catalogue path, in the same encoding; the inverse of LinuxToCatalogPath.
inline std::string CatalogToLinuxPath(std::string_view catalog_path) {
  return SwapSlashes(catalog_path);
}

// A UTF-8 Linux path as it is stored in the catalogue: separators swapped and the text in
// Windows-1250 (characters the code page lacks become '?', so only paths within the code
// page come back unchanged through DecodeCatalogPath).
std::string EncodeCatalogPath(std::string_view linux_utf8_path);
// A stored Windows-1250 catalogue path as a UTF-8 Linux path.
std::string DecodeCatalogPath(std::string_view catalog_path);

}  // namespace varnolis::platform
