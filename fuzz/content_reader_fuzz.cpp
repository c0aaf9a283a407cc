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

#include "fuzz_files.h"
#include "storage/u_CompressFunct.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_IndexCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto [companion, rest] = varnolis::fuzz::SplitCompanion(input);
  const std::string path = varnolis::fuzz::PrivateFolder() + "/IDX_CON.IDX";
  varnolis::fuzz::WriteFile(varnolis::CompanionName(path), companion);
  varnolis::fuzz::WriteFile(path, rest);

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
