// The launcher with its splash standing still: the shipped entry and objects, but
// the animation's timer is stopped as soon as the splash is shown, before the loop
// dispatches its first tick, so the splash is painted once. For the benchmark
// alone: what the animation costs the job is this program's time against the
// launcher's.
#include <windows.h>

#include "app/launcher_state.h"

void RealShow(HWND window) asm("__real__Z16ShowSplashWindowP6HWND__");
void ShowStill(HWND window) asm("__wrap__Z16ShowSplashWindowP6HWND__");

void ShowStill(HWND window) {
  RealShow(window);
  KillTimer(window, TIMER_ANIMATION);
}
