#include "install/installer_window_rule.h"

#include <wchar.h>

#include "text/texts.h"

const wchar_t DIALOG_CLASS_NAME[] = L"#32770";

bool IsInstallerWindowSize(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Widened so that extreme coordinates cannot overflow the subtraction.
  int64_t width = int64_t(right) - left;
  int64_t height = int64_t(bottom) - top;
  return width >= INSTALLER_WINDOW_MIN_SIDE && height >= INSTALLER_WINDOW_MIN_SIDE;
}

bool IsProductDialog(const wchar_t* className, const wchar_t* title) {
  return wcscmp(className, DIALOG_CLASS_NAME) == 0 &&
         wcsstr(title, GetText(TXT_PRODUCT, false)) != nullptr;
}
