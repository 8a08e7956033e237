/*
 * Reads the user's animation setting and, unless it is off, starts the window timer that drives
 * the indicator.
 */
#include "app/splash_animation.h"

#include "app/launcher_state.h"

namespace {

bool AnimationsWanted() {
  BOOL wanted = TRUE;
  if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &wanted, 0)) return true;
  return wanted != FALSE;
}

}  // namespace

void StartSplashAnimation(HWND window) {
  if (AnimationsWanted()) SetTimer(window, TIMER_ANIMATION, ANIMATION_PERIOD_MS, nullptr);
}
