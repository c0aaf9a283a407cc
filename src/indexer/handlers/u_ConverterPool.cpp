#include "indexer/handlers/u_ConverterPool.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "convert/convert_exit.h"

extern char** environ;

namespace varnolis {

namespace {

using platform::TFd;
using TClock = std::chrono::steady_clock;

// Crashes and time-outs in a row that make a library rest, and the longest rest in files.
constexpr int kFailuresBeforeRest = 3;
constexpr int64_t kFirstRest = 4;
constexpr int64_t kLongestRest = 1024;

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

// Starts `argv[0]` with the three standard descriptors given (no shell); the pid, or -1 with
// `error` set.
pid_t Spawn(const std::vector<std::string>& args, int in, int out, int err, std::string& error) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    error = "cannot prepare a process";
    return -1;
  }
  if (in < 0)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawnattr_t attr;
  if (!PrepareSpawnAttributes(attr)) {
    posix_spawn_file_actions_destroy(&actions);
    error = "cannot prepare a process";
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    error = args[0] + ": " + std::strerror(spawned);
    return -1;
  }
  return pid;
}

// Fills `run` from a wait status of a runner that ended.
void SetEnd(TConverterRun& run, int status) {
  if (WIFSIGNALED(status)) {
    run.Outcome = TConverterOutcome::kCrashed;
    run.Signal = WTERMSIG(status);
  } else {
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Outcome = run.ExitStatus == 0 ? TConverterOutcome::kFinished : TConverterOutcome::kFailed;
  }
}

void AppendNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

uint32_t NumberAt(const std::string& bytes, size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Writes all of `data` to a pipe; false when the reader is gone. SIGPIPE is blocked on the
// pool's threads, so a dead runner shows as EPIPE.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads at most `limit` bytes of a regular file; false when there is none.
bool ReadStart(const std::string& path, int64_t limit, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const TFd guard(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int64_t want = std::max<int64_t>(0, std::min<int64_t>(info.st_size, limit));
  text.resize(static_cast<size_t>(want));
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  text.resize(got);
  return true;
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

  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  const pid_t pid = Spawn(args, -1, out_write.get(), err_write.get(), run.Errors);
  out_write.Close();
  err_write.Close();
  if (pid < 0) return run;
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
  SetEnd(run, status);
  return run;
}

TConverterProcess::TConverterProcess(std::string runner, std::string temp_dir, int64_t max_output,
                                     int64_t max_read)
    : runner_(std::move(runner)),
      temp_dir_(std::move(temp_dir)),
      max_output_(std::max<int64_t>(max_output, 1)),
      max_read_(max_read) {
  if (!temp_dir_.empty() && temp_dir_.back() != '/') temp_dir_.push_back('/');
}

TConverterProcess::~TConverterProcess() {
  End(false);
}

bool TConverterProcess::Start(std::string& error) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  TFd in_read(in_pipe[0]), in_write(in_pipe[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  TFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return false;
  TFd err_read(err_pipe[0]), err_write(err_pipe[1]);
  const pid_t pid = Spawn({runner_, kServeOption, std::to_string(max_output_)}, in_read.get(),
                          out_write.get(), err_write.get(), error);
  if (pid < 0) return false;
  ++starts_;
  pid_ = pid;
  requests_.reset(in_write.release());
  answers_.reset(out_read.release());
  errors_.reset(err_read.release());
  ::fcntl(answers_.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(errors_.get(), F_SETFL, O_NONBLOCK);
  // Named after the runner: the cleaning of the temporary folder (between folders of the
  // walk) leaves the folder of a live process alone, so a conversion started ahead keeps its
  // output.
  folder_ = temp_dir_ + std::to_string(pid) + "/";
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    error = folder_ + ": " + std::strerror(errno);
    End(true);
    return false;
  }
  return true;
}

void TConverterProcess::End(bool kill) {
  if (pid_ == -1) return;
  requests_.Close();  // a serving runner ends at the end of its input
  if (pid_ > 0) {
    if (kill) KillGroup(pid_);
    WaitBlocking(pid_);
  }
  answers_.Close();
  errors_.Close();
  pid_ = -1;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

TConverterRun TConverterProcess::Call(const TConverterJob& job, const std::string& output,
                                      int timeout_ms, const std::function<bool()>& stop) {
  TConverterRun run;
  std::vector<const std::string*> strings = {&job.Library, &job.Entry, &job.Source, &output};
  for (const std::string& a : job.Arguments) strings.push_back(&a);
  std::string request;
  AppendNumber(request, static_cast<uint32_t>(strings.size()));
  for (const std::string* s : strings) {
    AppendNumber(request, static_cast<uint32_t>(s->size()));
    request += *s;
  }
  // What an earlier call printed late is not this call's.
  std::string stale;
  bool errors_open = true;
  ReadPipe(errors_.get(), stale, 0, errors_open);

  const TClock::time_point deadline =
      TClock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
  const bool sent = WriteAll(requests_.get(), request);
  std::string answer;
  bool answers_open = sent;
  for (;;) {
    if (answer.size() >= 12 && answer.size() >= 12 + size_t{NumberAt(answer, 8)}) break;
    if (!answers_open) {
      // The runner ended without a whole answer: it crashed, or a converter ended it.
      KillGroup(pid_);
      const int status = WaitBlocking(pid_);
      ReadPipe(errors_.get(), run.Errors, kMaxConverterErrors, errors_open);
      pid_ = -2;  // reaped; End only cleans up
      SetEnd(run, status);
      if (run.Outcome == TConverterOutcome::kFinished) {
        run.Outcome = TConverterOutcome::kFailed;  // it gave no answer, so no status
        run.ExitStatus = static_cast<int>(TConvertExit::kFailed);
      }
      return run;
    }
    const TClock::time_point now = TClock::now();
    if (now >= deadline || (stop && stop())) {
      run.Outcome = now >= deadline ? TConverterOutcome::kTimedOut : TConverterOutcome::kStopped;
      End(true);
      return run;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const int wait_ms = static_cast<int>(std::min<int64_t>(100, remaining.count() + 1));
    pollfd fds[2] = {{answers_.get(), POLLIN, 0}, {errors_.get(), POLLIN, 0}};
    if (::poll(fds, errors_open ? 2 : 1, wait_ms) > 0) {
      if (fds[0].revents != 0)
        ReadPipe(answers_.get(), answer, 12 + kMaxAnswerProperties, answers_open);
      if (errors_open && fds[1].revents != 0)
        ReadPipe(errors_.get(), run.Errors, kMaxConverterErrors, errors_open);
    }
  }
  // Whatever the runner wrote to standard error before its answer is in the pipe by now.
  ReadPipe(errors_.get(), run.Errors, kMaxConverterErrors, errors_open);
  run.ExitStatus = static_cast<int>(NumberAt(answer, 0));
  run.Outcome = run.ExitStatus == 0 ? TConverterOutcome::kFinished : TConverterOutcome::kFailed;
  run.Output = answer.substr(12, std::min<size_t>(NumberAt(answer, 8), kMaxConverterOutput));
  if (NumberAt(answer, 4) != 0) End(false);  // retiring: it ends by itself
  return run;
}

TConverterResult TConverterProcess::Convert(const TConverterJob& job, int timeout_ms,
                                            const std::function<bool()>& stop) {
  TConverterResult result;
  // A runner that ended while it waited (killed from outside) is not blamed on this file.
  if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -2;
  if (pid_ == -2) End(false);
  if (pid_ < 0 && !Start(result.Run.Errors)) {
    result.Run.Outcome = TConverterOutcome::kNotStarted;
    return result;
  }
  const std::string output = folder_ + job.OutputName;
  ::unlink(output.c_str());  // a file left by an earlier document is never taken for this one's
  result.Run = Call(job, output, timeout_ms, stop);
  // A converter that ended by itself, even with a failure, may have written text; one that
  // crashed or was killed left it cut at an unknown point.
  if (result.Run.Outcome == TConverterOutcome::kFinished ||
      result.Run.Outcome == TConverterOutcome::kFailed)
    result.HasOutput = ReadStart(output, max_read_, result.Text);
  ::unlink(output.c_str());
  if (pid_ == -2) End(false);
  return result;
}

TConverterPool::TConverterPool(TSettings settings) : settings_(std::move(settings)) {
  const int processes = std::max(1, settings_.Processes);
  // Two conversions waiting per runner keep the runners busy while the indexer takes one.
  depth_ = static_cast<size_t>(2 * processes);
  for (int i = 0; i < processes; ++i) {
    places_.push_back(std::make_unique<TConverterProcess>(settings_.Runner, settings_.TempDir,
                                                          settings_.MaxOutput, settings_.MaxRead));
    TConverterProcess& process = *places_.back();
    threads_.emplace_back([this, &process] { Work(process); });
  }
}

TConverterPool::~TConverterPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TConverterPool::Work(TConverterProcess& process) {
  // A runner that died shows as EPIPE on its request pipe instead of a signal to the program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  const std::function<bool()> stop = [this] {
    if (settings_.Stop && settings_.Stop()) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return closing_;
  };
  for (;;) {
    std::shared_ptr<TEntry> entry;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        if (closing_) return true;
        for (const auto& e : entries_)
          if (!e->Started) return true;
        return false;
      });
      if (closing_) return;
      for (const auto& e : entries_)
        if (!e->Started) {
          entry = e;
          break;
        }
      entry->Started = true;
    }
    TConverterResult result;
    if (stop())
      result.Run.Outcome = TConverterOutcome::kStopped;
    else
      result = process.Convert(entry->Job, settings_.TimeoutMs, stop);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entry->Result = std::move(result);
      entry->Done = true;
    }
    changed_.notify_all();
  }
}

bool TConverterPool::Known(const TConverterJob& job) const {
  for (const auto& e : entries_)
    if (e->Job == job) return true;
  return false;
}

TConverterResult TConverterPool::Convert(const TConverterJob& job,
                                         const std::vector<TConverterJob>* upcoming) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (upcoming != nullptr) {
    // What the walk passed without asking is dropped (a place that runs it finishes it).
    entries_.remove_if([&](const std::shared_ptr<TEntry>& e) {
      const bool wanted =
          e->Job == job || std::find(upcoming->begin(), upcoming->end(), e->Job) != upcoming->end();
      return !wanted;
    });
  }
  std::shared_ptr<TEntry> entry;
  for (const auto& e : entries_)
    if (e->Job == job) entry = e;
  if (!entry) {
    entry = std::make_shared<TEntry>();
    entry->Job = job;
    entries_.push_front(entry);  // before the conversions started ahead
  }
  if (upcoming != nullptr) {
    for (const TConverterJob& next : *upcoming) {
      if (entries_.size() > depth_) break;
      if (!Known(next)) {
        auto e = std::make_shared<TEntry>();
        e->Job = next;
        entries_.push_back(std::move(e));
      }
    }
  }
  changed_.notify_all();
  changed_.wait(lock, [&] { return entry->Done; });
  entries_.remove(entry);
  return std::move(entry->Result);
}

int TConverterPool::Starts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int starts = 0;
  for (const auto& place : places_) starts += place->Starts();
  return starts;
}

std::string TConverterPool::Library(std::string_view name,
                                    const std::function<std::string()>& find) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto known = libraries_.find(name);
  if (known == libraries_.end()) known = libraries_.emplace(std::string(name), find()).first;
  return known->second;
}

bool TConverterPool::Resting(const std::string& library) {
  std::lock_guard<std::mutex> lock(mutex_);
  TRest& rest = rest_[library];
  if (rest.Skip == 0) return false;
  --rest.Skip;
  return true;
}

void TConverterPool::Note(const std::string& library, TConverterOutcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  TRest& rest = rest_[library];
  if (outcome != TConverterOutcome::kCrashed && outcome != TConverterOutcome::kTimedOut) {
    if (outcome != TConverterOutcome::kStopped) rest = TRest{};
    return;
  }
  ++rest.Failures;
  if (rest.Failures < kFailuresBeforeRest) return;
  rest.Pause = rest.Pause == 0 ? kFirstRest : std::min(2 * rest.Pause, kLongestRest);
  rest.Skip = rest.Pause;
}

int TConverterPool::Failures(const std::string& library) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = rest_.find(library);
  return found == rest_.end() ? 0 : found->second.Failures;
}

}  // namespace varnolis
