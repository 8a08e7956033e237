/*
 * Holds one process-wide note of the output already in place, and turns a failed write to stdout
 * into a failing exit code whose message on stderr quotes that note. NoteOutputInPlace has to run
 * before EndReport; otherwise the message says that nothing was written.
 */
#include "report.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "commands.h"

namespace {

std::string g_outputInPlace;
const char NOTHING_WRITTEN[] = "nothing was written";
const char IN_PLACE[] = " is in place, complete and sound";

}  // namespace

void NoteOutputInPlace(const std::string& what) { g_outputInPlace = what; }

std::string OutputState() { return g_outputInPlace.empty() ? NOTHING_WRITTEN : g_outputInPlace + IN_PLACE; }

void PrintOutputState(FILE* out) {
  if (g_outputInPlace.empty()) {
    fputs(NOTHING_WRITTEN, out);
  } else {
    fputs(g_outputInPlace.c_str(), out);
    fputs(IN_PLACE, out);
  }
}

int EndReport(int exitCode) {
  // Cleared so that strerror below cannot name an error left over from an earlier call.
  errno = 0;
  bool flushed = fflush(stdout) == 0;
  int error = errno;
  if (flushed && !ferror(stdout)) return exitCode;
  // A write that failed before this flush set the error flag; its errno is gone.
  std::string why = !flushed && error != 0 ? std::string(": ") + strerror(error) : std::string();
  fprintf(stderr, "tirvo-pack: the report could not be written to standard output%s; %s\n", why.c_str(),
          OutputState().c_str());
  return EXIT_USAGE_OR_IO;
}
