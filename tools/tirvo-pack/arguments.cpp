#include "arguments.h"

#include <stdio.h>
#include <string.h>

#include "commands.h"

namespace {

const OptionSpec* FindOption(const std::vector<OptionSpec>& specs, const char* argument) {
  for (const OptionSpec& spec : specs) {
    if (strcmp(argument, spec.name) == 0) return &spec;
    if (spec.shortName != nullptr && strcmp(argument, spec.shortName) == 0) return &spec;
  }
  return nullptr;
}

}  // namespace

bool ParseArguments(int argc, char** argv, const std::vector<OptionSpec>& specs, ParsedArguments& parsed,
                    std::string& error) {
  parsed = ParsedArguments{false, {}, {}};
  for (int i = 1; i < argc; ++i) {
    if (IsHelpFlag(argv[i])) {
      parsed.help = true;
      return true;
    }
  }
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (optionsEnded || argument[0] != '-' || strcmp(argument, "-") == 0) {
      parsed.positional.push_back(argument);
      continue;
    }
    if (strcmp(argument, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = FindOption(specs, argument);
    if (spec == nullptr) {
      error = std::string("unknown option ") + argument;
      return false;
    }
    if (parsed.values.count(spec->name) != 0) {
      error = std::string("option ") + spec->name + " is given twice";
      return false;
    }
    std::string value;
    if (spec->takesValue) {
      if (i + 1 >= argc) {
        error = std::string("option ") + argument + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    parsed.values[spec->name] = value;
  }
  return true;
}

const std::string* OptionValue(const ParsedArguments& parsed, const char* name) {
  auto found = parsed.values.find(name);
  return found == parsed.values.end() ? nullptr : &found->second;
}

bool ReadCommandArguments(int argc, char** argv, const std::vector<OptionSpec>& specs, const char* command,
                          const char* usage, ParsedArguments& parsed, int& exitCode) {
  std::string problem;
  if (!ParseArguments(argc, argv, specs, parsed, problem)) {
    exitCode = UsageError(command, usage, problem);
    return false;
  }
  if (parsed.help) {
    fputs(usage, stdout);
    exitCode = EXIT_OK;
    return false;
  }
  return true;
}

int UsageError(const char* command, const char* usage, const std::string& problem) {
  fprintf(stderr, "tirvo-pack %s: %s\n\n%s", command, problem.c_str(), usage);
  return EXIT_USAGE_OR_IO;
}
