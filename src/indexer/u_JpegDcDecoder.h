// A fast decoder of baseline JPEG pictures to their 1/8 scale: one pixel per 8 x 8 block of
// the most sampled component, exactly the pixels TurboJPEG gives when asked for 1/8 scale and
// RGB output. At that scale only each block's DC value is needed (and, for 4:2:0 chroma, the
// few coefficients of a 2 x 2 inverse DCT), so the entropy decoder skips the AC coefficients
// through combined look-up tables and splits large scans across threads.
//
// Only the common case is handled: 8-bit sequential Huffman coding, one scan, grey or YCbCr
// with 4:4:4, 4:2:2, 4:2:0 or 4:4:0 sampling. Anything else is "not handled", and the caller
// decodes the picture with TurboJPEG instead. Every length and count in the file is checked
// before use; nothing is allocated beyond what the file's size can fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnolis {

enum class TJpegDcStatus {
  Decoded,     // the picture is in the result
  NotHandled,  // a kind of JPEG this decoder does not read (progressive, arithmetic, ...)
  Fault,       // damaged scan data: a bad Huffman code, data ending early, bad restart markers
};

struct TJpegDcPicture {
  int32_t Width = 0;         // ceil(picture width / 8)
  int32_t Height = 0;        // ceil(picture height / 8)
  std::vector<uint8_t> Rgb;  // 3 bytes per pixel, rows from top to bottom
};

// How the work is split; the defaults suit production, tests force the other paths.
struct TJpegDcOptions {
  int Threads = 0;                  // worker threads; 0: min(hardware threads, 4)
  size_t ParallelBytes = 1u << 20;  // scans with less entropy-coded data use one thread
  size_t RangeBytes = 0;            // bytes per speculatively decoded range; 0: data / threads
};

// Decodes the JPEG held in `jpeg` to its 1/8-scale RGB picture. `picture` is filled only when
// the result is Decoded. Never throws (allocation failure gives Fault).
TJpegDcStatus DecodeJpegDc(std::string_view jpeg, TJpegDcPicture& picture,
                           const TJpegDcOptions& options = {});

}  // namespace varnolis
