// Converter processes for the converter handlers (PDF, office, help and DVD files).
//
// A converter library runs in varnolis-convert, never in the indexer, so that a converter
// that crashes, hangs or eats memory costs only that process. Starting the runner, loading a
// library and its dependencies cost about 10 ms per file, more than converting a small
// document, so a runner serves many files over a pipe (one request, one answer, the output
// file written as by a runner of one call) and keeps each library loaded. A runner that
// crashed, ran past the time-out or retired after a memory limit is replaced by a fresh one
// at the next request.
//
// TConverterPool holds a few such runners and converts the files the walk reaches next on the
// spare cores, while the driver adds the words of the current file; results are taken in walk
// order, so the index is the same whatever the number of runners.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"

namespace varnolis {

// How a converter call ended.
enum class TConverterOutcome {
  kFinished,   // status 0
  kFailed,     // a non-zero status (the converter's failure, or the runner's)
  kCrashed,    // the runner was ended by a signal
  kTimedOut,   // ran past the time-out and was killed
  kStopped,    // killed because the run was stopped
  kNotStarted  // the runner could not be started
};

// What one converter call produced.
struct TConverterRun {
  TConverterOutcome Outcome = TConverterOutcome::kNotStarted;
  int ExitStatus = 0;  // the exit status or the answer's status (kFinished, kFailed)
  int Signal = 0;      // the signal that ended the runner (kCrashed)
  std::string Output;  // its standard output (one call) or the answer's document properties,
                       // at most kMaxConverterOutput bytes
  std::string Errors;  // its standard error during the call, at most kMaxConverterErrors bytes
};

inline constexpr size_t kMaxConverterOutput = 65536;
inline constexpr size_t kMaxConverterErrors = 4096;

// Runs `program` with `arguments` (argv[1..]; no shell), standard input from /dev/null, in a
// process group of its own. Waits at most `timeout_ms` milliseconds, and kills the process
// earlier when `stop` (may be empty; asked about ten times a second) returns true.
TConverterRun RunConverterProcess(const std::string& program,
                                  const std::vector<std::string>& arguments, int timeout_ms,
                                  const std::function<bool()>& stop);

// One conversion: a converter entry point for one file.
struct TConverterJob {
  std::string Library;                 // the converter library's path
  std::string Entry;                   // its entry point ("pdf2text_Ehe")
  std::string Source;                  // the file to convert (Linux path)
  std::string OutputName;              // name of the output file ("report.txx")
  std::vector<std::string> Arguments;  // the entry point's arguments after SRC and OUT

  bool operator==(const TConverterJob&) const = default;
};

// What a conversion left: how the call ended and, after a normal end (also a reported
// failure), the start of the output file, which is deleted.
struct TConverterResult {
  TConverterRun Run;       // how the call ended
  bool HasOutput = false;  // the output file existed after a normal end
  std::string Text;        // its first max_read bytes
};

// One serving runner. Not thread-safe: one thread uses it at a time.
class TConverterProcess {
 public:
  // `runner` is varnolis-convert; output files go to `temp_dir`/<runner's pid>/, a folder
  // that the cleaning of the temporary folder leaves alone while the runner lives. Output
  // files are cut at `max_output` bytes by the runner; `max_read` bytes of them are read.
  TConverterProcess(std::string runner, std::string temp_dir, int64_t max_output, int64_t max_read);
  // Ends the runner and removes its folder.
  ~TConverterProcess();
  TConverterProcess(const TConverterProcess&) = delete;
  TConverterProcess& operator=(const TConverterProcess&) = delete;

  // Converts `job`, starting a runner first when none is up. Waits at most `timeout_ms`;
  // `stop` (may be empty; asked about ten times a second) ends the call early. A runner that
  // crashed, timed out or was stopped is gone afterwards.
  TConverterResult Convert(const TConverterJob& job, int timeout_ms,
                           const std::function<bool()>& stop);

  // Runners started so far (a fresh one after each crash, time-out or retirement).
  int Starts() const { return starts_.load(); }

 private:
  bool Start(std::string& error);
  // Ends the runner (killing it first when `kill`), or only cleans up after one already
  // reaped, and removes its folder.
  void End(bool kill);
  TConverterRun Call(const TConverterJob& job, const std::string& output, int timeout_ms,
                     const std::function<bool()>& stop);

  std::string runner_;          // varnolis-convert
  std::string temp_dir_;        // parent of the runner's folder, trailing '/'
  int64_t max_output_;          // output files are cut here
  int64_t max_read_;            // bytes of an output file read
  pid_t pid_ = -1;              // the running runner; -1 none, -2 one that ended and was reaped
  std::string folder_;          // its output folder, trailing '/'
  platform::TFd requests_;      // its standard input
  platform::TFd answers_;       // its standard output
  platform::TFd errors_;        // its standard error
  std::atomic<int> starts_{0};  // runners started
};

// A few serving runners converting ahead of the walk.
class TConverterPool {
 public:
  struct TSettings {
    std::string Runner;          // varnolis-convert
    std::string TempDir;         // the run's temporary folder, trailing '/'
    int Processes = 1;           // runners, at least one
    int64_t MaxOutput = 0;       // output file limit of the runners
    int64_t MaxRead = 0;         // bytes of an output file read
    int TimeoutMs = 60000;       // a call running longer is killed
    std::function<bool()> Stop;  // the run was stopped (asked from the pool's threads)
  };
  explicit TConverterPool(TSettings settings);
  // Kills what still runs and ends the runners.
  ~TConverterPool();
  TConverterPool(const TConverterPool&) = delete;
  TConverterPool& operator=(const TConverterPool&) = delete;

  // The result of `job`, waiting for it. `upcoming` (may be null, as for archive members)
  // lists the conversions of the walk's next files in walk order: the pool starts the first
  // few of them ahead and forgets what it started for files that are neither `job` nor
  // upcoming (the walk passed them without asking).
  TConverterResult Convert(const TConverterJob& job, const std::vector<TConverterJob>* upcoming);

  // How many conversions the pool starts ahead of the one asked for.
  size_t Depth() const { return depth_; }

  // Runners started so far, over all places of the pool.
  int Starts() const;

  // The path of the converter library `name`, found by `find` on the first question (empty
  // when it is missing); the run asks once per library, not once per file.
  std::string Library(std::string_view name, const std::function<std::string()>& find);

  // Crashes and time-outs in a row make the handlers rest a library: after kFailuresBeforeRest
  // of them its next files are not converted for a pause that doubles with each new failure,
  // so that a converter that fails on every file does not restart a runner for each one. The
  // pool keeps the counts; the handlers ask and report in walk order.
  bool Resting(const std::string& library);
  void Note(const std::string& library, TConverterOutcome outcome);
  // Consecutive crashes and time-outs of `library` that ended its last conversions.
  int Failures(const std::string& library) const;

 private:
  struct TEntry {
    TConverterJob Job;        // the conversion
    bool Started = false;     // a place took it
    bool Done = false;        // Result holds its result
    TConverterResult Result;  // its result, once Done
  };
  struct TRest {
    int Failures = 0;   // crashes and time-outs in a row
    int64_t Skip = 0;   // files still not converted
    int64_t Pause = 0;  // files of the last pause
  };
  void Work(TConverterProcess& process);
  bool Known(const TConverterJob& job) const;

  TSettings settings_;                                         // as given
  size_t depth_ = 1;                                           // conversions started ahead
  std::vector<std::unique_ptr<TConverterProcess>> places_;     // one runner per thread
  std::vector<std::thread> threads_;                           // one per place
  mutable std::mutex mutex_;                                   // guards the fields below
  std::condition_variable changed_;                            // signals their changes
  std::list<std::shared_ptr<TEntry>> entries_;                 // wanted conversions, queue order
  bool closing_ = false;                                       // the pool is being destroyed
  std::map<std::string, TRest> rest_;                          // by library
  std::map<std::string, std::string, std::less<>> libraries_;  // library paths by name
};

}  // namespace varnolis
