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

#include "fuzz_files.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 3) return 0;
  const int width = 2 + static_cast<unsigned char>(input[0]) % 3;
  const size_t companion_size = static_cast<unsigned char>(input[1]) |
                                static_cast<size_t>(static_cast<unsigned char>(input[2])) << 8;
  input.remove_prefix(3);
  const std::string_view companion = input.substr(0, companion_size);
  input.remove_prefix(companion.size());

  const std::string path = varnolis::fuzz::PrivateFolder() + "/DOC_PLX.IDX";
  varnolis::fuzz::WriteFile(path, input);
  varnolis::fuzz::WriteFile(varnolis::CompanionName(path), companion);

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
