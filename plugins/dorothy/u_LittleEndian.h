// Little-endian numbers read from untrusted bytes: a number that would reach past the end
// reads as 0, so a reader never leaves its buffer whatever offsets a file claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnolis::dorothy {

inline uint8_t Le8(std::string_view b, size_t at) {
  return at < b.size() ? static_cast<uint8_t>(b[at]) : 0;
}

inline uint16_t Le16(std::string_view b, size_t at) {
  if (at > b.size() || b.size() - at < 2) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

inline uint32_t Le32(std::string_view b, size_t at) {
  if (at > b.size() || b.size() - at < 4) return 0;
  return static_cast<uint32_t>(Le16(b, at)) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}

}  // namespace varnolis::dorothy
