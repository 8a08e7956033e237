#pragma once
#include <windows.h>
#include <gdiplus.h>
#include <stdint.h>

#include "install/installer_window_rule.h"
#include "splash/splash_layout.h"
#include "splash/splash_palette.h"

// The launcher's private messages, posted by the worker to the splash window with
// lParam 0 but where said.
// wParam: the installer's process ID, 0 if unknown; lParam: its creation time in
// FILETIME units, read by the worker through its own handle, 0 if unknown.
const UINT WMU_INSTALLER_STARTED = WM_APP + 1;
static_assert(sizeof(LPARAM) >= sizeof(uint64_t), "a creation time travels whole in lParam");
const UINT WMU_SHOW_ERROR = WM_APP + 2;         // errorText holds the failure text
const UINT WMU_CLOSE = WM_APP + 3;              // the run is over and cleaned up

// Window timers of the splash window.
const UINT_PTR TIMER_ANIMATION = 1;        // every 30 ms: tick += 1 and a repaint
const UINT_PTR TIMER_WATCH_INSTALLER = 2;  // every 100 ms: look for the installer's window

const UINT ANIMATION_PERIOD_MS = 30;
const UINT WATCH_INSTALLER_PERIOD_MS = 100;
const int ERROR_TEXT_UNITS = 1024;

// The splash window's finished frame, kept from paint to paint: everything but the
// progress indicator, drawn once into an off-screen surface that stays, so that a
// tick only puts the bar's rows back and draws the indicator over them. Drawn
// while the window is made (app/early_frame.h), or else by the first paint, for the
// size, scale, language, picture and logo it records,
// built again only when one of them changes or the system's colours do (high
// contrast), released at shut-down.
struct SplashFrame {
  uint32_t* pixels;                  // owned, process heap: width × height PARGB, top-down
  Gdiplus::GpBitmap* bitmap;         // owned; GDI+'s view of pixels; null: no frame
  Gdiplus::GpGraphics* graphics;     // owned; draws on bitmap
  Gdiplus::GpSolidFill* indicatorBrush;  // owned
  uint32_t* barRows;                 // owned, process heap: the progress bar's rows as
  int barTop;                        // built, before any indicator: barRowCount rows
  int barRowCount;                   // of the frame from row barTop on
  SplashLayout layout;
  int width;                         // what the frame was built for
  int height;
  float scale;
  bool isFrench;
  Gdiplus::Bitmap* picture;
  Gdiplus::Bitmap* logo;
  SplashPalette palette;             // the colours it was painted in
};

// What the UI thread and the worker share, without a lock:
// - isFrench, windowReady, splashShown, launcherFile and launcherFileError are
//   written before the worker starts and only read afterwards (launcherFile is
//   closed by the UI thread once the run is over);
// - window is written once, before windowReady is set, and read by the worker only
//   after it has waited for windowReady (AwaitSplashWindow);
// - errorText is written by the worker just before it posts WMU_SHOW_ERROR, and read
//   by the UI thread only while it handles that message;
// - logoBitmap, logoOffsetX/Y, genericSansSerif and genericStringFormat are
//   written by the early frame's thread between StartEarlyFrame and
//   FinishEarlyFrame (app/early_frame.h), which reads scale, isFrench and
//   splashPicture and draws into a frame of its own, kept in splashFrame once it
//   has ended; meanwhile the UI thread touches none of them and makes no GDI+ call;
// - everything else belongs to the UI thread.
struct LauncherState {
  bool isFrench;
  float scale;                                  // LOGPIXELSY / 96, fixed for the run
  Gdiplus::Bitmap* splashPicture;               // owned; null when it could not be made
  HWND window;                                  // the splash window
  HANDLE windowReady;                           // event: window is final (AwaitSplashWindow)
  HANDLE splashShown;                           // event: window is shown and brought forward
  HANDLE launcherFile;                          // the launcher's own file, held (HoldLauncherFile);
  DWORD launcherFileError;                      // null when it could not be opened, and why
  Gdiplus::Bitmap* logoBitmap;                  // owned; built with the first frame
  int tick;                                     // animation counter
  DWORD installerProcessId;                     // 0: unknown, search by class and title
  uint64_t installerCreationTime;               // of that process, FILETIME units; 0: unknown
  WindowSet windowsLookedAt;                    // other processes' windows the last process
                                                // snapshot found none of the installer's
  wchar_t errorText[ERROR_TEXT_UNITS];
  float logoOffsetX;                            // where the logo is drawn, relative to (A, 72E)
  float logoOffsetY;
  Gdiplus::GpFontFamily* genericSansSerif;      // GDI+'s own; fetched on first need, never deleted
  Gdiplus::GpStringFormat* genericStringFormat; // GDI+'s own; fetched on first need, never deleted
  SplashFrame splashFrame;                      // built before the first paint, or by it
};

extern LauncherState g_launcher;
