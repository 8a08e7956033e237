// The yardstick for the splash window's start-up: a bare Win32 program that
// shows a window of the splash window's size and class, paints it white once,
// and ends shortly afterwards. Nothing else: no GDI+, no picture, no worker.
#include <windows.h>

#include "plain_window.h"

namespace {

const wchar_t WINDOW_CLASS[] = L"Maubrac.Tirvo.Lanceur";  // so one watcher sees both
const UINT_PTR TIMER_END = 1;
const UINT END_AFTER_MS = 300;

LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  HWND window = ShowPlainWindow(WINDOW_CLASS, BareWindowProc);
  if (!window) return 1;
  SetTimer(window, TIMER_END, END_AFTER_MS, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
