#pragma once
#include <windows.h>

// The launcher's one report to the user: a modal box with text, the caption
// "Tirvo", the warning icon and an OK button, owned by owner (may be null).
// Returns when the user has dismissed it.
void ShowWarningBox(HWND owner, const wchar_t* text);
