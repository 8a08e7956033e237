#pragma once
#include <stdint.h>
#include "package/path_buffer.h"

// The staging folder's name inside the temporary folder, before the process ID.
extern const wchar_t STAGING_FOLDER_PREFIX[];  // L"Tirvo "

// Composes the staging folder, tempPath directly followed by "Tirvo " and
// processIdText (tempPath ends with its backslash, as GetTempPathW gives it), and
// the staged file, that folder, "\" and fileName.
// tempLength is GetTempPathW's result for a buffer of PATH_BUFFER_UNITS: 0 when it
// failed, PATH_BUFFER_UNITS or more when the temporary path did not fit.
// True: both paths are whole. False: the temporary path is missing or too long, or
// the staged file path would not fit in a PathBuffer; nothing is to be written then,
// and neither path means anything.
bool ComposeStagingPaths(const wchar_t* tempPath, uint32_t tempLength, const wchar_t* processIdText,
                         const wchar_t* fileName, PathBuffer& folder, PathBuffer& file);
