#pragma once
#include <windows.h>
#include <gdiplus.h>

// The steps of the launcher's start-up and shut-down on the UI thread, in the
// order the entry calls them. Each writes its part of g_launcher.

// Starts the worker thread and lets it go. False: GetLastError() tells why.
bool StartWorker();

// The screen's LOGPIXELSY over 96.
float MeasureScale();

// Starts the run: creates the window's hand-over event and starts the worker at
// once, so that the job goes on alongside the rest of start-up; then measures the
// scale, registers the class, creates the splash window, hidden, and hands it to
// the worker. Without a window or worker nothing would ever end the run, so when one
// of them cannot be had the user is told with TXT_START_FAILED and the Windows error
// code, in a box without owner; a worker already started is told that no window
// comes, before it has staged anything, and false is returned with no window made.
// True: the run is going; GDI+, the picture, ShowSplashWindow and the message loop
// are next.
bool StartRun(HINSTANCE module);

// Starts GDI+ (version 1, its own background thread) and gives the token for
// ShutDown. Its status is not needed: without GDI+ the paint draws nothing.
ULONG_PTR StartGdiplus();

// The splash picture decoded from RT_RCDATA 2 of module, or null when the resource
// is missing or holds no image, or when System32 has no imaging codecs to decode it
// with (LoadImagingCodecs), in which case nothing is decoded. The caller owns the
// bitmap.
Gdiplus::Bitmap* LoadSplashPicture(HINSTANCE module);

// Shows and paints the splash window, brings it forward and starts its animation.
void ShowSplashWindow(HWND window);

// Dispatches messages until WM_QUIT or an error.
void RunMessageLoop();

// Tells the user that the run could not start: TXT_START_FAILED with errorCode, in a
// box without owner.
void ReportStartFailure(DWORD errorCode);

// Releases the splash window's kept frame, deletes the splash picture, then the
// logo, then shuts GDI+ down.
void ShutDown(ULONG_PTR gdiplusToken);
