/*
 * Checks the splash arithmetic on plain numbers, with no window or drawing. A layout computed from
 * scale, client size and picture size is compared field by field, then handed to the indicator and
 * progress-row functions, so a layout error can also fail those tests. The logo tests go from ink
 * bounds to a canvas measured in multiples of four, and the box filter tests average 4 × 4 pixel
 * blocks down to one pixel. The tests share constants and helpers but no mutable state, so their
 * order does not matter.
 */
#include "splash/splash_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include "splash/box_filter.h"
#include "splash/logo_layout.h"

namespace {

const unsigned PICTURE_WIDTH = 264;
const unsigned PICTURE_HEIGHT = 386;
// Absolute tolerance in pixels; the expected values below are rounded to two decimals.
const float NEAR = 0.01f;

void ExpectRect(const SplashRect& r, float x, float y, float width, float height) {
  EXPECT_NEAR(r.x, x, NEAR);
  EXPECT_NEAR(r.y, y, NEAR);
  EXPECT_NEAR(r.width, width, NEAR);
  EXPECT_NEAR(r.height, height, NEAR);
}

TEST(SplashLayout, AtScaleOneWithThePicture) {
  const SplashLayout l = ComputeSplashLayout(1.0f, 600, 250, PICTURE_WIDTH, PICTURE_HEIGHT);
  // The height is 250 less two margins of 16, and the width keeps the picture's proportions: 218 *
  // 264 / 386 = 149.10. The text column follows 26 further on, 16 + 149.10 + 26 = 191.10, and ends
  // 24 before the right edge, which leaves 384.90.
  ExpectRect(l.picture, 16, 16, 149.10f, 218);
  EXPECT_NEAR(l.textLeft, 191.10f, NEAR);
  EXPECT_NEAR(l.logoX, 191.10f, NEAR);
  EXPECT_FLOAT_EQ(l.logoY, 72);
  EXPECT_NEAR(l.taglineX, 193.10f, NEAR);
  EXPECT_FLOAT_EQ(l.taglineY, 80);
  EXPECT_FLOAT_EQ(l.taglineEm, 13);
  ExpectRect(l.explanation, 191.10f, 116, 384.90f, 80);
  EXPECT_FLOAT_EQ(l.explanationEm, 17);
  ExpectRect(l.track, 191.10f, 216, 384.90f, 4);
  // 28 % of the track: 0.28 * 384.90 = 107.77.
  EXPECT_NEAR(l.indicatorWidth, 107.77f, NEAR);
}

TEST(SplashLayout, AtScaleOneAndAHalfWithThePicture) {
  const SplashLayout l = ComputeSplashLayout(1.5f, 900, 375, PICTURE_WIDTH, PICTURE_HEIGHT);
  ExpectRect(l.picture, 24, 24, 223.65f, 327);
  EXPECT_NEAR(l.textLeft, 286.65f, NEAR);
  ExpectRect(l.track, 286.65f, 324, 577.35f, 6);
  EXPECT_FLOAT_EQ(l.logoY, 108);
  EXPECT_FLOAT_EQ(l.explanationEm, 25.5f);
}

TEST(SplashLayout, WithoutAPictureTheColumnStartsAtFortyTwoUnits) {
  for (float e : {1.0f, 1.25f, 2.0f}) {
    const int w = static_cast<int>(600 * e);
    // At 1.25 the height 312.5 is cut to 312, as client sizes are whole pixels.
    const int h = static_cast<int>(250 * e);
    // One zero dimension is enough to mean no picture, so both mixed pairs are tried too.
    for (auto size : {std::pair<unsigned, unsigned>{0, 0}, {264, 0}, {0, 386}}) {
      const SplashLayout l = ComputeSplashLayout(e, w, h, size.first, size.second);
      ExpectRect(l.picture, 0, 0, 0, 0);
      EXPECT_NEAR(l.textLeft, 42 * e, NEAR);
      EXPECT_NEAR(l.logoX, 42 * e, NEAR);
      EXPECT_NEAR(l.taglineX, 44 * e, NEAR);
      EXPECT_NEAR(l.explanation.x, 42 * e, NEAR);
      EXPECT_NEAR(l.track.x, 42 * e, NEAR);
      EXPECT_NEAR(l.textWidth, w - 66 * e, NEAR);
    }
  }
}

TEST(Indicator, EasesThereAndBackEvery120Ticks) {
  // The values fit the curve 3t² - 2t³ with t = tick / 60 on the way out: tick 15 gives t = 0.25
  // and 0.1875 - 0.03125 = 0.15625. The way back mirrors it, so 105 matches 15, and 135 is 15 in
  // the next cycle.
  const struct {
    int tick;
    float travel;
  } cases[] = {{0, 0.0f},   {15, 0.15625f}, {30, 0.5f},  {60, 1.0f},
               {90, 0.5f},  {120, 0.0f},    {135, 0.15625f}, {105, 0.15625f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(IndicatorTravel(c.tick), c.travel, 1e-6f) << "tick " << c.tick;
  }
}

TEST(Indicator, StaysOnTheTrack) {
  const SplashLayout l = ComputeSplashLayout(1.0f, 600, 250, PICTURE_WIDTH, PICTURE_HEIGHT);
  EXPECT_FLOAT_EQ(IndicatorLeft(l, 0), l.textLeft);
  // The farthest left edge is 72 % along, because the indicator itself takes the other 28 %.
  EXPECT_NEAR(IndicatorLeft(l, 60), l.textLeft + 0.72f * l.textWidth, NEAR);
  EXPECT_NEAR(IndicatorLeft(l, 60) + l.indicatorWidth, l.track.x + l.track.width, NEAR);
  // In C++ the remainder of a negative tick is negative or zero, which could put the indicator
  // left of the track; INT_MIN also has no positive counterpart in an int.
  for (int tick : {-1, -60, -119, INT_MIN, INT_MAX}) {
    const float x = IndicatorLeft(l, tick);
    EXPECT_GE(x, l.textLeft) << tick;
    EXPECT_LE(x + l.indicatorWidth, l.track.x + l.track.width + NEAR) << tick;
  }
}

TEST(Indicator, RowsItCanTouchAreTheBarsWithTwoToSpare) {
  // The expected rows start two above the track's top, rounded down, and end before its bottom,
  // rounded down, plus three. At scale 1 that is 214 up to but not including 223, so 9 rows; at
  // 1.25 the bottom 274.5 gives 277 - 267 = 10. Both ends are then held inside the client area.
  const struct {
    float scale;
    int height;
    int top;
    int count;
  } cases[] = {
      {1.0f, 250, 214, 9},     // track rows 216 to 219
      {1.25f, 312, 267, 10},   // track from 269.5, 5 high
      {2.0f, 500, 430, 13},    // track rows 432 to 439
      {1.0f, 33, 0, 6},        // track from -1: cut at the top edge
      {1.0f, 10, 0, 0},        // the bar lies above the client area
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const SplashLayout layout = ComputeSplashLayout(c.scale, 600, c.height, 264, 386);
    const SplashRows rows = ProgressBarRows(layout, c.height);
    EXPECT_EQ(rows.top, c.top);
    EXPECT_EQ(rows.count, c.count);
  }
}

TEST(LogoLayout, MetricsAtScaleOne) {
  const LogoMetrics m = ComputeLogoMetrics(1.0f);
  EXPECT_FLOAT_EQ(m.letterEm, 120);
  EXPECT_FLOAT_EQ(m.initialEm, 210);
  EXPECT_NEAR(m.initialDrop, 12.6f, 1e-4f);
  EXPECT_NEAR(m.letterGap, 20, 1e-4f);
  EXPECT_FLOAT_EQ(ComputeLogoMetrics(2.0f).letterEm, 240);
}

TEST(LogoLayout, CanvasFromTheInkUnion) {
  // Together the two span x 0 … 612.3 and y -150.7 … 13.2.
  const SplashRect initial = {0.0f, -150.7f, 150.0f, 163.9f};
  const SplashRect letters = {100.0f, -120.0f, 512.3f, 120.0f};
  const LogoCanvas c = ComputeLogoCanvas(initial, letters);
  EXPECT_EQ(c.inkLeft, 0);
  // Truncated toward zero from -150.7; the margin of 8 is then added outside it, giving -158.
  EXPECT_EQ(c.inkTop, -150);
  EXPECT_FLOAT_EQ(c.left, -8);
  EXPECT_FLOAT_EQ(c.top, -158);
  EXPECT_EQ(c.width, 158);   // (620 + 12) / 4
  // 183 / 4 is cut to 45, and the canvas height is taken back from that as 4 * 45 = 180, so it
  // divides evenly into blocks.
  EXPECT_EQ(c.height, 45);   // (171 + 12) / 4
  EXPECT_EQ(c.canvasWidth, 632);
  EXPECT_EQ(c.canvasHeight, 180);
  EXPECT_FLOAT_EQ(c.translateX, 8);
  EXPECT_FLOAT_EQ(c.translateY, 158);
  EXPECT_FLOAT_EQ(c.offsetX, -2);
  EXPECT_FLOAT_EQ(c.offsetY, -39.5f);
}

TEST(LogoLayout, NegativeLeftEdgeTruncatesTowardZero) {
  const SplashRect initial = {-3.6f, -100.0f, 80.0f, 110.0f};
  const SplashRect letters = {50.0f, -60.0f, 200.0f, 60.0f};
  const LogoCanvas c = ComputeLogoCanvas(initial, letters);
  // Rounding down would give -4 here and shift the canvas by one pixel.
  EXPECT_EQ(c.inkLeft, -3);
  EXPECT_FLOAT_EQ(c.left, -11);
  EXPECT_FLOAT_EQ(c.translateX, 11);
  // The initial's left ink edge lands on the reference point: -11/4 + 3.6/4.
  EXPECT_NEAR(c.offsetX, -1.85f, 1e-5f);
}

TEST(LogoLayout, EmptyInkStillGivesAValidCanvas) {
  const SplashRect none = {0, 0, 0, 0};
  const LogoCanvas c = ComputeLogoCanvas(none, none);
  EXPECT_EQ(c.width, 5);  // (8 + 12) / 4
  EXPECT_EQ(c.height, 5);
  EXPECT_EQ(c.canvasWidth % 4, 0);
}

// A 4 × 4 canvas block of one colour, with the pixel at `odd` replaced.
void FillBlock(uint32_t* canvas, int stridePixels, int blockX, uint32_t colour, int odd,
               uint32_t oddColour) {
  // i runs through the block row by row, and blockX counts blocks, not pixels. An odd of -1
  // matches no i, so the block stays uniform.
  for (int i = 0; i < 16; ++i) {
    canvas[(i / 4) * stridePixels + blockX * 4 + i % 4] = i == odd ? oddColour : colour;
  }
}

TEST(BoxFilter, AveragesEachChannelRoundingDown) {
  const int width = 3;
  const int stride = 4 * width;
  uint32_t canvas[4 * stride];
  FillBlock(canvas, stride, 0, 0xFFE8770A, 5, 0x00000000);  // 15 opaque, one transparent
  FillBlock(canvas, stride, 1, 0xFFE8770A, -1, 0);          // 16 equal
  FillBlock(canvas, stride, 2, 0x00000000, -1, 0);          // all transparent
  // Nonzero start values, so that the transparent result in logo[2] proves the pixel was written.
  uint32_t logo[width] = {1, 2, 3};
  ReduceBox4x4(reinterpret_cast<const uint8_t*>(canvas), stride * 4,
               reinterpret_cast<uint8_t*>(logo), width * 4, width, 1);
  // Alpha sums to 15 * 255 = 3825, and 3825 / 16 = 239.06 rounds down. The colour channels are
  // averaged the same way, without weighting by alpha: 0xE8 gives 232 * 15 / 16 = 217.
  EXPECT_EQ(logo[0] >> 24, 3825u >> 4);  // 239
  EXPECT_EQ(logo[0], (239u << 24) | ((0xE8u * 15 >> 4) << 16) | ((0x77u * 15 >> 4) << 8) |
                         (0x0Au * 15 >> 4));
  EXPECT_EQ(logo[1], 0xFFE8770Au);
  EXPECT_EQ(logo[2], 0x00000000u);
}

TEST(BoxFilter, FollowsSignedStrides) {
  // Two logo rows stored bottom-up on both sides, with padding after each row.
  const int sourceStride = 4 + 2;  // pixels
  uint32_t source[8 * sourceStride];
  for (int row = 0; row < 8; ++row) {
    for (int i = 0; i < sourceStride; ++i) source[row * sourceStride + i] = row < 4 ? 0x10 : 0x20;
  }
  // Zeroed so that a write into the padding would show.
  uint32_t target[2 * 3] = {};
  // The first rows in memory are the image's last: start at the last row, step back.
  ReduceBox4x4(reinterpret_cast<const uint8_t*>(source + 7 * sourceStride), -sourceStride * 4,
               reinterpret_cast<uint8_t*>(target + 3), -3 * 4, 1, 2);
  EXPECT_EQ(target[3], 0x20u);  // logo row 0 from source rows 7 … 4
  EXPECT_EQ(target[0], 0x10u);
  EXPECT_EQ(target[1], 0u);     // padding untouched
}

}  // namespace
