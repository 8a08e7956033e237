#include "splash/splash_paint.h"

#include <gdiplus.h>

#include "app/launcher_state.h"
#include "splash/splash_frame.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// Every pixel of the frame is opaque, so setting the window's pixels from it shows
// what blending it onto them would. Only rows top to bottom go: under Wine each
// copy travels to the X server, and a tick changes no more than the bar's rows.
void CopyRowsToWindow(HDC dc, const SplashFrame& frame, int top, int bottom) {
  if (top < 0) top = 0;
  if (bottom > frame.height) bottom = frame.height;
  if (bottom <= top) return;
  const int count = bottom - top;
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = frame.width;
  format.bmiHeader.biHeight = -count;  // top-down rows, as GDI+ draws them
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, top, frame.width, count, 0, 0, 0, count,
                    frame.pixels + static_cast<size_t>(top) * frame.width, &format, DIB_RGB_COLORS);
}

}  // namespace

// Nothing is erased: the paint covers every pixel it is asked for itself.
void InvalidateProgressBar(HWND window) {
  const SplashFrame& frame = g_launcher.splashFrame;
  if (frame.bitmap == nullptr || frame.barRows == nullptr) {
    InvalidateRect(window, nullptr, FALSE);
    return;
  }
  const RECT rows = {0, frame.barTop, frame.width, frame.barTop + frame.barRowCount};
  InvalidateRect(window, &rows, FALSE);
}

LRESULT PaintSplash(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  if (!SplashFrameFits(client.right, client.bottom)) {
    BuildSplashFrame(client.right, client.bottom);
    // A new frame goes to the window whole, whichever rows asked for this paint.
    InvalidateRect(window, nullptr, FALSE);
  }
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);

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
    CopyRowsToWindow(dc, frame, paint.rcPaint.top, paint.rcPaint.bottom);
  }
  EndPaint(window, &paint);
  return 0;
}
