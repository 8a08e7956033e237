#include "install/installer_window.h"

#include "app/launcher_state.h"
#include "install/installer_descendants.h"
#include "install/installer_window_rule.h"

namespace {

const int CLASS_NAME_UNITS = 16;
const int WINDOW_TEXT_UNITS = 200;

bool HasInstallerIdentity(HWND candidate, DWORD owner, const InstallerWindowSearch& search) {
  if (search.processId != 0)
    return owner == search.processId || ListsProcess(search.descendants, search.descendantCount, owner);
  wchar_t className[CLASS_NAME_UNITS] = {};
  wchar_t title[WINDOW_TEXT_UNITS] = {};
  GetClassNameW(candidate, className, CLASS_NAME_UNITS);
  GetWindowTextW(candidate, title, WINDOW_TEXT_UNITS);
  return IsProductDialog(className, title);
}

// Reads a creation time per window until one is late enough: a desktop holds
// few windows large enough to get this far, and a read costs far less than a
// process snapshot.
void NoteLaterWindow(InstallerWindowSearch& search, DWORD owner) {
  if (search.processId == 0 || search.creationTime == 0 || search.laterWindowSeen) return;
  search.laterWindowSeen = ReadProcessCreationTime(owner) >= search.creationTime;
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
  if (!HasInstallerIdentity(candidate, owner, *search)) {
    NoteLaterWindow(*search, owner);
    return TRUE;
  }
  search->found = candidate;
  return FALSE;
}

LRESULT OnInstallerStarted(HWND window, WPARAM processId) {
  g_launcher.installerProcessId = DWORD(processId);
  // Read now, while the worker's handle keeps the ID from going to another process.
  g_launcher.installerCreationTime =
      g_launcher.installerProcessId != 0 ? ReadProcessCreationTime(g_launcher.installerProcessId) : 0;
  // The first search comes with the first tick, not at once.
  SetTimer(window, TIMER_WATCH_INSTALLER, WATCH_INSTALLER_PERIOD_MS, nullptr);
  return 0;
}

HWND FindHandOffWindow(DWORD installerId, uint64_t installerCreationTime) {
  InstallerWindowSearch search = {installerId, nullptr, nullptr, 0, installerCreationTime, false};
  EnumWindows(FindInstallerWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found != nullptr || !search.laterWindowSeen) return search.found;
  // A bootstrapping installer shows its wizard from a process it started. The
  // snapshot costs many passes over the windows, so it is taken only when the
  // installer's own windows gave nothing and another window could be the
  // wizard's.
  ProcessRecord descendants[PROCESS_DESCENDANTS_MAX];
  search.descendants = descendants;
  search.descendantCount =
      ListInstallerDescendants(installerId, installerCreationTime, descendants, PROCESS_DESCENDANTS_MAX);
  if (search.descendantCount != 0) EnumWindows(FindInstallerWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

LRESULT OnWatchInstallerTick(HWND window) {
  if (!IsWindowVisible(window)) return 0;
  HWND found = FindHandOffWindow(g_launcher.installerProcessId, g_launcher.installerCreationTime);
  if (found == nullptr) return 0;
  SetForegroundWindow(found);
  ShowWindow(window, SW_HIDE);
  KillTimer(window, TIMER_ANIMATION);
  KillTimer(window, TIMER_WATCH_INSTALLER);
  return 0;
}
