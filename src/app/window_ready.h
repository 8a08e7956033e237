#pragma once
#include <windows.h>

// The splash window's hand-over from the UI thread to the worker. The worker starts
// before the window exists; it may read and check the package meanwhile, but posts
// nothing and stages nothing until the UI thread has said whether there is a window;
// g_launcher.window is read by the worker only after that. It then starts the
// installer only once the window is on the screen and in front.

// Creates g_launcher.windowReady and g_launcher.splashShown, neither set. False:
// GetLastError() tells why, and neither is to be used.
bool CreateWindowReadyEvent();

// UI thread, once: makes window (null when none could be made) g_launcher.window
// and wakes the worker.
void AnnounceSplashWindow(HWND window);

// Worker: blocks until the UI thread has announced. True: g_launcher.window is the
// splash window. False: there is none, and the worker ends at once without posting.
bool AwaitSplashWindow();

// UI thread, once the splash window is shown, first painted and brought forward
// (whether or not Windows gave it the foreground): lets the worker start the
// installer.
void AnnounceSplashShown();

// Worker, after AwaitSplashWindow gave a window: blocks until AnnounceSplashShown.
// Windows brings the elevation prompt to the front only for an owner window that is
// visible and in the foreground; for any other it opens minimised in the task bar.
void AwaitSplashShown();
