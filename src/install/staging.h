#pragma once
#include <windows.h>

#include "package/package_format.h"
#include "package/path_buffer.h"

// The staged installer and what keeps it as it was written until it runs.
struct StagedInstaller {
  PathBuffer folder;
  PathBuffer file;
  HANDLE heldFolder;  // the folder, open without FILE_SHARE_DELETE: it cannot be
                      // renamed, replaced or removed; null once let go
  HANDLE heldFile;    // the file, open for reading and shared for reading alone
                      // (HoldStagedFile); null once let go
};

// Writes the installer into a folder made anew in the temporary folder
// (GetTempPath2W's where kernel32 has it, else GetTempPathW's): "Tirvo <pid>", or
// when that name exists (a folder, a file, a link, whoever made it) "Tirvo <pid>-2",
// "-3", … (staging_path.h). The folder grants full control to the user running the
// launcher, SYSTEM and Administrators alone, and inherits nothing. True: both paths
// are filled, the file holds the payload, and both are held (StagedInstaller).
// False: TXT_WRITE_FAILED has been reported and what was made removed (one attempt
// each, nothing scheduled); when no name is free or the temporary folder is unknown,
// nothing was made at all, and nothing that was there was touched. When the paths
// would be longer than Windows takes (staging_path.h), TXT_PATH_TOO_LONG is reported
// instead, and nothing was made either. The file is created new: anything found at
// its name in the new folder (a file or hard link put there since the folder's
// making) fails the write and is left as it was, with the folder it keeps.
bool StageInstaller(const InstallerImage& image, StagedInstaller& staged);

// Opens the staged file for reading and shares it for reading alone: until held is
// closed nobody can write, replace or delete it, and the shell can still start it.
// False when it cannot be opened; the Windows error is then GetLastError().
bool HoldStagedFile(const PathBuffer& file, HANDLE& held);

// Lets go of the file if still held, deletes it (up to 25 attempts, 200 ms apart,
// while it is still there), lets go of the folder, then removes it. When the folder
// resists and the file is still there, both are scheduled for deletion at the next
// reboot, file first; when only the folder resists (it holds other files) it is left
// in place.
void CleanUpStaging(StagedInstaller& staged);
