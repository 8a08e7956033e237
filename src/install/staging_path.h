#pragma once
#include <stdint.h>
#include "package/path_buffer.h"

// The staging folder's name inside the temporary folder, before the process ID.
extern const wchar_t STAGING_FOLDER_PREFIX[];  // L"Tirvo "

// How many names the staging folder may try: "Tirvo <pid>", then "Tirvo <pid>-2" up
// to "Tirvo <pid>-100". A name that exists is never used, whoever made it.
const uint32_t STAGING_FOLDER_NAMES = 100;

// The longest staged file path that the shell and the file calls take without
// long-path support: MAX_PATH units, its NUL included. CreateDirectoryW leaves 12
// of them for a file name inside the folder it makes.
const uint32_t STAGED_FILE_MAX_UNITS = 260 - 1;
const uint32_t STAGING_FOLDER_MAX_UNITS = 260 - 12 - 1;

// The longest staging folder name the launcher makes: "Tirvo ", a process ID of
// 10 digits, "-100".
const uint32_t STAGING_NAME_MAX_UNITS = 6 + 10 + 4;

// The temporary folder that publishers' names are held to: the one Windows gives
// a user, "C:\Users\<user>\AppData\Local\Temp\", for a profile folder name of
// up to 64 units.
const uint32_t REALISTIC_TEMP_PATH_UNITS = 9 + 64 + 20;

// The longest installer name that fits in the longest staging folder below that
// temporary folder: 145 UTF-16 units.
const uint32_t INSTALLER_NAME_MAX_UNITS =
    STAGED_FILE_MAX_UNITS - REALISTIC_TEMP_PATH_UNITS - STAGING_NAME_MAX_UNITS - 1;

enum StagingPathResult {
  STAGING_PATH_OK,
  STAGING_PATH_NO_NAME,   // attempt is 0 or past STAGING_FOLDER_NAMES, or no temporary path
  STAGING_PATH_TOO_LONG,  // the folder or the staged file would pass the limits above
};

// Composes the staging folder, tempPath directly followed by "Tirvo " and
// processIdText (tempPath ends with its backslash, as GetTempPathW gives it), and
// for the attempt-th name from the second on "-" and attempt in decimal; and the
// staged file, that folder, "\" and fileName.
// tempLength is GetTempPathW's result for a buffer of PATH_BUFFER_UNITS: 0 when it
// failed, PATH_BUFFER_UNITS or more when the temporary path did not fit.
// STAGING_PATH_OK: both paths are whole. Otherwise nothing is to be written, and
// neither path means anything: STAGING_PATH_NO_NAME when attempt is 0 or past
// STAGING_FOLDER_NAMES or there is no temporary path (tempLength 0), and
// STAGING_PATH_TOO_LONG when the temporary path did not fit, or the folder or the
// staged file would be longer than STAGING_FOLDER_MAX_UNITS or
// STAGED_FILE_MAX_UNITS: Windows would make neither, or the shell not start it.
StagingPathResult ComposeStagingPaths(const wchar_t* tempPath, uint32_t tempLength, const wchar_t* processIdText,
                         uint32_t attempt, const wchar_t* fileName, PathBuffer& folder, PathBuffer& file);
