// Reads a document list made of fuzz input. Input: one byte choosing the number width, two
// bytes (little-endian) giving the length of the companion DOC_PLX.IDY, the companion, and
// the rest as DOC_PLX.IDX. Every lookup must end without a crash or hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"

namespace {

// A folder private to this process, removed when it ends.
struct FuzzDir {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("varnolis-fuzz-doclist-" + std::to_string(::getpid()));
  FuzzDir() { std::filesystem::create_directories(path); }
  ~FuzzDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzDir dir;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 3) return 0;
  const int width = 2 + static_cast<unsigned char>(input[0]) % 3;
  const size_t companion_size = static_cast<unsigned char>(input[1]) |
                                static_cast<size_t>(static_cast<unsigned char>(input[2])) << 8;
  input.remove_prefix(3);
  const std::string_view companion = input.substr(0, companion_size);
  input.remove_prefix(companion.size());

  const std::string path = (dir.path / "DOC_PLX.IDX").string();
  WriteFile(path, input);
  WriteFile(varnolis::CompanionName(path), companion);

  varnolis::TSimpleIndexer reader;
  reader.SetFile(path, width);
  reader.Load();
  for (int32_t doc : {0, 1, 2, 5, 99, 100, 101, 150, 199, 200, 250, 65536, 1 << 24, -1}) {
    const std::string record = reader.GetRecord(doc);
    if (record.find('\x04') != std::string::npos) __builtin_trap();
    reader.FindDescriptionFile(doc);
  }
  return 0;
}
