#pragma once
#include <stdint.h>
#include "package/path_buffer.h"

// The staging folder's name inside the temporary folder, before the process ID.
extern const wchar_t STAGING_FOLDER_PREFIX[];  // L"Tirvo "

// How many names the staging folder may try: "Tirvo <pid>", then "Tirvo <pid>-2" up
// to "Tirvo <pid>-100". A name that exists is never used, whoever made it.
const uint32_t STAGING_FOLDER_NAMES = 100;

// Composes the staging folder, tempPath directly followed by "Tirvo " and
// processIdText (tempPath ends with its backslash, as GetTempPathW gives it), and
// for the attempt-th name from the second on "-" and attempt in decimal; and the
// staged file, that folder, "\" and fileName.
// tempLength is GetTempPathW's result for a buffer of PATH_BUFFER_UNITS: 0 when it
// failed, PATH_BUFFER_UNITS or more when the temporary path did not fit.
// True: both paths are whole. False: attempt is 0 or past STAGING_FOLDER_NAMES, the
// temporary path is missing or too long, or the staged file path would not fit in a
// PathBuffer; nothing is to be written then, and neither path means anything.
bool ComposeStagingPaths(const wchar_t* tempPath, uint32_t tempLength, const wchar_t* processIdText,
                         uint32_t attempt, const wchar_t* fileName, PathBuffer& folder, PathBuffer& file);
