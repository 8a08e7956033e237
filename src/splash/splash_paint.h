#pragma once
#include <windows.h>

// Answers WM_PAINT for the splash window: draws the whole client area into an
// off-screen bitmap and copies it to the window in one operation, building the
// logo on the first call. Returns 0.
LRESULT PaintSplash(HWND window);
