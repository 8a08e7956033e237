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
    if (search->processId != 0) AddToWindowSet(search->others, uint64_t(uintptr_t(candidate)), owner);
    return TRUE;
  }
  search->found = candidate;
  return FALSE;
}

LRESULT OnInstallerStarted(HWND window, WPARAM processId, LPARAM creationTime) {
  g_launcher.installerProcessId = DWORD(processId);
  g_launcher.installerCreationTime = g_launcher.installerProcessId != 0 ? uint64_t(creationTime) : 0;
  g_launcher.windowsLookedAt = WindowSet();
  // The first search comes with the first tick, not at once.
  SetTimer(window, TIMER_WATCH_INSTALLER, WATCH_INSTALLER_PERIOD_MS, nullptr);
  return 0;
}

HWND FindHandOffWindow(DWORD installerId, uint64_t installerCreationTime, WindowSet* lookedAt) {
  InstallerWindowSearch search = {installerId, nullptr, nullptr, 0, {}};
  EnumWindows(FindInstallerWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found != nullptr || installerId == 0 || installerCreationTime == 0) return search.found;
  // A bootstrapping installer shows its wizard from a process it started. Which
  // process a window belongs to never changes, nor whether that process descends
  // from the installer, so a snapshot can only tell something new once another
  // window is up: a silent installation beside the user's windows costs one pass a
  // tick, not a snapshot and the creation times it needs.
  if (SameWindowSet(search.others, *lookedAt)) return nullptr;
  ProcessSnapshot snapshot = {nullptr, 0, 0};
  size_t descendantCount = 0;
  if (ListInstallerDescendants(installerId, installerCreationTime, snapshot, &descendantCount)) {
    *lookedAt = search.others;
    search.descendants = snapshot.records;
    search.descendantCount = descendantCount;
    if (descendantCount != 0) EnumWindows(FindInstallerWindow, reinterpret_cast<LPARAM>(&search));
  }
  ReleaseProcessSnapshot(snapshot);
  return search.found;
}

LRESULT OnWatchInstallerTick(HWND window) {
  if (!IsWindowVisible(window)) return 0;
  HWND found = FindHandOffWindow(g_launcher.installerProcessId, g_launcher.installerCreationTime,
                                 &g_launcher.windowsLookedAt);
  if (found == nullptr) return 0;
  SetForegroundWindow(found);
  ShowWindow(window, SW_HIDE);
  KillTimer(window, TIMER_ANIMATION);
  KillTimer(window, TIMER_WATCH_INSTALLER);
  return 0;
}
