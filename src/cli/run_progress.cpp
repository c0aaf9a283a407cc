/*
 * Runs an indexing job on a worker thread while the calling thread polls the driver every 250 ms
 * and writes its progress to standard error. On a terminal the line is rewritten in place;
 * otherwise a plain line is printed at most every five seconds. Ctrl+C only sets an atomic flag,
 * and the polling loop turns that flag into a single driver.Stop() call. The previous SIGINT
 * handler is restored before the job's exception is rethrown.
 */
#include "cli/run_progress.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

#include "platform/ProgramHome.h"
#include "platform/TextCodec.h"

namespace varnolis::cli {

namespace {

std::atomic<bool> g_interrupted{false};

// Only sets the flag and resets the handler; the Stop call itself waits for the polling loop.
void OnInterrupt(int) {
  g_interrupted = true;
  // A second Ctrl+C ends the program at once.
  signal(SIGINT, SIG_DFL);
}

// Groups digits from the right: 1234567 gets commas before indexes 1 and 4, giving "1,234,567". A
// negative value is formatted as its magnitude with "-" prepended.
std::string Thousands(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return value < 0 ? "-" + out : out;
}

std::string ProgressLine(const TIndexerProgress& p, double kb_per_second) {
  return "files " + Thousands(p.TotalFiles) + ", indexed " + Thousands(p.FilesCount) + ", words " +
         Thousands(p.WordsAdded) + ", " + Thousands(static_cast<int64_t>(kb_per_second)) + " KB/s" +
         (p.Saving ? ", saving" : "");
}

}  // namespace

bool RunWithProgress(TIndexerCreator& driver, const std::function<void()>& job) {
  g_interrupted = false;
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous);

  std::exception_ptr failure;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  });

  const bool terminal = isatty(STDERR_FILENO) != 0;
  const auto start = std::chrono::steady_clock::now();
  auto last_plain = start;
  bool stop_sent = false;
  size_t last_width = 0;
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (g_interrupted && !stop_sent) {
      driver.Stop();
      stop_sent = true;
    }
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - start).count();
    const TIndexerProgress p = driver.Progress();
    // Bytes scanned become KB per second of run time; for example, 5,242,880 bytes in 2 s gives
    // 2,560 KB/s.
    const double rate = seconds > 0 ? static_cast<double>(p.ScannedSize) / 1024.0 / seconds : 0;
    std::string line = ProgressLine(p, rate);
    if (terminal) {
      std::string file = platform::Cp1250ToUtf8(p.CurrentFile);
      const size_t room = 60;
      // Keeps the last 60 bytes, so the file name and its nearest folders stay visible.
      if (file.size() > room) file = "..." + file.substr(file.size() - room);
      line += "  " + file;
      std::string padded = line;
      // A carriage return does not clear the line, so spaces overwrite the longer tail of the
      // previous line.
      if (padded.size() < last_width) padded.append(last_width - padded.size(), ' ');
      last_width = line.size();
      std::fprintf(stderr, "\r%s", padded.c_str());
      std::fflush(stderr);
    } else if (now - last_plain >= std::chrono::seconds(5)) {
      last_plain = now;
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  worker.join();
  // Ends the refreshed line so later output starts on a fresh line.
  if (terminal && last_width > 0) std::fprintf(stderr, "\n");
  // Restored before the rethrow, so the handler never outlives this call.
  sigaction(SIGINT, &previous, nullptr);
  if (failure) std::rethrow_exception(failure);
  // True if Ctrl+C sent a stop or the driver reports its own reason for stopping.
  return stop_sent || !driver.StopReason().empty();
}

Home OpenWritableHome(const std::string& explicit_home) {
  Home h;
  h.home = platform::ResolveProgramHome(explicit_home);
  if (platform::IsReadOnlyHome(h.home))
    throw std::runtime_error("the catalogue in " + h.home + " is read-only");
  h.catalogue = platform::CatalogueFolder(h.home);
  h.temp = platform::TempFolder(h.home);
  return h;
}

}  // namespace varnolis::cli
