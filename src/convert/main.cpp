// varnolis-convert: runs one converter library for one file in a process of its own, so that
// a converter that crashes, hangs or eats memory takes only this process down.
//
//   varnolis-convert LIBRARY.so ENTRY ARG...
//
// ENTRY is one of the four converter entry points; the arguments follow its C signature:
//   pdf2text_Ehe    SRC OUT MODE MAX_WORDS INFO_SIZE   (the info buffer goes to stdout)
//   doc2txt         SRC OUT CODEPAGE CODEPAGE_AGAIN MAX_WORDS FLAGS
//   ExportTxt       SRC OUT MAX_WORDS FLAGS
//   getDVDVideoInfo SRC OUT
// Exit status: 0 when the entry point returned 0, 1 when it returned anything else, and the
// TConvertExit codes below when the call could not be made.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "convert_exit.h"

namespace {

using varnolis::TConvertExit;

using TPdf2Text = int (*)(const char*, const char*, int, int, char*, int);
using TDoc2Txt = int (*)(const char*, const char*, const char*, const char*, int, int);
using TExportTxt = int (*)(const char*, const char*, int, int);
using TDvdInfo = int (*)(const char*, const char*);

// The entry points this runner knows: their names and how many arguments follow the name.
struct TEntry {
  const char* name;  // exported symbol
  int arguments;     // command-line arguments after ENTRY
};
constexpr TEntry kEntries[] = {
    {"pdf2text_Ehe", 5},
    {"doc2txt", 6},
    {"ExportTxt", 4},
    {"getDVDVideoInfo", 2},
};

// The largest info buffer a caller may ask for.
constexpr int kMaxInfoSize = 1 << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

[[noreturn]] void Fail(TConvertExit code, const char* what, const char* detail) {
  std::fprintf(stderr, "varnolis-convert: %s%s%s\n", what, detail ? ": " : "",
               detail ? detail : "");
  std::exit(static_cast<int>(code));
}

bool ParseInt(const char* text, int& value) {
  const std::string_view s(text);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  return error == std::errc() && end == s.data() + s.size();
}

int IntArgument(const char* text) {
  int value = 0;
  if (!ParseInt(text, value)) Fail(TConvertExit::kUsage, "not a number", text);
  return value;
}

void SetLimit(int resource, rlim_t value) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value) value = limit.rlim_max;
  limit.rlim_cur = value;
  ::setrlimit(resource, &limit);
}

// A converter gets 2 GiB of address space (AddressSanitizer reserves far more, so not under
// it), a bounded amount of CPU time as a second guard besides the caller's time-out, and
// never writes a core file.
void LimitSelf() {
  if (!kAddressSanitizer) SetLimit(RLIMIT_AS, rlim_t{2} << 30);
  SetLimit(RLIMIT_CPU, 300);
  SetLimit(RLIMIT_CORE, 0);
}

// Writes the info buffer up to its first zero byte.
void WriteInfo(const std::vector<char>& info) {
  const void* end = std::memchr(info.data(), 0, info.size());
  const size_t length =
      end ? static_cast<size_t>(static_cast<const char*>(end) - info.data()) : info.size();
  if (length > 0 && std::fwrite(info.data(), 1, length, stdout) != length)
    Fail(TConvertExit::kOutput, "cannot write the document properties", nullptr);
  if (std::fflush(stdout) != 0)
    Fail(TConvertExit::kOutput, "cannot write the document properties", nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    Fail(TConvertExit::kUsage, "usage: varnolis-convert LIBRARY.so ENTRY ARG...", nullptr);
  const char* library = argv[1];
  const std::string_view entry_name = argv[2];
  const TEntry* entry = nullptr;
  for (const TEntry& e : kEntries)
    if (entry_name == e.name) entry = &e;
  if (entry == nullptr) Fail(TConvertExit::kUsage, "unknown entry point", argv[2]);
  if (argc - 3 != entry->arguments)
    Fail(TConvertExit::kUsage, "wrong number of arguments for", entry->name);
  char** args = argv + 3;

  // Numbers are checked before anything is loaded.
  std::vector<int> numbers;
  if (entry_name == "pdf2text_Ehe") {
    numbers = {IntArgument(args[2]), IntArgument(args[3]), IntArgument(args[4])};
    if (numbers[2] < 1 || numbers[2] > kMaxInfoSize)
      Fail(TConvertExit::kUsage, "info size out of range", args[4]);
  } else if (entry_name == "doc2txt") {
    numbers = {IntArgument(args[4]), IntArgument(args[5])};
  } else if (entry_name == "ExportTxt") {
    numbers = {IntArgument(args[2]), IntArgument(args[3])};
  }

  LimitSelf();
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) Fail(TConvertExit::kNoLibrary, "cannot load the library", ::dlerror());
  void* symbol = ::dlsym(handle, entry->name);
  if (symbol == nullptr) Fail(TConvertExit::kNoEntry, "entry point missing", entry->name);

  int result = 0;
  if (entry_name == "pdf2text_Ehe") {
    std::vector<char> info(static_cast<size_t>(numbers[2]), '\0');
    result = reinterpret_cast<TPdf2Text>(symbol)(args[0], args[1], numbers[0], numbers[1],
                                                 info.data(), numbers[2]);
    info.back() = '\0';  // whatever the converter did, the text ends inside the buffer
    WriteInfo(info);
  } else if (entry_name == "doc2txt") {
    result = reinterpret_cast<TDoc2Txt>(symbol)(args[0], args[1], args[2], args[3], numbers[0],
                                                numbers[1]);
  } else if (entry_name == "ExportTxt") {
    result = reinterpret_cast<TExportTxt>(symbol)(args[0], args[1], numbers[0], numbers[1]);
  } else {
    result = reinterpret_cast<TDvdInfo>(symbol)(args[0], args[1]);
  }
  // The library is not closed: the process ends here, and unloading a library that left
  // threads or handlers behind is where converters tend to crash.
  std::fflush(stdout);
  std::_Exit(result == 0 ? 0 : static_cast<int>(TConvertExit::kFailed));
}
