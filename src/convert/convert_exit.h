// Exit codes of varnolis-convert, shared with the handlers that start it (they include this
// header; the runner itself links nothing but libdl).
#pragma once

namespace varnolis {

enum class TConvertExit : int {
  kOk = 0,         // the entry point returned 0
  kFailed = 1,     // the entry point returned non-zero (the converter reports a failure)
  kUsage = 2,      // unknown entry point, wrong or malformed arguments
  kNoLibrary = 3,  // the library could not be loaded
  kNoEntry = 4,    // the library lacks the entry point
  kOutput = 5,     // the document properties could not be written to stdout
};

}  // namespace varnolis
