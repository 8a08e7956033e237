/*
 * Registers, creates and runs the window the splash is painted in. RegisterSplashClass has to
 * succeed before CreateSplashWindow, which reads g_launcher.scale and leaves the window hidden.
 * SplashWindowProc then passes the messages it knows to handlers here or in the painting,
 * accessibility and installer-watching code. An error and a finished run both end in
 * DestroyWindow, whose WM_DESTROY posts the quit message that stops the message loop.
 */
#include "app/splash_window.h"

#include "app/launcher_state.h"
#include "app/splash_accessibility.h"
#include "app/splash_placement.h"
#include "app/warning_box.h"
#include "install/installer_window.h"
#include "splash/splash_frame.h"
#include "splash/splash_paint.h"
#include "text/texts.h"

const wchar_t SPLASH_CLASS_NAME[] = L"Maubrac.Tirvo.Lanceur";

namespace {

const WORD ICON_GROUP_ID = 1;

HICON LoadAppIcon(HINSTANCE module, int widthMetric, int heightMetric) {
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(ICON_GROUP_ID), IMAGE_ICON,
                                       GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric),
                                       LR_DEFAULTCOLOR));
}

LRESULT OnAnimationTick(HWND window) {
  g_launcher.tick += 1;
  InvalidateProgressBar(window);
  return 0;
}

// A high-contrast theme turned on or off, or the system's colours changed: the kept
// frame is painted anew in the colours now asked for.
LRESULT OnColoursChanged(HWND window) {
  // WM_SETTINGCHANGE also comes for settings that have nothing to do with colours; the comparison
  // keeps those from costing a new frame.
  if (!SplashFrameHasCurrentColours()) {
    ReleaseSplashFrame();
    InvalidateRect(window, nullptr, FALSE);
  }
  return 0;
}

LRESULT OnTimer(HWND window, WPARAM timerId) {
  if (timerId == TIMER_ANIMATION) return OnAnimationTick(window);
  if (timerId == TIMER_WATCH_INSTALLER) return OnWatchInstallerTick(window);
  return 0;
}

LRESULT OnShowError(HWND window) {
  // The box runs a message loop of its own, which would go on delivering both timers' ticks to
  // this window.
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

LRESULT OnDestroy(HWND window) {
  ForgetSplashAccessibility(window);
  PostQuitMessage(0);
  return 0;
}

}  // namespace

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: return PaintSplash(window);
    // Nonzero marks the background as erased: the class has no brush, and WM_PAINT does the
    // drawing.
    case WM_ERASEBKGND: return 1;
    case WM_TIMER: return OnTimer(window, wParam);
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE: return OnColoursChanged(window);
    case WM_CLOSE: return 0;  // the user cannot close the splash; the run ends it
    case WMU_INSTALLER_STARTED: return OnInstallerStarted(window, wParam, lParam);
    case WMU_SHOW_ERROR: return OnShowError(window);
    case WMU_CLOSE: return OnRunEnded(window);
    case WM_GETOBJECT: return OnGetObject(window, wParam, lParam);
    case WM_DESTROY: return OnDestroy(window);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterSplashClass(HINSTANCE module) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = SplashWindowProc;
  windowClass.hInstance = module;
  windowClass.hIcon = LoadAppIcon(module, SM_CXICON, SM_CYICON);
  windowClass.hIconSm = LoadAppIcon(module, SM_CXSMICON, SM_CYSMICON);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
  windowClass.lpszClassName = SPLASH_CLASS_NAME;
  return RegisterClassExW(&windowClass) != 0;
}

HWND CreateSplashWindow(HINSTANCE module) {
  RECT workArea = {0, 0, 0, 0};
  // If this fails, the work area stays all zero and the window is centred on the point (0, 0): at
  // scale 1, its corner lies at (-300, -125).
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  SplashPlacement placement =
      PlaceSplash(g_launcher.scale, workArea.left, workArea.top, workArea.right, workArea.bottom);
  // WS_POPUP leaves out caption and border, so the client area is the whole window;
  // WS_EX_APPWINDOW still gives it a taskbar button once shown.
  return CreateWindowExW(WS_EX_APPWINDOW, SPLASH_CLASS_NAME, GetText(TXT_PRODUCT, false), WS_POPUP,
                         placement.x, placement.y, placement.width, placement.height, nullptr, nullptr,
                         module, nullptr);
}
