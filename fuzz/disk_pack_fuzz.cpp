// Reads a disk pack file made of fuzz input (the whole input is the file; the catalogue folder
// it names is taken as the one asked for, so that the checks behind it are reached). Whatever
// the bytes, parsing ends without reading outside them; a parsed pack finds each entry by its
// folder name, reads each entry or refuses it, and rewriting it gives a pack that parses with
// the entries that read back, holding the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "search/u_DiskPack.h"

namespace {

// The folder a pack names: its length at byte 16, its bytes after the 48-byte header.
std::string_view FolderOf(std::string_view input) {
  if (input.size() < 48) return {};
  const size_t length = static_cast<unsigned char>(input[16]) |
                        static_cast<size_t>(static_cast<unsigned char>(input[17])) << 8;
  return input.substr(48, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnolis;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string folder(FolderOf(input));
  const std::optional<TDiskPack> pack = TDiskPack::Parse(std::string(input), folder);
  if (!pack) return 0;
  size_t readable = 0;
  for (size_t d = 0; d < pack->DiskCount(); ++d) {
    const auto disk = static_cast<int32_t>(d);
    if (pack->Find(pack->Folder(disk)) != disk) std::abort();
    if (pack->Read(disk)) ++readable;
  }
  const std::string rewritten = TDiskPack::Update(
      &*pack, [](std::string_view) { return true; }, {}, folder);
  const std::optional<TDiskPack> again = TDiskPack::Parse(rewritten, folder);
  if (!again || again->DiskCount() != readable) std::abort();
  for (size_t d = 0; d < again->DiskCount(); ++d) {
    const auto disk = static_cast<int32_t>(d);
    const int32_t old = pack->Find(again->Folder(disk));
    const std::optional<TPackedFiles> before = pack->Read(old);
    const std::optional<TPackedFiles> after = again->Read(disk);
    if (!before || !after || before->Files != after->Files) std::abort();
    if (!(pack->Stamp(old) == again->Stamp(disk))) std::abort();
  }
  return 0;
}
