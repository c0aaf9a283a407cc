// The handlers of the types read through converter libraries: PDF documents (pdf2text.so),
// office documents (dorothy.so), help files (whelp.so) and DVD information (dvdv.so).
//
// A converter runs in a process of its own, the runner varnolis-convert, started without a
// shell; a converter that crashes, hangs past the driver's ConverterTimeoutMs or ends with a
// non-zero status costs only that process: the scan log gets one line naming the file, and
// the file keeps its record and name words. The converter writes its text to a file in the
// driver's TempDir (report.pdf -> report.txx; "help_temp.txt" for help and DVD files), which
// is read and deleted afterwards whatever happened.
//
// Libraries are looked up in the DLL/ folder of the program home, then in the DLL/ folder
// beside the running executable, where the runner is too (the driver's ConverterFolder names
// another folder for both). A missing library gives no words and no description; the
// office handler still reads the document's raw bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/handlers/u_AudioHandlers.h"
#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

// How a converter process ended.
enum class TConverterOutcome {
  kFinished,   // exit status 0
  kFailed,     // a non-zero exit status (the converter's failure, or the runner's)
  kCrashed,    // ended by a signal
  kTimedOut,   // ran past the time-out and was killed
  kStopped,    // killed because the run was stopped
  kNotStarted  // the runner could not be started
};

// What one converter process produced.
struct TConverterRun {
  TConverterOutcome Outcome = TConverterOutcome::kNotStarted;
  int ExitStatus = 0;  // the exit status (kFinished, kFailed)
  int Signal = 0;      // the signal that ended it (kCrashed)
  std::string Output;  // its standard output, at most kMaxConverterOutput bytes
  std::string Errors;  // its standard error, at most kMaxConverterErrors bytes
};

inline constexpr size_t kMaxConverterOutput = 65536;
inline constexpr size_t kMaxConverterErrors = 4096;

// Runs `program` with `arguments` (argv[1..]; no shell), standard input from /dev/null, in a
// process group of its own. Waits at most `timeout_ms` milliseconds, and kills the process
// earlier when `stop` (may be empty; asked about ten times a second) returns true.
TConverterRun RunConverterProcess(const std::string& program,
                                  const std::vector<std::string>& arguments, int timeout_ms,
                                  const std::function<bool()>& stop);

// The converter library `file_name` ("pdf2text.so"): home/DLL/ first, then
// program_folder/DLL/. Empty when neither holds a readable file.
std::string FindConverterLibrary(const std::string& home, const std::string& program_folder,
                                 std::string_view file_name);

// The output file of a converter for a source: TempDir + the source's file name with its last
// three characters replaced by "txx" (report.pdf -> report.txx).
std::string ConverterOutputName(const std::string& temp_dir, const std::string& source);

// The PDF description from the converter's property list (fields 2..7: title, comment,
// keywords, author, creator, producer), labels through the translator; empty fields add
// nothing.
std::string PdfDescription(std::string_view info);

// Replaces the translator of the description labels ("Title", "Comment", "Author"); until the
// language module installs one, the English labels are used.
void SetConverterLabelTranslator(TLabelTranslator translator);

class TPdfHandler : public TFileHandler {
 public:
  void Index(TIndexerCreator& driver, const std::string& real_path,
             std::string_view ext) const override;
};

class TOfficeDocHandler : public TFileHandler {
 public:
  void Index(TIndexerCreator& driver, const std::string& real_path,
             std::string_view ext) const override;
};

class THelpFileHandler : public TFileHandler {
 public:
  void Index(TIndexerCreator& driver, const std::string& real_path,
             std::string_view ext) const override;
};

class TDvdInfoHandler : public TFileHandler {
 public:
  void Index(TIndexerCreator& driver, const std::string& real_path,
             std::string_view ext) const override;
};

}  // namespace varnolis
