// varnolis-cli: the catalogue from a shell or from cron.
//   varnolis-cli [--home DIR] COMMAND [ARGS...]
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/Memory.h"

namespace varnolis::cli {

namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

void PrintHelp(std::FILE* out) {
  std::fprintf(out, "usage: varnolis-cli [--home DIR] COMMAND [ARGS...]\n\ncommands:\n");
  for (const Command& c : Commands())
    std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
}
}  // namespace

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Command>& Commands() {
  return Registry();
}

}  // namespace varnolis::cli

int main(int argc, char** argv) {
  using namespace varnolis::cli;
  varnolis::platform::TuneAllocator();
  Context context;
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  while (i < args.size() && args[i].rfind("--", 0) == 0) {
    if (args[i] == "--home" && i + 1 < args.size()) {
      context.home = args[i + 1];
      i += 2;
    } else if (args[i] == "--help") {
      PrintHelp(stdout);
      return kExitOk;
    } else {
      std::fprintf(stderr, "varnolis-cli: unknown option %s\n", args[i].c_str());
      return kExitBadInput;
    }
  }
  if (i == args.size()) {
    PrintHelp(stderr);
    return kExitBadInput;
  }
  const std::string name = args[i];
  const std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
  for (const Command& command : Commands()) {
    if (name != command.name) continue;
    try {
      return command.run(context, rest);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "varnolis-cli: %s\n", e.message.c_str());
      return kExitBadInput;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "varnolis-cli: %s\n", e.what());
      return kExitFailure;
    }
  }
  std::fprintf(stderr, "varnolis-cli: unknown command %s (see --help)\n", name.c_str());
  return kExitBadInput;
}
