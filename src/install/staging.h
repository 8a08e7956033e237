#pragma once
#include "package/package_format.h"
#include "package/path_buffer.h"

// Writes the installer into "<temp>Tirvo <pid>\<fileName>", reusing a folder of that
// name and replacing a file of that name. True: both paths are filled and the file
// holds the payload. False: TXT_WRITE_FAILED has been reported and what was made
// removed (one attempt each, nothing scheduled); when the temporary folder is
// unknown or the paths would not fit, nothing was made at all.
bool StageInstaller(const InstallerImage& image, PathBuffer& folder, PathBuffer& file);

// Deletes the staged file (up to 25 attempts, 200 ms apart, while it is still
// there), then the folder. When the folder resists and the file is still there,
// both are scheduled for deletion at the next reboot, file first; when only the
// folder resists (it holds other files) it is left in place.
void CleanUpStaging(const PathBuffer& file, const PathBuffer& folder);
