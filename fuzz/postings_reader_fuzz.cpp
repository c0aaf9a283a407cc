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

#include "fuzz_files.h"
#include "storage/u_CompressFunct.h"
#include "storage/u_DoubleIndexer.h"
#include "storage/u_IndexCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto [companion, rest] = varnolis::fuzz::SplitCompanion(input);
  const std::string path = varnolis::fuzz::PrivateFolder() + "/IDX_PLX.IDX";
  varnolis::fuzz::WriteFile(varnolis::CompanionName(path), companion);
  varnolis::fuzz::WriteFile(path, rest);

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
