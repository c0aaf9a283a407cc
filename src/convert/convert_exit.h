// Exit codes of varnolis-convert and the answers of its serving mode, shared with the handlers
// that start it (they include this header; the runner itself links nothing but libdl).
#pragma once

#include <cstdint>

namespace varnolis {

enum class TConvertExit : int {
  kOk = 0,         // the entry point returned 0
  kFailed = 1,     // the entry point returned non-zero (the converter reports a failure)
  kUsage = 2,      // unknown entry point, wrong or malformed arguments
  kNoLibrary = 3,  // the library could not be loaded
  kNoEntry = 4,    // the library lacks the entry point
  kOutput = 5,     // the document properties could not be written to stdout
};

// Serving mode (varnolis-convert --serve MAX_OUTPUT_BYTES): requests come on standard input,
// answers go to standard output; the converters' own writes to standard output are sent to
// standard error. All numbers are 32-bit little-endian.
//   request: count N, then N strings (length, bytes): LIBRARY ENTRY ARG... as in the
//            one-call form of the command line
//   answer:  status (a TConvertExit code), retiring flag (1: the runner ends after this
//            answer and a fresh one must be started), length and bytes of the document
//            properties (pdf2text_Ehe's info buffer up to its first zero byte; else empty)
inline constexpr const char* kServeOption = "--serve";
inline constexpr uint32_t kMaxRequestStrings = 16;           // more makes a request malformed
inline constexpr uint32_t kMaxRequestStringBytes = 1 << 16;  // longer likewise
inline constexpr uint32_t kMaxAnswerProperties = 1 << 20;    // the largest info buffer

}  // namespace varnolis
