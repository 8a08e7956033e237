#pragma once

// The splash window's kept frame, drawn on a short-lived thread of its own while
// the UI thread registers the class and makes the window, so that the first paint
// only puts the indicator on it and copies it to the screen. The frame's size is
// the window's, which the scale alone decides (PlaceSplash), so it is known before
// the window exists.

// Starts drawing the frame for a client area width × height, with g_launcher's
// scale, language and picture as they are now, which must not change until
// FinishEarlyFrame. Until then the UI thread makes no GDI+ call and touches
// neither the picture, the logo nor GDI+'s generic objects; the thread draws into a
// frame of its own, so the kept frame stays empty, and whatever the window
// procedure asks of it meanwhile (a screen reader's question, a colour change)
// finds no frame. False when no thread could be had: nothing is drawn, and the
// first paint draws the frame itself.
bool StartEarlyFrame(int width, int height);

// Waits for the thread started by StartEarlyFrame and keeps its frame
// (KeepSplashFrame) while it still has the colours the system asks for; a frame
// of other colours (a theme switched meanwhile) is dropped, and the first paint
// draws it anew. Harmless when no thread was started, and when called again.
void FinishEarlyFrame();
