#include "splash/splash_paint.h"

#include <gdiplus.h>

#include "app/launcher_state.h"
#include "splash/gdiplus_objects.h"
#include "splash/logo.h"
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
  GdipGraphicsClear(graphics, BACKGROUND_COLOUR);

  GpPen* borderPen = nullptr;
  GdipCreatePen1(BORDER_COLOUR, 1.0f, UnitWorld, &borderPen);
  GdipDrawRectangle(graphics, borderPen, 0.0f, 0.0f, static_cast<REAL>(width - 1),
                    static_cast<REAL>(height - 1));

  GpImage* picture = NativeImage(g_launcher.splashPicture);
  const SplashLayout layout = ComputeSplashLayout(g_launcher.scale, width, height,
                                                  PictureWidth(picture), PictureHeight(picture));
  if (layout.picture.width > 0.0f) {
    GdipDrawImageRect(graphics, picture, layout.picture.x, layout.picture.y,
                      layout.picture.width, layout.picture.height);
  }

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
  GpGraphics* screen = nullptr;
  GdipCreateFromHDC(dc, &screen);
  GdipDrawImageI(screen, canvas, 0, 0);

  GdipDeleteGraphics(screen);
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
