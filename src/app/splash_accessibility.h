#pragma once
#include <windows.h>

// What a screen reader learns of the splash window. The splash is painted, so the
// system's own proxy would give its title alone; the window answers for its client
// area with an object of its own instead: name "Tirvo", as description the tagline
// and the explanation in the interface language, exactly as painted (one line
// each), and one child, the progress bar: busy, read-only, with no value, since
// the wait has no known length.
//
// Nothing of this costs a run that no client reads: oleacc (from System32 alone)
// and COM on the UI thread are taken on the first request for the client object,
// and kept for the rest of the process.

// The window procedure's answer to WM_GETOBJECT. For OBJID_CLIENT, the object's
// reference from LresultFromObject; for any other object, or when the object
// cannot be had (no oleacc, no COM), DefWindowProcW's answer, so that the system's
// proxy still gives the title.
LRESULT OnGetObject(HWND window, WPARAM wParam, LPARAM lParam);

// Lets screen readers know that the splash's client object is on the screen
// (EVENT_OBJECT_SHOW), once the window has been shown. Loads nothing.
void AnnounceSplashToScreenReaders(HWND window);

// The window is going: the object made for it lets go of the window. A client
// that still holds it gets errors from then on, nothing more.
void ForgetSplashAccessibility(HWND window);
