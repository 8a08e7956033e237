#pragma once
#include <windows.h>

// The worker thread's procedure, started before the splash window exists: locates,
// reads and checks the package at once, posting nothing and staging nothing; then
// waits for the window (AwaitSplashWindow). With a window it reports a missing or
// damaged package, or stages, waits for the splash to be shown and brought forward
// (AwaitSplashShown), runs and waits for the installer, cleans up, and posts the
// run's final message (WMU_CLOSE or WMU_SHOW_ERROR, exactly one) to
// g_launcher.window. When no window comes it releases the package and ends, having
// staged and posted nothing. The parameter is unused; the result is always 0.
DWORD WINAPI WorkerMain(LPVOID unused);
