#include "splash/splash_palette.h"

namespace {

const uint32_t OPAQUE = 0xFF000000;

// GDI's 0x00BBGGRR as GDI+'s opaque 0xAARRGGBB.
uint32_t OpaqueArgb(uint32_t colorref) {
  const uint32_t red = colorref & 0xFF;
  const uint32_t green = (colorref >> 8) & 0xFF;
  const uint32_t blue = (colorref >> 16) & 0xFF;
  return OPAQUE | red << 16 | green << 8 | blue;
}

}  // namespace

SplashPalette DefaultSplashPalette() {
  return {0xFF2A2C30, 0xFF55595F, 0xFF9A9EA6, 0xFFE4E4E6, 0xFF3A3D42, 0xFF6F8396,
          0xFFFFFFFF, 0x96FFFFFF, 0xFFE8770A, 0x00E8770A};
}

SplashPalette HighContrastSplashPalette(uint32_t window, uint32_t windowText, uint32_t grayText,
                                        uint32_t highlight) {
  const uint32_t text = OpaqueArgb(windowText);
  // The word mark fades towards its bottom in its own colours; in a high-contrast
  // theme its letters stay whole, in the text's colour.
  return {OpaqueArgb(window), text, text, text, OpaqueArgb(grayText), OpaqueArgb(highlight),
          text, text, text, text};
}

bool SameSplashPalette(const SplashPalette& a, const SplashPalette& b) {
  return a.background == b.background && a.border == b.border && a.tagline == b.tagline &&
         a.explanation == b.explanation && a.track == b.track && a.indicator == b.indicator &&
         SameLogoColours(a, b);
}

bool SameLogoColours(const SplashPalette& a, const SplashPalette& b) {
  return a.initialTop == b.initialTop && a.initialBottom == b.initialBottom &&
         a.lettersTop == b.lettersTop && a.lettersBottom == b.lettersBottom;
}
