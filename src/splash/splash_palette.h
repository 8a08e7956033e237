#pragma once
#include <stdint.h>

// The colours the splash is painted in, as 32-bit ARGB values. Pure, so that it is
// the same on every machine.
struct SplashPalette {
  uint32_t background;
  uint32_t border;
  uint32_t tagline;
  uint32_t explanation;
  uint32_t track;
  uint32_t indicator;
  uint32_t initialTop;     // the word mark's initial: a gradient from top to bottom
  uint32_t initialBottom;
  uint32_t lettersTop;     // its further letters, likewise
  uint32_t lettersBottom;
};

// The splash's own colours: dark, with an orange word mark.
SplashPalette DefaultSplashPalette();

// The colours of a high-contrast theme, from the system's colours as GetSysColor
// gives them (0x00BBGGRR): the background in the window colour; the border, both
// texts and the whole word mark, solid, in the window text colour; the track in the
// grey text colour and the indicator in the highlight colour. Only the picture keeps
// colours of its own.
SplashPalette HighContrastSplashPalette(uint32_t window, uint32_t windowText, uint32_t grayText,
                                        uint32_t highlight);

bool SameSplashPalette(const SplashPalette& a, const SplashPalette& b);

// Whether a word mark drawn in a's colours is the one b's would draw.
bool SameLogoColours(const SplashPalette& a, const SplashPalette& b);
