// tirvo-pack: the publisher's tool for Tirvo.pak and the distribution zip. It judges
// files with the launcher's own package and zip code, so what it says is what the
// launcher will do.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "output_file.h"
#include "report.h"
#include "tirvo_version.h"
#include "utf8.h"

#ifdef _WIN32
#include <windows.h>

#include "dll_loading/late_imports.h"
#else
#include <signal.h>
#endif

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

const Subcommand SUBCOMMANDS[] = {
    {"pack", RunPack, "make Tirvo.pak from an installer"},
    {"verify", RunVerify, "say what the launcher would do with a package"},
    {"dist", RunDist, "make the distribution zip: launcher and Tirvo.pak, stored"},
    {"find-in-zip", RunFindInZip, "say which package the launcher would take from a zip"},
    {"check", RunCheck, "say whether users can start the installer of a distribution zip"},
};

void PrintUsage(FILE* out) {
  fputs("usage: tirvo-pack <command> [arguments]   (tirvo-pack <command> --help)\n"
        "       tirvo-pack --version\n\ncommands:\n", out);
  for (const Subcommand& command : SUBCOMMANDS) fprintf(out, "  %-12s %s\n", command.name, command.summary);
  fputs("\nexit codes: 0 success, 1 damaged package, 2 usage or I/O error (and for check, a rule that\n"
        "fails), 3 no package found\n", out);
}

int Dispatch(int argc, char** argv) {
  if (argc < 2) {
    fputs("tirvo-pack: give a command\nTry 'tirvo-pack --help'.\n", stderr);
    return EXIT_USAGE_OR_IO;
  }
  if (IsHelpFlag(argv[1])) {
    PrintUsage(stdout);
    return EXIT_OK;
  }
  if (strcmp(argv[1], "--version") == 0) {
    puts("tirvo-pack " TIRVO_VERSION);
    return EXIT_OK;
  }
  for (const Subcommand& command : SUBCOMMANDS) {
    if (strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
  }
  fprintf(stderr, "tirvo-pack: unknown command '%s'\nTry 'tirvo-pack --help'.\n", EscapeForTerminal(argv[1]).c_str());
  return EXIT_USAGE_OR_IO;
}

// Room for std::bad_alloc itself and for the message that reports it.
const size_t REPORT_ROOM = 4096;

// Called when an allocation fails. std::bad_alloc, like any exception, needs
// memory of its own, and the C++ runtime's reserve for it is made before main:
// under a tight address-space limit that reserve is empty, and a throw without
// room would abort. With no room left the run ends here, as Run's handler would
// end it.
void OnAllocationFailure() {
  void* room = malloc(REPORT_ROOM);
  if (room != nullptr) {
    free(room);
    throw std::bad_alloc();
  }
  RemoveTemporaryFile();
  fputs("tirvo-pack: memory ran out; ", stderr);
  PrintOutputState(stderr);
  fputs("\n", stderr);
  exit(EXIT_USAGE_OR_IO);
}

// Runs the command and checks that its report reached stdout. The large blocks
// are sized where their failure can be told apart (allocation.h); memory running
// out anywhere else still ends the run with a message rather than an abort, and
// without a temporary file left behind.
int Run(int argc, char** argv) {
  std::set_new_handler(OnAllocationFailure);
#ifndef _WIN32
  // A closed pipe or the file-size limit then fails the write that meets it, and
  // the tool says so, instead of being killed mid-way by SIGPIPE or SIGXFSZ.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
#endif
  try {
    return EndReport(Dispatch(argc, argv));
  } catch (const std::bad_alloc&) {
    RemoveTemporaryFile();
    fprintf(stderr, "tirvo-pack: memory ran out; %s\n", OutputState().c_str());
    return EXIT_USAGE_OR_IO;
  }
}

}  // namespace

bool IsHelpFlag(const char* argument) {
  return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the subcommands work in UTF-8, as
// on Linux, and the file layer converts paths back.
int wmain(int argc, wchar_t** wargv) {
  // Publishers run the tool from folders full of downloads too: no library is ever
  // taken from the program's folder or the current folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  DWORD bindError;
  if (!BindLateImports(&bindError)) {
    fprintf(stderr, "tirvo-pack: a system library cannot be loaded (error %lu)\n", bindError);
    return EXIT_USAGE_OR_IO;
  }
  std::vector<std::string> arguments(argc);
  std::vector<char*> argv(argc + 1, nullptr);
  for (int i = 0; i < argc; ++i) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    arguments[i].resize(bytes > 0 ? bytes : 1);
    WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, &arguments[i][0], bytes, nullptr, nullptr);
    argv[i] = &arguments[i][0];
  }
  // Names are printed in UTF-8 whatever the console's code page.
  SetConsoleOutputCP(CP_UTF8);
  return Run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
