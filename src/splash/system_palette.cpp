/*
 * Picks the splash's palette from the Windows settings, asked anew at each call, so a change of
 * theme shows in the next result.
 */
#include "splash/system_palette.h"

#include <windows.h>

namespace {

bool HighContrastOn() {
  HIGHCONTRASTW setting = {};
  // Windows checks this size and fails the call without it.
  setting.cbSize = sizeof setting;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0) &&
         (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

}  // namespace

SplashPalette CurrentSplashPalette() {
  if (!HighContrastOn()) return DefaultSplashPalette();
  return HighContrastSplashPalette(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT),
                                   GetSysColor(COLOR_GRAYTEXT), GetSysColor(COLOR_HIGHLIGHT));
}
