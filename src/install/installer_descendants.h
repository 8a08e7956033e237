#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "install/process_tree.h"

// When the process was created, in FILETIME units; 0 when it cannot be opened or
// its times cannot be read.
uint64_t ReadProcessCreationTime(DWORD processId);

// The running processes that the installer (installerId, created at
// installerCreationTime) started, directly or through its own descendants, from
// one process snapshot; a parent ID only counts for a process created no earlier
// than its parent. Writes at most capacity records to descendants and returns how
// many: 0 when there are none, the snapshot fails, or installerId no longer names
// that installer. Creation times are read only for the processes that parent IDs
// link to the installer, so a tick whose installer has started nothing opens no
// process.
size_t ListInstallerDescendants(DWORD installerId, uint64_t installerCreationTime,
                                ProcessRecord* descendants, size_t capacity);
