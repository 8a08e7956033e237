#pragma once

#include "splash/splash_palette.h"

// The palette the splash is to be painted in now: the high-contrast one, from the
// system's colours, while Windows reports a high-contrast theme
// (SPI_GETHIGHCONTRAST with HCF_HIGHCONTRASTON); the splash's own otherwise, and
// when the setting cannot be read.
SplashPalette CurrentSplashPalette();
