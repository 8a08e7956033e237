#pragma once
#include <windows.h>

// Answers WM_PAINT for the splash window: the first call draws everything but the
// progress indicator once into a kept off-screen frame (building the logo too);
// every call then draws the indicator for g_launcher.tick on it and copies the
// rows of the update region from the frame to the window in one operation (all of
// them whenever the frame was built anew). Returns 0. Without a frame (its surface
// could not be had) the window keeps what it showed.
LRESULT PaintSplash(HWND window);

// Marks for the next paint what an animation tick changes: the kept frame's
// progress bar rows, full width; the whole window while there is no frame yet.
void InvalidateProgressBar(HWND window);
