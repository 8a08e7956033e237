#pragma once
#include <windows.h>
#include <gdiplus.h>

// The steps of the launcher's start-up and shut-down on the UI thread, in the
// order the entry calls them. Each writes its part of g_launcher.

// Creates the window's hand-over events (window_ready.h) and starts the worker
// thread, which reads and checks the package, then waits for the window before it
// stages or reports anything. False: GetLastError() tells why, and no worker runs.
bool StartWorker();

// Starts GDI+ (version 1, its own background thread) and gives the token for
// ShutDown. Its status is not needed: without GDI+ the paint draws nothing.
ULONG_PTR StartGdiplus();

// The splash picture decoded from RT_RCDATA 2 of module, or null when the resource
// is missing or holds no image, or when System32 has no imaging codecs to decode it
// with (LoadImagingCodecs), in which case nothing is decoded. The caller owns the
// bitmap.
Gdiplus::Bitmap* LoadSplashPicture(HINSTANCE module);

// The screen's LOGPIXELSY over 96.
float MeasureScale();

// Measures the scale, registers the class, creates the splash window, hidden, and
// hands it to the worker. Without a window nothing would ever end the run, so when
// it cannot be had the user is told with TXT_START_FAILED and the Windows error code,
// in a box without owner; the worker is told first that no window comes, and ends
// having staged and posted nothing. False is then returned with no window made.
// True: the run is going; ShowSplashWindow and the message loop are next.
bool StartRun(HINSTANCE module);

// Shows and paints the splash window, brings it forward, tells screen readers that
// it is there and starts its animation (unless animations are off); then lets the
// worker start the installer (AnnounceSplashShown).
void ShowSplashWindow(HWND window);

// Dispatches messages until WM_QUIT or an error.
void RunMessageLoop();

// Tells the user that the run could not start: TXT_START_FAILED with errorCode, in a
// box without owner.
void ReportStartFailure(DWORD errorCode);

// Releases the splash window's kept frame, deletes the splash picture, then the
// logo, then shuts GDI+ down.
void ShutDown(ULONG_PTR gdiplusToken);
