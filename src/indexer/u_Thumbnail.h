// JPEG thumbnails of pictures for the image file: decode (JPEG through TurboJPEG's scaled
// decoding, PNG, TIFF, GIF, and BMP/TGA/PSD/PNM through stb_image), fit into the thumbnail
// box, flatten onto white and encode as JPEG.
//
// Pictures come from outside: every size a picture declares is checked before anything is
// allocated for it, and a picture that cannot be read simply gives no thumbnail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolis {

// Largest picture side and pixel count decoded; bigger pictures get no thumbnail.
inline constexpr int32_t kMaxPictureSide = 65535;
inline constexpr int64_t kMaxPicturePixels = 200'000'000;
// Picture files larger than this are not read.
inline constexpr uint64_t kMaxPictureFileBytes = 512ull << 20;

// The picture types of the image list that the decoders read (".ext;" entries); the other
// types of that list get no thumbnail.
inline constexpr std::string_view kThumbnailTypes =
    ".gif;.jpeg;.jpg;.tga;.vst;.png;.tiff;.tif;.bmp;.pgm;.ppm;.psd;";

struct TThumbnailSize {
  int32_t Width = 0;   // pixels
  int32_t Height = 0;  // pixels
};

// The size of the thumbnail of a width x height picture in a box_width x box_height box: a
// picture inside the box keeps its size; a larger one is fitted keeping its aspect, the
// dependent side truncated (at least 1 pixel). Zero size when any argument is below 1.
TThumbnailSize FitThumbnail(int32_t width, int32_t height, int32_t box_width, int32_t box_height);

struct TThumbnailOptions {
  int32_t BoxWidth = 100;    // thumbnail box in pixels
  int32_t BoxHeight = 100;   // thumbnail box in pixels
  int Quality = 50;          // JPEG quality 1..100
  int32_t MinWidth = 0;      // narrower pictures get no thumbnail (when > 0)
  int32_t MinHeight = 0;     // lower pictures get no thumbnail (when > 0)
  bool ScaledDecode = true;  // JPEG: decode at the smallest scale that still covers the box
};

// The JPEG thumbnail of a picture held in memory (the file's bytes, type found from its
// content), or "" when the picture cannot be read, is too large, is below the minimum size
// or the options are unusable. Never throws.
std::string MakeThumbnail(std::string_view picture, const TThumbnailOptions& options);

// MakeThumbnail of the file at `path` (a Linux path); "" when the file cannot be read or is
// larger than kMaxPictureFileBytes. Never throws.
std::string MakeThumbnailOfFile(const std::string& path, const TThumbnailOptions& options);

}  // namespace varnolis
