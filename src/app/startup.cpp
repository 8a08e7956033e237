#include "app/startup.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include "app/imaging_codecs.h"
#include "app/launcher_state.h"
#include "app/splash_accessibility.h"
#include "app/splash_animation.h"
#include "app/splash_placement.h"
#include "app/splash_window.h"
#include "app/window_ready.h"
#include "app/warning_box.h"
#include "install/report.h"
#include "install/worker.h"
#include "splash/splash_frame.h"

namespace {

const WORD SPLASH_PICTURE_ID = 2;

// The resource's bytes stay in the module's image for the life of the process.
IStream* OpenSplashPictureStream(HINSTANCE module) {
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(SPLASH_PICTURE_ID), RT_RCDATA);
  if (resource == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) return nullptr;
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(loaded));
  DWORD size = SizeofResource(module, resource);
  if (bytes == nullptr) return nullptr;
  return SHCreateMemStream(bytes, size);
}

}  // namespace

ULONG_PTR StartGdiplus() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  return token;
}

Gdiplus::Bitmap* LoadSplashPicture(HINSTANCE module) {
  // The picture is an ornament: without the system's codecs the splash goes without.
  if (!LoadImagingCodecs()) return nullptr;
  IStream* stream = OpenSplashPictureStream(module);
  if (stream == nullptr) return nullptr;
  Gdiplus::Bitmap* picture = new Gdiplus::Bitmap(stream, FALSE);
  stream->Release();
  if (picture != nullptr && picture->GetLastStatus() != Gdiplus::Ok) {
    delete picture;
    picture = nullptr;
  }
  return picture;
}

float MeasureScale() {
  HDC screen = GetDC(nullptr);
  int logPixelsY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return ScaleFromLogPixels(logPixelsY);
}

void ShowSplashWindow(HWND window) {
  ShowWindow(window, SW_SHOWNORMAL);
  // The first paint, and with it the logo, happens here, before the loop can take
  // any message of the worker's.
  UpdateWindow(window);
  SetForegroundWindow(window);
  AnnounceSplashToScreenReaders(window);
  StartSplashAnimation(window);
  AnnounceSplashShown();
}

bool StartWorker() {
  if (!CreateWindowReadyEvent()) return false;
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  // Nothing waits for the worker: it ends with its final message.
  CloseHandle(thread);
  return true;
}

bool StartRun(HINSTANCE module) {
  g_launcher.scale = MeasureScale();
  HWND window = RegisterSplashClass(module) ? CreateSplashWindow(module) : nullptr;
  if (window == nullptr) {
    DWORD errorCode = GetLastError();
    // The worker has staged and posted nothing, and once told it only lets go of
    // what it read.
    AnnounceSplashWindow(nullptr);
    ReportStartFailure(errorCode);
    return false;
  }
  AnnounceSplashWindow(window);
  return true;
}

void RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void ReportStartFailure(DWORD errorCode) {
  wchar_t text[LAUNCH_FAILURE_TEXT_UNITS];
  FormatLaunchFailure(LAUNCH_OUTCOME_START_FAILED, errorCode, text);
  ShowWarningBox(nullptr, text);
}

void ShutDown(ULONG_PTR gdiplusToken) {
  ReleaseSplashFrame();
  delete g_launcher.splashPicture;
  g_launcher.splashPicture = nullptr;
  delete g_launcher.logoBitmap;
  g_launcher.logoBitmap = nullptr;
  Gdiplus::GdiplusShutdown(gdiplusToken);
}
