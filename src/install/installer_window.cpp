#include "install/installer_window.h"

#include "app/launcher_state.h"
#include "install/installer_window_rule.h"

namespace {

const int CLASS_NAME_UNITS = 16;
const int WINDOW_TEXT_UNITS = 200;

bool HasInstallerIdentity(HWND candidate, DWORD owner, DWORD processId) {
  if (processId != 0) return owner == processId;
  wchar_t className[CLASS_NAME_UNITS] = {};
  wchar_t title[WINDOW_TEXT_UNITS] = {};
  GetClassNameW(candidate, className, CLASS_NAME_UNITS);
  GetWindowTextW(candidate, title, WINDOW_TEXT_UNITS);
  return IsProductDialog(className, title);
}

}  // namespace

BOOL CALLBACK FindInstallerWindow(HWND candidate, LPARAM value) {
  InstallerWindowSearch* search = reinterpret_cast<InstallerWindowSearch*>(value);
  DWORD owner = 0;
  GetWindowThreadProcessId(candidate, &owner);
  if (!IsWindowVisible(candidate)) return TRUE;
  if (owner == GetCurrentProcessId()) return TRUE;
  RECT rect;
  if (!GetWindowRect(candidate, &rect)) return TRUE;
  if (!IsInstallerWindowSize(rect.left, rect.top, rect.right, rect.bottom)) return TRUE;
  if (!HasInstallerIdentity(candidate, owner, search->processId)) return TRUE;
  search->found = candidate;
  return FALSE;
}

LRESULT OnInstallerStarted(HWND window, WPARAM processId) {
  g_launcher.installerProcessId = DWORD(processId);
  // The first search comes with the first tick, not at once.
  SetTimer(window, TIMER_WATCH_INSTALLER, WATCH_INSTALLER_PERIOD_MS, nullptr);
  return 0;
}

LRESULT OnWatchInstallerTick(HWND window) {
  if (!IsWindowVisible(window)) return 0;
  InstallerWindowSearch search = {g_launcher.installerProcessId, nullptr};
  EnumWindows(FindInstallerWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return 0;
  SetForegroundWindow(search.found);
  ShowWindow(window, SW_HIDE);
  KillTimer(window, TIMER_ANIMATION);
  KillTimer(window, TIMER_WATCH_INSTALLER);
  return 0;
}
