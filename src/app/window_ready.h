#pragma once
#include <windows.h>

// The splash window's hand-over from the UI thread to the worker. The worker starts
// before the window exists, and does nothing of its job, posts nothing and stages
// nothing until the UI thread has said whether there is a window; g_launcher.window
// is read by the worker only after that.

// Creates g_launcher.windowReady, not yet set. False: GetLastError() tells why.
bool CreateWindowReadyEvent();

// UI thread, once: makes window (null when none could be made) g_launcher.window
// and wakes the worker.
void AnnounceSplashWindow(HWND window);

// Worker: blocks until the UI thread has announced. True: g_launcher.window is the
// splash window. False: there is none, and the worker ends at once without posting.
bool AwaitSplashWindow();
