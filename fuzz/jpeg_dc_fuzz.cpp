// The 1/8-scale JPEG decoder on arbitrary bytes: it must refuse or survive them, and its
// parallel paths (speculative ranges of a few bytes, restart intervals split among threads)
// must give exactly what one thread gives. The first byte picks the range size.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "indexer/u_JpegDcDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view jpeg(reinterpret_cast<const char*>(data + 1), size - 1);
  varnolis::TJpegDcOptions one;
  one.Threads = 1;
  varnolis::TJpegDcOptions many;
  many.Threads = 3;
  many.ParallelBytes = 0;
  many.RangeBytes = 1 + data[0] % 64;
  varnolis::TJpegDcPicture a, b;
  const varnolis::TJpegDcStatus sa = varnolis::DecodeJpegDc(jpeg, a, one);
  const varnolis::TJpegDcStatus sb = varnolis::DecodeJpegDc(jpeg, b, many);
  if ((sa == varnolis::TJpegDcStatus::Decoded) != (sb == varnolis::TJpegDcStatus::Decoded))
    std::abort();
  if (sa == varnolis::TJpegDcStatus::Decoded) {
    if (a.Rgb != b.Rgb || a.Width != b.Width || a.Height != b.Height) std::abort();
    if (a.Rgb.size() != static_cast<size_t>(a.Width) * a.Height * 3) std::abort();
  }
  return 0;
}
