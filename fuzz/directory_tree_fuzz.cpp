// The directory tree builder over arbitrary document list bytes: the first byte gives the
// length of the directory path that follows it, the rest is the content of DOC_PLX.IDX.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "catalogue/u_DirectoryTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      "/tmp/varnolis-directory-tree-fuzz-" + std::to_string(::getpid()) + ".IDX";
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t length = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 16;
  const std::string directory = input.substr(input.empty() ? 0 : 1, length);
  const std::string content = input.size() > 1 + length ? input.substr(1 + length) : "";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);

  varnolis::ListingCache cache;
  varnolis::ListDirectory(path, directory, cache);
  varnolis::CollectDirectoryList(path, directory);
  varnolis::CollectFileList(path, directory, "\t");
  varnolis::DirectoryTotals(path, directory);
  std::remove(path.c_str());
  return 0;
}
