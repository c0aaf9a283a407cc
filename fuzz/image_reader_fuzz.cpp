// Image reader over arbitrary files. Input: a 2-byte little-endian companion length, the
// companion IDX_IMG.IDY, then the data file IDX_IMG.IDX. Lookups must give payloads no
// larger than the data file, never crash or hang.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_files.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_IndexCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto [companion, rest] = varnolis::fuzz::SplitCompanion(input);
  const std::string path = varnolis::fuzz::PrivateFolder() + "/IDX_IMG.IDX";
  varnolis::fuzz::WriteFile(varnolis::CompanionName(path), companion);
  const std::string_view payloads = rest;
  varnolis::fuzz::WriteFile(path, payloads);

  varnolis::TImageFinder finder;
  finder.SetFile(path, 4);
  for (int32_t doc : {0, 1, 4, 9, 1000, INT32_MAX, -1})
    if (finder.GetImage(doc).size() > payloads.size()) std::abort();
  return 0;
}
