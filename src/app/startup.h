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

// The splash picture from the bytes of an image file. A BMP file of 24-bit
// uncompressed rows (ReadBitmapFile), as the launcher carries, is not decoded: the
// bitmap is made over its rows where they lie, which must stay there, unchanged,
// while the bitmap lives. Any other image is decoded by GDI+ from a memory stream,
// once the imaging codecs are loaded from System32 (LoadImagingCodecs); without
// them it is not decoded. Null when the bytes hold no image GDI+ can read. The
// caller owns the bitmap.
Gdiplus::Bitmap* MakeSplashPicture(const BYTE* bytes, DWORD size);

// MakeSplashPicture over the bytes of RT_RCDATA 2 of module, which stay in the
// module's image while it is loaded; null when the resource is missing or holds no
// image.
Gdiplus::Bitmap* LoadSplashPicture(HINSTANCE module);

// The screen's LOGPIXELSY over 96.
float MeasureScale();

// Takes the scale (FinishEarlyScale), starts drawing the splash's frame on a thread of its own
// (StartEarlyFrame), registers the class, creates the splash window, hidden, and
// hands it to the worker; the frame may still be being drawn on return. Without a
// window nothing would ever end the run, so when it cannot be had the user is told
// with TXT_START_FAILED and the Windows error code, in a box without owner, once
// the frame's thread has ended; the worker is told first that no window comes, and
// ends having staged and posted nothing. False is then returned with no window
// made. True: the run is going; ShowSplashWindow and the message loop are next.
bool StartRun(HINSTANCE module);

// Waits for the splash's frame (FinishEarlyFrame), then shows and paints the splash
// window, so that what is first seen is the whole splash, brings it forward, tells
// screen readers that it is there and starts its animation (unless animations are
// off); then lets the worker start the installer (AnnounceSplashShown).
void ShowSplashWindow(HWND window);

// Dispatches messages until WM_QUIT or an error.
void RunMessageLoop();

// Tells the user that the run could not start: TXT_START_FAILED with errorCode, in a
// box without owner.
void ReportStartFailure(DWORD errorCode);

// Releases the splash window's kept frame, deletes the splash picture, then the
// logo, then shuts GDI+ down.
void ShutDown(ULONG_PTR gdiplusToken);
