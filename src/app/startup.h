#pragma once
#include <windows.h>
#include <gdiplus.h>

// The steps of the launcher's start-up and shut-down on the UI thread, in the
// order the entry calls them. Each writes its part of g_launcher.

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

// Registers the splash window's class. False: GetLastError() tells why.
bool RegisterSplashClass(HINSTANCE module);

// Creates the splash window, hidden, sized by g_launcher.scale and centred on the
// primary work area. Null: GetLastError() tells why.
HWND CreateSplashWindow(HINSTANCE module);

// Shows and paints the splash window, brings it forward and starts its animation.
void ShowSplashWindow(HWND window);

// Starts the worker thread and lets it go. False: GetLastError() tells why.
bool StartWorker();

// Registers the class, then creates, shows and animates the splash window, then
// starts the worker. Without a window or worker nothing would ever end the run, so
// when one of them cannot be had the user is told with TXT_START_FAILED and the
// Windows error code, in a box without owner, and false is returned with no window
// left. True: the run is going; the message loop is next.
bool StartRun(HINSTANCE module);

// Dispatches messages until WM_QUIT or an error.
void RunMessageLoop();

// Tells the user that the run could not start: TXT_START_FAILED with errorCode, in a
// box without owner.
void ReportStartFailure(DWORD errorCode);

// Releases the splash window's kept frame, deletes the splash picture, then the
// logo, then shuts GDI+ down.
void ShutDown(ULONG_PTR gdiplusToken);
