// A stand-in for the product's installer, packed into the end-to-end tests'
// packages and never shipped. Its arguments must be exactly the launcher's, so
// it takes its orders from the environment instead (see installer_control.h).
// It records how it was started, may copy its own file out for a test to compare
// with what was packed, then shows (or does not show) one window, itself or
// from a child or grandchild it waits for, may leave a file beside itself or
// keep its own file open from a second process after it has ended, and exits
// with the code it was given.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <initializer_list>

#include "installer_control.h"

namespace {

const wchar_t WINDOW_CLASS[] = L"Tirvo.E2E.Installer";
const wchar_t SMALL_WINDOW_CLASS[] = L"Tirvo.E2E.Small";
const int SMALL_WINDOW_SIDE = 20;

struct Orders {
  wchar_t recordPath[1024];
  wchar_t windowMode[16];  // none, now, delay, hidden
  DWORD windowDelayMs;     // before the window shows (delay, hidden)
  int windowWidth;
  int windowHeight;
  DWORD runMs;             // how long the process lives after start-up
  UINT exitCode;
  wchar_t leaveFile[260];  // a file to leave in the working folder
  DWORD holdMs;            // a second process keeps this exe open so long
  DWORD windowDepth;       // generations down to the process that shows the window
  bool smallWindow;        // a small window first
  wchar_t windowClass[64];
  wchar_t copySelf[1024];  // where to copy this exe's own file
};

DWORD ReadNumber(const wchar_t* name, DWORD fallback) {
  wchar_t text[32];
  DWORD length = GetEnvironmentVariableW(name, text, 32);
  if (length == 0 || length >= 32) return fallback;
  return wcstoul(text, nullptr, 10);
}

void ReadText(const wchar_t* name, wchar_t* text, DWORD units) {
  DWORD length = GetEnvironmentVariableW(name, text, units);
  if (length >= units) length = 0;
  text[length] = 0;
}

Orders ReadOrders() {
  Orders orders = {};
  ReadText(E2E_RECORD, orders.recordPath, 1024);
  ReadText(E2E_WINDOW, orders.windowMode, 16);
  orders.windowDelayMs = ReadNumber(E2E_WINDOW_DELAY_MS, 0);
  orders.windowWidth = (int)ReadNumber(E2E_WINDOW_WIDTH, 400);
  orders.windowHeight = (int)ReadNumber(E2E_WINDOW_HEIGHT, 300);
  orders.runMs = ReadNumber(E2E_RUN_MS, 0);
  orders.exitCode = ReadNumber(E2E_EXIT_CODE, 0);
  ReadText(E2E_LEAVE_FILE, orders.leaveFile, 260);
  orders.holdMs = ReadNumber(E2E_HOLD_MS, 0);
  orders.windowDepth = ReadNumber(E2E_WINDOW_DEPTH, 0);
  orders.smallWindow = ReadNumber(E2E_SMALL_WINDOW, 0) == 1;
  ReadText(E2E_WINDOW_CLASS, orders.windowClass, 64);
  if (!orders.windowClass[0]) wcscpy(orders.windowClass, WINDOW_CLASS);
  ReadText(E2E_COPY_SELF, orders.copySelf, 1024);
  return orders;
}

void WriteUtf8(FILE* file, const wchar_t* text) {
  char bytes[8192];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  if (length > 0) fputs(bytes, file);
}

void WriteField(FILE* file, const char* key, const wchar_t* value) {
  fprintf(file, "%s=", key);
  WriteUtf8(file, value);
  fputc('\n', file);
}

DWORD ParentProcessId() {
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

// Written at once, before anything else the installer does, so a test can
// read it as soon as the file is complete (the rename makes it appear whole).
void WriteRecord(const Orders& orders, LONGLONG startCount) {
  wchar_t partial[1100];
  swprintf(partial, 1100, L"%ls.part", orders.recordPath);
  FILE* file = _wfopen(partial, L"wb");
  if (!file) return;
  wchar_t folder[1024] = {};
  GetCurrentDirectoryW(1024, folder);
  wchar_t module[1024] = {};
  GetModuleFileNameW(nullptr, module, 1024);
  WriteField(file, "commandLine", GetCommandLineW());
  WriteField(file, "workingFolder", folder);
  WriteField(file, "modulePath", module);
  fprintf(file, "processId=%lu\n", GetCurrentProcessId());
  fprintf(file, "startCount=%lld\n", startCount);
  // Wall-clock times, to tell how long after its file was written it started.
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  fprintf(file, "startTime=%llu\n", ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (GetFileAttributesExW(module, GetFileExInfoStandard, &attributes))
    fprintf(file, "moduleWriteTime=%llu\n",
            ((unsigned long long)attributes.ftLastWriteTime.dwHighDateTime << 32) |
                attributes.ftLastWriteTime.dwLowDateTime);
  // The launcher's memory as the installer starts: the package must be gone by now.
  DWORD parent = ParentProcessId();
  fprintf(file, "parentProcessId=%lu\n", parent);
  HANDLE launcher = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, parent);
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (launcher && GetProcessMemoryInfo(launcher, &counters, sizeof counters)) {
    fprintf(file, "parentWorkingSet=%llu\n", (unsigned long long)counters.WorkingSetSize);
    fprintf(file, "parentPeakWorkingSet=%llu\n", (unsigned long long)counters.PeakWorkingSetSize);
    fprintf(file, "parentPagefileUsage=%llu\n", (unsigned long long)counters.PagefileUsage);
    fprintf(file, "parentPeakPagefileUsage=%llu\n", (unsigned long long)counters.PeakPagefileUsage);
  }
  // The libraries the launcher has loaded by now, lowercase, each followed by "|".
  HMODULE modules[512];
  DWORD moduleBytes = 0;
  if (launcher && EnumProcessModulesEx(launcher, modules, sizeof modules, &moduleBytes, LIST_MODULES_ALL)) {
    fprintf(file, "parentModules=");
    for (DWORD i = 0; i < moduleBytes / sizeof(HMODULE) && i < 512; ++i) {
      wchar_t name[MAX_PATH];
      if (GetModuleBaseNameW(launcher, modules[i], name, MAX_PATH) == 0) continue;
      CharLowerW(name);
      fprintf(file, "%ls|", name);
    }
    fprintf(file, "\n");
  }
  if (launcher) CloseHandle(launcher);
  fclose(file);
  MoveFileExW(partial, orders.recordPath, MOVEFILE_REPLACE_EXISTING);
}

// The staged file as the launcher wrote it, for the test to compare with the
// installer it packed (and to check its signature).
void CopySelf(const Orders& orders) {
  if (!orders.copySelf[0]) return;
  wchar_t module[1024] = {};
  GetModuleFileNameW(nullptr, module, 1024);
  CopyFileW(module, orders.copySelf, FALSE);
}

void LeaveFile(const Orders& orders) {
  if (!orders.leaveFile[0]) return;
  HANDLE file = CreateFileW(orders.leaveFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, "left behind\n", 12, &written, nullptr);
  CloseHandle(file);
}

// The holder: a copy of this program, started with E2E_ROLE=holder, that opens
// the installer's file for reading without sharing delete or write, tells the
// installer through an event that it holds it, and keeps it open for holdMs.
int RunHolder() {
  wchar_t target[1024] = {};
  ReadText(E2E_HOLD_TARGET, target, 1024);
  wchar_t eventName[64] = {};
  ReadText(E2E_HOLD_EVENT, eventName, 64);
  DWORD holdMs = ReadNumber(E2E_HOLD_MS, 0);
  HANDLE file = CreateFileW(target, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName);
  if (ready) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  if (file == INVALID_HANDLE_VALUE) return 1;
  Sleep(holdMs);
  CloseHandle(file);
  return 0;
}

// Starts program, its quoted path as its command line, in folder (null: this
// process's current folder).
bool StartProgram(const wchar_t* program, const wchar_t* folder, PROCESS_INFORMATION& process) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  wchar_t commandLine[1200];
  swprintf(commandLine, 1200, L"\"%ls\"", program);
  return CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                        &process) != FALSE;
}

// Starts the holder and waits until it holds this program's file.
void StartHolder(const Orders& orders) {
  if (orders.holdMs == 0) return;
  wchar_t module[1024] = {};
  GetModuleFileNameW(nullptr, module, 1024);
  wchar_t eventName[64];
  swprintf(eventName, 64, L"Tirvo.E2E.Hold.%lu", GetCurrentProcessId());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName);
  // The holder is a copy, so that the installer's own file is held by a handle
  // and not merely by the holder's running image.
  wchar_t copy[1100];
  swprintf(copy, 1100, L"%ls.holder.exe", orders.recordPath);
  CopyFileW(module, copy, FALSE);
  SetEnvironmentVariableW(E2E_ROLE, L"holder");
  SetEnvironmentVariableW(E2E_HOLD_TARGET, module);
  SetEnvironmentVariableW(E2E_HOLD_EVENT, eventName);
  PROCESS_INFORMATION process = {};
  // Started anywhere but in the installer's working folder: a process's current
  // folder cannot be removed, and the hold is meant to be on the file alone.
  wchar_t holderFolder[1100];
  wcscpy(holderFolder, copy);
  wchar_t* lastSeparator = wcsrchr(holderFolder, L'\\');
  if (lastSeparator) *lastSeparator = 0;
  if (StartProgram(copy, holderFolder, process)) {
    WaitForSingleObject(ready, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(ready);
}

LRESULT CALLBACK InstallerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreatePopup(const wchar_t* className, int width, int height) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = InstallerWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass);
  // A popup has no frame, so its window rectangle is exactly the size asked for.
  return CreateWindowExW(0, className, L"Test installer", WS_POPUP, 100, 100, width, height,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

HWND CreateInstallerWindow(const Orders& orders) {
  return CreatePopup(orders.windowClass, orders.windowWidth, orders.windowHeight);
}

// A bootstrapper's way: the next generation is this program again, which takes
// the window orders; this one only waits for it. Only the installer itself
// records, leaves a file and holds its file.
void RunNextGeneration(const Orders& orders) {
  wchar_t module[1024] = {};
  GetModuleFileNameW(nullptr, module, 1024);
  wchar_t depth[16];
  swprintf(depth, 16, L"%lu", orders.windowDepth - 1);
  SetEnvironmentVariableW(E2E_WINDOW_DEPTH, depth);
  for (const wchar_t* name : {E2E_RECORD, E2E_LEAVE_FILE, E2E_HOLD_MS, E2E_COPY_SELF})
    SetEnvironmentVariableW(name, nullptr);
  PROCESS_INFORMATION process = {};
  if (!StartProgram(module, nullptr, process)) return;
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// Pumps messages until the given tick count is reached.
void PumpUntil(ULONGLONG deadline) {
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)(deadline - now), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  LARGE_INTEGER startCount;
  QueryPerformanceCounter(&startCount);
  ULONGLONG start = GetTickCount64();
  wchar_t role[16] = {};
  ReadText(E2E_ROLE, role, 16);
  if (wcscmp(role, L"holder") == 0) return RunHolder();

  Orders orders = ReadOrders();
  CopySelf(orders);
  if (orders.recordPath[0]) WriteRecord(orders, startCount.QuadPart);
  LeaveFile(orders);
  if (orders.windowDepth > 0) {
    RunNextGeneration(orders);
    StartHolder(orders);
    return (int)orders.exitCode;
  }

  if (orders.smallWindow) {
    HWND small = CreatePopup(SMALL_WINDOW_CLASS, SMALL_WINDOW_SIDE, SMALL_WINDOW_SIDE);
    ShowWindow(small, SW_SHOWNORMAL);
    UpdateWindow(small);
  }
  HWND window = nullptr;
  if (wcscmp(orders.windowMode, L"none") != 0 && orders.windowMode[0]) {
    if (wcscmp(orders.windowMode, L"delay") == 0) PumpUntil(start + orders.windowDelayMs);
    window = CreateInstallerWindow(orders);
    if (wcscmp(orders.windowMode, L"hidden") == 0) PumpUntil(start + orders.windowDelayMs);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }
  // The window stays up until the process ends, so a test can watch the hand-off
  // for as long as the installer lives.
  PumpUntil(start + orders.runMs);
  StartHolder(orders);
  return (int)orders.exitCode;
}
