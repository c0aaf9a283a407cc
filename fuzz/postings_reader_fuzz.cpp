// Postings readers over arbitrary files. Input: a 2-byte little-endian companion length,
// the companion IDX_PLX.IDY, then the data file IDX_PLX.IDX. Lookups must give lists or a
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
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"

namespace {

// A folder private to this process, removed at exit.
const std::string& Folder() {
  static const std::string* folder = [] {
    char name[] = "/tmp/varnolis-fuzz-postings-XXXXXX";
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
  const std::string path = Folder() + "/IDX_PLX.IDX";
  Write(varnolis::CompanionName(path), input.substr(0, table_size));
  Write(path, input.substr(table_size));

  varnolis::TDoubleIndexer reader;
  reader.SetFile(path, 4);
  reader.Load();
  for (int32_t word : {0, 1, 2, 99, 100, 101, 199, 200, 1000, 65536, INT32_MAX, -1}) {
    try {
      reader.GetPostings(word);
    } catch (const varnolis::CompressError&) {
    }
  }
  varnolis::ReadIndexBlock("", 0, 0);

  varnolis::TDoubleIndexerStream stream;
  if (stream.Open(path, 4))
    for (int32_t word = 0; word < 300; ++word) stream.NextStored(word);
  return 0;
}
