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
//   window WxH+X+Y TITLE           the first window of the installer or of a process it started
//   foreground WxH+X+Y TITLE       such a window took the foreground
//   splash-hidden                  the splash was hidden, or gone, while that window was up
//   bound WxH+X+Y TITLE            the run outlived the bound; the window then in front
//   stopped                        ... and the installer and the launcher were ended
//   exit CODE                      the launcher's exit code
//   staging FOLDER removed|kept    the installer's folder, after the launcher ended
//
// Text is UTF-8 with control characters written as spaces. A warning box is
// answered with OK, as a user would, once the script had time for its picture.
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

namespace {

const wchar_t SPLASH_CLASS[] = L"Maubrac.Tirvo.Lanceur";
const wchar_t BOX_CLASS[] = L"#32770";
const DWORD POLL_MS = 20;
// Smaller windows are a bootstrapper's tiny helpers, not its wizard; the
// launcher waits for the same size before it gives way.
const int LEAST_WINDOW_SIDE = 50;
// After a box or the bound is reported, time for the script's screenshot.
const DWORD SCREENSHOT_MS = 1000;
const int MAX_PROCESSES = 1024;

void Print(const char* key, const wchar_t* text) {
  wchar_t clean[4096];
  size_t length = 0;
  for (; text[length] && length + 1 < 4096; ++length) clean[length] = text[length] < 0x20 ? L' ' : text[length];
  clean[length] = 0;
  char bytes[12288];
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

struct Processes {
  DWORD ids[MAX_PROCESSES];
  DWORD parents[MAX_PROCESSES];
  int count;
};

void TakeSnapshot(Processes& processes) {
  processes.count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && processes.count < MAX_PROCESSES;
       more = Process32NextW(snapshot, &entry)) {
    processes.ids[processes.count] = entry.th32ProcessID;
    processes.parents[processes.count++] = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
}

DWORD ParentOf(const Processes& processes, DWORD id) {
  for (int i = 0; i < processes.count; ++i)
    if (processes.ids[i] == id) return processes.parents[i];
  return 0;
}

// True when id is a process the launcher started, or one that one of those started.
bool IsDescendant(const Processes& processes, DWORD id, DWORD launcher) {
  for (int depth = 0; depth < 32 && id && id != launcher; ++depth) {
    DWORD parent = ParentOf(processes, id);
    if (parent == launcher) return true;
    id = parent;
  }
  return false;
}

// The launcher's first child: its installer.
DWORD FirstChild(const Processes& processes, DWORD launcher) {
  for (int i = 0; i < processes.count; ++i)
    if (processes.parents[i] == launcher) return processes.ids[i];
  return 0;
}

struct Watch {
  DWORD launcher;
  const Processes* processes;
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
  if (watch.window || !IsWindowVisible(window) || !IsDescendant(*watch.processes, owner, watch.launcher))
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

// False while the new process cannot be asked for its file yet.
bool PrintInstaller(DWORD id, wchar_t* folder, DWORD folderUnits) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return false;
  wchar_t path[1024] = {};
  DWORD units = 1024;
  if (!QueryFullProcessImageNameW(process, 0, path, &units)) {
    CloseHandle(process);
    return false;
  }
  CloseHandle(process);
  wchar_t line[1100];
  swprintf(line, 1100, L"%lu %ls", id, path);
  Print("installer", line);
  wcsncpy(folder, path, folderUnits - 1);
  wchar_t* last = wcsrchr(folder, L'\\');
  if (last) *last = 0;
  return true;
}

// Ends every process the launcher started, deepest first, then the launcher.
void StopRun(DWORD launcher, HANDLE launcherProcess) {
  Processes processes;
  TakeSnapshot(processes);
  for (int depth = 32; depth > 0; --depth) {
    for (int i = 0; i < processes.count; ++i) {
      DWORD id = processes.ids[i];
      int generations = 0;
      for (DWORD at = id; at && at != launcher && generations <= 32; at = ParentOf(processes, at)) ++generations;
      if (generations != depth || !IsDescendant(processes, id, launcher)) continue;
      HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
      if (process) {
        TerminateProcess(process, 1);
        CloseHandle(process);
      }
    }
  }
  TerminateProcess(launcherProcess, 1);
  WaitForSingleObject(launcherProcess, 5000);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: try-watch.exe BOUND_SECONDS LAUNCHER [ARGUMENTS...]\n");
    return 2;
  }
  DWORD boundMs = wcstoul(argv[1], nullptr, 10) * 1000;
  const wchar_t* arguments = SkipArgument(SkipArgument(SkipArgument(GetCommandLineW())));
  static wchar_t commandLine[32768];
  swprintf(commandLine, 32768, L"\"%ls\"%ls%ls", argv[2], arguments[0] ? L" " : L"", arguments);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION launcher = {};
  if (!CreateProcessW(argv[2], commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &launcher)) {
    fprintf(stderr, "try-watch: cannot start the launcher (error %lu)\n", GetLastError());
    return 2;
  }
  CloseHandle(launcher.hThread);

  static Processes processes;
  HWND splashSeen = nullptr, boxSeen = nullptr, windowSeen = nullptr, foregroundSeen = nullptr;
  bool splashHidden = false;
  DWORD installer = 0;
  wchar_t folder[1024] = {};
  ULONGLONG start = GetTickCount64();
  bool stopped = false;
  while (WaitForSingleObject(launcher.hProcess, POLL_MS) == WAIT_TIMEOUT) {
    TakeSnapshot(processes);
    Watch watch = {launcher.dwProcessId, &processes, nullptr, nullptr, nullptr};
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
    if (!installer) {
      DWORD child = FirstChild(processes, launcher.dwProcessId);
      if (child && PrintInstaller(child, folder, 1024)) installer = child;
    }
    if (watch.window && !windowSeen) {
      windowSeen = watch.window;
      PrintWindow("window", windowSeen);
    }
    HWND front = GetForegroundWindow();
    DWORD frontOwner = 0;
    GetWindowThreadProcessId(front, &frontOwner);
    if (!foregroundSeen && front && IsWindowVisible(front) &&
        IsDescendant(processes, frontOwner, launcher.dwProcessId)) {
      foregroundSeen = front;
      PrintWindow("foreground", front);
    }
    if (windowSeen && !splashHidden && IsWindowVisible(windowSeen) &&
        (!watch.splash || !IsWindowVisible(watch.splash))) {
      splashHidden = true;
      Print("splash-hidden", L"");
    }
    if (GetTickCount64() - start > boundMs) {
      if (front) PrintWindow("bound", front);
      else Print("bound", L"");
      Sleep(SCREENSHOT_MS);
      StopRun(launcher.dwProcessId, launcher.hProcess);
      Print("stopped", L"");
      stopped = true;
      break;
    }
  }
  if (!stopped) {
    DWORD code = 0;
    GetExitCodeProcess(launcher.hProcess, &code);
    printf("exit %lu\n", code);
  }
  CloseHandle(launcher.hProcess);
  if (folder[0]) {
    wchar_t line[1100];
    swprintf(line, 1100, L"%ls %ls", folder,
             GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES ? L"removed" : L"kept");
    Print("staging", line);
  }
  fflush(stdout);
  return 0;
}
