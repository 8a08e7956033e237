#pragma once
#include <windows.h>
#include <gdiplus.h>

// Faces tried, in order, for the word mark's initial (a script face) and for its
// further letters (a heavy sans-serif face).
extern const wchar_t* const LOGO_INITIAL_FONTS[4];
extern const wchar_t* const LOGO_LETTER_FONTS[4];

// The first of the four families that is installed, else a clone of GDI+'s generic
// sans-serif family; null when neither can be had. The caller owns the result and
// deletes it with GdipDeleteFontFamily.
Gdiplus::GpFontFamily* ChooseFontFamily(const wchar_t* const names[4]);

// Draws the word mark at four times its size and reduces it with a 4 × 4 box
// filter. Stores the result in g_launcher.logoBitmap (owned there; never null
// afterwards, though its native image may be missing when GDI+ could not make it)
// and where to draw it in logoOffsetX/Y. Run once, on the UI thread.
void BuildLogo();
