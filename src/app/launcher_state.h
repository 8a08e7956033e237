#pragma once
#include <windows.h>
#include <gdiplus.h>
#include <stdint.h>

// The launcher's private messages, posted by the worker to the splash window with
// lParam 0.
const UINT WMU_INSTALLER_STARTED = WM_APP + 1;  // wParam: the installer's process ID, 0 if unknown
const UINT WMU_SHOW_ERROR = WM_APP + 2;         // errorText holds the failure text
const UINT WMU_CLOSE = WM_APP + 3;              // the run is over and cleaned up

// Window timers of the splash window.
const UINT_PTR TIMER_ANIMATION = 1;        // every 30 ms: tick += 1 and a repaint
const UINT_PTR TIMER_WATCH_INSTALLER = 2;  // every 100 ms: look for the installer's window

const UINT ANIMATION_PERIOD_MS = 30;
const UINT WATCH_INSTALLER_PERIOD_MS = 100;
const int ERROR_TEXT_UNITS = 1024;

// What the UI thread and the worker share, without a lock:
// - isFrench, scale, splashPicture and window are written before the worker starts
//   and only read afterwards;
// - errorText is written by the worker just before it posts WMU_SHOW_ERROR, and read
//   by the UI thread only while it handles that message;
// - everything else belongs to the UI thread.
struct LauncherState {
  bool isFrench;
  float scale;                                  // LOGPIXELSY / 96, fixed for the run
  Gdiplus::Bitmap* splashPicture;               // owned; null when it could not be decoded
  HWND window;                                  // the splash window
  Gdiplus::Bitmap* logoBitmap;                  // owned; built by the first paint
  int tick;                                     // animation counter
  DWORD installerProcessId;                     // 0: unknown, search by class and title
  uint64_t installerCreationTime;               // of that process, FILETIME units; 0: unknown
  wchar_t errorText[ERROR_TEXT_UNITS];
  float logoOffsetX;                            // where the logo is drawn, relative to (A, 72E)
  float logoOffsetY;
  Gdiplus::GpFontFamily* genericSansSerif;      // GDI+'s own; fetched on first need, never deleted
  Gdiplus::GpStringFormat* genericStringFormat; // GDI+'s own; fetched on first need, never deleted
};

extern LauncherState g_launcher;
