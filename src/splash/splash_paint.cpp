#include "splash/splash_paint.h"

#include <gdiplus.h>

#include "app/launcher_state.h"
#include "splash/gdiplus_objects.h"
#include "splash/logo.h"
#include "splash/scaled_picture.h"
#include "splash/splash_layout.h"
#include "text/texts.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

const ARGB BACKGROUND_COLOUR = 0xFF2A2C30;
const ARGB BORDER_COLOUR = 0xFF55595F;
const ARGB TAGLINE_COLOUR = 0xFF9A9EA6;
const ARGB EXPLANATION_COLOUR = 0xFFE4E4E6;
const ARGB TRACK_COLOUR = 0xFF3A3D42;
const ARGB INDICATOR_COLOUR = 0xFF6F8396;

const wchar_t TEXT_FACE[] = L"Segoe UI";

unsigned PictureWidth(GpImage* picture) {
  UINT width = 0;
  if (picture != nullptr) GdipGetImageWidth(picture, &width);
  return width;
}

unsigned PictureHeight(GpImage* picture) {
  UINT height = 0;
  if (picture != nullptr) GdipGetImageHeight(picture, &height);
  return height;
}

// Writes the colour into every pixel through a lock: the same pixels as
// GdipGraphicsClear, which under Wine blends the whole bitmap one pixel at a time.
// Without a bitmap (it could not be created) nothing happens.
void ClearBitmap(GpBitmap* bitmap, INT width, INT height, ARGB colour) {
  const GpRect area(0, 0, width, height);
  BitmapData pixels = {};
  if (GdipBitmapLockBits(bitmap, &area, ImageLockModeWrite, PixelFormat32bppPARGB, &pixels) != Ok) {
    return;
  }
  for (INT y = 0; y < height; ++y) {
    ARGB* row = reinterpret_cast<ARGB*>(static_cast<BYTE*>(pixels.Scan0) +
                                        static_cast<INT_PTR>(pixels.Stride) * y);
    for (INT x = 0; x < width; ++x) row[x] = colour;
  }
  GdipBitmapUnlockBits(bitmap, &pixels);
}

// The rectangle's four sides, each a line with the same pen and the rectangle's
// corners, set exactly the pixels of GdipDrawRectangle. Under Wine a shape costs
// the area of its bounding box, which for the whole rectangle is the whole bitmap.
void DrawBorder(GpGraphics* graphics, GpPen* pen, INT width, INT height) {
  const REAL right = static_cast<REAL>(width - 1);
  const REAL bottom = static_cast<REAL>(height - 1);
  const REAL half = 0.5f;  // half the pen: the sides reach across the corners
  GdipDrawLine(graphics, pen, -half, 0.0f, right + half, 0.0f);
  GdipDrawLine(graphics, pen, -half, bottom, right + half, bottom);
  GdipDrawLine(graphics, pen, 0.0f, -half, 0.0f, bottom + half);
  GdipDrawLine(graphics, pen, right, -half, right, bottom + half);
}

// The picture is resampled once, by the first paint; later paints copy that layer
// pixel for pixel. Should the layer be missing, the picture is resampled here.
void DrawPicture(GpGraphics* graphics, GpImage* picture, const SplashRect& drawn) {
  if (g_launcher.scaledPicture == nullptr) g_launcher.scaledPicture = ScalePicture(picture, drawn);
  GpImage* layer = NativeImage(g_launcher.scaledPicture);
  if (layer == nullptr) {
    GdipDrawImageRect(graphics, picture, drawn.x, drawn.y, drawn.width, drawn.height);
    return;
  }
  GdipDrawImageRect(graphics, layer, 0.0f, 0.0f, static_cast<REAL>(PictureWidth(layer)),
                    static_cast<REAL>(PictureHeight(layer)));
}

// The finished bitmap goes to the window in one SetDIBitsToDevice. Every pixel is
// opaque, so this shows what blending it onto the window would, without reading
// the window back. Without a bitmap the window keeps what it showed.
void CopyToWindow(HDC dc, GpBitmap* bitmap, INT width, INT height) {
  const GpRect area(0, 0, width, height);
  BitmapData pixels = {};
  if (GdipBitmapLockBits(bitmap, &area, ImageLockModeRead, PixelFormat32bppPARGB, &pixels) != Ok) {
    return;
  }
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = pixels.Stride / 4;
  format.bmiHeader.biHeight = -height;  // top-down rows, as the lock gives them
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels.Scan0, &format,
                    DIB_RGB_COLORS);
  GdipBitmapUnlockBits(bitmap, &pixels);
}

void DrawLogo(GpGraphics* graphics, const SplashLayout& layout) {
  if (g_launcher.logoBitmap == nullptr) BuildLogo();
  GpImage* logo = NativeImage(g_launcher.logoBitmap);
  if (logo == nullptr) return;
  UINT width = 0;
  UINT height = 0;
  GdipGetImageWidth(logo, &width);
  GdipGetImageHeight(logo, &height);
  GdipDrawImageRect(graphics, logo, layout.logoX + g_launcher.logoOffsetX,
                    layout.logoY + g_launcher.logoOffsetY, static_cast<REAL>(width),
                    static_cast<REAL>(height));
}

}  // namespace

LRESULT PaintSplash(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  const INT width = client.right;
  const INT height = client.bottom;
  const bool isFrench = g_launcher.isFrench;

  GpBitmap* canvas = nullptr;
  GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &canvas);
  GpGraphics* graphics = nullptr;
  GdipGetImageGraphicsContext(canvas, &graphics);
  GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
  GdipSetInterpolationMode(graphics, InterpolationModeHighQualityBicubic);
  GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
  GdipSetTextRenderingHint(graphics, TextRenderingHintAntiAlias);
  ClearBitmap(canvas, width, height, BACKGROUND_COLOUR);

  GpPen* borderPen = nullptr;
  GdipCreatePen1(BORDER_COLOUR, 1.0f, UnitWorld, &borderPen);
  DrawBorder(graphics, borderPen, width, height);

  GpImage* picture = NativeImage(g_launcher.splashPicture);
  const SplashLayout layout = ComputeSplashLayout(g_launcher.scale, width, height,
                                                  PictureWidth(picture), PictureHeight(picture));
  if (layout.picture.width > 0.0f) DrawPicture(graphics, picture, layout.picture);

  // Our own family when the face exists; the generic one is GDI+'s and is kept.
  GpFontFamily* ownFamily = nullptr;
  GdipCreateFontFamilyFromName(TEXT_FACE, nullptr, &ownFamily);
  GpFontFamily* textFamily = ownFamily != nullptr ? ownFamily : GenericSansSerif();

  DrawLogo(graphics, layout);

  GpFont* taglineFont = nullptr;
  GdipCreateFont(textFamily, layout.taglineEm, FontStyleRegular, UnitPixel, &taglineFont);
  GpSolidFill* taglineBrush = nullptr;
  GdipCreateSolidFill(TAGLINE_COLOUR, &taglineBrush);
  // A zero-sized rectangle is only an origin: one line, neither wrapped nor clipped.
  const RectF taglineOrigin(layout.taglineX, layout.taglineY, 0.0f, 0.0f);
  GdipDrawString(graphics, GetText(TXT_TAGLINE, isFrench), -1, taglineFont, &taglineOrigin,
                 nullptr, taglineBrush);

  GpFont* explanationFont = nullptr;
  GdipCreateFont(textFamily, layout.explanationEm, FontStyleRegular, UnitPixel,
                 &explanationFont);
  GpSolidFill* explanationBrush = nullptr;
  GdipCreateSolidFill(EXPLANATION_COLOUR, &explanationBrush);
  GpStringFormat* explanationFormat = nullptr;
  GdipCreateStringFormat(0, LANG_NEUTRAL, &explanationFormat);
  const RectF explanationBox(layout.explanation.x, layout.explanation.y,
                             layout.explanation.width, layout.explanation.height);
  GdipDrawString(graphics, GetText(TXT_CHECKING, isFrench), -1, explanationFont,
                 &explanationBox, explanationFormat, explanationBrush);

  GpSolidFill* trackBrush = nullptr;
  GdipCreateSolidFill(TRACK_COLOUR, &trackBrush);
  GpSolidFill* indicatorBrush = nullptr;
  GdipCreateSolidFill(INDICATOR_COLOUR, &indicatorBrush);
  GdipFillRectangle(graphics, trackBrush, layout.track.x, layout.track.y, layout.track.width,
                    layout.track.height);
  GdipFillRectangle(graphics, indicatorBrush, IndicatorLeft(layout, g_launcher.tick),
                    layout.track.y, layout.indicatorWidth, layout.track.height);

  // One copy to the window: every pixel on screen changes at once, so no flicker.
  CopyToWindow(dc, canvas, width, height);

  GdipDeleteBrush(indicatorBrush);
  GdipDeleteBrush(trackBrush);
  GdipDeleteStringFormat(explanationFormat);
  GdipDeleteBrush(explanationBrush);
  GdipDeleteFont(explanationFont);
  GdipDeleteBrush(taglineBrush);
  GdipDeleteFont(taglineFont);
  if (ownFamily != nullptr) GdipDeleteFontFamily(ownFamily);
  GdipDeletePen(borderPen);
  GdipDeleteGraphics(graphics);
  GdipDisposeImage(canvas);
  EndPaint(window, &paint);
  return 0;
}
