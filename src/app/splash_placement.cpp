/*
 * Computes the splash's scale, size and centred position by arithmetic alone.
 */
#include "app/splash_placement.h"

namespace {
const float BASE_DPI = 96.0f;
}

float ScaleFromLogPixels(int logPixelsY) { return float(logPixelsY) / BASE_DPI; }

SplashPlacement PlaceSplash(float scale, int left, int top, int right, int bottom) {
  SplashPlacement placement;
  placement.width = int(float(SPLASH_WIDTH_UNITS) * scale);
  // At scale 1.25, 250 units give 312.5, cut to 312.
  placement.height = int(float(SPLASH_HEIGHT_UNITS) * scale);
  placement.x = left + (right - left - placement.width) / 2;
  placement.y = top + (bottom - top - placement.height) / 2;
  return placement;
}
