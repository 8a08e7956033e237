// Runs the launcher once for scripts/try.sh and watches it from outside, as a
// user would see it, whatever the installer is (32- or 64-bit, GUI or console,
// a wizard of its own or a child's):
//
//   try-watch.exe BOUND_SECONDS LAUNCHER [ARGUMENTS...]
//
// The launcher gets this program's own command line after LAUNCHER, as typed.
// Each thing seen is one line on stdout, written as it happens so that the
// script can take a screenshot while it is on the screen:
//
//   splash WxH+X+Y                 the splash window is up
//   box WxH+X+Y TEXT               a warning box of the launcher
//   installer PID PATH             the installer's process and its file
//   command-line TEXT              the installer's command line, as it was created
//   argument TEXT                  each of its arguments, as CommandLineToArgvW splits them
//   window WxH+X+Y TITLE           the first window of the installer or of a process it started
//   foreground WxH+X+Y TITLE       such a window took the foreground
//   splash-hidden                  the splash was hidden, or gone, while such a window was up
//   installer-exit CODE            the installer's own exit code
//   bound WxH+X+Y TITLE            the run outlived the bound; the window then in front
//   stopped                        ... and the launcher and all it started were ended
//   exit CODE                      the launcher's exit code
//   staging FOLDER removed|kept    the installer's folder, after the launcher ended
//
// The launcher runs under this program as its debugger: Windows then stops
// every process it and its descendants create until the debugger has seen it,
// so the installer's command line is read before its first instruction, even
// from one that ends at once, and its exit code is read as it ends. Nothing is
// changed in them: every exception goes back to the program unhandled, as it
// would without a debugger. Which processes are the launcher's, the installer
// among them, only those debug events tell (debuggees.h); the exit events that
// are still to come when the launcher ends, or when the run is stopped, are
// waited for, within a bound, before the last lines.
//
// Text is UTF-8 with control characters written as \xNN. A warning box is
// answered with OK, as a user would, once the script had time for its picture.
#include <windows.h>
#include <shellapi.h>
#include <winternl.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "debuggees.h"

namespace {

const wchar_t SPLASH_CLASS[] = L"Maubrac.Tirvo.Lanceur";
const wchar_t BOX_CLASS[] = L"#32770";
const DWORD POLL_MS = 20;
// Smaller windows are a bootstrapper's tiny helpers, not its wizard; the
// launcher waits for the same size before it gives way.
const int LEAST_WINDOW_SIDE = 50;
// After a box or the bound is reported, time for the script's screenshot.
const DWORD SCREENSHOT_MS = 1000;
// How long processes that were ended, or the installer once the launcher has
// ended, may take to tell their debugger so.
const DWORD STOP_MS = 10000;
// A command line's greatest length, in UTF-16 units, with its terminator.
const DWORD COMMAND_LINE_UNITS = 32768;
// The first breakpoint of a 32-bit process under WoW64, beside EXCEPTION_BREAKPOINT.
const DWORD WOW64_BREAKPOINT = 0x4000001F;

// Where the command line lies in a 64-bit process's memory (winternl.h hides
// the fields): the PEB's ProcessParameters, their Flags, then their
// CommandLine, a UNICODE_STRING (Length, MaximumLength, Buffer).
const ULONG_PTR PEB_PARAMETERS = 0x20, PARAMETERS_FLAGS = 0x08, PARAMETERS_COMMAND_LINE = 0x70,
                UNICODE_STRING_BUFFER = 0x08;
// Until the new process has normalised its parameters, their pointers are
// offsets from the parameters' own address.
const ULONG PARAMETERS_NORMALIZED = 0x01;

// text with control characters (C0, DEL, C1) as \xNN, in UTF-8, C1 as its two bytes.
void Print(const char* key, const wchar_t* text) {
  static wchar_t clean[COMMAND_LINE_UNITS * 8];
  size_t length = 0;
  for (; *text && length + 9 < COMMAND_LINE_UNITS * 8; ++text) {
    wchar_t unit = *text;
    if (unit < 0x20 || unit == 0x7F) length += swprintf(clean + length, 5, L"\\x%02X", unit);
    else if (unit >= 0x80 && unit <= 0x9F) length += swprintf(clean + length, 9, L"\\xC2\\x%02X", unit);
    else clean[length++] = unit;
  }
  clean[length] = 0;
  static char bytes[COMMAND_LINE_UNITS * 8 * 3];
  if (WideCharToMultiByte(CP_UTF8, 0, clean, -1, bytes, sizeof bytes, nullptr, nullptr) <= 0) bytes[0] = 0;
  printf("%s%s%s\n", key, bytes[0] ? " " : "", bytes);
  fflush(stdout);
}

// "WxH+X+Y TITLE" of a window, as X names a geometry.
void PrintWindow(const char* key, HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  wchar_t line[600];
  swprintf(line, 600, L"%ldx%ld+%ld+%ld %ls", rect.right - rect.left, rect.bottom - rect.top, rect.left,
           rect.top, title);
  Print(key, line);
}

// Past one argument of a command line and the blanks after it, by the rules
// the C runtime splits by: blanks inside double quotes belong to the argument.
const wchar_t* SkipArgument(const wchar_t* at) {
  while (*at == L' ' || *at == L'\t') ++at;
  bool quoted = false;
  for (; *at && (quoted || (*at != L' ' && *at != L'\t')); ++at) {
    if (*at == L'\\' && at[1] == L'"') ++at;
    else if (*at == L'"') quoted = !quoted;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return at;
}

struct Watch {
  DWORD launcher;
  const Debuggees* debuggees;
  HWND splash;
  HWND box;
  HWND window;  // the installer's (or a descendant's) first sizeable visible window
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM parameter) {
  Watch& watch = *(Watch*)parameter;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (owner == watch.launcher) {
    if (wcscmp(name, SPLASH_CLASS) == 0) watch.splash = window;
    else if (wcscmp(name, BOX_CLASS) == 0 && IsWindowVisible(window)) watch.box = window;
    return TRUE;
  }
  if (watch.window || !IsWindowVisible(window) || !IsRunningDescendant(*watch.debuggees, owner))
    return TRUE;
  RECT rect;
  if (GetWindowRect(window, &rect) && rect.right - rect.left >= LEAST_WINDOW_SIDE &&
      rect.bottom - rect.top >= LEAST_WINDOW_SIDE)
    watch.window = window;
  return TRUE;
}

// The box's message: the text of its Static child that has text.
BOOL CALLBACK FindBoxText(HWND child, LPARAM parameter) {
  wchar_t name[16] = {};
  GetClassNameW(child, name, 16);
  wchar_t* text = (wchar_t*)parameter;
  if (_wcsicmp(name, L"Static") == 0 && !text[0]) GetWindowTextW(child, text, 2048);
  return TRUE;
}

void PrintBox(HWND box) {
  RECT rect = {};
  GetWindowRect(box, &rect);
  wchar_t text[2048] = {};
  EnumChildWindows(box, FindBoxText, (LPARAM)text);
  wchar_t line[2200];
  swprintf(line, 2200, L"%ldx%ld+%ld+%ld %ls", rect.right - rect.left, rect.bottom - rect.top, rect.left,
           rect.top, text);
  Print("box", line);
}

bool QueryBasicInformation(HANDLE process, PROCESS_BASIC_INFORMATION& basic) {
  typedef NTSTATUS(NTAPI * QueryProcess)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  static QueryProcess query =
      (QueryProcess)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
  return query && query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0;
}

// The ID of the process that created process, 0 when it cannot be read.
DWORD CreatorOf(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic = {};
  return QueryBasicInformation(process, basic) ? (DWORD)basic.InheritedFromUniqueProcessId : 0;
}

// Reads size bytes at address in process; false unless all of them were read.
bool ReadMemory(HANDLE process, ULONG_PTR address, void* into, SIZE_T size) {
  SIZE_T read = 0;
  return ReadProcessMemory(process, (LPCVOID)address, into, size, &read) && read == size;
}

// The command line a new process was created with, read from its parameters
// while it is stopped at its creation. A 32-bit process has a 64-bit PEB and
// parameters too, which Windows (WoW64) and Wine both fill in, and the basic
// information names that PEB to a 64-bit caller: one layout serves both.
bool ReadCommandLine(HANDLE process, wchar_t* commandLine, DWORD units) {
  PROCESS_BASIC_INFORMATION basic = {};
  if (!QueryBasicInformation(process, basic)) return false;
  ULONG_PTR parameters = 0, buffer = 0;
  ULONG flags = 0;
  USHORT bytes = 0;
  if (!ReadMemory(process, (ULONG_PTR)basic.PebBaseAddress + PEB_PARAMETERS, &parameters, sizeof parameters) ||
      !ReadMemory(process, parameters + PARAMETERS_FLAGS, &flags, sizeof flags) ||
      !ReadMemory(process, parameters + PARAMETERS_COMMAND_LINE, &bytes, sizeof bytes) ||
      !ReadMemory(process, parameters + PARAMETERS_COMMAND_LINE + UNICODE_STRING_BUFFER, &buffer, sizeof buffer))
    return false;
  if (!(flags & PARAMETERS_NORMALIZED)) buffer += parameters;
  DWORD length = bytes / sizeof(wchar_t);
  if (length >= units) length = units - 1;
  if (length && !ReadMemory(process, buffer, commandLine, length * sizeof(wchar_t))) return false;
  commandLine[length] = 0;
  return true;
}

// Reports the installer (process id, created and stopped as handle): its file,
// its command line and its arguments; its folder goes into folder.
void PrintInstaller(DWORD id, HANDLE process, wchar_t* folder, DWORD folderUnits) {
  wchar_t path[1024] = {};
  DWORD units = 1024;
  if (!QueryFullProcessImageNameW(process, 0, path, &units)) path[0] = 0;
  wchar_t line[1100];
  swprintf(line, 1100, L"%lu %ls", id, path);
  Print("installer", line);
  wcsncpy(folder, path, folderUnits - 1);
  wchar_t* last = wcsrchr(folder, L'\\');
  if (last) *last = 0;

  static wchar_t commandLine[COMMAND_LINE_UNITS];
  if (!ReadCommandLine(process, commandLine, COMMAND_LINE_UNITS)) {
    Print("command-line-unread", L"");
    return;
  }
  Print("command-line", commandLine);
  int count = 0;
  wchar_t** arguments = commandLine[0] ? CommandLineToArgvW(commandLine, &count) : nullptr;
  for (int i = 1; i < count; ++i) Print("argument", arguments[i]);
  LocalFree(arguments);
}

// What the debugger learns of the launcher and what it starts.
struct Run {
  PROCESS_INFORMATION launcher;
  Debuggees debuggees;
  HANDLE handles[MAX_DEBUGGEES];  // each record's process, from its creation event to its exit event
  int installer;                  // the installer's record, -1 until it is created
  bool installerEnded;
  wchar_t folder[1024];
  bool launcherEnded;
  DWORD launcherCode;
  bool stopping;  // the run outlived its bound: whatever is created from then on is ended too
};

// Ends the launcher, then every process it started, creators before what they
// created: the launcher, were it still running when its installer ends, would
// clean up, and a bootstrapper might start what its ended child was to do.
void StopRun(Run& run) {
  run.stopping = true;
  for (int i = 0; i < run.debuggees.count; ++i)
    if (run.debuggees.records[i].running) TerminateProcess(run.handles[i], 1);
}

// True once no exit event the run waits for is still to come: those of every
// process when the run was stopped, otherwise the installer's, which the
// launcher waited for.
bool Settled(const Run& run) {
  if (!run.stopping) return run.installer < 0 || run.installerEnded;
  for (int i = 0; i < run.debuggees.count; ++i)
    if (run.debuggees.records[i].running) return false;
  return true;
}

// Takes in one debug event and answers how the program goes on.
DWORD OnDebugEvent(Run& run, const DEBUG_EVENT& event) {
  switch (event.dwDebugEventCode) {
    case CREATE_PROCESS_DEBUG_EVENT: {
      // The file is the debugger's to close; kept open, it would keep the
      // launcher from removing the staged installer.
      if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
      HANDLE process = event.u.CreateProcessInfo.hProcess;
      int index = AddDebuggee(run.debuggees, event.dwProcessId, CreatorOf(process));
      if (index < 0) break;
      run.handles[index] = process;
      if (run.stopping) TerminateProcess(process, 1);
      else if (run.installer < 0 && IsInstaller(run.debuggees, index)) {
        run.installer = index;
        PrintInstaller(event.dwProcessId, process, run.folder, 1024);
      }
      break;
    }
    case LOAD_DLL_DEBUG_EVENT:
      if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
      break;
    case EXIT_PROCESS_DEBUG_EVENT: {
      DWORD code = event.u.ExitProcess.dwExitCode;
      int index = RunningDebuggee(run.debuggees, event.dwProcessId);
      if (index >= 0 && index == run.installer) {
        run.installerEnded = true;
        printf("installer-exit %lu\n", code);
        fflush(stdout);
      }
      if (index == 0) {
        run.launcherEnded = true;
        run.launcherCode = code;
      }
      EndDebuggee(run.debuggees, event.dwProcessId);
      break;
    }
    case EXCEPTION_DEBUG_EVENT: {
      // Each process stops once at a breakpoint for its debugger as it starts;
      // everything else is the program's own to handle.
      DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
      if ((code == EXCEPTION_BREAKPOINT || code == WOW64_BREAKPOINT) &&
          TakeFirstBreakpoint(run.debuggees, event.dwProcessId, code == WOW64_BREAKPOINT))
        return DBG_CONTINUE;
      return DBG_EXCEPTION_NOT_HANDLED;
    }
  }
  return DBG_CONTINUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: try-watch.exe BOUND_SECONDS LAUNCHER [ARGUMENTS...]\n");
    return 2;
  }
  DWORD boundMs = wcstoul(argv[1], nullptr, 10) * 1000;
  const wchar_t* arguments = SkipArgument(SkipArgument(SkipArgument(GetCommandLineW())));
  static wchar_t commandLine[COMMAND_LINE_UNITS];
  swprintf(commandLine, COMMAND_LINE_UNITS, L"\"%ls\"%ls%ls", argv[2], arguments[0] ? L" " : L"", arguments);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  static Run run;
  run.installer = -1;
  if (!CreateProcessW(argv[2], commandLine, nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr, nullptr, &startup,
                      &run.launcher)) {
    fprintf(stderr, "try-watch: cannot start the launcher (error %lu)\n", GetLastError());
    return 2;
  }
  CloseHandle(run.launcher.hThread);
  // Should this program end first, what runs goes on without it.
  DebugSetProcessKillOnExit(FALSE);

  HWND splashSeen = nullptr, boxSeen = nullptr, windowSeen = nullptr, foregroundSeen = nullptr;
  bool splashHidden = false;
  ULONGLONG start = GetTickCount64(), looked = 0, endedAt = 0;
  for (;;) {
    DEBUG_EVENT event;
    if (WaitForDebugEvent(&event, POLL_MS)) {
      DWORD answer = OnDebugEvent(run, event);
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
    }
    ULONGLONG now = GetTickCount64();
    if (run.launcherEnded || run.stopping) {
      // The exit events still to come; after a while, what has not ended is named and left.
      if (!endedAt) endedAt = now;
      if (Settled(run)) break;
      if (now - endedAt > STOP_MS) {
        fprintf(stderr, "try-watch: %s had not ended %lu s after %s\n",
                run.stopping ? "the processes of the run" : "the installer", STOP_MS / 1000,
                run.stopping ? "they were stopped" : "the launcher");
        break;
      }
      continue;
    }
    if (now - looked < POLL_MS) continue;
    looked = now;
    Watch watch = {run.launcher.dwProcessId, &run.debuggees, nullptr, nullptr, nullptr};
    EnumWindows(LookAtWindow, (LPARAM)&watch);
    if (watch.splash && !splashSeen && IsWindowVisible(watch.splash)) {
      splashSeen = watch.splash;
      PrintWindow("splash", splashSeen);
    }
    if (watch.box && watch.box != boxSeen) {
      boxSeen = watch.box;
      PrintBox(boxSeen);
      Sleep(SCREENSHOT_MS);
      PostMessageW(boxSeen, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(boxSeen, IDOK));
    }
    if (watch.window && !windowSeen) {
      windowSeen = watch.window;
      PrintWindow("window", windowSeen);
    }
    HWND front = GetForegroundWindow();
    DWORD frontOwner = 0;
    GetWindowThreadProcessId(front, &frontOwner);
    if (!foregroundSeen && front && IsWindowVisible(front) && IsRunningDescendant(run.debuggees, frontOwner)) {
      foregroundSeen = front;
      PrintWindow("foreground", front);
    }
    // Any window of theirs up now will do: the first one may be a helper gone by then.
    if (watch.window && !splashHidden && (!watch.splash || !IsWindowVisible(watch.splash))) {
      splashHidden = true;
      Print("splash-hidden", L"");
    }
    if (now - start > boundMs) {
      if (front) PrintWindow("bound", front);
      else Print("bound", L"");
      Sleep(SCREENSHOT_MS);
      StopRun(run);
      Print("stopped", L"");
    }
  }
  // Past its last debug event, the launcher is gone once its handle says so.
  WaitForSingleObject(run.launcher.hProcess, STOP_MS);
  if (!run.stopping && run.launcherEnded) printf("exit %lu\n", run.launcherCode);
  CloseHandle(run.launcher.hProcess);
  if (run.folder[0]) {
    wchar_t line[1100];
    swprintf(line, 1100, L"%ls %ls", run.folder,
             GetFileAttributesW(run.folder) == INVALID_FILE_ATTRIBUTES ? L"removed" : L"kept");
    Print("staging", line);
  }
  fflush(stdout);
  return 0;
}
