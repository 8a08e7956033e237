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

namespace {

// The finaliser of SplitMix64: every bit of the result depends on every bit of x, so
// sums of mixed values of different sets do not meet by the handles' arithmetic.
uint64_t Mix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

void AddToWindowSet(WindowSet& set, uint64_t window, uint32_t owner) {
  set.count += 1;
  set.sum += Mix(Mix(window) ^ owner);
}

bool SameWindowSet(const WindowSet& a, const WindowSet& b) { return a.count == b.count && a.sum == b.sum; }
