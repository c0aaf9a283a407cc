// A converter library for the tests of the converter runners: it exports the four entry
// points and does what VARNOLIS_TEST_CONVERTER_FAULT says, read at each call:
//   crash, hang          write "salvaged words here", then crash (SIGSEGV) or never return
//   fail                 write "salvaged words here", say "converter says no" on stderr, fail
//   text:T               write T and succeed
//   flood                write until a write fails (the runner's output limit) and succeed
//   crash-on:N, hang-on:N crash or hang on sources whose path holds N; convert the rest
// Unset, it writes "converted words here" and the source's file name. Each load of the
// library appends a line to the file VARNOLIS_TEST_CONVERTER_LOADS names (when set), so a
// test counts the runners started.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Write(const char* path, const std::string& text) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

[[noreturn]] void Crash() {
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
  std::abort();
}

[[noreturn]] void Hang() {
  for (;;) ::pause();
}

int Convert(const char* source, const char* output) {
  const char* variable = std::getenv("VARNOLIS_TEST_CONVERTER_FAULT");
  const std::string fault = variable ? variable : "";
  const std::string salvaged = "salvaged words here";
  if (fault == "crash" || fault == "hang" || fault == "fail") Write(output, salvaged);
  if (fault == "crash") Crash();
  if (fault == "hang") Hang();
  if (fault == "fail") {
    std::fputs("converter says no\n", stderr);
    return 1;
  }
  if (fault.rfind("text:", 0) == 0) return Write(output, fault.substr(5)) ? 0 : 1;
  if (fault == "flood") {
    std::FILE* f = std::fopen(output, "wb");
    if (f == nullptr) return 1;
    std::string chunk = "flooded words ";
    chunk.resize(1 << 20, 'x');
    for (int64_t written = 0; written < (int64_t{4} << 30); written += chunk.size())
      if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) break;
    std::fclose(f);
    return 0;
  }
  for (const char* mode : {"crash-on:", "hang-on:"}) {
    if (fault.rfind(mode, 0) != 0) continue;
    if (std::strstr(source, fault.c_str() + std::strlen(mode)) == nullptr) continue;
    if (mode[0] == 'c') Crash();
    Hang();
  }
  const char* slash = std::strrchr(source, '/');
  return Write(output, "converted words here " + std::string(slash ? slash + 1 : source)) ? 0 : 1;
}

__attribute__((constructor)) void NoteLoad() {
  if (const char* loads = std::getenv("VARNOLIS_TEST_CONVERTER_LOADS")) {
    if (std::FILE* f = std::fopen(loads, "ab")) {
      std::fputs("load\n", f);
      std::fclose(f);
    }
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int pdf2text_Ehe(const char* source, const char* output, int,
                                                        int, char*, int) {
  return Convert(source, output);
}

__attribute__((visibility("default"))) int doc2txt(const char* source, const char* output,
                                                   const char*, const char*, int, int) {
  return Convert(source, output);
}

__attribute__((visibility("default"))) int ExportTxt(const char* source, const char* output, int,
                                                     int) {
  return Convert(source, output);
}

__attribute__((visibility("default"))) int getDVDVideoInfo(const char* source, const char* output) {
  return Convert(source, output);
}

}  // extern "C"
