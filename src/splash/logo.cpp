#include "splash/logo.h"

#include "app/launcher_state.h"
#include "splash/box_filter.h"
#include "splash/gdiplus_objects.h"
#include "splash/logo_layout.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

const wchar_t* const LOGO_INITIAL_FONTS[4] = {L"Segoe Script", L"Segoe Print",
                                              L"Brush Script MT", L"Comic Sans MS"};
const wchar_t* const LOGO_LETTER_FONTS[4] = {L"Segoe UI Black", L"Arial Black", L"Segoe UI",
                                             L"Tahoma"};

namespace {

const wchar_t LOGO_INITIAL[] = L"T";
const wchar_t LOGO_LETTERS[] = L"irvo";

// The colours g_launcher.logoBitmap was drawn in.
SplashPalette g_logoColours = {};

SplashRect Bounds(GpPath* path) {
  RectF bounds(0.0f, 0.0f, 0.0f, 0.0f);
  GdipGetPathWorldBounds(path, &bounds, nullptr, nullptr);
  return {bounds.X, bounds.Y, bounds.Width, bounds.Height};
}

// Moves the path by (dx, dy) through a new matrix, which the caller deletes.
GpMatrix* TranslatePath(GpPath* path, float dx, float dy) {
  GpMatrix* matrix = nullptr;
  GdipCreateMatrix(&matrix);
  GdipTranslateMatrix(matrix, dx, dy, MatrixOrderPrepend);
  GdipTransformPath(path, matrix);
  return matrix;
}

// Fills the path with a vertical gradient over its own ink, top to bottom; one
// pixel past the bottom so the last row still gets the bottom colour's side of the
// tile, not its start again.
GpBrush* CreateInkGradient(const SplashRect& ink, ARGB top, ARGB bottom) {
  const PointF from(0.0f, ink.y);
  const PointF to(0.0f, ink.y + ink.height + 1.0f);
  GpLineGradient* brush = nullptr;
  GdipCreateLineBrush(&from, &to, top, bottom, WrapModeTile, &brush);
  return brush;
}

// Averages the canvas into the logo; a failed lock leaves the logo as created.
void ReduceCanvas(GpBitmap* canvas, Bitmap* logo, const LogoCanvas& size) {
  const GpRect canvasArea(0, 0, size.canvasWidth, size.canvasHeight);
  BitmapData source = {};
  if (GdipBitmapLockBits(canvas, &canvasArea, ImageLockModeRead, PixelFormat32bppPARGB,
                         &source) != Ok) {
    return;
  }
  const Rect logoArea(0, 0, size.width, size.height);
  BitmapData target = {};
  if (logo->LockBits(&logoArea, ImageLockModeWrite, PixelFormat32bppPARGB, &target) == Ok) {
    ReduceBox4x4(static_cast<const uint8_t*>(source.Scan0), source.Stride,
                 static_cast<uint8_t*>(target.Scan0), target.Stride, size.width, size.height);
    logo->UnlockBits(&target);
  }
  GdipBitmapUnlockBits(canvas, &source);
}

}  // namespace

GpFontFamily* ChooseFontFamily(const wchar_t* const names[4]) {
  for (int i = 0; i < 4; ++i) {
    GpFontFamily* family = nullptr;
    if (GdipCreateFontFamilyFromName(names[i], nullptr, &family) == Ok) return family;
  }
  GpFontFamily* generic = GenericSansSerif();
  if (generic == nullptr) return nullptr;
  GpFontFamily* clone = nullptr;
  if (GdipCloneFontFamily(generic, &clone) != Ok) return nullptr;
  return clone;
}

bool LogoHasColours(const SplashPalette& palette) {
  return g_launcher.logoBitmap != nullptr && SameLogoColours(g_logoColours, palette);
}

void BuildLogo(const SplashPalette& palette) {
  const LogoMetrics metrics = ComputeLogoMetrics(g_launcher.scale);

  GpFontFamily* initialFamily = ChooseFontFamily(LOGO_INITIAL_FONTS);
  GpFontFamily* letterFamily = ChooseFontFamily(LOGO_LETTER_FONTS);
  GpStringFormat* format = nullptr;
  if (GpStringFormat* generic = GenericStringFormat()) GdipCloneStringFormat(generic, &format);

  GpPath* initialPath = nullptr;
  GdipCreatePath(FillModeAlternate, &initialPath);
  GpPath* lettersPath = nullptr;
  GdipCreatePath(FillModeAlternate, &lettersPath);
  const RectF origin(0.0f, 0.0f, 0.0f, 0.0f);

  // The initial's left ink edge goes to x = 0 and its lowest point a little below
  // the line the other letters will stand on.
  GdipAddPathString(initialPath, LOGO_INITIAL, 1, initialFamily, FontStyleRegular,
                    metrics.initialEm, &origin, format);
  const SplashRect b = Bounds(initialPath);
  GpMatrix* initialMatrix =
      TranslatePath(initialPath, -b.x, metrics.initialDrop - (b.y + b.height));
  const SplashRect initialInk = Bounds(initialPath);

  // Each further letter is placed by its ink, at a fixed gap from the previous one,
  // the first tucked under the initial. GDI+ puts every letter at the same height,
  // so they keep one baseline.
  float pos = initialInk.x + metrics.overlap * initialInk.width;
  for (const wchar_t* letter = LOGO_LETTERS; *letter != L'\0'; ++letter) {
    GpPath* letterPath = nullptr;
    GdipCreatePath(FillModeAlternate, &letterPath);
    GdipAddPathString(letterPath, letter, 1, letterFamily, FontStyleRegular, metrics.letterEm,
                      &origin, format);
    const SplashRect l = Bounds(letterPath);
    GpMatrix* letterMatrix = TranslatePath(letterPath, pos - l.x, 0.0f);
    GdipAddPathPath(lettersPath, letterPath, FALSE);
    pos += l.width + metrics.letterGap;
    GdipDeleteMatrix(letterMatrix);
    GdipDeletePath(letterPath);
  }

  // Lowest point of the letters on y = 0: the line the logo is aligned on.
  const SplashRect u = Bounds(lettersPath);
  GpMatrix* lettersMatrix = TranslatePath(lettersPath, 0.0f, -(u.y + u.height));
  const SplashRect lettersInk = Bounds(lettersPath);

  GdipDeleteFontFamily(initialFamily);
  GdipDeleteFontFamily(letterFamily);

  const LogoCanvas size = ComputeLogoCanvas(initialInk, lettersInk);

  GpBitmap* canvas = nullptr;
  GdipCreateBitmapFromScan0(size.canvasWidth, size.canvasHeight, 0, PixelFormat32bppPARGB,
                            nullptr, &canvas);
  GpGraphics* graphics = nullptr;
  GdipGetImageGraphicsContext(canvas, &graphics);
  GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
  GdipGraphicsClear(graphics, 0x00000000);
  GdipTranslateWorldTransform(graphics, size.translateX, size.translateY, MatrixOrderPrepend);
  // The initial goes on last and covers the letter it overlaps.
  GpBrush* lettersBrush = CreateInkGradient(lettersInk, palette.lettersTop, palette.lettersBottom);
  GdipFillPath(graphics, lettersBrush, lettersPath);
  GpBrush* initialBrush = CreateInkGradient(initialInk, palette.initialTop, palette.initialBottom);
  GdipFillPath(graphics, initialBrush, initialPath);
  GdipDeleteBrush(initialBrush);
  GdipDeleteBrush(lettersBrush);
  GdipDeleteGraphics(graphics);

  Bitmap* logo = new Bitmap(size.width, size.height, PixelFormat32bppPARGB);
  ReduceCanvas(canvas, logo, size);
  g_launcher.logoOffsetX = size.offsetX;
  g_launcher.logoOffsetY = size.offsetY;

  GdipDisposeImage(canvas);
  GdipDeleteMatrix(lettersMatrix);
  GdipDeleteMatrix(initialMatrix);
  GdipDeletePath(lettersPath);
  GdipDeletePath(initialPath);
  GdipDeleteStringFormat(format);
  delete g_launcher.logoBitmap;
  g_launcher.logoBitmap = logo;
  g_logoColours = palette;
}
