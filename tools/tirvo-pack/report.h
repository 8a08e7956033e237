#pragma once
#include <stdio.h>
#include <string>

// What a subcommand prints on stdout is its report, and a report that does not
// reach its reader (a full disk, a closed pipe) must not pass for success.

// Records, for EndReport's message, that the command has put its output in place:
// what names it, for instance "the zip Tirvo.zip" (escaped).
void NoteOutputInPlace(const std::string& what);

// Flushes stdout. Returns exitCode when everything printed there was written;
// otherwise says on stderr that the report was lost, why, and what output (as
// noted) is nonetheless in place, and returns EXIT_USAGE_OR_IO.
int EndReport(int exitCode);

// What the message for a process ending early says about the output: that the
// noted one is in place, or that nothing was written.
std::string OutputState();

// OutputState printed on out, without allocating: for memory so short that no
// string can be made.
void PrintOutputState(FILE* out);
