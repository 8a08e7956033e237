#pragma once
#include <windows.h>
#include <gdiplus.h>

#include "splash/splash_palette.h"

// Faces tried, in order, for the word mark's initial (a script face) and for its
// further letters (a heavy sans-serif face).
extern const wchar_t* const LOGO_INITIAL_FONTS[4];
extern const wchar_t* const LOGO_LETTER_FONTS[4];

// The first of the four families that is installed, else a clone of GDI+'s generic
// sans-serif family; null when neither can be had. The caller owns the result and
// deletes it with GdipDeleteFontFamily.
Gdiplus::GpFontFamily* ChooseFontFamily(const wchar_t* const names[4]);

// Draws the word mark in the palette's logo colours at four times its size and
// reduces it with a 4 × 4 box filter. Deletes any earlier logo, stores the result in
// g_launcher.logoBitmap (owned there; never null afterwards, though its native
// image may be missing when GDI+ could not make it) and where to draw it in
// logoOffsetX/Y. Run once, and again only for other colours, on the UI thread.
void BuildLogo(const SplashPalette& palette);

// Whether g_launcher.logoBitmap is there and was drawn in these logo colours.
bool LogoHasColours(const SplashPalette& palette);
