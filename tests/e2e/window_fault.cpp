// The launcher whose splash window is slow to come or never comes: the shipped entry
// and objects, with the window's creation and the warning box wrapped by ld
// (--wrap). For the tests alone; the shipped program has no such switch.
// TIRVO_TEST_WINDOW_FAULT:
//   slow: the window is created 700 ms late;
//   fail: after 700 ms, no window, with ERROR_NOT_ENOUGH_MEMORY; the start-up box
//         then comes 1500 ms later still, time enough for a worker that did not
//         stop to stage and start the installer.
// The delay lets the worker, started before the window, reach its wait.
#include <windows.h>

namespace {

const DWORD WINDOW_DELAY_MS = 700;
const DWORD BOX_DELAY_MS = 1500;

bool FaultIs(const wchar_t* name) {
  wchar_t fault[8] = L"";
  GetEnvironmentVariableW(L"TIRVO_TEST_WINDOW_FAULT", fault, 8);
  return lstrcmpW(fault, name) == 0;
}

}  // namespace

HWND RealCreateSplashWindow(HINSTANCE module) asm("__real__Z18CreateSplashWindowP11HINSTANCE__");
HWND FaultyCreateSplashWindow(HINSTANCE module) asm("__wrap__Z18CreateSplashWindowP11HINSTANCE__");
void RealShowWarningBox(HWND owner, const wchar_t* text) asm("__real__Z14ShowWarningBoxP6HWND__PKw");
void LateShowWarningBox(HWND owner, const wchar_t* text) asm("__wrap__Z14ShowWarningBoxP6HWND__PKw");

HWND FaultyCreateSplashWindow(HINSTANCE module) {
  if (FaultIs(L"slow") || FaultIs(L"fail")) Sleep(WINDOW_DELAY_MS);
  if (FaultIs(L"fail")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return RealCreateSplashWindow(module);
}

void LateShowWarningBox(HWND owner, const wchar_t* text) {
  if (FaultIs(L"fail")) Sleep(BOX_DELAY_MS);
  RealShowWarningBox(owner, text);
}
