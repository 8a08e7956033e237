#pragma once
#include <windows.h>
#include <stdint.h>

#include "package/path_buffer.h"

// The launcher's own file, held for the whole run so that a signed launcher judges
// the file it runs from.

// The path the launcher was started from. False: error tells why (a path that does
// not fit is ERROR_INSUFFICIENT_BUFFER).
bool LauncherPath(PathBuffer& path, DWORD& error);

// Opens the launcher's file by its path for reading, shared for reading alone: from
// then on, until ReleaseLauncherFile, nobody can rename, replace, write or delete
// it. Fills g_launcher.launcherFile, or leaves it null and puts the error in
// g_launcher.launcherFileError. UI thread, before the worker starts; nothing is
// loaded, read or judged.
void HoldLauncherFile();

// Closes the held file, if any. UI thread, once the worker has finished.
void ReleaseLauncherFile();

// 0 when file begins with the headers of the image this process runs
// (FileHoldsMappedHeaders), TRUST_E_SUBJECT_NOT_TRUSTED when it does not, or the
// error of the read as an HRESULT. Only the headers are read, at the file's start.
uint32_t HeldImageCode(HANDLE file);
