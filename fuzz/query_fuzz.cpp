// The query text operations of the search engine on arbitrary bytes: condition extraction,
// word splitting, masks, e-mail detection and date reading must end and stay in bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "search/u_IndexerFinder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnolis;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string query = input;
  for (const char* key : {"EXTENSION ", "FILE SIZE", "FILE DATE"}) {
    while (!TakeCondition(query, key).empty()) {
    }
  }
  const bool email = ContainsEmailAddress(query);
  ProtectDecimalPoints(query, email);
  TQueryOperator op;
  while (!NextQueryWord(query, op).empty() || !query.empty()) {
  }
  const size_t half = input.size() / 2;
  MatchMask(std::string_view(input).substr(0, half), std::string_view(input).substr(half));
  TDateTime when;
  TDateFormat().ParseDateTime(input, when);
  return 0;
}
