/*
 * Works out the word mark's geometry without drawing: font sizes and gaps from the display scale
 * first, then, from the ink measured with them, the canvas, the finished size and the drawing
 * offset.
 */
#include "splash/logo_layout.h"

namespace {

// Room left around the ink so antialiased edges are not cut off by the canvas.
const int INK_MARGIN = 8;
const int EXTENT_MARGIN = 12;

float Min(float a, float b) { return a < b ? a : b; }
float Max(float a, float b) { return a > b ? a : b; }

}  // namespace

LogoMetrics ComputeLogoMetrics(float scale) {
  LogoMetrics metrics;
  // At scale 1 this gives 120, hence an initial of 210, a drop of 12.6 and a gap of 20.
  metrics.letterEm = (30.0f * scale) * static_cast<float>(SUPERSAMPLING);
  metrics.initialEm = 1.75f * metrics.letterEm;
  metrics.initialDrop = 0.06f * metrics.initialEm;
  metrics.letterGap = metrics.letterEm / 6.0f;
  metrics.overlap = 0.78f;
  return metrics;
}

LogoCanvas ComputeLogoCanvas(const SplashRect& initial, const SplashRect& letters) {
  const float minX = Min(initial.x, letters.x);
  const float minY = Min(initial.y, letters.y);
  const float maxX = Max(letters.x + letters.width, initial.x + initial.width);
  const float maxY = Max(letters.y + letters.height, initial.y + initial.height);

  LogoCanvas canvas;
  // Conversions truncate toward zero, so a negative edge moves right, not left;
  // the margin absorbs the difference.
  canvas.inkLeft = static_cast<int>(minX);
  canvas.inkTop = static_cast<int>(minY);
  canvas.left = static_cast<float>(canvas.inkLeft - INK_MARGIN);
  canvas.top = static_cast<float>(canvas.inkTop - INK_MARGIN);
  // Division by SUPERSAMPLING drops up to 3 canvas pixels, which the larger margin covers: with
  // left -10 and maxX 400 the extent is 422, the logo 105 wide and its canvas 420.
  const int extentX = static_cast<int>(maxX - canvas.left) + EXTENT_MARGIN;
  const int extentY = static_cast<int>(maxY - canvas.top) + EXTENT_MARGIN;
  canvas.width = extentX / SUPERSAMPLING;
  canvas.height = extentY / SUPERSAMPLING;
  canvas.canvasWidth = SUPERSAMPLING * canvas.width;
  canvas.canvasHeight = SUPERSAMPLING * canvas.height;
  canvas.translateX = static_cast<float>(INK_MARGIN - canvas.inkLeft);
  canvas.translateY = static_cast<float>(INK_MARGIN - canvas.inkTop);
  // A quarter turns canvas pixels into screen pixels, so it must match SUPERSAMPLING. Taking off
  // initial.x puts the initial's left ink edge, not the margin, on the reference point.
  canvas.offsetX = canvas.left * 0.25f - initial.x * 0.25f;
  canvas.offsetY = canvas.top * 0.25f;
  return canvas;
}
