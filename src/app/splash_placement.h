#pragma once

// The splash window's size in units of 96 DPI.
const int SPLASH_WIDTH_UNITS = 600;
const int SPLASH_HEIGHT_UNITS = 250;

struct SplashPlacement {
  int x;
  int y;
  int width;
  int height;
};

// The scale factor of a screen: its LOGPIXELSY over 96, in 32-bit float.
float ScaleFromLogPixels(int logPixelsY);

// The splash window at scale, centred on the work area (left, top)-(right, bottom).
// Each side is its units times scale truncated toward zero; the position is the
// left/top edge plus half the free room, halved toward zero, so a work area smaller
// than the window gives a negative offset.
SplashPlacement PlaceSplash(float scale, int left, int top, int right, int bottom);
