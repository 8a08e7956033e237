#pragma once

// Where everything of the splash window goes, in float pixels of the client area
// (origin top-left, y downwards). Every length is a number of units times the
// scale E; pure arithmetic, so it is the same on every machine.

struct SplashRect {
  float x;
  float y;
  float width;
  float height;
};

struct SplashLayout {
  SplashRect picture;     // where the splash picture is drawn; all 0 without one
  float textLeft;         // A: left edge of the text column
  float textWidth;        // T: width of the explanation and of the progress track
  float logoX;            // the logo's reference point: the initial's left edge and
  float logoY;            // the bottom line of the further letters
  float taglineX;         // the tagline's top-left origin (one line, unclipped)
  float taglineY;
  float taglineEm;
  SplashRect explanation; // the explanation wraps and clips inside this
  float explanationEm;
  SplashRect track;       // the progress track
  float indicatorWidth;
};

// The layout of a client area clientWidth × clientHeight at scale E. The picture is
// pictureWidth × pictureHeight pixels; either being 0 means no picture.
SplashLayout ComputeSplashLayout(float scale, int clientWidth, int clientHeight,
                                 unsigned pictureWidth, unsigned pictureHeight);

// How far along the track the indicator is at this animation tick: 0 at the left
// end, 1 at the right end; a swing there and back takes 120 ticks, eased at both
// ends.
float IndicatorTravel(int tick);

// The indicator's left edge at this tick.
float IndicatorLeft(const SplashLayout& layout, int tick);

// The rows of a client area clientHeight pixels high that the progress bar can touch:
// its own, and at least two more on each side for its smoothed edges; cut at the top edge
// (and the bottom, though the bar stays well above it).
struct SplashRows {
  int top;
  int count;
};
SplashRows ProgressBarRows(const SplashLayout& layout, int clientHeight);
