#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "install/process_tree.h"

// When the process was created, in FILETIME units; 0 when its times cannot be read
// through the handle, which needs PROCESS_QUERY_LIMITED_INFORMATION.
uint64_t ProcessCreationTime(HANDLE process);

// The same for a process ID; 0 also when the process cannot be opened.
uint64_t ReadProcessCreationTime(DWORD processId);

// Every process of one Toolhelp snapshot, in a block of the process heap that grows
// to hold them all. Starts empty ({nullptr, 0, 0}); owned by whoever declares it.
struct ProcessSnapshot {
  ProcessRecord* records;
  size_t count;
  size_t capacity;  // records the block holds
};

// Empties snapshot and gives its block back; harmless on an empty one.
void ReleaseProcessSnapshot(ProcessSnapshot& snapshot);

// Takes a process snapshot into snapshot, reusing its block, and moves to its front
// the running processes that the installer (installerId, created at
// installerCreationTime) started, directly or through its own descendants, by the
// rule of GatherDescendants: *descendantCount of them, parents first. Creation times
// are read only for the installer and for processes whose parent is known to
// descend from it. False when no snapshot could be had (nothing is known then);
// true with *descendantCount 0 when none descends or installerId no longer names
// that installer.
bool ListInstallerDescendants(DWORD installerId, uint64_t installerCreationTime, ProcessSnapshot& snapshot,
                              size_t* descendantCount);
