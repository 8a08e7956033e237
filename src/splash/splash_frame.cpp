/*
 * Paints everything of the splash but its moving indicator once, into a block of 32-bit pixels
 * that a GDI+ bitmap draws on. DrawSplashFrame makes the surface, computes the layout, paints, and
 * finally sets the bar's rows aside and records the inputs it used. SplashFrameFits compares those
 * inputs with g_launcher's present ones to tell whether the kept frame can still serve.
 * RestoreProgressBar has to run before an indicator is drawn, or the previous one stays visible
 * beside it.
 */
#include "splash/splash_frame.h"

#include <gdiplus.h>

#include <cstring>

#include "app/launcher_state.h"
#include "splash/gdiplus_objects.h"
#include "splash/logo.h"
#include "splash/system_palette.h"
#include "text/texts.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

const wchar_t TEXT_FACE[] = L"Segoe UI";

// Stays 0 for a null picture or a failed call, which ComputeSplashLayout takes as no picture.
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

void DrawLogo(GpGraphics* graphics, const SplashLayout& layout, const SplashPalette& palette) {
  // This comes before the pointer is read below, because building the logo changes
  // g_launcher.logoBitmap.
  if (!LogoHasColours(palette)) BuildLogo(palette);
  GpImage* logo = NativeImage(g_launcher.logoBitmap);
  if (logo == nullptr) return;
  UINT width = 0;
  UINT height = 0;
  GdipGetImageWidth(logo, &width);
  GdipGetImageHeight(logo, &height);
  // Giving the size in pixels keeps GDI+ from scaling the logo by the bitmap's resolution.
  GdipDrawImageRect(graphics, logo, layout.logoX + g_launcher.logoOffsetX,
                    layout.logoY + g_launcher.logoOffsetY, static_cast<REAL>(width),
                    static_cast<REAL>(height));
}

void* HeapBlock(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void FreeHeapBlock(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

// The surface GDI+ draws on lies in our own memory, so a tick can put rows back
// with a copy and hand the whole frame to the window without GDI+.
bool CreateSurface(SplashFrame& frame, int width, int height) {
  // A negative size would turn into a huge one in the casts below.
  if (width <= 0 || height <= 0) return false;
  const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  frame.pixels = static_cast<uint32_t*>(HeapBlock(pixelCount * sizeof(uint32_t)));
  if (frame.pixels == nullptr) return false;
  // Rows follow each other without padding, so row y starts at pixels + y * width, which the row
  // copies below count on. GDI+ neither copies nor owns the block: it must outlive the bitmap.
  GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB,
                            reinterpret_cast<BYTE*>(frame.pixels), &frame.bitmap);
  if (frame.bitmap != nullptr) GdipGetImageGraphicsContext(frame.bitmap, &frame.graphics);
  // On failure the parts already made stay in frame for the caller to release.
  return frame.graphics != nullptr;
}

void DrawTexts(GpGraphics* graphics, const SplashLayout& layout, GpFontFamily* textFamily,
               bool isFrench, const SplashPalette& palette) {
  GpFont* taglineFont = nullptr;
  GdipCreateFont(textFamily, layout.taglineEm, FontStyleRegular, UnitPixel, &taglineFont);
  GpSolidFill* taglineBrush = nullptr;
  GdipCreateSolidFill(palette.tagline, &taglineBrush);
  // A zero-sized rectangle is only an origin: one line, neither wrapped nor clipped.
  const RectF taglineOrigin(layout.taglineX, layout.taglineY, 0.0f, 0.0f);
  GdipDrawString(graphics, GetText(TXT_TAGLINE, isFrench), -1, taglineFont, &taglineOrigin,
                 nullptr, taglineBrush);

  GpFont* explanationFont = nullptr;
  GdipCreateFont(textFamily, layout.explanationEm, FontStyleRegular, UnitPixel,
                 &explanationFont);
  GpSolidFill* explanationBrush = nullptr;
  GdipCreateSolidFill(palette.explanation, &explanationBrush);
  GpStringFormat* explanationFormat = nullptr;
  // Without flags the text wraps at the box's width.
  GdipCreateStringFormat(0, LANG_NEUTRAL, &explanationFormat);
  const RectF explanationBox(layout.explanation.x, layout.explanation.y,
                             layout.explanation.width, layout.explanation.height);
  GdipDrawString(graphics, GetText(TXT_CHECKING, isFrench), -1, explanationFont,
                 &explanationBox, explanationFormat, explanationBrush);

  GdipDeleteStringFormat(explanationFormat);
  GdipDeleteBrush(explanationBrush);
  GdipDeleteFont(explanationFont);
  GdipDeleteBrush(taglineBrush);
  GdipDeleteFont(taglineFont);
}

// Must run after the track is painted and before any indicator is. At scale 1 in a 600 × 300
// client area the track starts at y 266 and is 4 high, so rows 264 to 272 are kept: 9 rows, 5400
// pixels. If the allocation fails, barRows stays null and SplashFrameFits refuses the frame.
void KeepBarRows(SplashFrame& frame) {
  const SplashRows rows = ProgressBarRows(frame.layout, frame.height);
  const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(rows.count);
  frame.barRows = static_cast<uint32_t*>(HeapBlock(count * sizeof(uint32_t)));
  if (frame.barRows == nullptr) return;
  std::memcpy(frame.barRows, frame.pixels + static_cast<size_t>(rows.top) * frame.width,
              count * sizeof(uint32_t));
  frame.barTop = rows.top;
  frame.barRowCount = rows.count;
}

}  // namespace

// Picture and logo are compared by pointer, not by content. Colours are left to
// SplashFrameHasCurrentColours, so a change of theme alone does not make this false.
bool SplashFrameFits(int width, int height) {
  const SplashFrame& frame = g_launcher.splashFrame;
  return frame.bitmap != nullptr && frame.barRows != nullptr && frame.width == width && frame.height == height &&
         frame.scale == g_launcher.scale && frame.isFrench == g_launcher.isFrench &&
         frame.picture == g_launcher.splashPicture && frame.logo == g_launcher.logoBitmap &&
         g_launcher.logoBitmap != nullptr;
}

bool SplashFrameHasCurrentColours() {
  return SameSplashPalette(g_launcher.splashFrame.palette, CurrentSplashPalette());
}

void DrawSplashFrame(SplashFrame& frame, int width, int height) {
  // Read once, so that all elements and the palette recorded at the end agree even if the theme
  // changes meanwhile.
  const SplashPalette palette = CurrentSplashPalette();
  if (!CreateSurface(frame, width, height)) {
    ReleaseFrame(frame);
    return;
  }
  frame.width = width;
  frame.height = height;
  GpGraphics* graphics = frame.graphics;
  GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
  GdipSetInterpolationMode(graphics, InterpolationModeHighQualityBicubic);
  GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
  GdipSetTextRenderingHint(graphics, TextRenderingHintAntiAlias);
  // The block comes from the heap uninitialised; this gives every pixel a defined value.
  GdipGraphicsClear(graphics, palette.background);

  GpPen* borderPen = nullptr;
  GdipCreatePen1(palette.border, 1.0f, UnitWorld, &borderPen);
  GdipDrawRectangle(graphics, borderPen, 0.0f, 0.0f, static_cast<REAL>(width - 1),
                    static_cast<REAL>(height - 1));

  GpImage* picture = NativeImage(g_launcher.splashPicture);
  frame.layout = ComputeSplashLayout(g_launcher.scale, width, height, PictureWidth(picture),
                                     PictureHeight(picture));
  const SplashLayout& layout = frame.layout;
  // The width is 0 without a picture and negative when the client area is lower than the two
  // margins, 32 units together.
  if (layout.picture.width > 0.0f) {
    GdipDrawImageRect(graphics, picture, layout.picture.x, layout.picture.y,
                      layout.picture.width, layout.picture.height);
  }

  // Our own family when the face exists; the generic one is GDI+'s and is kept.
  GpFontFamily* ownFamily = nullptr;
  GdipCreateFontFamilyFromName(TEXT_FACE, nullptr, &ownFamily);
  GpFontFamily* textFamily = ownFamily != nullptr ? ownFamily : GenericSansSerif();
  DrawLogo(graphics, layout, palette);
  DrawTexts(graphics, layout, textFamily, g_launcher.isFrench, palette);

  GpSolidFill* trackBrush = nullptr;
  GdipCreateSolidFill(palette.track, &trackBrush);
  // Unlike the track's brush, this one stays in the frame, since each later paint fills the
  // indicator with it.
  GdipCreateSolidFill(palette.indicator, &frame.indicatorBrush);
  GdipFillRectangle(graphics, trackBrush, layout.track.x, layout.track.y, layout.track.width,
                    layout.track.height);
  // The bar's rows are read from our pixels: GDI+ must have finished with them.
  GdipFlush(graphics, FlushIntentionSync);

  GdipDeleteBrush(trackBrush);
  if (ownFamily != nullptr) GdipDeleteFontFamily(ownFamily);
  GdipDeletePen(borderPen);

  KeepBarRows(frame);
  frame.scale = g_launcher.scale;
  frame.isFrench = g_launcher.isFrench;
  frame.picture = g_launcher.splashPicture;
  // Taken after DrawLogo, which may have replaced the logo; an earlier value would make
  // SplashFrameFits fail at once.
  frame.logo = g_launcher.logoBitmap;
  frame.palette = palette;
}

void BuildSplashFrame(int width, int height) {
  // DrawSplashFrame overwrites the frame's pointers without freeing them, so the old objects have
  // to go first.
  ReleaseSplashFrame();
  DrawSplashFrame(g_launcher.splashFrame, width, height);
}

// Copies the pointers, not what they point to: the caller must not release its own frame
// afterwards. Nor may frame be the kept one itself, which the release would empty before the copy.
void KeepSplashFrame(const SplashFrame& frame) {
  ReleaseSplashFrame();
  g_launcher.splashFrame = frame;
}

void RestoreProgressBar() {
  const SplashFrame& frame = g_launcher.splashFrame;
  if (frame.barRows == nullptr) return;
  std::memcpy(frame.pixels + static_cast<size_t>(frame.barTop) * frame.width, frame.barRows,
              static_cast<size_t>(frame.width) * frame.barRowCount * sizeof(uint32_t));
}

// The order follows who uses what: the graphics draws on the bitmap, and the bitmap on pixels.
// Resetting the frame to its empty state makes a second call do nothing.
void ReleaseFrame(SplashFrame& frame) {
  if (frame.indicatorBrush != nullptr) GdipDeleteBrush(frame.indicatorBrush);
  if (frame.graphics != nullptr) GdipDeleteGraphics(frame.graphics);
  if (frame.bitmap != nullptr) GdipDisposeImage(frame.bitmap);
  FreeHeapBlock(frame.pixels);
  FreeHeapBlock(frame.barRows);
  frame = SplashFrame();
}

void ReleaseSplashFrame() { ReleaseFrame(g_launcher.splashFrame); }
