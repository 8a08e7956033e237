#pragma once
#include <windows.h>

#include "install/launch_outcome.h"
#include "package/path_buffer.h"

// Starts the staged installer through the shell with the launcher's own arguments,
// the staging folder as working folder and window (the splash window) as owner, and
// lets any process take the foreground. With a process handle it posts
// WMU_INSTALLER_STARTED (the installer's process ID and creation time, each 0 if
// unknown) to window and returns when the installer has ended; without one, or on
// failure, at once. heldFile, the staged file held open by the caller or null, is
// closed as soon as the shell has returned: the installer's process exists then, or
// never will.
LaunchResult LaunchInstaller(HWND window, const PathBuffer& file, const PathBuffer& folder, HANDLE heldFile);
