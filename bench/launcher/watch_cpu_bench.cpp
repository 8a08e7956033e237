// What the watch for the installer's window costs the launcher's UI thread over a
// silent installation: the installers show no window for the whole measurement,
// and an unrelated program's window, newer than both installers, is up meanwhile,
// so that every tick has a window that could be a wizard's. Measured side by side
// in one run, from the UI threads' own CPU times:
//   1. the launcher whose splash stands still (bench_still_launcher): the watch
//      alone;
//   2. the launcher itself: the watch and the splash's animation.
//
//   watch_cpu_bench --launcher=EXE --still=EXE --installer=EXE --fixtures=DIR --work=DIR
//                   [--seconds=N]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "installer_control.h"
#include "launcher_driver.h"

namespace {

const wchar_t SPLASH_CLASS[] = L"Maubrac.Tirvo.Lanceur";
const wchar_t BYSTANDER_CLASS[] = L"Tirvo.Bench.Bystander";

struct Started {
  PROCESS_INFORMATION process = {};
  std::wstring record;  // the installer's, once it runs
  HANDLE uiThread = nullptr;
};

bool Start(const std::wstring& program, Started& started) {
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  return CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started.process) != FALSE;
}

// A launcher in a folder of its own beside the end-to-end tests' package of the
// test installer, which is told to stay silent for runMs.
bool StartLauncher(const std::wstring& launcher, const std::wstring& name, DWORD runMs, Started& started) {
  std::wstring folder = MakeScenarioFolder(name, false);
  std::wstring copy = folder + L"\\TirvoSetup.exe";
  started.record = folder + L"\\record.txt";
  if (!CopyFileW(launcher.c_str(), copy.c_str(), FALSE) || !CopyFixture(L"sound.pak", folder + L"\\Tirvo.pak"))
    return false;
  SetEnvironmentVariableW(E2E_RECORD, started.record.c_str());
  SetEnvironmentVariableW(E2E_WINDOW, L"none");
  SetEnvironmentVariableW(E2E_RUN_MS, std::to_wstring(runMs).c_str());
  return Start(copy, started);
}

struct Lookup {
  DWORD processId;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK FindWindowOf(HWND window, LPARAM value) {
  Lookup* lookup = reinterpret_cast<Lookup*>(value);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (owner != lookup->processId || lstrcmpW(className, lookup->className) != 0) return TRUE;
  lookup->found = window;
  return FALSE;
}

HWND WindowOf(DWORD processId, const wchar_t* className) {
  Lookup lookup = {processId, className, nullptr};
  EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&lookup));
  return lookup.found;
}

// The thread that owns the launcher's splash window.
bool OpenUiThread(Started& launcher) {
  HWND splash = WindowOf(launcher.process.dwProcessId, SPLASH_CLASS);
  if (splash == nullptr) return false;
  DWORD threadId = GetWindowThreadProcessId(splash, nullptr);
  launcher.uiThread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId);
  return launcher.uiThread != nullptr;
}

// Kernel and user time of the thread so far, in ms.
double CpuMs(HANDLE thread) {
  FILETIME creation, exit, kernel, user;
  if (!GetThreadTimes(thread, &creation, &exit, &kernel, &user)) return -1;
  auto value = [](const FILETIME& t) { return (double)((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime); };
  return (value(kernel) + value(user)) / 10000.0;
}

bool WaitFor(bool (*condition)(void*), void* context, double timeoutMs) {
  for (double deadline = NowMs() + timeoutMs; NowMs() < deadline; Sleep(20))
    if (condition(context)) return true;
  return false;
}

void Stop(Started& started) {
  if (started.uiThread) CloseHandle(started.uiThread);
  if (!started.process.hProcess) return;
  TerminateProcess(started.process.hProcess, 0);
  WaitForSingleObject(started.process.hProcess, 5000);
  CloseHandle(started.process.hThread);
  CloseHandle(started.process.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring still;
  int seconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--still=", 8) == 0) still = WindowsPath(argv[i] + 8);
    if (strncmp(argv[i], "--seconds=", 10) == 0) seconds = atoi(argv[i] + 10);
  }
  if (!ParseDriverArguments(argc, argv) || g_paths.fixtures.empty() || still.empty() || seconds < 1) {
    fprintf(stderr, "usage: %s --launcher=EXE --still=EXE --installer=EXE --fixtures=DIR --work=DIR [--seconds=N]\n",
            argv[0]);
    return 2;
  }
  // Long enough for the start, the measurement and the bystander's start.
  const DWORD runMs = DWORD(seconds) * 1000 + 10000;
  ClearStagingFolders();
  Started launchers[2];
  const wchar_t* names[2] = {L"watch-cpu-still", L"watch-cpu-animated"};
  const std::wstring programs[2] = {still, g_paths.launcher};
  for (int i = 0; i < 2; ++i) {
    if (!StartLauncher(programs[i], names[i], runMs, launchers[i])) {
      fprintf(stderr, "cannot start %ls\n", programs[i].c_str());
      return 1;
    }
  }
  bool ready = WaitFor([](void* c) {
    Started* l = static_cast<Started*>(c);
    return FileExists(l[0].record) && FileExists(l[1].record);
  }, launchers, 30000);
  if (!ready) fprintf(stderr, "the installers did not start (is --work an absolute path?)\n");
  for (Started& launcher : launchers) ready = ready && OpenUiThread(launcher);
  // The bystander, started after both installers, shows its window at once.
  Started bystander;
  SetEnvironmentVariableW(E2E_RECORD, nullptr);
  SetEnvironmentVariableW(E2E_WINDOW, L"now");
  SetEnvironmentVariableW(E2E_WINDOW_CLASS, BYSTANDER_CLASS);
  ready = ready && Start(g_paths.installer, bystander) && WaitFor([](void* c) {
    HWND window = WindowOf(static_cast<Started*>(c)->process.dwProcessId, BYSTANDER_CLASS);
    return window != nullptr && IsWindowVisible(window) != FALSE;
  }, &bystander, 10000);
  if (!ready) {
    fprintf(stderr, "the launchers, their installers or the bystander did not come up\n");
    for (Started* s : {&launchers[0], &launchers[1], &bystander}) Stop(*s);
    return 1;
  }
  // The ticks that meet the bystander's window go first.
  Sleep(500);
  double before[2], after[2];
  for (int i = 0; i < 2; ++i) before[i] = CpuMs(launchers[i].uiThread);
  double start = NowMs();
  Sleep(DWORD(seconds) * 1000);
  double elapsed = NowMs() - start;
  for (int i = 0; i < 2; ++i) after[i] = CpuMs(launchers[i].uiThread);
  // Still silent: the splash was never handed off.
  bool silent = true;
  for (Started& launcher : launchers) {
    HWND splash = WindowOf(launcher.process.dwProcessId, SPLASH_CLASS);
    silent = silent && splash != nullptr && IsWindowVisible(splash);
  }
  for (Started* s : {&launchers[0], &launchers[1], &bystander}) Stop(*s);
  ClearStagingFolders();

  printf("The launcher's UI thread over %.1f s of a silent installation, a newer window up:\n", elapsed / 1000);
  const char* rows[2] = {"splash standing still: the watch alone", "the launcher: watch and animation"};
  for (int i = 0; i < 2; ++i)
    printf("  %-40s %8.1f ms of CPU   %6.3f %% of a core\n", rows[i], after[i] - before[i],
           100.0 * (after[i] - before[i]) / elapsed);
  printf("  ratio animated / still: x%.1f\n", (after[1] - before[1]) / (after[0] - before[0]));
  if (!silent) printf("  (a splash was hidden or gone before the end: the figures are not of a silent watch)\n");
  return silent ? 0 : 1;
}
