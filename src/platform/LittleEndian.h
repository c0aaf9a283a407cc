// Fixed-width little-endian integers in byte strings, as the program's own files (the cache
// files, the indexing journal) store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnolis::platform {

namespace detail {

template <typename T>
void PutLE(std::string& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

template <typename T>
T GetLE(const char* at) {
  T v = 0;
  for (size_t i = sizeof(T); i-- > 0;)
    v = static_cast<T>((v << 8) | static_cast<unsigned char>(at[i]));
  return v;
}

}  // namespace detail

inline void PutU16(std::string& out, uint16_t v) {
  detail::PutLE(out, v);
}
inline void PutU32(std::string& out, uint32_t v) {
  detail::PutLE(out, v);
}
inline void PutU64(std::string& out, uint64_t v) {
  detail::PutLE(out, v);
}

// REQUIRES: the bytes exist.
inline uint16_t GetU16(const char* at) {
  return detail::GetLE<uint16_t>(at);
}
inline uint32_t GetU32(const char* at) {
  return detail::GetLE<uint32_t>(at);
}
inline uint64_t GetU64(const char* at) {
  return detail::GetLE<uint64_t>(at);
}
inline uint16_t GetU16(std::string_view in, size_t at) {
  return GetU16(in.data() + at);
}
inline uint32_t GetU32(std::string_view in, size_t at) {
  return GetU32(in.data() + at);
}
inline uint64_t GetU64(std::string_view in, size_t at) {
  return GetU64(in.data() + at);
}

}  // namespace varnolis::platform
