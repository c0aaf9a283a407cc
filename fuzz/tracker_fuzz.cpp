// The tracker-module handler's reading over arbitrary files. Input: one byte choosing the
// module type, then the file. The title must be exactly the bytes of the type's title place
// that the file holds, and its description a cleaned start of it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "indexer/handlers/u_ModuleHandler.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}

// A file private to this process, removed at exit.
const std::string& File() {
  static const std::string* file = [] {
    char name[] = "/tmp/varnolis-fuzz-module-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    auto* path = new std::string(name);  // outlives the exit handler below
    std::atexit([] { ::unlink(File().c_str()); });
    return path;
  }();
  return *file;
}

constexpr std::string_view kTypes[] = {".dmf;", ".far;", ".stm;", ".mod;", ".mtm;", ".p16;",
                                       ".ptm;", ".s3m;", ".xm;",  ".669;", ".fpt;", ".fsm;",
                                       ".pat;", ".mts;", ".vwf;", ".ult;", ".txt;"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view type = kTypes[data[0] % std::size(kTypes)];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::ofstream(File(), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const varnolis::TModuleTitlePlace place = varnolis::TModuleHandler::TitlePlace(type);
  const std::string title = varnolis::TModuleHandler::ReadTitle(File(), place);
  const std::string_view expected =
      place.offset < bytes.size() ? bytes.substr(place.offset, place.length) : std::string_view();
  Check(title == expected);
  const std::string description = varnolis::TModuleHandler::TitleDescription(title, 10);
  Check(description.size() <= 10 && description.find('\0') == std::string::npos);
  Check(description.empty() || description.back() != ' ');
  return 0;
}
