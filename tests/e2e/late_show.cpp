// The launcher whose splash is slow to be shown, as on a machine whose first window
// takes long: the shipped entry and objects, with the show held back and the launch
// watched, by ld's --wrap. For the tests alone; the shipped program has no such
// switch. The launch writes to the file TIRVO_TEST_OWNER_RECORD names, as it
// begins, whether its owner window is visible and in the foreground
// ("visible=1" and "foreground=1" lines), the two things Windows asks of an owner before it
// puts the elevation prompt in front.
#include <windows.h>
#include <stdio.h>

#include "install/launch.h"

namespace {

const DWORD SHOW_DELAY_MS = 250;

void RecordOwner(HWND owner) {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"TIRVO_TEST_OWNER_RECORD", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  char line[64];
  int size = snprintf(line, sizeof line, "visible=%d\nforeground=%d\n", IsWindowVisible(owner) ? 1 : 0,
                      GetForegroundWindow() == owner ? 1 : 0);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, DWORD(size), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void RealShowSplashWindow(HWND window) asm("__real__Z16ShowSplashWindowP6HWND__");
void LateShowSplashWindow(HWND window) asm("__wrap__Z16ShowSplashWindowP6HWND__");
LaunchResult RealLaunchInstaller(HWND, const PathBuffer&, const PathBuffer&, HANDLE&)
    asm("__real__Z15LaunchInstallerP6HWND__RK10PathBufferS3_RPv");
LaunchResult WatchedLaunchInstaller(HWND, const PathBuffer&, const PathBuffer&, HANDLE&)
    asm("__wrap__Z15LaunchInstallerP6HWND__RK10PathBufferS3_RPv");

void LateShowSplashWindow(HWND window) {
  Sleep(SHOW_DELAY_MS);
  RealShowSplashWindow(window);
}

LaunchResult WatchedLaunchInstaller(HWND window, const PathBuffer& file, const PathBuffer& folder, HANDLE& held) {
  RecordOwner(window);
  return RealLaunchInstaller(window, file, folder, held);
}
