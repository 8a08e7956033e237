#pragma once
#include <windows.h>

// Answers WM_PAINT for the splash window: the first call draws everything but the
// progress indicator once into a kept off-screen frame (building the logo too);
// every call then draws the indicator for g_launcher.tick on it and copies the
// frame to the window in one operation. Returns 0. Without a frame (its surface
// could not be had) the window keeps what it showed.
LRESULT PaintSplash(HWND window);
