#include "splash/splash_paint.h"

#include <gdiplus.h>

#include "app/launcher_state.h"
#include "splash/splash_frame.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// Every pixel of the frame is opaque, so setting the window's pixels from it shows
// what blending it onto them would.
void CopyToWindow(HDC dc, const SplashFrame& frame) {
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = frame.width;
  format.bmiHeader.biHeight = -frame.height;  // top-down rows, as GDI+ draws them
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, frame.width, frame.height, 0, 0, 0, frame.height, frame.pixels,
                    &format, DIB_RGB_COLORS);
}

}  // namespace

LRESULT PaintSplash(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  if (!SplashFrameFits(client.right, client.bottom)) BuildSplashFrame(client.right, client.bottom);

  // Only the indicator moves: the bar's rows go back as they were built and the
  // indicator is drawn on them where this tick puts it.
  const SplashFrame& frame = g_launcher.splashFrame;
  if (frame.bitmap != nullptr) {
    RestoreProgressBar();
    const SplashLayout& layout = frame.layout;
    GdipFillRectangle(frame.graphics, frame.indicatorBrush, IndicatorLeft(layout, g_launcher.tick),
                      layout.track.y, layout.indicatorWidth, layout.track.height);
    GdipFlush(frame.graphics, FlushIntentionSync);
    // One copy to the window: every pixel on screen changes at once, so no flicker.
    CopyToWindow(dc, frame);
  }
  EndPaint(window, &paint);
  return 0;
}
