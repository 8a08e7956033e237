#include "install/staging_path.h"

#include <wchar.h>

const wchar_t STAGING_FOLDER_PREFIX[] = L"Tirvo ";

bool ComposeStagingPaths(const wchar_t* tempPath, uint32_t tempLength, const wchar_t* processIdText,
                         const wchar_t* fileName, PathBuffer& folder, PathBuffer& file) {
  if (tempLength == 0 || tempLength >= PATH_BUFFER_UNITS) return false;
  // A cut path would name another folder or file than the one cleaned up later, so
  // the whole staged file path must fit before anything is made.
  size_t fileLength = wcslen(tempPath) + wcslen(STAGING_FOLDER_PREFIX) + wcslen(processIdText) + 1 +
                      wcslen(fileName);
  if (fileLength > PATH_BUFFER_UNITS - 1) return false;

  CopyPath(folder, tempPath);
  AppendPath(folder, STAGING_FOLDER_PREFIX);
  AppendPath(folder, processIdText);
  CopyPath(file, folder.text);
  AppendPath(file, L"\\");
  AppendPath(file, fileName);
  return true;
}
