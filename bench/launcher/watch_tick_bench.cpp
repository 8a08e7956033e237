// What one watch tick costs while the installer shows no window, measured side
// by side in one run, alternating rounds so that all see the same load. Started
// in this order: an installer that starts nothing, a bootstrapper that waits for
// a child, a bystander showing a window, and a last installer; none of the
// installers shows a window (all are the end-to-end test installer).
//   1. the pass over the top-level windows alone, for the last installer (the
//      tick before the descendants counted);
//   2. the hand-off search for the last installer: the bystander's window is
//      older, so no snapshot is taken;
//   3. the search for the first installer: the bystander's window is newer, so
//      a process snapshot is taken, which finds no descendant;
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
  ProcessRecord children[PROCESS_DESCENDANTS_MAX];
  size_t count = ListInstallerDescendants(installer.process.dwProcessId, installer.creationTime,
                                          children, PROCESS_DESCENDANTS_MAX);
  for (size_t i = 0; i < count; ++i) {
    HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, children[i].processId);
    if (child) TerminateProcess(child, 0), CloseHandle(child);
  }
  TerminateProcess(installer.process.hProcess, 0);
  WaitForSingleObject(installer.process.hProcess, 5000);
  CloseHandle(installer.process.hThread);
  CloseHandle(installer.process.hProcess);
}

size_t DescendantCount(const Installer& installer) {
  ProcessRecord found[PROCESS_DESCENDANTS_MAX];
  return ListInstallerDescendants(installer.process.dwProcessId, installer.creationTime, found,
                                  PROCESS_DESCENDANTS_MAX);
}

void WindowPass(const Installer& installer) {
  InstallerWindowSearch search = {installer.process.dwProcessId, nullptr, nullptr, 0, 0, false};
  EnumWindows(FindInstallerWindow, reinterpret_cast<LPARAM>(&search));
}

void FullSearch(const Installer& installer) {
  FindHandOffWindow(installer.process.dwProcessId, installer.creationTime);
}

// Microseconds per tick over one round.
double TimeRound(void (*tick)(const Installer&), const Installer& installer) {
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
  Installer alone, bootstrapper, bystander, last;
  bool started = StartInstaller(installerPath, L"none", L"0", alone) &&
                 StartInstaller(installerPath, L"none", L"1", bootstrapper) &&
                 StartInstaller(installerPath, L"now", L"0", bystander);
  // The bystander's window is up before the last installer starts.
  WaitForInputIdle(bystander.process.hProcess, 5000);
  Sleep(200);
  started = started && StartInstaller(installerPath, L"none", L"0", last);
  if (!started) {
    fprintf(stderr, "cannot start the test installer\n");
    return 1;
  }
  // The bootstrapper's child needs a moment to exist.
  for (int i = 0; i < 100 && DescendantCount(bootstrapper) == 0; ++i) Sleep(50);
  if (DescendantCount(alone) != 0 || DescendantCount(bootstrapper) != 1) {
    fprintf(stderr, "the installers' children are not as expected\n");
    for (Installer* installer : {&alone, &bootstrapper, &bystander, &last}) StopInstaller(*installer);
    return 1;
  }

  std::vector<double> pass, noSnapshot, snapshot, withChild;
  for (int round = 0; round < rounds; ++round) {
    pass.push_back(TimeRound(WindowPass, last));
    noSnapshot.push_back(TimeRound(FullSearch, last));
    snapshot.push_back(TimeRound(FullSearch, alone));
    withChild.push_back(TimeRound(FullSearch, bootstrapper));
  }
  int windows = 0;
  EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&windows));
  int processes = CountProcesses();
  for (Installer* installer : {&alone, &bootstrapper, &bystander, &last}) StopInstaller(*installer);

  double base = Median(pass);
  printf("One watch tick that finds no window (%d top-level windows, %d processes; "
         "median of %d rounds of %d ticks):\n",
         windows, processes, rounds, TICKS_PER_ROUND);
  printf("  %-46s %8.1f us\n", "windows only (no snapshot)", base);
  const struct {
    const char* what;
    const std::vector<double>& values;
  } rows[] = {{"search, only older windows: no snapshot", noSnapshot},
              {"search with the snapshot, no descendant", snapshot},
              {"search with the snapshot and a child", withChild}};
  for (const auto& row : rows)
    printf("  %-46s %8.1f us   x%.2f\n", row.what, Median(row.values), Median(row.values) / base);
  printf("  a watch tick comes every %u ms\n", 100u);
  return 0;
}
