/*
 * Sets the process-wide default DLL directories; errorCode is written only on failure.
 */
#include "dll_loading/dll_search.h"

bool NarrowDllSearch(DWORD* errorCode) {
  if (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
  *errorCode = GetLastError();
  return false;
}
