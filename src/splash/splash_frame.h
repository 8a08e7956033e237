#pragma once
#include <windows.h>

struct SplashFrame;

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

// Draws a frame as BuildSplashFrame does, but into frame, which must be empty, and
// leaves the kept one alone. Of g_launcher it reads the scale, the language and
// the picture, and it writes the logo (built first when there is none in the
// colours asked for) and GDI+'s generic objects; so it may run on another thread
// while the UI thread makes no GDI+ call and touches none of those.
void DrawSplashFrame(SplashFrame& frame, int width, int height);

// Releases the kept frame and keeps frame (drawn by DrawSplashFrame) instead; the
// kept one owns what frame holds from then on.
void KeepSplashFrame(const SplashFrame& frame);

// Puts the bar's rows back as they were built, wiping the last indicator.
void RestoreProgressBar();

// Deletes what the kept frame holds and empties it; harmless when there is none.
void ReleaseSplashFrame();

// The same for a frame of the caller's.
void ReleaseFrame(SplashFrame& frame);
