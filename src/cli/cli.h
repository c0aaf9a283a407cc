// The command registry of varnolis-cli. Each command lives in its own file src/cli/cmd_*.cpp
// and registers itself with VARNOLIS_CLI_COMMAND; main() dispatches on the first word.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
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
  const char* usage;    // argument synopsis
  const char* summary;  // one line, shown in the command list
  const char* help;     // every option with one line of meaning, then examples (COMMAND --help)
  int (*run)(Context& context, const std::vector<std::string>& args);
};

// Adds a command to the registry; used through VARNOLIS_CLI_COMMAND.
bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// One option a command accepts.
struct AcceptedOption {
  const char* name;  // "--name", "-LL"
  bool takes_value;  // the next argument is its value
};

// A command's arguments split into options (in command-line order) and operands.
struct ParsedArguments {
  std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for a flag)
  std::vector<std::string> operands;                         // everything else, in order

  bool Has(std::string_view name) const;
};

// Splits `args` of `command`, which takes the options `accepted`. An argument that begins with '-'
// (other than "-" itself) is an option until "--", after which everything is an operand. Throws
// UsageError for an unknown option and for an option without its value.
ParsedArguments ParseArguments(const char* command, const std::vector<std::string>& args,
                               std::initializer_list<AcceptedOption> accepted);

// Throws UsageError when `text` (UTF-8, from the command line) holds a control character:
// text that goes into a disk's header must stay on its line.
void RefuseControlCharacters(std::string_view what, std::string_view text);

}  // namespace varnolis::cli

#define VARNOLIS_CLI_CONCAT2(a, b) a##b
#define VARNOLIS_CLI_CONCAT(a, b) VARNOLIS_CLI_CONCAT2(a, b)
// VARNOLIS_CLI_COMMAND({"name", "usage", "summary", "help", &RunFunction});
#define VARNOLIS_CLI_COMMAND(...)                                                         \
  static const bool VARNOLIS_CLI_CONCAT(registered_command_, __LINE__) [[maybe_unused]] = \
      ::varnolis::cli::RegisterCommand(::varnolis::cli::Command __VA_ARGS__)
