// The argument rules every command of varnolis-cli shares: options before "--", operands
// after it, and text for a disk's header kept on one line.
#include <algorithm>

#include "cli/cli.h"

namespace varnolis::cli {

// True when the name occurs at least once among the parsed options.
bool ParsedArguments::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(),
                     [name](const auto& option) { return option.first == name; });
}

ParsedArguments ParseArguments(const char* command, const std::vector<std::string>& args,
                               std::initializer_list<AcceptedOption> accepted) {
  ParsedArguments parsed;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-", a word that does not begin with '-', and every word after "--" become operands,
    // in their order.
    if (options_end || a.size() < 2 || a[0] != '-') {
      parsed.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    const AcceptedOption* option = nullptr;
    // Only exact matches count; when a name is listed twice, the later entry is used.
    for (const AcceptedOption& o : accepted)
      if (a == o.name) option = &o;
    if (option == nullptr)
      throw UsageError{"unknown option " + a + " for " + command + " (see varnolis-cli " + command +
                       " --help; a word that begins with - goes after --)"};
    // Options keep their order and their repeats; a flag's value is empty.
    if (!option->takes_value) {
      parsed.options.emplace_back(a, std::string());
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
    // The next word is always the value, even when it begins with '-': "--label -x" gives "-x".
    parsed.options.emplace_back(a, args[++i]);
  }
  return parsed;
}

void RefuseControlCharacters(std::string_view what, std::string_view text) {
  // Bytes of 0x80 and above pass, so UTF-8 letters are accepted.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F)
      throw UsageError{std::string(what) +
                       " must not hold line breaks, tabs or other control characters"};
}

}  // namespace varnolis::cli
