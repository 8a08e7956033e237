/*
 * Keeps one performance-counter reading per moment in a table shared by the marking threads, where
 * zero means not reached, and writes the reached ones out by name.
 */
#include "timeline.h"

#include <stdio.h>

// Indexed by TimelineMoment, so the order here must follow the enum's.
const char* const TIMELINE_NAMES[MOMENT_COUNT] = {
    "entry",   "bound",   "worker",  "job",   "opened",        "read",    "validated",
    "created", "gdiplus", "picture", "shown", "windowAwaited", "written", "launched",
    "registered", "painted", "released", "trusted", "folderMade", "fileWritten", "shownAwaited",
    "screen", "frameDrawn", "frameKept"};

namespace {
LONGLONG g_marks[MOMENT_COUNT];
}

void Mark(TimelineMoment moment) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // The two threads mark different moments, each once.
  if (g_marks[moment] == 0) g_marks[moment] = now.QuadPart;
}

void WriteTimeline() {
  wchar_t path[MAX_PATH];
  // Unset gives 0, which minus 1 wraps to the largest DWORD; a path too long gives more than
  // MAX_PATH. Lengths 1 to 259 pass.
  if (GetEnvironmentVariableW(TIMELINE_FILE, path, MAX_PATH) - 1 >= MAX_PATH - 1) return;
  FILE* file = _wfopen(path, L"w");
  if (!file) return;
  for (int i = 0; i < MOMENT_COUNT; ++i) {
    if (g_marks[i]) fprintf(file, "%s=%lld\n", TIMELINE_NAMES[i], g_marks[i]);
  }
  fclose(file);
}
