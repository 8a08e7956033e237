#pragma once
#include <windows.h>
#include <shellapi.h>

#include "install/launch_outcome.h"
#include "package/path_buffer.h"

// The shell's orders for starting the staged installer: file run through the
// executable class ("exefile"), whatever its name's extension, with the default
// verb, arguments, folder as working folder, shown normally, owner as the owner
// window; the shell returns the process's handle, finishes before it returns and
// shows no box of its own. Every other member is zero. Nothing is called; the
// strings are referred to, not copied.
void DescribeLaunch(HWND owner, const wchar_t* file, const wchar_t* arguments, const wchar_t* folder,
                    SHELLEXECUTEINFOW& info);

// Starts the staged installer through the shell with the launcher's own arguments,
// the staging folder as working folder and window (the splash window) as owner, and
// lets any process take the foreground. The calling thread is in a single-threaded
// COM apartment for the shell's call alone, and in none during the wait. With a process handle it posts
// WMU_INSTALLER_STARTED (the installer's process ID and creation time, each 0 if
// unknown) to window and returns when the installer has ended; without one, or on
// failure, at once. heldFile, the staged file held open by the caller or null, is
// closed as soon as the shell has returned, and set to null: the installer's
// process exists then, or never will.
LaunchResult LaunchInstaller(HWND window, const PathBuffer& file, const PathBuffer& folder, HANDLE& heldFile);
