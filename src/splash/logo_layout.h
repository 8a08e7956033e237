#pragma once

#include "splash/splash_layout.h"

// The word mark is laid out and drawn at SUPERSAMPLING times its screen size, on a
// canvas that is then reduced by the box filter.
const int SUPERSAMPLING = 4;

// Em sizes and spacing of the word mark, in canvas pixels.
struct LogoMetrics {
  float letterEm;     // J: the further letters
  float initialEm;    // F: the initial, 1.75 J
  float initialDrop;  // how far the initial reaches below the letters' bottom line
  float letterGap;    // ink-to-ink gap between further letters
  float overlap;      // share of the initial's width at which the next letter starts
};

LogoMetrics ComputeLogoMetrics(float scale);

// The canvas and the logo made from the ink bounds of the initial (I) and of the
// further letters (R), both in layout space (canvas pixels, letters' bottom on y = 0).
struct LogoCanvas {
  int inkLeft;          // L0, T0: the union's top-left corner, truncated toward zero
  int inkTop;
  float left;           // the layout point put at the canvas's top-left corner
  float top;
  int width;            // the finished logo, in screen pixels
  int height;
  int canvasWidth;      // SUPERSAMPLING × the logo's size
  int canvasHeight;
  float translateX;     // world translation that maps (left, top) to (0, 0)
  float translateY;
  float offsetX;        // where the logo's top-left corner is drawn, relative to
  float offsetY;        // the reference point (A, 72E)
};

LogoCanvas ComputeLogoCanvas(const SplashRect& initial, const SplashRect& letters);
