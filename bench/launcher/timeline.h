#pragma once
// The moments of a run as the benchmark's timeline counts them: QueryPerformanceCounter
// readings, which share one clock across the processes of a run. Each program
// that marks them writes them, "name=count" lines, to the file named by
// TIRVO_TIMELINE when it ends; a moment marked twice keeps its first reading.
#include <windows.h>

const wchar_t TIMELINE_FILE[] = L"TIRVO_TIMELINE";

enum TimelineMoment {
  MOMENT_ENTRY,            // wWinMain or wmain entered
  MOMENT_BOUND,            // late imports bound
  MOMENT_WORKER,           // the worker's first instruction
  MOMENT_JOB,              // the job's first step: the package looked for
  MOMENT_OPENED,           // the package open, its size known
  MOMENT_READ,
  MOMENT_VALIDATED,
  MOMENT_WINDOW_CREATED,   // the splash window exists, hidden
  MOMENT_GDIPLUS,          // GDI+ started
  MOMENT_PICTURE,          // the splash picture decoded
  MOMENT_SHOWN,            // shown and painted once
  MOMENT_WINDOW_AWAITED,   // the worker has the window
  MOMENT_WRITTEN,          // the installer staged, its file held
  MOMENT_LAUNCHED,         // ShellExecuteExW (or CreateProcessW) returned
  MOMENT_REGISTERED,       // the splash window's class registered, its icons loaded
  MOMENT_PAINTED,          // the splash's first paint done, before it is brought forward
  MOMENT_RELEASED,         // the package's block given back, once staged
  MOMENT_TRUSTED,          // the launcher's own signature judged (at once when unsigned)
  MOMENT_FOLDER_MADE,      // the private staging folder made and held
  MOMENT_FILE_WRITTEN,     // the installer's one write done, its file closed
  MOMENT_SHOWN_AWAITED,    // the worker knows the splash is shown and in front
  MOMENT_SCREEN,           // the screen first asked: its DPI (the launcher), its work area
                           // (the plain window)
  MOMENT_FRAME_DRAWN,      // the splash's frame drawn, on its own thread
  MOMENT_FRAME_KEPT,       // the UI thread has the frame, before the show
  MOMENT_COUNT
};

extern const char* const TIMELINE_NAMES[MOMENT_COUNT];

void Mark(TimelineMoment moment);
// Writes the marks taken so far; harmless without TIRVO_TIMELINE.
void WriteTimeline();
