#include "install/staging_path.h"

#include <wchar.h>

const wchar_t STAGING_FOLDER_PREFIX[] = L"Tirvo ";

namespace {

// "-" and attempt in decimal, for every name after the first; empty for the first.
void FormatNameSuffix(uint32_t attempt, wchar_t (&suffix)[16]) {
  suffix[0] = 0;
  if (attempt < 2) return;
  wchar_t digits[12];
  int count = 0;
  for (uint32_t rest = attempt; rest != 0; rest /= 10) digits[count++] = wchar_t(L'0' + rest % 10);
  int at = 0;
  suffix[at++] = L'-';
  while (count > 0) suffix[at++] = digits[--count];
  suffix[at] = 0;
}

}  // namespace

StagingPathResult ComposeStagingPaths(const wchar_t* tempPath, uint32_t tempLength, const wchar_t* processIdText,
                                      uint32_t attempt, const wchar_t* fileName, PathBuffer& folder,
                                      PathBuffer& file) {
  if (attempt == 0 || attempt > STAGING_FOLDER_NAMES || tempLength == 0) return STAGING_PATH_NO_NAME;
  if (tempLength >= PATH_BUFFER_UNITS) return STAGING_PATH_TOO_LONG;
  wchar_t suffix[16];
  FormatNameSuffix(attempt, suffix);
  // A cut path would name another folder or file than the one cleaned up later, so
  // the whole staged file path must fit before anything is made.
  size_t folderLength = wcslen(tempPath) + wcslen(STAGING_FOLDER_PREFIX) + wcslen(processIdText) + wcslen(suffix);
  size_t fileLength = folderLength + 1 + wcslen(fileName);
  if (folderLength > STAGING_FOLDER_MAX_UNITS || fileLength > STAGED_FILE_MAX_UNITS) return STAGING_PATH_TOO_LONG;

  CopyPath(folder, tempPath);
  AppendPath(folder, STAGING_FOLDER_PREFIX);
  AppendPath(folder, processIdText);
  AppendPath(folder, suffix);
  CopyPath(file, folder.text);
  AppendPath(file, L"\\");
  AppendPath(file, fileName);
  return STAGING_PATH_OK;
}
