// Any bytes as the text window of a Windows Media file: no crash, and the four fields
// together never hold more characters than the window has code units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "indexer/handlers/u_AudioReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view window(reinterpret_cast<const char*>(data), size);
  const varnolis::TWmaText text = varnolis::ParseWmaText(window);
  const size_t total =
      text.Title.size() + text.Author.size() + text.Copyright.size() + text.Description.size();
  if (total > varnolis::kWmaTextWindow / 2) std::abort();
  return 0;
}
