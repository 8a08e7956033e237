#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "install/installer_window_rule.h"
#include "install/process_tree.h"

// One tick's search for the installer's first window.
struct InstallerWindowSearch {
  DWORD processId;  // the installer's process; 0: search by dialog class and title
  HWND found;       // null until a window qualifies
  // Processes the installer started, whose windows count as its own when
  // processId is not 0; none when descendantCount is 0.
  const ProcessRecord* descendants;
  size_t descendantCount;
  // With processId not 0, the windows passed over that failed the identity test
  // alone: those that could be a wizard's of a process the installer started.
  WindowSet others;
};

// EnumWindows callback; value is the address of an InstallerWindowSearch. A window
// qualifies when it is visible, belongs to another process than the launcher, is at
// least 50 x 50 pixels, and either belongs to processId or one of the descendants
// or, when processId is 0, is a "#32770" dialog whose title contains "Tirvo".
// Returns FALSE after setting found to the first qualifying window, TRUE to go on;
// adds to others as said above.
BOOL CALLBACK FindInstallerWindow(HWND candidate, LPARAM value);

// WMU_INSTALLER_STARTED: keeps the installer's process ID (low 32 bits of wParam)
// and its creation time (lParam; 0 when the ID is 0), forgets the windows looked at
// for an earlier one, and starts TIMER_WATCH_INSTALLER on window. Returns 0.
LRESULT OnInstallerStarted(HWND window, WPARAM processId, LPARAM creationTime);

// The window the hand-off goes to: the first qualifying window of the installer's
// own process; failing that, one of a process it started; with installerId 0, the
// first product dialog. Null when none. Which processes the installer started
// comes from a process snapshot, taken only when the windows that could be theirs
// differ from *lookedAt, the set of them when the last snapshot was taken; *lookedAt
// is then updated. With installerCreationTime 0 no snapshot is taken.
HWND FindHandOffWindow(DWORD installerId, uint64_t installerCreationTime, WindowSet* lookedAt);

// TIMER_WATCH_INSTALLER: while window is visible, looks for the installer's window;
// once found, gives it the foreground, hides window and stops both timers. Returns 0.
LRESULT OnWatchInstallerTick(HWND window);
