#pragma once
#include <windows.h>

// The splash window's class.
extern const wchar_t SPLASH_CLASS_NAME[];  // L"Maubrac.Tirvo.Lanceur"

// The splash window's procedure: paints, animates, answers screen readers, watches
// for the installer's window, refuses to close, and ends the run on WMU_SHOW_ERROR
// (after the warning box) or WMU_CLOSE.
LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the splash window's class. False: GetLastError() tells why.
bool RegisterSplashClass(HINSTANCE module);

// Creates the splash window, hidden, sized by g_launcher.scale and centred on the
// primary work area. Null: GetLastError() tells why.
HWND CreateSplashWindow(HINSTANCE module);
