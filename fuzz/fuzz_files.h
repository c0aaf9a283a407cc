// Index files made of fuzz input: a folder private to the fuzzing process and the split of an
// input into a companion table and a data file.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace varnolis::fuzz {

// A folder private to this process, made on first use and removed at exit.
inline const std::string& PrivateFolder() {
  static const std::string* folder = [] {
    char name[] = "/tmp/varnolis-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    auto* path = new std::string(name);  // outlives the exit handler below
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(PrivateFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Input of the form: companion length (2 bytes, little-endian, taken modulo the input size),
// the companion table, then the data file. Returns {companion, data}.
inline std::pair<std::string_view, std::string_view> SplitCompanion(std::string_view input) {
  size_t table_size = 0;
  if (input.size() >= 2) {
    table_size = (static_cast<uint8_t>(input[0]) |
                  static_cast<size_t>(static_cast<uint8_t>(input[1])) << 8) %
                 (input.size() - 1);
    input.remove_prefix(2);
  }
  table_size = std::min(table_size, input.size());
  return {input.substr(0, table_size), input.substr(table_size)};
}

}  // namespace varnolis::fuzz
