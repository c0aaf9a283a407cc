/*
 * Starts programs detached: StartDetached builds an argv over the caller's strings, spawns it in a
 * new session with posix_spawnp, and reaps the child on a detached thread. OpenWithDesktop passes
 * one path to xdg-open through it.
 */
#include "platform/Shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace varnolis::platform {

bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // The pointers borrow from program and args, which outlive the posix_spawnp call that reads
  // them; the null ends the list.
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // A session of its own: the started program outlives the caller and its terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (failed != 0) return false;
  // Waiting reaps the child once it exits so it does not remain a zombie, without blocking the
  // caller.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

bool OpenWithDesktop(const std::string& path) {
  return StartDetached("xdg-open", {path});
}

}  // namespace varnolis::platform
