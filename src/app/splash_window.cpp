#include "app/splash_window.h"

#include "app/launcher_state.h"
#include "app/warning_box.h"
#include "install/installer_window.h"
#include "splash/splash_paint.h"

const wchar_t SPLASH_CLASS_NAME[] = L"Maubrac.Tirvo.Lanceur";

namespace {

LRESULT OnAnimationTick(HWND window) {
  g_launcher.tick += 1;
  // The paint covers every pixel itself, so nothing is erased.
  InvalidateRect(window, nullptr, FALSE);
  return 0;
}

LRESULT OnTimer(HWND window, WPARAM timerId) {
  if (timerId == TIMER_ANIMATION) return OnAnimationTick(window);
  if (timerId == TIMER_WATCH_INSTALLER) return OnWatchInstallerTick(window);
  return 0;
}

LRESULT OnShowError(HWND window) {
  KillTimer(window, TIMER_ANIMATION);
  KillTimer(window, TIMER_WATCH_INSTALLER);
  // After the hand-off the splash is hidden and must not own the box.
  HWND owner = IsWindowVisible(window) ? window : nullptr;
  ShowWarningBox(owner, g_launcher.errorText);
  DestroyWindow(window);
  return 0;
}

LRESULT OnRunEnded(HWND window) {
  DestroyWindow(window);
  return 0;
}

LRESULT OnDestroy() {
  PostQuitMessage(0);
  return 0;
}

}  // namespace

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: return PaintSplash(window);
    case WM_ERASEBKGND: return 1;
    case WM_TIMER: return OnTimer(window, wParam);
    case WM_CLOSE: return 0;  // the user cannot close the splash; the run ends it
    case WMU_INSTALLER_STARTED: return OnInstallerStarted(window, wParam, lParam);
    case WMU_SHOW_ERROR: return OnShowError(window);
    case WMU_CLOSE: return OnRunEnded(window);
    case WM_DESTROY: return OnDestroy();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
