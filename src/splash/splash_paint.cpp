#include "splash/splash_paint.h"

#include <gdiplus.h>

#include "app/launcher_state.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

const ARGB BACKGROUND_COLOUR = 0xFF2A2C30;
const ARGB BORDER_COLOUR = 0xFF55595F;

}  // namespace

LRESULT PaintSplash(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  INT width = client.right - client.left;
  INT height = client.bottom - client.top;

  GpBitmap* canvas = nullptr;
  GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &canvas);
  GpGraphics* graphics = nullptr;
  GdipGetImageGraphicsContext(canvas, &graphics);
  GdipGraphicsClear(graphics, BACKGROUND_COLOUR);
  GpPen* border = nullptr;
  GdipCreatePen1(BORDER_COLOUR, 1.0f, UnitPixel, &border);
  GdipDrawRectangleI(graphics, border, 0, 0, width - 1, height - 1);

  GpGraphics* screen = nullptr;
  GdipCreateFromHDC(dc, &screen);
  GdipDrawImageI(screen, canvas, 0, 0);

  GdipDeleteGraphics(screen);
  GdipDeletePen(border);
  GdipDeleteGraphics(graphics);
  GdipDisposeImage(canvas);
  EndPaint(window, &paint);
  return 0;
}
