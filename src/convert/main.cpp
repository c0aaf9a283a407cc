// varnolis-convert: runs converter libraries in a process of their own, so that a converter
// that crashes, hangs or eats memory takes only this process down.
//
//   varnolis-convert LIBRARY.so ENTRY ARG...          one call, then the process ends
//   varnolis-convert --serve MAX_OUTPUT_BYTES         one call per request (convert_exit.h)
//
// ENTRY is one of the four converter entry points; the arguments follow its C signature:
//   pdf2text_Ehe    SRC OUT MODE MAX_WORDS INFO_SIZE   (the info buffer goes to stdout)
//   doc2txt         SRC OUT CODEPAGE CODEPAGE_AGAIN MAX_WORDS FLAGS
//   ExportTxt       SRC OUT MAX_WORDS FLAGS
//   getDVDVideoInfo SRC OUT
// Exit status of one call, and status of an answer: 0 when the entry point returned 0, 1 when
// it returned anything else, and the TConvertExit codes when the call could not be made.
//
// Serving, each library is loaded once and stays loaded. The process limits itself: 2 GiB of
// address space, 300 s of CPU time per call, output files of at most MAX_OUTPUT_BYTES (a
// write past it fails instead of filling the disk), and it retires after a call that took it
// past 1 GiB of resident memory, so that a converter that leaks is started afresh.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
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
constexpr int kMaxInfoSize = static_cast<int>(varnolis::kMaxAnswerProperties);
// CPU seconds one call may use.
constexpr rlim_t kCpuSecondsPerCall = 300;
// A serving runner that holds more resident memory than this after a call retires.
constexpr int64_t kRetireResidentBytes = int64_t{1} << 30;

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

// Says why a call cannot be made, on standard error, and gives the code back.
TConvertExit Report(TConvertExit code, const char* what, const char* detail) {
  std::fprintf(stderr, "varnolis-convert: %s%s%s\n", what, detail ? ": " : "",
               detail ? detail : "");
  return code;
}

bool ParseInt(const std::string& text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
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
  SetLimit(RLIMIT_CPU, kCpuSecondsPerCall);
  SetLimit(RLIMIT_CORE, 0);
}

// The CPU limit counts the whole life of the process: a serving runner moves it on before
// each call, so that every call gets the same allowance.
void AllowCpuForOneCall() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return;
  const rlim_t used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
  SetLimit(RLIMIT_CPU, used + kCpuSecondsPerCall);
}

// Loaded libraries by path. They are never closed: unloading a library that left threads or
// handlers behind is where converters tend to crash.
std::map<std::string, void*> loaded_libraries;

void* LoadLibrary(const std::string& path) {
  const auto known = loaded_libraries.find(path);
  if (known != loaded_libraries.end()) return known->second;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) loaded_libraries.emplace(path, handle);
  return handle;
}

// One call: args are LIBRARY ENTRY ARG...; `info` receives pdf2text_Ehe's document properties
// up to their first zero byte.
TConvertExit Call(const std::vector<std::string>& args, std::string& info) {
  info.clear();
  if (args.size() < 2)
    return Report(TConvertExit::kUsage, "usage: varnolis-convert LIBRARY.so ENTRY ARG...", nullptr);
  const std::string& entry_name = args[1];
  const TEntry* entry = nullptr;
  for (const TEntry& e : kEntries)
    if (entry_name == e.name) entry = &e;
  if (entry == nullptr) return Report(TConvertExit::kUsage, "unknown entry point", args[1].c_str());
  if (static_cast<int>(args.size()) - 2 != entry->arguments)
    return Report(TConvertExit::kUsage, "wrong number of arguments for", entry->name);
  const std::string* a = args.data() + 2;

  // Numbers are checked before anything is loaded.
  std::vector<int> numbers;
  std::vector<size_t> number_args;
  if (entry_name == "pdf2text_Ehe") {
    number_args = {2, 3, 4};
  } else if (entry_name == "doc2txt") {
    number_args = {4, 5};
  } else if (entry_name == "ExportTxt") {
    number_args = {2, 3};
  }
  for (const size_t i : number_args) {
    int value = 0;
    if (!ParseInt(a[i], value)) return Report(TConvertExit::kUsage, "not a number", a[i].c_str());
    numbers.push_back(value);
  }
  if (entry_name == "pdf2text_Ehe" && (numbers[2] < 1 || numbers[2] > kMaxInfoSize))
    return Report(TConvertExit::kUsage, "info size out of range", a[4].c_str());

  void* handle = LoadLibrary(args[0]);
  if (handle == nullptr)
    return Report(TConvertExit::kNoLibrary, "cannot load the library", ::dlerror());
  void* symbol = ::dlsym(handle, entry->name);
  if (symbol == nullptr) return Report(TConvertExit::kNoEntry, "entry point missing", entry->name);

  int result = 0;
  if (entry_name == "pdf2text_Ehe") {
    std::vector<char> buffer(static_cast<size_t>(numbers[2]), '\0');
    result = reinterpret_cast<TPdf2Text>(symbol)(a[0].c_str(), a[1].c_str(), numbers[0], numbers[1],
                                                 buffer.data(), numbers[2]);
    buffer.back() = '\0';  // whatever the converter did, the text ends inside the buffer
    info.assign(buffer.data());
  } else if (entry_name == "doc2txt") {
    result = reinterpret_cast<TDoc2Txt>(symbol)(a[0].c_str(), a[1].c_str(), a[2].c_str(),
                                                a[3].c_str(), numbers[0], numbers[1]);
  } else if (entry_name == "ExportTxt") {
    result =
        reinterpret_cast<TExportTxt>(symbol)(a[0].c_str(), a[1].c_str(), numbers[0], numbers[1]);
  } else {
    result = reinterpret_cast<TDvdInfo>(symbol)(a[0].c_str(), a[1].c_str());
  }
  return result == 0 ? TConvertExit::kOk : TConvertExit::kFailed;
}

// Standard input read in blocks: a request arrives in one write, so it takes one read instead
// of one per number and string.
class TInput {
 public:
  explicit TInput(int fd) : fd_(fd) {}
  // Copies the next `size` bytes to `data`; false at the end of the input.
  bool Read(void* data, size_t size) {
    auto* out = static_cast<char*>(data);
    while (size > 0) {
      if (start_ == end_ && !Fill()) return false;
      const size_t n = std::min(size, end_ - start_);
      std::memcpy(out, buffer_ + start_, n);
      start_ += n;
      out += n;
      size -= n;
    }
    return true;
  }

 private:
  bool Fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      start_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
  }

  int fd_;                  // the descriptor read
  char buffer_[1 << 16]{};  // bytes read and not yet taken
  size_t start_ = 0;        // first byte not taken
  size_t end_ = 0;          // end of the bytes read
};

bool WriteExact(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadNumber(TInput& in, uint32_t& value) {
  unsigned char b[4];
  if (!in.Read(b, 4)) return false;
  value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

void AppendNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// Reads one request; false at the end of the input or on a malformed request.
bool ReadRequest(TInput& in, std::vector<std::string>& args) {
  uint32_t count = 0;
  if (!ReadNumber(in, count) || count > varnolis::kMaxRequestStrings) return false;
  args.assign(count, std::string());
  for (std::string& arg : args) {
    uint32_t length = 0;
    if (!ReadNumber(in, length) || length > varnolis::kMaxRequestStringBytes) return false;
    arg.resize(length);
    if (length > 0 && !in.Read(arg.data(), length)) return false;
    if (arg.find('\0') != std::string::npos) return false;
  }
  return true;
}

[[noreturn]] void Serve(const char* max_output) {
  int64_t output_limit = 0;
  const std::string_view text(max_output);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), output_limit);
  if (error != std::errc() || end != text.data() + text.size() || output_limit <= 0) {
    Report(TConvertExit::kUsage, "not a number", max_output);
    std::_Exit(static_cast<int>(TConvertExit::kUsage));
  }
  // The answers get a descriptor of their own; what a converter prints goes to stderr.
  const int answers = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (answers < 0 || ::dup2(2, 1) < 0) std::_Exit(static_cast<int>(TConvertExit::kOutput));
  LimitSelf();
  SetLimit(RLIMIT_FSIZE, static_cast<rlim_t>(output_limit));
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG

  std::vector<std::string> args;
  std::string info;
  bool retiring = false;
  TInput requests(0);
  while (!retiring && ReadRequest(requests, args)) {
    // A call that made the process grow past the limit is its last: the memory a converter
    // leaked or keeps in its caches goes with the process.
    AllowCpuForOneCall();
    const TConvertExit status = Call(args, info);
    std::fflush(stdout);
    std::fflush(stderr);
    rusage usage{};
    retiring = ::getrusage(RUSAGE_SELF, &usage) == 0 &&
               int64_t{usage.ru_maxrss} * 1024 > kRetireResidentBytes;
    std::string answer;
    AppendNumber(answer, static_cast<uint32_t>(status));
    AppendNumber(answer, retiring ? 1 : 0);
    AppendNumber(answer, static_cast<uint32_t>(info.size()));
    answer += info;
    if (!WriteExact(answers, answer.data(), answer.size())) break;
  }
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == varnolis::kServeOption) Serve(argv[2]);
  const std::vector<std::string> args(argv + 1, argv + argc);
  LimitSelf();
  std::string info;
  const TConvertExit status = Call(args, info);
  if (!info.empty() && std::fwrite(info.data(), 1, info.size(), stdout) != info.size()) {
    Report(TConvertExit::kOutput, "cannot write the document properties", nullptr);
    std::_Exit(static_cast<int>(TConvertExit::kOutput));
  }
  if (std::fflush(stdout) != 0) {
    Report(TConvertExit::kOutput, "cannot write the document properties", nullptr);
    std::_Exit(static_cast<int>(TConvertExit::kOutput));
  }
  // The library is not closed: the process ends here.
  std::_Exit(static_cast<int>(status));
}
