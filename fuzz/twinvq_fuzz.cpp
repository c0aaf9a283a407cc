// Any bytes as the start of a TwinVQ file: no crash; a header found valid has sound
// properties in range and texts no longer than the input; the file size given to the parser
// (the input's, or a larger one) changes only the duration.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "indexer/handlers/u_AudioReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const varnolis::TTwinVqInfo info = varnolis::ParseTwinVq(head, size);
  const varnolis::TTwinVqInfo larger = varnolis::ParseTwinVq(head, uint64_t{size} << 20);
  if (info.Valid != larger.Valid || info.Title != larger.Title) std::abort();
  if (!info.Valid) return 0;
  if (info.Channels < 1 || info.Channels > 2 || info.BitRate <= 0 || info.SampleRate <= 0)
    std::abort();
  if (!std::isfinite(info.Duration) || info.Duration < 0 || larger.Duration < info.Duration)
    std::abort();
  if (info.Title.size() + info.Author.size() + info.Comment.size() + info.Copyright.size() > size)
    std::abort();
  return 0;
}
