// A DLL that tests plant under system DLLs' names. Whenever a process loads it, it
// appends "<its own path>\t<the process's program>\n" (UTF-8) to the file named by
// TIRVO_PLANTED_LOG, and lets the load succeed.
#include <windows.h>

namespace {

void AppendUtf8(HANDLE file, const wchar_t* text) {
  char bytes[4 * MAX_PATH];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  DWORD written = 0;
  if (length > 1) WriteFile(file, bytes, length - 1, &written, nullptr);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t log[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"TIRVO_PLANTED_LOG", log, MAX_PATH) == 0) return TRUE;
  wchar_t dll[MAX_PATH] = {};
  wchar_t host[MAX_PATH] = {};
  GetModuleFileNameW(self, dll, MAX_PATH);
  GetModuleFileNameW(nullptr, host, MAX_PATH);
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  AppendUtf8(file, dll);
  AppendUtf8(file, L"\t");
  AppendUtf8(file, host);
  AppendUtf8(file, L"\n");
  CloseHandle(file);
  return TRUE;
}
