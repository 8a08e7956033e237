// Loads version.dll by its bare name, with its DLL search first narrowed by the
// launcher's own NarrowDllSearch when its first argument is --narrow, and writes the
// path of the file that was loaded (UTF-16) to the file named by its last argument.
// Exit 0 when it could tell, 1 otherwise.
//
//   dll_search_probe [--narrow] RESULT
#include <windows.h>

#include "dll_loading/dll_search.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 1;
  if (lstrcmpW(argv[1], L"--narrow") == 0) {
    DWORD errorCode = ERROR_SUCCESS;
    if (!NarrowDllSearch(&errorCode)) return 1;
  }
  HMODULE version = LoadLibraryW(L"version.dll");
  wchar_t path[MAX_PATH] = {};
  if (version == nullptr || GetModuleFileNameW(version, path, MAX_PATH) == 0) return 1;
  HANDLE result = CreateFileW(argv[argc - 1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (result == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  BOOL wrote = WriteFile(result, path, DWORD(lstrlenW(path) * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(result);
  return wrote ? 0 : 1;
}
