// The HTML handler's text functions over arbitrary bytes: decoding the page's encoding,
// stripping tags and entities and squeezing the blank lines of a description never make the
// text longer.
// A text without '<', '>' or '&' passes the stripper unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "indexer/handlers/u_HtmlHandler.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const std::string text = varnolis::THtmlHandler::StripHtml(html);
  Check(text.size() <= html.size());
  if (html.find_first_of("<>&") == std::string_view::npos) Check(text == html);
  const std::string squeezed = varnolis::THtmlHandler::SqueezeLines(text);
  Check(squeezed.size() <= text.size());
  Check(varnolis::THtmlHandler::DecodeHtml(std::string(html)).size() <= html.size());
  return 0;
}
