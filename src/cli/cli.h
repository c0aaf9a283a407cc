// The command registry of varnolis-cli. Each command lives in its own file src/cli/cmd_*.cpp
// and registers itself with VARNOLIS_CLI_COMMAND; main() dispatches on the first word.
#pragma once

#include <string>
#include <vector>

namespace varnolis::cli {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // the work itself failed (I/O error, ...)
inline constexpr int kExitBadInput = 2;  // bad arguments or input: one-line message on stderr

// What every command gets besides its own arguments.
struct Context {
  std::string home;  // the --home value, empty when not given (the platform layer decides)
};

// Thrown by a command for bad input; main() prints "varnolis-cli: <what>" and exits 2.
struct UsageError {
  std::string message;
};

struct Command {
  const char* name;     // first word on the command line
  const char* usage;    // argument synopsis, shown by --help
  const char* summary;  // one line, shown by --help
  int (*run)(Context& context, const std::vector<std::string>& args);
};

// Adds a command to the registry; used through VARNOLIS_CLI_COMMAND.
bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

}  // namespace varnolis::cli

#define VARNOLIS_CLI_CONCAT2(a, b) a##b
#define VARNOLIS_CLI_CONCAT(a, b) VARNOLIS_CLI_CONCAT2(a, b)
// VARNOLIS_CLI_COMMAND({"name", "usage", "summary", &RunFunction});
#define VARNOLIS_CLI_COMMAND(...)                                                         \
  static const bool VARNOLIS_CLI_CONCAT(registered_command_, __LINE__) [[maybe_unused]] = \
      ::varnolis::cli::RegisterCommand(::varnolis::cli::Command __VA_ARGS__)
