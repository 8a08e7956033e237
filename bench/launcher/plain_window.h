#pragma once
// The bench's stand-in for the splash window: a white popup of the splash's size
// (600 x 250) in the middle of the work area, of a class registered here with the
// given procedure. Its steps are marked for the timeline (timeline.h).
#include <windows.h>

// Shows the window and paints it once before returning; null if it cannot be made.
HWND ShowPlainWindow(const wchar_t* className, WNDPROC procedure);
