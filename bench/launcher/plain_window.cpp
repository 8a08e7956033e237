#include "plain_window.h"

#include "timeline.h"

// In the splash's order, each step marked as the launcher's is, so that the
// timeline sets them side by side: the screen asked first, then the class, the
// window and its first paint.
HWND ShowPlainWindow(const wchar_t* className, WNDPROC procedure) {
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  Mark(MOMENT_SCREEN);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass);
  Mark(MOMENT_REGISTERED);
  const int width = 600, height = 250;
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, className, L"Tirvo", WS_POPUP,
                                work.left + (work.right - work.left - width) / 2,
                                work.top + (work.bottom - work.top - height) / 2, width, height,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window) return nullptr;
  Mark(MOMENT_WINDOW_CREATED);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  Mark(MOMENT_PAINTED);
  return window;
}
