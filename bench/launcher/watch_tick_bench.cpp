// What one watch tick costs while the installer shows no window, measured side
// by side in one run, alternating rounds so that all see the same load. Started
// in this order: an installer that starts nothing, a bootstrapper that waits for
// a child, and a bystander showing a window; neither installer shows a window
// (all are the end-to-end test installer). The bystander's window is newer than
// both installers, so it could be a wizard's:
//   1. the pass over the top-level windows alone (the tick before the
//      descendants counted);
//   2. the tick of a watch that has looked at these windows before: no snapshot,
//      as every tick of a silent installation beside the same windows;
//   3. the tick that meets them first: a process snapshot, which finds no
//      descendant (what every such tick cost before);
//   4. the same for the bootstrapper: the snapshot, the creation times of the two
//      and a second pass over the windows.
//
//   watch_tick_bench --installer=EXE [--rounds=N]
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/installer_descendants.h"
#include "install/installer_window.h"
#include "installer_control.h"
#include "launcher_driver.h"

namespace {

const int TICKS_PER_ROUND = 200;

struct Installer {
  PROCESS_INFORMATION process = {};
  uint64_t creationTime = 0;
  WindowSet lookedAt = {};  // of its watch's ticks
};

// Started to live for a minute, with or without its window; windowDepth 1 makes
// it a bootstrapper that waits for a child.
bool StartInstaller(const std::wstring& path, const wchar_t* window, const wchar_t* windowDepth,
                    Installer& installer) {
  SetEnvironmentVariableW(E2E_WINDOW, window);
  SetEnvironmentVariableW(E2E_RUN_MS, L"60000");
  SetEnvironmentVariableW(E2E_WINDOW_DEPTH, windowDepth);
  std::wstring commandLine = L"\"" + path + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &installer.process))
    return false;
  installer.creationTime = ReadProcessCreationTime(installer.process.dwProcessId);
  return installer.creationTime != 0;
}

// Ends the installer and the child it waits for.
void StopInstaller(Installer& installer) {
  ProcessSnapshot snapshot = {nullptr, 0, 0};
  size_t count = 0;
  ListInstallerDescendants(installer.process.dwProcessId, installer.creationTime, snapshot, &count);
  for (size_t i = 0; i < count; ++i) {
    HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, snapshot.records[i].processId);
    if (child) TerminateProcess(child, 0), CloseHandle(child);
  }
  ReleaseProcessSnapshot(snapshot);
  TerminateProcess(installer.process.hProcess, 0);
  WaitForSingleObject(installer.process.hProcess, 5000);
  CloseHandle(installer.process.hThread);
  CloseHandle(installer.process.hProcess);
}

size_t DescendantCount(const Installer& installer) {
  ProcessSnapshot snapshot = {nullptr, 0, 0};
  size_t count = 0;
  ListInstallerDescendants(installer.process.dwProcessId, installer.creationTime, snapshot, &count);
  ReleaseProcessSnapshot(snapshot);
  return count;
}

void WindowPass(Installer& installer) {
  InstallerWindowSearch search = {installer.process.dwProcessId, nullptr, nullptr, 0, {}};
  EnumWindows(FindInstallerWindow, reinterpret_cast<LPARAM>(&search));
}

// A tick of a watch that has looked at these windows before.
void SteadySearch(Installer& installer) {
  FindHandOffWindow(installer.process.dwProcessId, installer.creationTime, &installer.lookedAt);
}

// A tick that meets the other windows for the first time, as every tick did when
// each took a snapshot.
void FirstSearch(Installer& installer) {
  WindowSet lookedAt = {};
  FindHandOffWindow(installer.process.dwProcessId, installer.creationTime, &lookedAt);
}

// Microseconds per tick over one round.
double TimeRound(void (*tick)(Installer&), Installer& installer) {
  double start = NowMs();
  for (int i = 0; i < TICKS_PER_ROUND; ++i) tick(installer);
  return (NowMs() - start) * 1000.0 / TICKS_PER_ROUND;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

int CountProcesses() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) ++count;
  CloseHandle(snapshot);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring installerPath;
  int rounds = 15;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--installer=", 12) == 0) installerPath = WindowsPath(argv[i] + 12);
    if (strncmp(argv[i], "--rounds=", 9) == 0) rounds = atoi(argv[i] + 9);
  }
  if (installerPath.empty() || rounds < 1) {
    fprintf(stderr, "usage: %s --installer=EXE [--rounds=N]\n", argv[0]);
    return 2;
  }
  Installer alone, bootstrapper, bystander;
  bool started = StartInstaller(installerPath, L"none", L"0", alone) &&
                 StartInstaller(installerPath, L"none", L"1", bootstrapper) &&
                 StartInstaller(installerPath, L"now", L"0", bystander);
  if (!started) {
    fprintf(stderr, "cannot start the test installer\n");
    return 1;
  }
  WaitForInputIdle(bystander.process.hProcess, 5000);
  // The bootstrapper's child needs a moment to exist.
  for (int i = 0; i < 100 && DescendantCount(bootstrapper) == 0; ++i) Sleep(50);
  if (DescendantCount(alone) != 0 || DescendantCount(bootstrapper) != 1) {
    fprintf(stderr, "the installers' children are not as expected\n");
    for (Installer* installer : {&alone, &bootstrapper, &bystander}) StopInstaller(*installer);
    return 1;
  }
  // The watch's first tick, which takes its snapshot.
  SteadySearch(alone);

  std::vector<double> pass, steady, first, withChild;
  for (int round = 0; round < rounds; ++round) {
    pass.push_back(TimeRound(WindowPass, alone));
    steady.push_back(TimeRound(SteadySearch, alone));
    first.push_back(TimeRound(FirstSearch, alone));
    withChild.push_back(TimeRound(FirstSearch, bootstrapper));
  }
  int windows = 0;
  EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&windows));
  int processes = CountProcesses();
  for (Installer* installer : {&alone, &bootstrapper, &bystander}) StopInstaller(*installer);

  double base = Median(pass);
  printf("One watch tick that finds no window, a newer window up (%d top-level windows, %d processes; "
         "median of %d rounds of %d ticks):\n",
         windows, processes, rounds, TICKS_PER_ROUND);
  const struct {
    const char* what;
    const std::vector<double>& values;
  } rows[] = {{"windows only (no snapshot)", pass},
              {"search, these windows looked at: no snapshot", steady},
              {"search meeting them: snapshot, no descendant", first},
              {"search meeting them: snapshot and a child", withChild}};
  // One tick every 100 ms: a tick of N us keeps N / 1000 % of a core busy.
  for (const auto& row : rows)
    printf("  %-46s %8.1f us   x%5.2f   %6.3f %% of a core\n", row.what, Median(row.values),
           Median(row.values) / base, Median(row.values) / 1000.0);
  printf("  a watch tick comes every %u ms\n", 100u);
  return 0;
}
