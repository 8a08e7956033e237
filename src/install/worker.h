#pragma once
#include <windows.h>

// The worker thread's procedure, started before the splash window exists: waits for
// the window (AwaitSplashWindow), then locates and checks the package, stages, waits
// for the splash to be shown and brought forward (AwaitSplashShown), runs and waits
// for the installer, cleans up, and posts the run's final message
// (WMU_CLOSE or WMU_SHOW_ERROR, exactly one) to g_launcher.window. When no window
// comes it ends at once, having read, staged and posted nothing. The parameter is
// unused; the result is always 0.
DWORD WINAPI WorkerMain(LPVOID unused);
