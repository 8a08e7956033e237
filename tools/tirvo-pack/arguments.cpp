/*
 * Turns a subcommand's argv into option values and positional arguments, and a bad command line
 * into a message and an exit code. ReadCommandArguments drives it: ParseArguments fills the
 * result, looking each option up in the subcommand's table, and the outcome decides whether the
 * subcommand goes on. Values are stored under the long name whichever spelling was typed, so
 * OptionValue has to be asked for "--output", not "-o". Nothing is kept between calls.
 */
#include "arguments.h"

#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "utf8.h"

namespace {

// Matches whole names only: neither an abbreviation nor a short option with its value attached,
// such as -oFILE, is found. The result points into the caller's table.
const Option* FindOption(const OptionTable& table, const char* argument) {
  for (size_t i = 0; i < table.count; ++i) {
    const Option& option = table.options[i];
    if (strcmp(argument, option.name) == 0) return &option;
    if (option.shortName != nullptr && strcmp(argument, option.shortName) == 0) return &option;
  }
  return nullptr;
}

}  // namespace

bool ParseArguments(int argc, char** argv, const OptionTable& options, ParsedArguments& parsed,
                    std::string& error) {
  parsed = ParsedArguments{false, {}, {}};
  // A pass of its own, so that help wins over a mistake standing before it: "--bogus --help" shows
  // the usage, not an error.
  for (int i = 1; i < argc; ++i) {
    if (IsHelpFlag(argv[i])) {
      parsed.help = true;
      return true;
    }
  }
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone "-" and an empty argument are positional, not options.
    if (optionsEnded || argument[0] != '-' || strcmp(argument, "-") == 0) {
      parsed.positional.push_back(argument);
      continue;
    }
    if (strcmp(argument, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // A long option may carry its value after "=", as GNU tools take it.
    std::string name = argument;
    // The first "=" splits, so --output=a=b gives the value "a=b"; -o=x is not split and ends as
    // an unknown option.
    size_t equals = strncmp(argument, "--", 2) == 0 ? name.find('=') : std::string::npos;
    bool valueAttached = equals != std::string::npos;
    if (valueAttached) name.erase(equals);
    const Option* option = FindOption(options, name.c_str());
    if (option == nullptr) {
      error = "unknown option " + EscapeForTerminal(name);
      return false;
    }
    // The key is the long name, so -o followed by --output counts as twice.
    if (parsed.values.count(option->name) != 0) {
      error = std::string("option ") + option->name + " is given twice";
      return false;
    }
    std::string value;
    if (valueAttached) {
      if (!option->takesValue) {
        error = std::string("option ") + option->name + " takes no value";
        return false;
      }
      value = std::string(argument + equals + 1);
    } else if (option->takesValue) {
      if (i + 1 >= argc) {
        // Needs no escaping: without an attached value, argument equals a name in the table.
        error = std::string("option ") + argument + " needs a value";
        return false;
      }
      // Steps past the value, or the loop would judge it as an argument again.
      value = argv[++i];
    }
    parsed.values[option->name] = value;
  }
  return true;
}

const std::string* OptionValue(const ParsedArguments& parsed, const char* name) {
  auto found = parsed.values.find(name);
  // The pointer leads into parsed and lasts only until parsed is filled again or destroyed.
  return found == parsed.values.end() ? nullptr : &found->second;
}

bool ReadCommandArguments(int argc, char** argv, const OptionTable& options, const char* command,
                          const char* usage, ParsedArguments& parsed, int& exitCode) {
  std::string problem;
  if (!ParseArguments(argc, argv, options, parsed, problem)) {
    exitCode = UsageError(command, problem);
    return false;
  }
  if (parsed.help) {
    fputs(usage, stdout);
    exitCode = EXIT_OK;
    return false;
  }
  return true;
}

int UsageError(const char* command, const std::string& problem) {
  fprintf(stderr, "tirvo-pack %s: %s\nTry 'tirvo-pack %s --help'.\n", command, problem.c_str(), command);
  return EXIT_USAGE_OR_IO;
}
