// varnolis-cli: the catalogue from a shell or from cron.
//   varnolis-cli [--home DIR] COMMAND [ARGS...]
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/Memory.h"
#include "platform/ProgramHome.h"

namespace varnolis::cli {

namespace {
// A function-local static, so the vector is built on its first use, whenever RegisterCommand is
// first called, regardless of static initialization order.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// A linear scan, so with duplicate names the first registered command wins.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: varnolis-cli [--home DIR] COMMAND [ARGS...]\n"
               "       varnolis-cli COMMAND --help | help COMMAND | --version\n\n"
               "commands:\n");
  // Names are padded to eight columns so the summaries line up.
  for (const Command& c : Commands()) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n"
               "DISK is a disk's name or the name of its index folder (see list).\n"
               "The catalogue lives in the program home: --home DIR, else $VARNOLIS_HOME, else\n"
               "the program's folder when it holds a catalogue (INDEX/), else\n"
               "$XDG_DATA_HOME/varnolis (~/.local/share/varnolis).\n"
               "Exit status: 0 done, 1 the work failed, 2 bad arguments (one line on stderr).\n"
               "Run varnolis-cli COMMAND --help for a command's options and examples.\n");
}

void PrintCommandHelp(const Command& c) {
  std::printf("usage: varnolis-cli [--home DIR] %s %s\n\n%s\n\n%s", c.name, c.usage, c.summary,
              c.help);
}

// Whether a command's arguments ask for its help (before any "--").
bool AsksForHelp(const std::vector<std::string>& args) {
  // Anything after "--" is an operand, so `search -- --help` searches for "--help" instead of
  // printing help.
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "varnolis-cli: %s\n", message.c_str());
  return status;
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

// Reads leading global options, takes the next argument as the command name, handles help, then
// runs the command and turns its exceptions into exit statuses.
int main(int argc, char** argv) {
  using namespace varnolis::cli;
  varnolis::platform::TuneAllocator();
  Context context;
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  // Global options end at the first argument that does not begin with '-'. An empty argument also
  // ends them and is then taken as the command name, which is reported as an unknown command.
  while (i < args.size() && !args[i].empty() && args[i][0] == '-') {
    if (args[i] == "--home") {
      if (i + 1 >= args.size()) return Fail(kExitBadInput, "--home needs a folder");
      if (args[i + 1].empty()) return Fail(kExitBadInput, "--home needs a folder, not \"\"");
      context.home = args[i + 1];
      // --home may be repeated, and the last folder given wins.
      i += 2;
    } else if (args[i] == "--help" || args[i] == "-h") {
      PrintHelp(stdout);
      return kExitOk;
    } else if (args[i] == "--version") {
      std::printf("varnolis-cli %s\n", VARNOLIS_VERSION);
      return kExitOk;
    } else {
      return Fail(kExitBadInput, "unknown option " + args[i] + " (see varnolis-cli --help)");
    }
  }
  // With no command, the general help goes to stderr and the exit status is 2.
  if (i == args.size()) {
    PrintHelp(stderr);
    return kExitBadInput;
  }
  const std::string name = args[i];
  const std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
  if (name == "help") {
    if (rest.empty()) {
      PrintHelp(stdout);
      return kExitOk;
    }
    // Help with more than one name is refused the same way as an unknown name.
    const Command* command = rest.size() == 1 ? FindCommand(rest[0]) : nullptr;
    if (command == nullptr)
      return Fail(kExitBadInput, "help takes one command name (see varnolis-cli --help)");
    PrintCommandHelp(*command);
    return kExitOk;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr)
    return Fail(kExitBadInput, "unknown command " + name + " (see varnolis-cli --help)");
  // Checked before running, so a help request never opens the catalogue.
  if (AsksForHelp(rest)) {
    PrintCommandHelp(*command);
    return kExitOk;
  }
  try {
    return command->run(context, rest);
  } catch (const UsageError& e) {
    return Fail(kExitBadInput, e.message);
  } catch (const varnolis::platform::BadHomeError& e) {
    return Fail(kExitBadInput, e.what());
  } catch (const std::exception& e) {
    return Fail(kExitFailure, e.what());
  }
}
