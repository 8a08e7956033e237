#pragma once
#include <windows.h>

// Starts TIMER_ANIMATION on the splash window, unless the user has turned
// animations off ("Show animations in Windows", SPI_GETCLIENTAREAANIMATION): the
// indicator then stays where the first paint drew it, at the track's left end, and
// no tick ever repaints the window. When the setting cannot be read, the splash
// animates, as it always did.
void StartSplashAnimation(HWND window);
