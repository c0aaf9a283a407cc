#include "indexer/handlers/u_ConverterHandlers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

#include "convert/convert_exit.h"
#include "indexer/handlers/u_ArchiveHandlers.h"
#include "indexer/handlers/u_BinaryFile.h"
#include "indexer/u_indexerCreator.h"
#include "platform/CatalogPath.h"
#include "platform/ProgramHome.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"

extern char** environ;

namespace varnolis {

namespace {

using TClock = std::chrono::steady_clock;

std::atomic<TLabelTranslator> label_translator{nullptr};  // installed translator, or none

std::string Label(std::string_view english) {
  const TLabelTranslator translate = label_translator.load();
  return translate ? translate(english) : std::string(english);
}

// Reads what the pipe holds now into `into` (keeping at most `cap` bytes, draining the rest);
// clears `open` at the end of the stream.
void ReadPipe(int fd, std::string& into, size_t cap, bool& open) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const size_t room = cap > into.size() ? cap - into.size() : 0;
      into.append(buffer, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    open = false;  // end of stream, or an error that ends it
    return;
  }
}

void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);  // the runner and anything it started
  ::kill(pid, SIGKILL);
}

int WaitBlocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Clears the process's mask and restores default dispositions in the child, so that a caller
// that ignores SIGPIPE or blocks SIGINT does not hand that on to a converter.
bool PrepareSpawnAttributes(posix_spawnattr_t& attr) {
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGXCPU, SIGXFSZ})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  return true;
}

// Where the runner and the second DLL/ folder are: the driver's choice, else our own folder.
std::string ConverterFolder(const TIndexerCreator& driver) {
  if (!driver.ConverterFolder.empty()) return driver.ConverterFolder;
  const std::string folder = platform::ExecutableFolder();
  return folder.empty() ? std::string(".") : folder;
}

// The catalogue path of the file being handled (an archive member's own path).
std::string CataloguePath(const TIndexerCreator& driver, const std::string& real_path) {
  return driver.InArchive ? driver.MemberPath : platform::EncodeCatalogPath(real_path);
}

// 5 x MaxWordsCount, the word bound handed to the converters.
std::string ConverterWordBound(TIndexerCreator& driver) {
  const int64_t bound = int64_t{5} * driver.Parser().Settings.MaxWordsCount;
  return std::to_string(std::clamp<int64_t>(bound, INT_MIN, INT_MAX));
}

size_t Limit(int32_t value) {
  return static_cast<size_t>(std::max<int32_t>(0, value));
}

// One line for the scan log about a converter that did not end normally.
std::string Outcome(const TConverterRun& run, int timeout_ms) {
  switch (run.Outcome) {
    case TConverterOutcome::kCrashed: {
      const char* name = ::strsignal(run.Signal);
      return "crashed (signal " + std::to_string(run.Signal) +
             (name ? std::string(", ") + name : "") + ")";
    }
    case TConverterOutcome::kTimedOut:
      return "did not finish within " +
             (timeout_ms % 1000 == 0 ? std::to_string(timeout_ms / 1000) + " s"
                                     : std::to_string(timeout_ms) + " ms") +
             " and was stopped";
    case TConverterOutcome::kNotStarted:
      return "could not start the converter runner";
    default: {
      // The runner's exit codes (convert_exit.h) say what went wrong in words.
      std::string line;
      switch (static_cast<TConvertExit>(run.ExitStatus)) {
        case TConvertExit::kFailed:
          line = "the converter reported a failure (exit status 1)";
          break;
        case TConvertExit::kNoLibrary:
          line = "the converter library could not be loaded (exit status 3)";
          break;
        case TConvertExit::kNoEntry:
          line = "the converter library lacks its entry point (exit status 4)";
          break;
        default:
          line = "failed (exit status " + std::to_string(run.ExitStatus) + ")";
          break;
      }
      const std::string first = TrimBlanks(run.Errors.substr(0, run.Errors.find('\n')));
      if (!first.empty()) line += ": " + first;
      return line;
    }
  }
}

// What the shared frame of the converter handlers produced.
struct TConversion {
  bool Ran = false;        // the library exists, so the converter was called
  bool HasOutput = false;  // the output file existed after a normal end
  std::string Text;        // its first MaxReadBytes bytes
  std::string Info;        // the runner's standard output up to its first zero byte
};

// Deletes the output file when the conversion is over, also on exceptions.
class TOutputFile {
 public:
  explicit TOutputFile(std::string path) : path_(std::move(path)) { DeleteTempFile(path_); }
  ~TOutputFile() { DeleteTempFile(path_); }
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;  // the converter's output file in TempDir
};

// The shared frame: finds the library, shows the file as being processed, runs the entry
// point through the runner, logs an abnormal end, reads the output file and deletes it.
TConversion Convert(TIndexerCreator& driver, const std::string& real_path,
                    std::string_view library_name, const char* entry,
                    const std::string& output_path, const std::vector<std::string>& arguments) {
  TConversion result;
  const std::string library =
      FindConverterLibrary(driver.ProgramHome(), ConverterFolder(driver), library_name);
  if (library.empty()) return result;
  result.Ran = true;
  const std::string cat_path = CataloguePath(driver, real_path);
  driver.ShowProcessing(cat_path);
  if (driver.StopRequested()) return result;

  // A file left by an earlier document is never taken for this one's.
  driver.MarkTempUsed();
  const TOutputFile output(output_path);
  const std::string runner = ConverterFolder(driver) + "/varnolis-convert";
  std::vector<std::string> argv = {library, entry, real_path, output.path()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const TConverterRun run = RunConverterProcess(runner, argv, driver.ConverterTimeoutMs,
                                                [&driver] { return driver.StopRequested(); });
  if (run.Outcome != TConverterOutcome::kFinished && run.Outcome != TConverterOutcome::kStopped)
    driver.Log("CONVERTER " + std::string(library_name) + " on " +
               platform::Cp1250ToUtf8(cat_path) + ": " + Outcome(run, driver.ConverterTimeoutMs));

  // A converter that ended by itself, even with a failure, may have written text; one that
  // crashed or was killed left it cut at an unknown point, so only the record and the name
  // words remain.
  if (run.Outcome != TConverterOutcome::kFinished && run.Outcome != TConverterOutcome::kFailed)
    return result;
  struct stat st {};
  if (::stat(output.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    result.HasOutput = true;
    result.Text = driver.Parser().ReadLimited(output.path());
  }
  result.Info = run.Output.substr(0, run.Output.find('\0'));
  return result;
}

// Parses a converter's text (with the closing 0x01) and files its e-mail words.
void ParseContent(TIndexerCreator& driver, std::string text) {
  text.push_back('\x01');
  driver.Parser().ParseText(text);
  driver.AddMailWords();
}

void StoreCut(TIndexerCreator& driver, std::string_view text, size_t limit) {
  const std::string_view description = text.substr(0, limit);
  if (!description.empty()) driver.StoreDescription(description);
}

// Sets the word filter's binary mode for the raw pass and clears it again, also on
// exceptions.
class TBinaryText {
 public:
  explicit TBinaryText(TTxtParser& parser) : parser_(parser) { parser_.Settings.BinaryText = true; }
  ~TBinaryText() { parser_.Settings.BinaryText = false; }
  TBinaryText(const TBinaryText&) = delete;
  TBinaryText& operator=(const TBinaryText&) = delete;

 private:
  TTxtParser& parser_;  // the tokenizer whose mode is set
};

// The office document's own bytes: pairs of zero bytes become 0x01 (UTF-16 text keeps its
// word breaks), the remaining zero bytes go, and the binary-mode word filter sorts out
// what looks like words.
void IndexRawDocument(TIndexerCreator& driver, const std::string& real_path) {
  TTxtParser& parser = driver.Parser();
  const std::string raw = parser.ReadLimited(real_path);
  std::string text;
  text.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\0') {
      text.push_back(raw[i]);
    } else if (i + 1 < raw.size() && raw[i + 1] == '\0') {
      text.push_back('\x01');
      ++i;
    }
  }
  const TBinaryText binary(parser);
  ParseContent(driver, std::move(text));
}

}  // namespace

TConverterRun RunConverterProcess(const std::string& program,
                                  const std::vector<std::string>& arguments, int timeout_ms,
                                  const std::function<bool()>& stop) {
  TConverterRun run;
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return run;
  TFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return run;
  TFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return run;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  posix_spawnattr_t attr;
  if (!PrepareSpawnAttributes(attr)) {
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  out_write.Close();
  err_write.Close();
  if (spawned != 0) {
    run.Errors = program + ": " + std::strerror(spawned);
    return run;
  }
  ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);

  const TClock::time_point deadline =
      TClock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
  bool out_open = true, err_open = true;
  auto pause = std::chrono::microseconds(50);
  int status = 0;
  for (;;) {
    if (!out_open && !err_open) {
      // Both streams ended: the process is exiting (or closed them); reap it without
      // giving up the time-out.
      const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
      if (reaped == pid || (reaped < 0 && errno != EINTR)) break;
    }
    const TClock::time_point now = TClock::now();
    if (now >= deadline || (stop && stop())) {
      run.Outcome = now >= deadline ? TConverterOutcome::kTimedOut : TConverterOutcome::kStopped;
      KillGroup(pid);
      WaitBlocking(pid);
      return run;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const int wait_ms = static_cast<int>(std::min<int64_t>(100, remaining.count() + 1));
    if (out_open || err_open) {
      pollfd fds[2];
      nfds_t count = 0;
      if (out_open) fds[count++] = {out_read.get(), POLLIN, 0};
      if (err_open) fds[count++] = {err_read.get(), POLLIN, 0};
      if (::poll(fds, count, wait_ms) > 0) {
        for (nfds_t i = 0; i < count; ++i) {
          if (fds[i].revents == 0) continue;
          if (fds[i].fd == out_read.get())
            ReadPipe(fds[i].fd, run.Output, kMaxConverterOutput, out_open);
          else
            ReadPipe(fds[i].fd, run.Errors, kMaxConverterErrors, err_open);
        }
      }
    } else {
      const auto sleep = std::min<TClock::duration>(pause, remaining);
      timespec ts{0, static_cast<long>(std::chrono::nanoseconds(sleep).count())};
      ::nanosleep(&ts, nullptr);
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
  }
  if (WIFSIGNALED(status)) {
    run.Outcome = TConverterOutcome::kCrashed;
    run.Signal = WTERMSIG(status);
  } else {
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Outcome = run.ExitStatus == 0 ? TConverterOutcome::kFinished : TConverterOutcome::kFailed;
  }
  return run;
}

std::string FindConverterLibrary(const std::string& home, const std::string& program_folder,
                                 std::string_view file_name) {
  std::vector<std::string> candidates;
  if (!home.empty()) candidates.push_back(home + "/DLL/" + std::string(file_name));
  candidates.push_back(program_folder + "/DLL/" + std::string(file_name));
  for (const std::string& candidate : candidates) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), R_OK) == 0)
      return candidate;
  }
  return std::string();
}

std::string ConverterOutputName(const std::string& temp_dir, const std::string& source) {
  const size_t slash = source.rfind('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  name.resize(name.size() >= 3 ? name.size() - 3 : 0);
  return temp_dir + name + "txx";
}

std::string PdfDescription(std::string_view info) {
  std::vector<std::string> fields;  // fields[0] is field 1, the PDF version
  for (size_t start = 0;;) {
    const size_t end = info.find('\x01', start);
    fields.push_back(TrimBlanks(info.substr(start, end - start)));
    if (end == std::string_view::npos || fields.size() == 7) break;
    start = end + 1;
  }
  fields.resize(7);
  std::string description;
  const auto line = [&description](const std::string& label, const std::string& value) {
    if (!value.empty()) description += label + value + "\n";
  };
  line(Label("Title") + ": ", fields[1]);
  line(Label("Comment") + ": ", fields[2]);
  line("Keywords: ", fields[3]);
  line(Label("Author") + ": ", fields[4]);
  line("", fields[5]);
  line("", fields[6]);
  return description;
}

void SetConverterLabelTranslator(TLabelTranslator translator) {
  label_translator = translator;
}

void TPdfHandler::Index(TIndexerCreator& driver, const std::string& real_path,
                        std::string_view /*ext*/) const {
  const TConversion c = Convert(driver, real_path, "pdf2text.so", "pdf2text_Ehe",
                                ConverterOutputName(driver.TempDir(), real_path),
                                {"2", ConverterWordBound(driver), "10000"});
  if (!c.HasOutput && !(driver.StoreFileInfo && !c.Info.empty())) return;
  // The properties come first; a separator keeps the last one from running into the text.
  std::string text = c.Info;
  if (!text.empty() && text.back() != '\x01') text.push_back('\x01');
  ParseContent(driver, text + c.Text);
  if (driver.StoreFileInfo && !c.Info.empty()) {
    const std::string description = PdfDescription(c.Info);
    if (description.size() >= 9)
      StoreCut(driver, description, Limit(driver.Parser().Settings.DescriptionLimit));
  }
}

void TOfficeDocHandler::Index(TIndexerCreator& driver, const std::string& real_path,
                              std::string_view /*ext*/) const {
  const TConversion c = Convert(
      driver, real_path, "dorothy.so", "doc2txt", ConverterOutputName(driver.TempDir(), real_path),
      {driver.DocumentCodePage, driver.DocumentCodePage, ConverterWordBound(driver), "0"});
  if (c.HasOutput) {
    ParseContent(driver, c.Text);
    if (driver.StoreFileInfo && c.Text.size() > 50)
      StoreCut(driver, c.Text, 2 * Limit(driver.Parser().Settings.DescriptionLimit));
  }
  if (c.Text.size() < 50 && !driver.StopRequested()) IndexRawDocument(driver, real_path);
}

void THelpFileHandler::Index(TIndexerCreator& driver, const std::string& real_path,
                             std::string_view /*ext*/) const {
  const TConversion c =
      Convert(driver, real_path, "whelp.so", "ExportTxt", driver.TempDir() + "help_temp.txt",
              {ConverterWordBound(driver), "0"});
  if (!c.HasOutput) return;
  ParseContent(driver, c.Text);
  if (driver.StoreFileInfo)
    StoreCut(driver, c.Text, Limit(driver.Parser().Settings.DescriptionLimit));
}

void TDvdInfoHandler::Index(TIndexerCreator& driver, const std::string& real_path,
                            std::string_view /*ext*/) const {
  const TConversion c = Convert(driver, real_path, "dvdv.so", "getDVDVideoInfo",
                                driver.TempDir() + "help_temp.txt", {});
  if (!c.HasOutput) return;
  ParseContent(driver, c.Text);
  if (driver.StoreFileInfo)
    StoreCut(driver, c.Text, 2 * Limit(driver.Parser().Settings.DescriptionLimit));
}

}  // namespace varnolis
