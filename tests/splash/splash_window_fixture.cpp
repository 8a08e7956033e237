/*
 * Puts the launcher's splash window on screen for a test and reads its pixels back.
 * StartSplashTest has to succeed first: window creation needs the registered class, and SavePng's
 * encoder lookup and bitmap calls need GDI+ running. From then on a window's pixels pass through
 * CaptureWindow into a Capture, which can be inspected directly or handed to SavePng.
 */
#include <windows.h>
#include <gdiplus.h>

#include "splash_window_fixture.h"
#include "app/launcher_state.h"
#include "app/splash_window.h"
#include "app/startup.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

bool FindEncoder(const wchar_t* mimeType, CLSID* encoder) {
  UINT count = 0;
  UINT size = 0;
  if (GdipGetImageEncodersSize(&count, &size) != Ok || size == 0) return false;
  // Sized in bytes, not as count elements, because the strings the MimeType pointers refer to lie
  // in this buffer behind the array. The CLSID is therefore copied out before the buffer goes.
  std::vector<BYTE> buffer(size);
  ImageCodecInfo* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  if (GdipGetImageEncoders(count, size, codecs) != Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (lstrcmpW(codecs[i].MimeType, mimeType) == 0) {
      *encoder = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

bool StartSplashTest() {
  if (StartGdiplus() == 0) return false;
  HINSTANCE module = GetModuleHandleW(nullptr);
  RegisterSplashClass(module);
  g_launcher.splashPicture = LoadSplashPicture(module);
  return true;
}

HWND OpenSplashWindow(int x, int y, int width, int height) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  // No taskbar button: on Xvfb without a window manager, destroying a window that
  // has one stalls for seconds.
  HWND window = CreateWindowExW(0, SPLASH_CLASS_NAME, L"Tirvo", WS_POPUP, x, y, width,
                                height, nullptr, nullptr, module, nullptr);
  if (window == nullptr) return nullptr;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

void RepaintSplash(HWND window) {
  // UpdateWindow sends WM_PAINT only when some area is invalid, so this has to come first.
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

bool CaptureWindow(HWND window, Capture* capture) {
  RECT client;
  GetClientRect(window, &client);
  capture->width = client.right;
  capture->height = client.bottom;
  capture->pixels.assign(static_cast<size_t>(client.right) * client.bottom, 0);

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC windowDc = GetDC(window);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  HBITMAP dib = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (dib != nullptr) {
    HGDIOBJ previous = SelectObject(memoryDc, dib);
    copied = BitBlt(memoryDc, 0, 0, client.right, client.bottom, windowDc, 0, 0, SRCCOPY) != 0;
    // GDI may batch drawing calls, so the blit must be finished before the bits are read directly.
    GdiFlush();
    if (copied) {
      const uint32_t* source = static_cast<const uint32_t*>(bits);
      // Rows of 32-bit pixels have no padding, so one index serves both buffers. The mask drops
      // the unused high byte, which BI_RGB leaves undefined.
      for (size_t i = 0; i < capture->pixels.size(); ++i) capture->pixels[i] = source[i] & 0xFFFFFF;
    }
    SelectObject(memoryDc, previous);
    DeleteObject(dib);
  }
  DeleteDC(memoryDc);
  ReleaseDC(window, windowDc);
  return copied;
}

bool SavePng(const Capture& capture, const wchar_t* path) {
  CLSID png;
  if (!FindEncoder(L"image/png", &png)) return false;
  std::vector<uint32_t> opaque(capture.pixels);
  // A capture's zero top byte would mean fully transparent in ARGB: 0x00123456 becomes 0xFF123456.
  for (uint32_t& p : opaque) p |= 0xFF000000;
  GpBitmap* bitmap = nullptr;
  // The bitmap uses these pixels in place, so opaque must outlive it.
  if (GdipCreateBitmapFromScan0(capture.width, capture.height, capture.width * 4,
                                PixelFormat32bppARGB, reinterpret_cast<BYTE*>(opaque.data()),
                                &bitmap) != Ok) {
    return false;
  }
  const bool saved = GdipSaveImageToFile(bitmap, path, &png, nullptr) == Ok;
  GdipDisposeImage(bitmap);
  return saved;
}
