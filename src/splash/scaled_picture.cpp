#include "splash/scaled_picture.h"

#include <cmath>

#include "splash/gdiplus_objects.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

Bitmap* ScalePicture(GpImage* picture, const SplashRect& drawn) {
  if (picture == nullptr) return nullptr;
  // The layer shares the client area's origin: Wine's resampling depends on where
  // the image lands, not only on its size and fraction, so drawing the picture
  // anywhere else would change its edge pixels. One column and row of margin keep
  // the drawn area clear of the layer's own edge.
  const INT width = static_cast<INT>(std::ceil(drawn.x + drawn.width)) + 1;
  const INT height = static_cast<INT>(std::ceil(drawn.y + drawn.height)) + 1;
  Bitmap* layer = new Bitmap(width, height, PixelFormat32bppPARGB);
  GpImage* native = NativeImage(layer);
  GpGraphics* graphics = nullptr;
  if (native == nullptr || GdipGetImageGraphicsContext(native, &graphics) != Ok) {
    delete layer;
    return nullptr;
  }
  // The paint's own settings, so each pixel is the one the paint would make.
  GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
  GdipSetInterpolationMode(graphics, InterpolationModeHighQualityBicubic);
  GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
  GdipDrawImageRect(graphics, picture, drawn.x, drawn.y, drawn.width, drawn.height);
  GdipDeleteGraphics(graphics);
  return layer;
}
