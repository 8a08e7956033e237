/*
 * Checks the splash window's size and position against expected numbers. Each case passes a DPI
 * through ScaleFromLogPixels and hands the result to PlaceSplash with a rectangle's left, top,
 * right and bottom edges. Size and centring are tested apart, then centring at 120 DPI, where it
 * must use the scaled size.
 */
#include <gtest/gtest.h>

#include "app/splash_placement.h"

namespace {

TEST(SplashPlacement, SizeFollowsTheScreensDpiTruncated) {
  struct Case {
    int logPixelsY, width, height;
  };
  // At 120 the factor is 120 / 96 = 1.25, so 250 becomes 312.5 and 312 is expected; 168 gives
  // 437.5 and 437.
  const Case cases[] = {
      {96, 600, 250}, {120, 750, 312}, {144, 900, 375}, {168, 1050, 437}, {192, 1200, 500},
  };
  for (const Case& c : cases) {
    SplashPlacement placement = PlaceSplash(ScaleFromLogPixels(c.logPixelsY), 0, 0, 1920, 1080);
    EXPECT_EQ(placement.width, c.width) << c.logPixelsY;
    EXPECT_EQ(placement.height, c.height) << c.logPixelsY;
  }
}

TEST(SplashPlacement, CentredOnTheWorkAreaWithHalvesTruncatedTowardZero) {
  struct Case {
    int left, top, right, bottom, x, y;
  };
  const Case cases[] = {
      {0, 0, 1920, 1040, 660, 395},
      {0, 0, 1365, 728, 382, 239},   // 765 / 2
      {62, 0, 1920, 1080, 691, 415}, // taskbar on the left
      {0, 0, 500, 400, -50, 75},     // narrower than the window
      {0, 0, 599, 249, 0, 0},        // -1 / 2 is 0, not -1
      {-1920, 0, 0, 1080, -1260, 415},
  };
  for (const Case& c : cases) {
    SplashPlacement placement = PlaceSplash(ScaleFromLogPixels(96), c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(placement.x, c.x) << c.left << "," << c.top << "-" << c.right << "," << c.bottom;
    EXPECT_EQ(placement.y, c.y) << c.left << "," << c.top << "-" << c.right << "," << c.bottom;
  }
}

TEST(SplashPlacement, PlacesTheScaledSize) {
  SplashPlacement placement = PlaceSplash(ScaleFromLogPixels(120), 0, 0, 1920, 1040);
  EXPECT_EQ(placement.x, (1920 - 750) / 2);
  EXPECT_EQ(placement.y, (1040 - 312) / 2);
}

}  // namespace
