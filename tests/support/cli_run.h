// Running varnolis-cli from a test as a user would: no shell, a home of the test's own, the
// output and errors kept.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace varnolis::test {

struct CliOutcome {
  int status = -1;  // exit status; -1 when the program did not start or exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args` (no shell: any byte can be passed) in `folder`, its output kept in
// files of `scratch`.
inline CliOutcome SpawnProgram(const std::string& program, std::vector<std::string> args,
                               const std::filesystem::path& folder,
                               const std::filesystem::path& scratch) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::filesystem::create_directories(scratch);
  const std::string out = (scratch / "stdout").string();
  const std::string err = (scratch / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  CliOutcome run;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  return run;
}

// Runs bin/varnolis-cli with `args` in `folder`, its output kept in files of `scratch`.
inline CliOutcome RunCli(std::vector<std::string> args, const std::filesystem::path& folder,
                         const std::filesystem::path& scratch) {
  return SpawnProgram(VARNOLIS_BINARY_DIR "/bin/varnolis-cli", std::move(args), folder, scratch);
}

}  // namespace varnolis::test
