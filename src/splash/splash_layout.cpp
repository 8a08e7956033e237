#include "splash/splash_layout.h"

namespace {

const int SWING_TICKS = 120;
const float INDICATOR_SHARE = 0.28f;

}  // namespace

SplashLayout ComputeSplashLayout(float scale, int clientWidth, int clientHeight,
                                 unsigned pictureWidth, unsigned pictureHeight) {
  const float e = scale;
  const float w = static_cast<float>(clientWidth);
  const float h = static_cast<float>(clientHeight);
  SplashLayout layout = {};

  if (pictureWidth != 0 && pictureHeight != 0) {
    // The picture fills the height inside a 16-unit margin and keeps its aspect
    // ratio; the product comes first so the width is not rounded twice.
    const float drawnHeight = h - 32.0f * e;
    const float drawnWidth =
        static_cast<float>(pictureWidth) * drawnHeight / static_cast<float>(pictureHeight);
    layout.picture = {16.0f * e, 16.0f * e, drawnWidth, drawnHeight};
  }

  const float a = (16.0f * e + layout.picture.width) + 26.0f * e;
  const float t = (w - a) - 24.0f * e;
  layout.textLeft = a;
  layout.textWidth = t;
  layout.logoX = a;
  layout.logoY = 72.0f * e;
  layout.taglineX = a + 2.0f * e;
  layout.taglineY = 72.0f * e + 8.0f * e;
  layout.taglineEm = 13.0f * e;
  layout.explanation = {a, 72.0f * e + 44.0f * e, t, 80.0f * e};
  layout.explanationEm = 17.0f * e;
  layout.track = {a, h - 34.0f * e, t, 4.0f * e};
  layout.indicatorWidth = INDICATOR_SHARE * t;
  return layout;
}

float IndicatorTravel(int tick) {
  int r = tick % SWING_TICKS;
  // The counter only grows, but should it ever wrap past INT_MAX the remainder
  // turns negative; folding it back keeps the indicator on the track.
  if (r < 0) r += SWING_TICKS;
  const float u = static_cast<float>(r) / static_cast<float>(SWING_TICKS);
  const float t = u < 0.5f ? 2.0f * u : 2.0f - 2.0f * u;
  return t * t * (3.0f - 2.0f * t);
}

float IndicatorLeft(const SplashLayout& layout, int tick) {
  const float t = layout.textWidth;
  return layout.textLeft + (t - INDICATOR_SHARE * t) * IndicatorTravel(tick);
}

SplashRows ProgressBarRows(const SplashLayout& layout, int clientHeight) {
  int top = static_cast<int>(layout.track.y) - 2;
  int bottom = static_cast<int>(layout.track.y + layout.track.height) + 3;
  if (top < 0) top = 0;
  if (bottom > clientHeight) bottom = clientHeight;
  return {top, bottom > top ? bottom - top : 0};
}
