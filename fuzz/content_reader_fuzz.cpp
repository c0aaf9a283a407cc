// Content reader over arbitrary files. Input: a 2-byte little-endian companion length, the
// companion IDX_CON.IDY, then the data file IDX_CON.IDX. Lookups must give texts or a
// CompressError, never crash, hang or allocate beyond the files.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "storage/u_CompressFunct.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_IndexCodec.h"

namespace {

// A folder private to this process, removed at exit.
const std::string& Folder() {
  static const std::string* folder = [] {
    char name[] = "/tmp/varnolis-fuzz-content-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    auto* path = new std::string(name);  // outlives the exit handler below
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    return path;
  }();
  return *folder;
}

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t table_size = 0;
  if (input.size() >= 2) {
    table_size =
        (static_cast<uint8_t>(input[0]) | static_cast<uint8_t>(input[1]) << 8) % (input.size() - 1);
    input.remove_prefix(2);
  }
  table_size = std::min(table_size, input.size());
  const std::string path = Folder() + "/IDX_CON.IDX";
  Write(varnolis::CompanionName(path), input.substr(0, table_size));
  Write(path, input.substr(table_size));

  varnolis::TContentIndexer reader;
  reader.SetFile(path, 4);
  for (int32_t doc : {0, 1, 2, 3, 8, 100, 250, 1025, 65536, INT32_MAX, -1}) {
    try {
      reader.GetContent(doc);
    } catch (const varnolis::CompressError&) {
    }
  }
  return 0;
}
