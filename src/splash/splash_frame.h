#pragma once
#include <windows.h>

// The splash window's frame without its progress indicator, kept in
// g_launcher.splashFrame (see SplashFrame in app/launcher_state.h).

// True when there is a kept frame, with its bar's rows, built for a client area width × height and for the
// scale, language, picture and logo that g_launcher holds now.
bool SplashFrameFits(int width, int height);

// True when the kept frame was painted in the colours the system asks for now
// (CurrentSplashPalette); false when there is none.
bool SplashFrameHasCurrentColours();

// Releases any earlier frame, then draws a new one for a client area width × height,
// in the colours the system asks for now (CurrentSplashPalette): background, border,
// picture, logo (built first when there is none in those colours), tagline,
// explanation and the empty progress track, and keeps the bar's rows as they are
// before any indicator is drawn. A failed drawing call leaves its element out; when
// the surface itself cannot be had, no frame is kept (bitmap stays null).
void BuildSplashFrame(int width, int height);

// Puts the bar's rows back as they were built, wiping the last indicator.
void RestoreProgressBar();

// Deletes what the frame holds and empties it; harmless when there is none.
void ReleaseSplashFrame();
