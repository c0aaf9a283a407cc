/*
 * Implements each audio-CD call by running varnolis-cdda with a matching subcommand. RunProgram
 * spawns it with its standard output and error on two pipes, drains both until they close, waits
 * for the exit status, and splits the output into lines. Checked turns a failed run into an
 * exception that carries the helper's error text. LookupConfirmed does not throw: it passes the
 * helper's messages on and returns an empty title.
 */
#include "cli/audio_cd_cli.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "indexer/handlers/u_AudioCdRecord.h"
#include "platform/ProgramHome.h"

extern char** environ;

namespace varnolis::cli {

namespace {

struct TRun {
  int status = -1;  // the exit status, -1 when the program did not end normally
  std::vector<std::string> lines;
  std::string errors;
};

// Closes the descriptors it holds.
struct TFds {
  // Entries 0 and 1 are the read and write ends of the output pipe, 2 and 3 those of the error
  // pipe; -1 marks a closed end.
  int fd[4] = {-1, -1, -1, -1};
  ~TFds() {
    for (const int f : fd)
      if (f >= 0) ::close(f);
  }
};

// Runs `program` with `args` (no shell) and collects its standard output as lines and its
// standard error as one text.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  TFds fds;
  // O_CLOEXEC keeps every pipe end out of the child; dup2 clears the flag on the copies made as
  // its standard output and error. If only the second pipe fails, the destructor closes the first.
  if (::pipe2(fds.fd, O_CLOEXEC) != 0 || ::pipe2(fds.fd + 2, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot start " + program);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds.fd[3], STDERR_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The program is named by its full path, and the environment is passed on unchanged.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds.fd[1]);
  ::close(fds.fd[3]);
  // Set to -1 so that the destructor does not close them a second time.
  fds.fd[1] = fds.fd[3] = -1;
  if (spawned != 0) throw std::runtime_error("cannot start " + program);

  std::string out, err;
  pollfd polled[2] = {{fds.fd[0], POLLIN, 0}, {fds.fd[2], POLLIN, 0}};
  int open_pipes = 2;
  char buffer[8192];
  // Both pipes are read to their end (a signal only interrupts a call), so that the program
  // never waits on a full pipe.
  while (open_pipes > 0) {
    // Any poll error other than an interruption stops reading and keeps what was read so far.
    if (::poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      const ssize_t n = ::read(polled[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // poll skips negative descriptors, so a closed pipe is no longer watched.
        polled[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = -1;  // not ended normally, unless waitpid says otherwise
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  TRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // "a\nb\n" gives "a" and "b", with no empty last line; "a\n\nb" keeps the empty middle line; no
  // output gives no lines.
  for (size_t pos = 0; pos < out.size();) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    run.lines.push_back(out.substr(pos, end - pos));
    pos = end + 1;
  }
  while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
  run.errors = err;
  return run;
}

// The output of a run that must succeed; its message as the exception's otherwise.
std::vector<std::string> Checked(const TRun& run, size_t lines) {
  // Fails on a non-zero or abnormal exit or with fewer lines than `lines`; the helper's error text
  // is the message when there is one.
  if (run.status != 0 || run.lines.size() < lines)
    throw std::runtime_error(run.errors.empty() ? "cannot read the audio CD" : run.errors);
  return run.lines;
}

}  // namespace

TCddaProgramAccess::TCddaProgramAccess(bool confirm_cddb)
    : confirm_cddb_(confirm_cddb), program_(platform::ExecutableFolder() + "/varnolis-cdda") {}

std::vector<std::string> TCddaProgramAccess::Drives() {
  return Checked(RunProgram(program_, {"drives"}), 0);
}

std::string TCddaProgramAccess::DiscId(const std::string& source) {
  // Checked asked for at least one line, so front() has an element.
  return Checked(RunProgram(program_, {"id", source}), 1).front();
}

TAudioCdDisc TCddaProgramAccess::ReadDisc(const std::string& source, const std::string& parent) {
  // The helper prints the track folder, the disc id and the size in KiB, in that order.
  const std::vector<std::string> lines = Checked(RunProgram(program_, {"disc", source, parent}), 3);
  TAudioCdDisc disc;
  disc.TrackFolder = lines[0];
  disc.DiscId = lines[1];
  try {
    // stoi takes leading digits, so "700x" gives 700; no digits or an overflow throw, reported as
    // the size error.
    disc.SizeKb = std::stoi(lines[2]);
  } catch (const std::exception&) {
    throw std::runtime_error("cannot read the audio CD's size");
  }
  return disc;
}

std::string TCddaProgramAccess::LookupConfirmed(const std::string& source) {
  // Without --cddb no process is started.
  if (!confirm_cddb_) return std::string();
  const TRun run = RunProgram(program_, {"lookup", source});
  // The helper's standard error is passed on whatever its status, its note on which of several
  // entries was taken included.
  if (!run.errors.empty()) std::fprintf(stderr, "varnolis-cli: %s\n", run.errors.c_str());
  if (run.status != 0) {
    // Status 3 is the helper's code for a lookup that found no entry with a disc title.
    if (run.status == 3) std::fprintf(stderr, "varnolis-cli: CD info not found\n");
    return std::string();
  }
  // The lines are the CDDB exchange the helper printed; the record built from them is handed to
  // UseAudioCdRecord before its title is returned.
  const audiocd::TAudioCdRecord record(run.lines);
  audiocd::UseAudioCdRecord(record);
  return record.DiscTitle();
}

}  // namespace varnolis::cli
