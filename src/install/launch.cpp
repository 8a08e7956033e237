#include "install/launch.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "app/launcher_state.h"
#include "install/installer_descendants.h"

LaunchResult LaunchInstaller(HWND window, const PathBuffer& file, const PathBuffer& folder, HANDLE heldFile) {
  // The installer starts in another process; without this right its first window
  // could stay behind the splash window.
  AllowSetForegroundWindow(ASFW_ANY);

  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = window;
  info.lpFile = file.text;
  info.lpParameters = PathGetArgsW(GetCommandLineW());
  info.lpDirectory = folder.text;
  info.nShow = SW_SHOWNORMAL;

  LaunchResult result = {false, 0};
  BOOL launched = ShellExecuteExW(&info);
  if (!launched) result.errorCode = GetLastError();
  if (heldFile != nullptr) CloseHandle(heldFile);
  if (!launched) return result;
  if (info.hProcess != nullptr) {
    // The time goes with the ID: once this handle is closed the ID may name another
    // process, and an installer elevated as another user may refuse to be opened
    // by ID at all.
    PostMessageW(window, WMU_INSTALLER_STARTED, GetProcessId(info.hProcess),
                 LPARAM(ProcessCreationTime(info.hProcess)));
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
  result.started = true;
  return result;
}
