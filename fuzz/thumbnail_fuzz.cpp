// Thumbnails of arbitrary bytes: every decoder (JPEG, PNG, TIFF, GIF, and BMP/TGA/PSD/PNM
// through stb_image) must refuse or survive them. The first byte picks the box and the decode
// mode, the rest is the picture. A thumbnail, when one comes, must be a JPEG.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "indexer/u_Thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  varnolis::TThumbnailOptions options;
  options.BoxWidth = 1 + (data[0] & 0x3F) * 3;
  options.BoxHeight = 1 + (data[0] >> 1 & 0x3F) * 3;
  options.ScaledDecode = (data[0] & 0x80) == 0;
  const std::string jpeg = varnolis::MakeThumbnail(
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), options);
  if (!jpeg.empty() && jpeg.compare(0, 2, "\xFF\xD8") != 0) std::abort();
  return 0;
}
