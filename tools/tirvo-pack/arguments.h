#pragma once
#include <stddef.h>
#include <map>
#include <string>
#include <vector>

// One option a subcommand accepts: its long name, an optional short one (or
// nullptr), and whether the next argument is its value.
struct Option {
  const char* name;
  const char* shortName;
  bool takesValue;
};

// A subcommand's options, as a constant array of Option or none ({}): the tables
// are made before main, where nothing may allocate (memory that runs out there
// could not be reported).
struct OptionTable {
  const Option* options = nullptr;
  size_t count = 0;
  OptionTable() = default;
  template <size_t N>
  OptionTable(const Option (&table)[N]) : options(table), count(N) {}
};

struct ParsedArguments {
  bool help;                                  // -h or --help was given
  std::map<std::string, std::string> values;  // by long name; a flag's value is ""
  std::vector<std::string> positional;
};

// Reads a subcommand's arguments (argv[0] is its name). -h or --help anywhere,
// even where a value or a positional argument would stand, sets help and nothing
// else is judged. Otherwise an option's value is what follows "=" in the same
// argument (--name=VALUE, long options only) or the next argument, whatever it
// looks like, and "--" ends the options. False, with error set, for an unknown
// option, a missing value, a value given to a flag or an option given twice.
bool ParseArguments(int argc, char** argv, const OptionTable& options, ParsedArguments& parsed,
                    std::string& error);

// ParseArguments for subcommand command, with what every subcommand does about
// the outcome. True: go on with parsed. False: the subcommand ends at once with
// exitCode, EXIT_OK after usage was printed on stdout for --help, or
// EXIT_USAGE_OR_IO after UsageError.
bool ReadCommandArguments(int argc, char** argv, const OptionTable& options, const char* command,
                          const char* usage, ParsedArguments& parsed, int& exitCode);

// Prints "tirvo-pack COMMAND: problem" and where the usage is ("Try 'tirvo-pack
// COMMAND --help'.") on stderr, as GNU tools do, and returns EXIT_USAGE_OR_IO.
int UsageError(const char* command, const std::string& problem);

// The option's value, or nullptr when it was not given.
const std::string* OptionValue(const ParsedArguments& parsed, const char* name);
