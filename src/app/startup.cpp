#include "app/startup.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include "app/early_frame.h"
#include "app/early_scale.h"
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
#include "splash/bitmap_file.h"
#include "splash/splash_frame.h"

namespace {

const WORD SPLASH_PICTURE_ID = 2;

struct ResourceBytes {
  const BYTE* bytes;
  DWORD size;
};

// The resource's bytes stay in the module's image for the life of the process.
bool FindSplashPicture(HINSTANCE module, ResourceBytes* picture) {
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(SPLASH_PICTURE_ID), RT_RCDATA);
  if (resource == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) return false;
  picture->bytes = static_cast<const BYTE*>(LockResource(loaded));
  picture->size = SizeofResource(module, resource);
  return picture->bytes != nullptr;
}

// GDI+ reads the rows where they lie (the module's image, read-only), and never
// writes to them: nothing locks the picture for writing, and drawing only reads it.
// No decoder runs, so neither the imaging codecs nor what they load are needed.
Gdiplus::Bitmap* BitmapOverPixels(const BitmapFilePixels& pixels) {
  return new Gdiplus::Bitmap(static_cast<INT>(pixels.width), static_cast<INT>(pixels.height),
                             static_cast<INT>(pixels.stride), PixelFormat24bppRGB,
                             const_cast<BYTE*>(pixels.topRow));
}

Gdiplus::Bitmap* DecodePicture(const BYTE* bytes, DWORD size) {
  // The picture is an ornament: without the system's codecs the splash goes without.
  if (!LoadImagingCodecs()) return nullptr;
  IStream* stream = SHCreateMemStream(bytes, size);
  if (stream == nullptr) return nullptr;
  Gdiplus::Bitmap* decoded = new Gdiplus::Bitmap(stream, FALSE);
  stream->Release();
  return decoded;
}

}  // namespace

ULONG_PTR StartGdiplus() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  return token;
}

Gdiplus::Bitmap* MakeSplashPicture(const BYTE* bytes, DWORD size) {
  BitmapFilePixels pixels = {};
  Gdiplus::Bitmap* picture =
      ReadBitmapFile(bytes, size, &pixels) ? BitmapOverPixels(pixels) : DecodePicture(bytes, size);
  if (picture != nullptr && picture->GetLastStatus() != Gdiplus::Ok) {
    delete picture;
    picture = nullptr;
  }
  return picture;
}

Gdiplus::Bitmap* LoadSplashPicture(HINSTANCE module) {
  ResourceBytes resource = {};
  if (!FindSplashPicture(module, &resource)) return nullptr;
  return MakeSplashPicture(resource.bytes, resource.size);
}

float MeasureScale() {
  HDC screen = GetDC(nullptr);
  int logPixelsY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return ScaleFromLogPixels(logPixelsY);
}

void ShowSplashWindow(HWND window) {
  // Nothing is shown before the whole frame is there to paint.
  FinishEarlyFrame();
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
  g_launcher.scale = FinishEarlyScale();
  // The frame's size is the window's, which hangs on the scale alone: it is drawn
  // while the window is made.
  const SplashPlacement size = PlaceSplash(g_launcher.scale, 0, 0, 0, 0);
  StartEarlyFrame(size.width, size.height);
  HWND window = RegisterSplashClass(module) ? CreateSplashWindow(module) : nullptr;
  if (window == nullptr) {
    DWORD errorCode = GetLastError();
    // The box runs a message loop; the frame's thread ends first.
    FinishEarlyFrame();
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
