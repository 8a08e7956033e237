/*
 * Reports through MessageBoxW, whose modal loop keeps dispatching the calling thread's messages
 * meanwhile.
 */
#include "app/warning_box.h"

#include "text/texts.h"

void ShowWarningBox(HWND owner, const wchar_t* text) {
  MessageBoxW(owner, text, GetText(TXT_PRODUCT, false), MB_OK | MB_ICONWARNING);
}
