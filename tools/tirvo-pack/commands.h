#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "file_io.h"

// Exit codes shared by every subcommand.
enum ExitCode {
  EXIT_OK = 0,
  EXIT_DAMAGED = 1,    // the launcher would report the package as damaged
  EXIT_USAGE_OR_IO = 2,
  EXIT_NOT_FOUND = 3,  // the archive yields no package
};

// Each subcommand takes its own arguments (argv[0] is the subcommand's name), all
// UTF-8, and returns its exit code.
int RunVerify(int argc, char** argv);
int RunFindInZip(int argc, char** argv);
int RunPack(int argc, char** argv);
int RunDist(int argc, char** argv);
int RunCheck(int argc, char** argv);

// Judges package bytes by the launcher's rules, as verify does: prints the name,
// size and hash lines (and a warning on stderr when Windows cannot create a file
// of that name) and returns EXIT_OK, or names the failed rule on stderr (prefixed
// with source) and returns EXIT_DAMAGED. Names are printed escaped.
int ReportPackage(const std::string& source, const unsigned char* bytes, uint64_t length);

// For a subcommand that takes one FILE and no options: answers --help (usage on
// stdout, EXIT_OK) and wrong arguments (the problem and usage on stderr,
// EXIT_USAGE_OR_IO) as every subcommand does, else reads FILE whole under the
// launcher's size limits. Returns INPUT_READ_WHOLE when input holds FILE, read;
// otherwise the exit code, the reason already on stderr.
const int INPUT_READ_WHOLE = -1;
int ReadSingleInput(int argc, char** argv, const char* usage, InputFile& input);

// True when argument is -h or --help.
bool IsHelpFlag(const char* argument);
