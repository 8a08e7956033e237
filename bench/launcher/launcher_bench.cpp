// Launcher benchmarks under Wine, each measured side by side with a yardstick
// in the same run, every round in a new order so that each sees the same caches
// and the same neighbours:
//   1. start to splash window visible, against a bare program showing a window
//      of the same size;
//   2. start to installer start, for 1 MiB and 256 MiB packages, against two
//      minimal programs and a peer, every program started and waited for alike:
//      one reads, hashes and writes the same bytes as the launcher does (a GUI
//      program, FILE_FLAG_SEQUENTIAL_SCAN, one heap block, a new folder) and
//      starts them with ShellExecuteExW; the other first shows a plain window and
//      makes it the owner, the floor of any program that owns the installer's
//      start with a window; the peer is an NSIS installer that stores the same
//      installer, extracts it to the temporary folder and runs it
//      (nsis_stored.nsi, built by run.sh). The launcher's timeline build runs in
//      the same rounds, and the timeline of those runs follows (5);
//   3. start to installer start with the 256 MiB package, against the same
//      launcher with its splash standing still: what the animation costs the job;
//   4. the launcher's peak memory with the 256 MiB package, and what it still
//      holds when the installer starts (the package must be released by then);
//   5. the timeline of a run, for 1 MiB and 256 MiB: when each moment of the
//      launcher's job comes, marked by a build of the launcher that records them
//      (timeline.h), beside the same moments of the two minimal programs, the
//      windowed one's screen, class, window, paint and show beside the splash's;
//   6. what starting the written installer costs with each thing the launcher
//      gives ShellExecuteExW: COM, an owner window, its flags;
//   7. (--only=minimal) the minimal program with one difference at a time: a
//      console build, the read's flag, the folder, the allocation, the watcher.
// With --baseline, another build of the launcher (an earlier one, say) runs
// beside it in 1, 2 and 3.
//
//   launcher_bench --launcher=EXE --installer=EXE --work=DIR --bare=EXE
//                  --reference=EXE --reference-console=EXE --still=EXE --timeline=EXE
//                  [--nsis=DIR] [--baseline=EXE] [--baseline-timeline=EXE] [--runs=N]
//                  [--only=PART[,PART...]], PART: timeline|shell|splash|start|animation|minimal
//   launcher_bench ... --write-payloads=DIR
// --nsis names the folder of the NSIS stored installers, stored-1MiB.exe and
// stored-256MiB.exe; --write-payloads writes the installers they must store,
// payload-1MiB.exe and payload-256MiB.exe, the packages' own, and ends.
// --baseline-timeline adds the timeline of another build to 2 and 5; --only runs
// 5, 6, 1, 2, 3 or 7 alone, or several of them.
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "installer_control.h"
#include "launcher_driver.h"
#include "package/package_format.h"
#include "package_fixtures.h"
#include "timeline.h"

namespace {

const uint64_t MIB = 1024 * 1024;
const char INSTALLER_NAME[] = "Installer Tirvo.exe";
// The launchers copied beside each package.
const wchar_t LAUNCHER_NAME[] = L"TirvoSetup.exe";
const wchar_t STILL_NAME[] = L"TirvoSetup-still.exe";
const wchar_t BASELINE_NAME[] = L"TirvoSetup-baseline.exe";
const wchar_t TIMELINE_NAME[] = L"TirvoSetup-timeline.exe";
const wchar_t BASELINE_TIMELINE_NAME[] = L"TirvoSetup-baseline-timeline.exe";

struct BenchPaths {
  std::wstring bare;
  std::wstring reference;
  std::wstring referenceConsole;   // the same minimal program, built as a console program
  std::wstring still;
  std::wstring timeline;
  std::wstring baseline;           // optional
  std::wstring baselineTimeline;   // optional
  std::wstring nsis;               // optional: the NSIS stored installers' folder
  std::wstring payloads;           // --write-payloads: write the payloads there, and end
  std::string only;                // parts alone, comma-separated: timeline, shell, splash,
                                   // start, animation or minimal
  int runs = 5;
  uint64_t size = 0;               // --size: start, timeline and minimal at this package size alone
};

const char* const PARTS[] = {"timeline", "shell", "splash", "start", "animation", "minimal"};

// True when --only names part among its comma-separated parts.
bool Only(const BenchPaths& bench, const char* part) {
  const std::string list = "," + bench.only + ",";
  return list.find("," + std::string(part) + ",") != std::string::npos;
}

// True when every part --only names is one of PARTS.
bool OnlyNamesKnownParts(const BenchPaths& bench) {
  for (size_t start = 0; !bench.only.empty() && start <= bench.only.size();) {
    size_t end = bench.only.find(',', start);
    if (end == std::string::npos) end = bench.only.size();
    const std::string part = bench.only.substr(start, end - start);
    if (std::find(std::begin(PARTS), std::end(PARTS), part) == std::end(PARTS)) return false;
    start = end + 1;
  }
  return true;
}

Bytes ReadAll(const std::wstring& path) {
  Bytes bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return bytes;
  unsigned char chunk[65536];
  size_t count;
  while ((count = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + count);
  fclose(file);
  return bytes;
}

// The installer the package of totalBytes carries: the test installer, followed
// by filler that is never run. Empty if the test installer cannot be read or
// does not fit.
Bytes BenchPayload(uint64_t totalBytes) {
  Bytes payload = ReadAll(g_paths.installer);
  uint64_t fixed = PACKAGE_FIXED_BYTES + BytesOf(INSTALLER_NAME).size();
  size_t installerBytes = payload.size();
  if (installerBytes == 0 || totalBytes < fixed + installerBytes) return Bytes();
  payload.resize(totalBytes - fixed);
  for (size_t i = installerBytes; i < payload.size(); ++i) payload[i] = (unsigned char)(i * 7);
  return payload;
}

bool WriteBytes(const std::wstring& path, const Bytes& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && written;
}

// A sound package of exactly totalBytes around BenchPayload's installer.
bool WritePackage(const std::wstring& path, uint64_t totalBytes) {
  Bytes payload = BenchPayload(totalBytes);
  return !payload.empty() && WriteBytes(path, MakePackage(BytesOf(INSTALLER_NAME), payload));
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Minimum(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

double Maximum(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// The median, and the range: on a shared machine the best run says what the
// program can do, the worst how much the machine took from it.
void PrintRow(const char* what, const std::vector<double>& values) {
  printf("  %-46s median %8.1f ms   range %8.1f - %8.1f ms   (%zu runs)\n", what, Median(values),
         Minimum(values), Maximum(values), values.size());
}

// Milliseconds from CreateProcess to the end of a program that shows no box; -1
// if it fails, or hangs and is ended after a minute with what it started, with why
// in failure.
double TimeProgram(const std::wstring& program, const std::wstring& arguments, std::string* failure) {
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  double start = NowMs();
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    *failure = "not started, error " + std::to_string(GetLastError());
    return -1;
  }
  bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) {
    std::string shown = ShownWindowTexts(process.dwProcessId);
    *failure = "still running after 60 s, showing " + (shown.empty() ? "no window" : shown);
    EndProcessTree(process.hProcess, process.dwProcessId);
  }
  double elapsed = NowMs() - start;
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (ended && exitCode != 0) *failure = "exit code " + std::to_string(exitCode);
  return ended && exitCode == 0 ? elapsed : -1;
}

struct LauncherToInstaller {
  double ms = -1;  // launcher start to installer start
  uint64_t peakWorkingSet = 0;
  uint64_t workingSetAtInstaller = 0;
  double splashVisibleMs = -1;
  double splashPaintedMs = -1;
  double writtenToStartMs = -1;       // installer file written to installer start
};

// From the installer's file written to its start, by the installer's record.
double WrittenToStartMs(std::map<std::string, std::wstring>& fields) {
  unsigned long long start = _wcstoui64(fields["startTime"].c_str(), nullptr, 10);
  unsigned long long written = _wcstoui64(fields["moduleWriteTime"].c_str(), nullptr, 10);
  return start && written ? (double)(long long)(start - written) / 10000.0 : -1;
}

// Milliseconds since the process was created of each moment in a timeline file,
// and of the installer's first instruction ("installer") from its record.
typedef std::map<std::string, double> Moments;

Moments ReadMoments(const std::wstring& timeline, const std::wstring& record, double createdMs) {
  Moments moments;
  for (auto& field : ReadRecord(timeline)) moments[field.first] = CountToMs(_wtoi64(field.second.c_str())) - createdMs;
  std::map<std::string, std::wstring> installer = ReadRecord(record);
  if (!installer.empty()) moments["installer"] = CountToMs(_wtoi64(installer["startCount"].c_str())) - createdMs;
  return moments;
}

// One run to the installer's first instruction: its moments since just before
// CreateProcessW, and how long after its file was written the installer started.
// Watched: started and watched by the driver's window watch, as the splash
// figures are taken; otherwise only waited for, as every program is in the
// start-to-installer figures and the timeline.
struct ToInstaller {
  Moments moments;            // empty if the run failed
  std::string failure;        // then why
  int round = -1;             // of the bench's rounds, when it ran in one
  double writtenToStartMs = -1;
};

ToInstaller RunToInstaller(const std::wstring& folder, const std::wstring& program, const std::wstring& arguments,
                           bool watched) {
  ToInstaller measured;
  std::wstring record = folder + L"\\run-record.txt";
  std::wstring timeline = folder + L"\\run-timeline.txt";
  DeleteFileW(record.c_str());
  DeleteFileW(timeline.c_str());
  ClearStagingFolders();
  double startMs = -1;
  if (watched) {
    RunOptions run;
    run.launcher = program;
    run.arguments = arguments.empty() ? arguments : L" " + arguments;
    run.environment = {{E2E_RECORD, record}, {TIMELINE_FILE, timeline}};
    run.timeoutMs = 60000;
    RunResult result = RunLauncher(run);
    if (result.ended && result.boxes.empty()) startMs = result.startMs;
    else if (!result.ended) measured.failure = "still running after 60 s";
    else measured.failure = "a box: \"" + Narrow(result.boxes[0].text) + "\"";
  } else {
    SetEnvironmentVariableW(E2E_RECORD, record.c_str());
    SetEnvironmentVariableW(TIMELINE_FILE, timeline.c_str());
    double begin = NowMs();
    if (TimeProgram(program, arguments, &measured.failure) >= 0) startMs = begin;
    SetEnvironmentVariableW(E2E_RECORD, nullptr);
    SetEnvironmentVariableW(TIMELINE_FILE, nullptr);
  }
  ClearStagingFolders();
  if (startMs < 0) return measured;
  measured.moments = ReadMoments(timeline, record, startMs);
  if (!measured.moments.count("installer")) {
    measured.moments.clear();
    measured.failure = "ended without the installer's record of its start";
  }
  std::map<std::string, std::wstring> fields = ReadRecord(record);
  measured.writtenToStartMs = WrittenToStartMs(fields);
  return measured;
}

// The minimal program given these options, its output removed afterwards.
ToInstaller RunMinimal(const std::wstring& folder, const std::wstring& program, const std::wstring& options,
                       bool watched = false) {
  const bool newFolder = options.find(L"--new-folder") != std::wstring::npos;
  std::wstring outputFolder = TempFolder() + L"Tirvo-reference";
  std::wstring output = (newFolder ? outputFolder + L"\\" : TempFolder()) + L"Tirvo-reference-output.exe";
  RemoveTree(outputFolder);
  ToInstaller run = RunToInstaller(
      folder, program, L"\"" + folder + L"\\Tirvo.pak\" \"" + output + L"\" " + options, watched);
  DeleteFileW(output.c_str());
  RemoveTree(outputFolder);
  return run;
}

// The minimal program as the launcher does its job: a GUI program that reads with
// FILE_FLAG_SEQUENTIAL_SCAN into one heap block and writes into a new folder.
const wchar_t WINDOWLESS[] = L"--shell --sequential --new-folder";
// The same, first showing a plain window that then owns the installer's start.
const wchar_t WINDOWED[] = L"--shell --sequential --new-folder --window";

LauncherToInstaller RunLauncherOnce(const std::wstring& folder, const wchar_t* launcher = LAUNCHER_NAME) {
  LauncherToInstaller measured;
  std::wstring record = folder + L"\\record.txt";
  DeleteFileW(record.c_str());
  ClearStagingFolders();
  RunOptions options;
  options.launcher = folder + L"\\" + launcher;
  options.environment = {{E2E_RECORD, record}};
  options.timeoutMs = 60000;
  RunResult result = RunLauncher(options);
  if (!result.ended || !result.boxes.empty()) return measured;
  std::map<std::string, std::wstring> fields = ReadRecord(record);
  if (fields.empty()) return measured;
  measured.ms = CountToMs(_wtoi64(fields["startCount"].c_str())) - result.startMs;
  measured.peakWorkingSet = result.peakWorkingSet;
  measured.workingSetAtInstaller = _wtoi64(fields["parentWorkingSet"].c_str());
  measured.splashVisibleMs = result.splash.firstVisibleMs;
  measured.splashPaintedMs = result.splash.firstPaintedMs;
  measured.writtenToStartMs = WrittenToStartMs(fields);
  return measured;
}

double Mib(uint64_t bytes) { return bytes / (double)MIB; }

// The most the launcher's runs held, at their peak and as the installer started.
void NoteMemory(const LauncherToInstaller& run, LauncherToInstaller& most) {
  most.peakWorkingSet = std::max(most.peakWorkingSet, run.peakWorkingSet);
  most.workingSetAtInstaller = std::max(most.workingSetAtInstaller, run.workingSetAtInstaller);
}

// The order of a round: every kind once, shuffled anew each round. A fixed
// rotation keeps each kind's neighbours, and one that always follows a heavy
// writer pays for it in every round.
std::mt19937 g_order(GetTickCount());

std::vector<int> RoundOrder(int kinds) {
  std::vector<int> order;
  for (int kind = 0; kind < kinds; ++kind) order.push_back(kind);
  std::shuffle(order.begin(), order.end(), g_order);
  return order;
}

// Returns the bare program's peak working set; the launcher's goes to memory.
uint64_t BenchSplash(const std::wstring& folder, const BenchPaths& bench, LauncherToInstaller& memory) {
  std::vector<double> launcher, launcherPainted, baseline, baselinePainted, bare;
  uint64_t barePeak = 0;
  const int kinds = bench.baseline.empty() ? 2 : 3;
  for (int i = 0; i < bench.runs; ++i) {
    for (int kind : RoundOrder(kinds)) {
      switch (kind) {
        case 0: {
          LauncherToInstaller run = RunLauncherOnce(folder);
          NoteMemory(run, memory);
          if (run.splashVisibleMs >= 0) launcher.push_back(run.splashVisibleMs);
          if (run.splashPaintedMs >= 0) launcherPainted.push_back(run.splashPaintedMs);
          break;
        }
        case 1: {
          RunOptions options;
          options.launcher = bench.bare;
          RunResult result = RunLauncher(options);
          if (result.splash.firstVisibleMs >= 0) bare.push_back(result.splash.firstVisibleMs);
          barePeak = std::max<uint64_t>(barePeak, result.peakWorkingSet);
          break;
        }
        case 2: {
          LauncherToInstaller run = RunLauncherOnce(folder, BASELINE_NAME);
          if (run.splashVisibleMs >= 0) baseline.push_back(run.splashVisibleMs);
          if (run.splashPaintedMs >= 0) baselinePainted.push_back(run.splashPaintedMs);
          break;
        }
      }
    }
  }
  printf("Start to window visible (600 x 250), and to the splash's first paint on the screen\n");
  PrintRow("launcher splash", launcher);
  PrintRow("launcher splash painted", launcherPainted);
  if (!bench.baseline.empty()) {
    PrintRow("baseline launcher splash", baseline);
    PrintRow("baseline launcher splash painted", baselinePainted);
  }
  PrintRow("bare Win32 window", bare);
  printf("  ratio of medians %.2f", Median(launcher) / Median(bare));
  if (!bench.baseline.empty()) {
    printf("; against the baseline %.3f visible, %.3f painted", Median(launcher) / Median(baseline),
           Median(launcherPainted) / Median(baselinePainted));
  }
  printf("\n\n");
  return barePeak;
}

// The same job with the animation running and with the splash standing still;
// the animated launcher's memory goes to memory.
void BenchAnimation(const std::wstring& folder, const BenchPaths& bench, LauncherToInstaller& memory) {
  const wchar_t* const names[] = {LAUNCHER_NAME, STILL_NAME, BASELINE_NAME};
  const char* const labels[] = {"launcher, animated", "launcher, splash still",
                                "baseline launcher, animated"};
  const int kinds = bench.baseline.empty() ? 2 : 3;
  std::vector<double> times[3], spawns[3];
  for (int i = 0; i < bench.runs; ++i) {
    for (int kind : RoundOrder(kinds)) {
      Sleep(1000);  // the disk writes back the previous run's output first
      LauncherToInstaller run = RunLauncherOnce(folder, names[kind]);
      if (kind == 0) NoteMemory(run, memory);
      if (run.ms >= 0) times[kind].push_back(run.ms);
      if (run.writtenToStartMs >= 0) spawns[kind].push_back(run.writtenToStartMs);
      ClearStagingFolders();
    }
  }
  printf("Start to installer start, 256 MiB package: what the animation costs the job\n");
  for (int kind = 0; kind < kinds; ++kind) PrintRow(labels[kind], times[kind]);
  // Where the time goes: the worker's own steps, or the shell's start of the file.
  for (int kind = 0; kind < kinds; ++kind) {
    PrintRow((std::string(labels[kind]) + ": written to start").c_str(), spawns[kind]);
  }
  printf("  animated over still: ratio of medians %.3f (target at most 1.05)", Median(times[0]) / Median(times[1]));
  if (kinds == 3) printf("; baseline over still %.3f", Median(times[2]) / Median(times[1]));
  printf("\n\n");
}

// Every program of start to installer and of the timeline, each started and
// waited for alike.
enum StartProgram {
  START_LAUNCHER,
  START_TIMELINE,            // the launcher's timeline build: its moments name each phase
  START_WINDOWLESS,          // the minimal program
  START_WINDOWED,            // the minimal program that first shows a plain window
  START_NSIS,                // the NSIS stored installer, with the same installer
  START_BASELINE,
  START_BASELINE_TIMELINE,
  START_PROGRAMS
};

const char* const START_LABELS[START_PROGRAMS] = {
    "launcher",         "launcher, timeline build",  "minimal program, windowless",
    "minimal program, windowed", "NSIS stored installer", "baseline launcher",
    "baseline launcher, timeline build"};

// Where the NSIS stored installer puts its installer (nsis_stored.nsi).
const wchar_t NSIS_EXTRACTED[] = L"Installer Tirvo.exe";

// The NSIS stored installer run.sh made for this size, in bench.nsis.
std::wstring NsisInstaller(const BenchPaths& bench, uint64_t size) {
  return bench.nsis + L"\\stored-" + std::to_wstring(size / MIB) + L"MiB.exe";
}

ToInstaller RunStartProgram(StartProgram program, const std::wstring& folder, uint64_t size,
                            const BenchPaths& bench) {
  switch (program) {
    case START_LAUNCHER: return RunToInstaller(folder, folder + L"\\" + LAUNCHER_NAME, L"", false);
    case START_TIMELINE: return RunToInstaller(folder, folder + L"\\" + TIMELINE_NAME, L"", false);
    case START_WINDOWLESS: return RunMinimal(folder, bench.reference, WINDOWLESS);
    case START_WINDOWED: return RunMinimal(folder, bench.reference, WINDOWED);
    case START_NSIS: {
      ToInstaller run = RunToInstaller(folder, NsisInstaller(bench, size), L"", false);
      DeleteFileW((TempFolder() + NSIS_EXTRACTED).c_str());
      return run;
    }
    case START_BASELINE: return RunToInstaller(folder, folder + L"\\" + BASELINE_NAME, L"", false);
    case START_BASELINE_TIMELINE:
      return RunToInstaller(folder, folder + L"\\" + BASELINE_TIMELINE_NAME, L"", false);
    case START_PROGRAMS: break;
  }
  return ToInstaller();
}

// Each round runs every program once, in a new order (RoundOrder). Before each
// run the disk has had time to write back the previous one's output. The NSIS
// installer leaves more behind than that (about half a second for whatever
// follows it at 256 MiB): an untimed run of the minimal program takes that place.
void RunRounds(const std::wstring& folder, uint64_t size, const BenchPaths& bench,
               const std::vector<StartProgram>& programs, std::vector<ToInstaller> (&runs)[START_PROGRAMS]) {
  const DWORD pauseMs = size > 16 * MIB ? 1000 : 100;
  for (int round = 0; round < bench.runs; ++round) {
    for (int index : RoundOrder((int)programs.size())) {
      const StartProgram program = programs[index];
      Sleep(pauseMs);
      ToInstaller run = RunStartProgram(program, folder, size, bench);
      run.round = round;
      if (!run.moments.empty()) runs[program].push_back(run);
      // A dropped run is said, not hidden: it may be the program's own failure.
      else
        printf("  %llu MiB, %s, round %d: run dropped: %s\n", (unsigned long long)(size / MIB), START_LABELS[program],
               round + 1, run.failure.c_str());
      if (program == START_NSIS) {
        Sleep(pauseMs);
        RunStartProgram(START_WINDOWLESS, folder, size, bench);
      }
    }
  }
}

std::vector<double> StartTimes(const std::vector<ToInstaller>& runs) {
  std::vector<double> times;
  for (const ToInstaller& run : runs) times.push_back(run.moments.at("installer"));
  return times;
}

std::vector<double> WrittenToStartTimes(const std::vector<ToInstaller>& runs) {
  std::vector<double> times;
  for (const ToInstaller& run : runs)
    if (run.writtenToStartMs >= 0) times.push_back(run.writtenToStartMs);
  return times;
}

// The 5th and 95th percentiles of a statistic over 2000 bootstrap redraws
// (its own fixed seed); redraw fills its sets anew from the draw and returns the
// statistic of them.
template <typename Redraw>
void BootstrapInterval(Redraw redraw, double* low, double* high) {
  std::mt19937 draw(20261219);
  std::vector<double> values;
  for (int i = 0; i < 2000; ++i) values.push_back(redraw(draw));
  std::sort(values.begin(), values.end());
  *low = values[values.size() * 5 / 100];
  *high = values[values.size() * 95 / 100];
}

// The launcher's time over the other program's, round by round, for the rounds
// both have a run in: a slow spell of the machine that lasts a round weighs on
// both sides of each ratio.
std::vector<double> RatiosByRound(const std::vector<ToInstaller>& runs, const std::vector<ToInstaller>& other) {
  std::map<int, double> otherByRound;
  for (const ToInstaller& run : other) otherByRound[run.round] = run.moments.at("installer");
  std::vector<double> ratios;
  for (const ToInstaller& run : runs) {
    auto found = otherByRound.find(run.round);
    if (run.round >= 0 && found != otherByRound.end()) ratios.push_back(run.moments.at("installer") / found->second);
  }
  return ratios;
}

// The ratio of medians, with where it falls when both sets are drawn again from
// themselves; then the median of the ratios round by round, with where that
// falls when the rounds are. On a shared machine two runs of one program differ by
// a tenth or more, and the spans say whether a ratio near its target is resolved.
void PrintRatio(const char* what, const std::vector<ToInstaller>& runs, const std::vector<ToInstaller>& floor,
                const char* target) {
  std::vector<double> times = StartTimes(runs), floorTimes = StartTimes(floor);
  if (times.empty() || floorTimes.empty()) return;
  double low = 0, high = 0;
  std::vector<double> a(times.size()), b(floorTimes.size());
  BootstrapInterval([&](std::mt19937& draw) {
    for (double& t : a) t = times[draw() % times.size()];
    for (double& t : b) t = floorTimes[draw() % floorTimes.size()];
    return Median(a) / Median(b);
  }, &low, &high);
  printf("  launcher over %s: ratio of medians %.2f%s, 90%% of redraws %.2f-%.2f, best %.2f\n", what,
         Median(times) / Median(floorTimes), target, low, high, Minimum(times) / Minimum(floorTimes));
  std::vector<double> ratios = RatiosByRound(runs, floor);
  if (ratios.empty()) return;
  std::vector<double> redrawn(ratios.size());
  BootstrapInterval([&](std::mt19937& draw) {
    for (double& r : redrawn) r = ratios[draw() % ratios.size()];
    return Median(redrawn);
  }, &low, &high);
  printf("    round by round: median ratio %.2f, 90%% of redraws %.2f-%.2f (%zu rounds)\n", Median(ratios), low, high,
         ratios.size());
}

struct TimelineRow {
  const char* moment;   // name in the timeline file
  const char* label;
  const char* after;    // the step is measured from this moment; null: from creation
};

// The worker's chain, then the UI thread's start-up beside it, in the order the
// entry takes its steps.
const TimelineRow TIMELINE_ROWS[] = {
    {"entry", "wWinMain (wmain) entered", nullptr},
    {"bound", "late imports bound", "entry"},
    {"worker", "worker started", "bound"},
    {"job", "job begins", "worker"},
    {"opened", "package opened", "job"},
    {"read", "package read", "opened"},
    {"validated", "validated (FNV-1a)", "read"},
    {"windowAwaited", "worker has the window", "validated"},
    {"trusted", "launcher's signature judged", "windowAwaited"},
    {"folderMade", "private folder made, held", "trusted"},
    {"fileWritten", "installer's file written", "folderMade"},
    {"written", "installer written and held", "fileWritten"},
    {"released", "package released", "written"},
    {"shownAwaited", "worker knows the splash is shown", "released"},
    {"launched", "ShellExecuteExW returned", "shownAwaited"},
    {"installer", "installer's first instruction", "launched"},
    {"gdiplus", "  UI: GDI+ started", "bound"},
    {"picture", "  UI: picture decoded", "gdiplus"},
    {"screen", "  UI: screen asked (DPI; work area)", "picture"},
    {"registered", "  UI: class registered, icons loaded", "screen"},
    {"created", "  UI: window created", "registered"},
    {"frameDrawn", "  frame's thread: frame drawn", "screen"},
    {"frameKept", "  UI: frame awaited, kept", "created"},
    {"painted", "  UI: first paint done", "frameKept"},
    {"shown", "  UI: shown and brought forward", "painted"},
};

// The median of a moment, or of the step from the row's earlier moment (from the
// nearest earlier moment the program marks, for the minimal program's gaps).
double MedianOf(const std::vector<ToInstaller>& runs, const TimelineRow& row, bool step) {
  std::vector<double> values;
  for (const ToInstaller& measured : runs) {
    const Moments& run = measured.moments;
    auto at = run.find(row.moment);
    if (at == run.end()) continue;
    double from = 0;
    if (step) {
      const char* after = row.after;
      while (after && !run.count(after)) {
        const TimelineRow* earlier = nullptr;
        for (const TimelineRow& candidate : TIMELINE_ROWS)
          if (strcmp(candidate.moment, after) == 0) earlier = &candidate;
        after = earlier ? earlier->after : nullptr;
      }
      if (after) from = run.at(after);
    }
    values.push_back(at->second - from);
  }
  return values.empty() ? -1 : Median(values);
}

void PrintCell(double value) {
  if (value < 0) printf("  %8s %8s", "-", "");
  else printf("  %8.1f", value);
}

// The timeline builds' moments beside the minimal program's, from the same rounds.
void PrintTimeline(uint64_t size, const std::vector<ToInstaller> (&runs)[START_PROGRAMS]) {
  std::vector<StartProgram> columns = {START_TIMELINE};
  if (!runs[START_BASELINE_TIMELINE].empty()) columns.push_back(START_BASELINE_TIMELINE);
  columns.push_back(START_WINDOWLESS);
  if (!runs[START_WINDOWED].empty()) columns.push_back(START_WINDOWED);
  const char* const headings[START_PROGRAMS] = {"", "launcher", "minimal program", "windowed minimal", "", "",
                                                "baseline"};
  printf("Timeline, %.0f MiB package: ms since the process was created, and the step from the\n"
         "moment before (medians)\n", Mib(size));
  printf("  %-34s", "");
  for (StartProgram column : columns) printf("  %17s", headings[column]);
  printf("\n  %-34s", "moment");
  for (size_t k = 0; k < columns.size(); ++k) printf("  %8s %8s", "at", "step");
  printf("\n");
  for (const TimelineRow& row : TIMELINE_ROWS) {
    printf("  %-34s", row.label);
    for (StartProgram column : columns) {
      double at = MedianOf(runs[column], row, false);
      PrintCell(at);
      if (at >= 0) printf(" %8.1f", MedianOf(runs[column], row, true));
    }
    printf("\n");
  }
  printf("  (");
  for (StartProgram column : columns) {
    printf("%s%zu %s runs", column == columns[0] ? "" : ", ", runs[column].size(), START_LABELS[column]);
  }
  printf(")\n\n");
}

// Start to installer start, side by side: the launcher and its timeline build;
// the minimal program; the minimal program that first shows a plain window, the
// floor of any program that owns the installer's start with a window; the NSIS
// stored installer, the peer a publisher would pick instead; and the baseline
// launcher and its timeline build if given. Then the timeline of the same runs.
void BenchInstallerStart(const std::wstring& folder, uint64_t size, const BenchPaths& bench) {
  std::vector<StartProgram> programs = {START_LAUNCHER, START_TIMELINE, START_WINDOWLESS, START_WINDOWED};
  if (!bench.nsis.empty()) programs.push_back(START_NSIS);
  if (!bench.baseline.empty()) programs.push_back(START_BASELINE);
  if (!bench.baselineTimeline.empty()) programs.push_back(START_BASELINE_TIMELINE);
  std::vector<ToInstaller> runs[START_PROGRAMS];
  RunRounds(folder, size, bench, programs, runs);
  printf("Start to installer start, %.0f MiB package: %d rounds, each program once a round in a new\n"
         "order%s\n", Mib(size), bench.runs, bench.nsis.empty() ? "" : ", each NSIS run followed by an untimed run");
  for (StartProgram program : programs) PrintRow(START_LABELS[program], StartTimes(runs[program]));
  PrintRow("launcher: file written to start", WrittenToStartTimes(runs[START_LAUNCHER]));
  PrintRow("minimal program: file written to start", WrittenToStartTimes(runs[START_WINDOWLESS]));
  const bool large = size > 16 * MIB;
  PrintRatio("the windowed floor", runs[START_LAUNCHER], runs[START_WINDOWED], large ? "" : " (target at most 1.10)");
  PrintRatio("the windowless floor", runs[START_LAUNCHER], runs[START_WINDOWLESS],
             large ? " (target at most 1.10)" : "");
  PrintRatio("the NSIS stored installer", runs[START_LAUNCHER], runs[START_NSIS], " (target at most 1.00)");
  PrintRatio("the baseline", runs[START_LAUNCHER], runs[START_BASELINE], "");
  printf("\n");
  PrintTimeline(size, runs);
}

// The timeline alone: the timeline builds beside the minimal programs, the
// windowed one's window steps beside the splash's.
void BenchTimeline(const std::wstring& folder, uint64_t size, const BenchPaths& bench) {
  std::vector<StartProgram> programs = {START_TIMELINE, START_WINDOWLESS, START_WINDOWED};
  if (!bench.baselineTimeline.empty()) programs.push_back(START_BASELINE_TIMELINE);
  std::vector<ToInstaller> runs[START_PROGRAMS];
  RunRounds(folder, size, bench, programs, runs);
  PrintTimeline(size, runs);
}

Moments RunTimelineReference(const std::wstring& folder, const BenchPaths& bench, const std::wstring& options) {
  return RunMinimal(folder, bench.reference, options).moments;
}

// The median of the step between two moments.
double MedianStep(const std::vector<Moments>& runs, const char* from, const char* to) {
  std::vector<double> values;
  for (const Moments& run : runs) {
    if (run.count(to) && (!from || run.count(from))) values.push_back(run.at(to) - (from ? run.at(from) : 0));
  }
  return Median(values);
}

// Why two minimal programs of the same job differed by half a second at 256 MiB:
// each difference between them on its own, side by side, with where the time goes.
void BenchMinimalPrograms(const std::wstring& folder, uint64_t size, const BenchPaths& bench) {
  struct Variant {
    const char* label;
    const std::wstring* program;
    const wchar_t* options;
    bool watched;
  };
  const Variant variants[] = {
      {"console program, plain read, into TEMP", &bench.referenceConsole, L"--shell", false},
      {"GUI program, plain read, into TEMP", &bench.reference, L"--shell", false},
      {"GUI + FILE_FLAG_SEQUENTIAL_SCAN", &bench.reference, L"--shell --sequential", false},
      {"GUI + into a new folder", &bench.reference, L"--shell --new-folder", false},
      {"GUI + VirtualAlloc, not HeapAlloc", &bench.reference, L"--shell --virtual-alloc", false},
      {"GUI + sequential + new folder", &bench.reference, WINDOWLESS, false},
      {"the same, watched as the splash runs are", &bench.reference, WINDOWLESS, true},
  };
  const int count = sizeof variants / sizeof variants[0];
  std::vector<Moments> runs[count];
  for (int i = 0; i < bench.runs; ++i) {
    for (int kind : RoundOrder(count)) {
      Sleep(size > 16 * MIB ? 1000 : 100);
      ToInstaller run = RunMinimal(folder, *variants[kind].program, variants[kind].options, variants[kind].watched);
      if (!run.moments.empty()) runs[kind].push_back(run.moments);
    }
  }
  printf("The minimal program, %.0f MiB package, one difference at a time: start to installer\n"
         "start, and its steps (medians, ms)\n", Mib(size));
  printf("  %-40s %8s %8s %8s %8s %8s %8s\n", "", "total", "entry", "read", "hash", "write", "start");
  for (int kind = 0; kind < count; ++kind) {
    const std::vector<Moments>& r = runs[kind];
    printf("  %-40s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f   (%zu runs)\n", variants[kind].label,
           MedianStep(r, nullptr, "installer"), MedianStep(r, nullptr, "entry"), MedianStep(r, "opened", "read"),
           MedianStep(r, "read", "validated"), MedianStep(r, "validated", "written"),
           MedianStep(r, "written", "installer"), r.size());
  }
  printf("\n");
}

// From the installer written to its first instruction, and to ShellExecuteExW's
// return, with each thing the launcher gives the shell added on its own.
void BenchShellCosts(const std::wstring& folder, const BenchPaths& bench) {
  struct Variant {
    const char* label;
    const wchar_t* options;
  };
  const Variant variants[] = {
      {"no COM, no owner, NOCLOSEPROCESS", L"--shell"},
      {"+ COM (STA)", L"--shell --com"},
      {"+ owner window", L"--shell --owner"},
      {"+ SEE_MASK_NOASYNC", L"--shell --mask=100"},
      {"+ SEE_MASK_FLAG_NO_UI", L"--shell --mask=400"},
      {"+ the exefile class", L"--shell --exefile"},
      {"all the launcher gives", L"--shell --com --owner --mask=500 --exefile"},
      {"CreateProcessW instead", L"--start"},
  };
  const int count = sizeof variants / sizeof variants[0];
  std::vector<double> toReturn[count], toInstaller[count];
  for (int i = 0; i < bench.runs; ++i) {
    for (int kind : RoundOrder(count)) {
      Sleep(100);
      Moments run = RunTimelineReference(folder, bench, variants[kind].options);
      if (run.count("written") && run.count("launched") && run.count("installer")) {
        toReturn[kind].push_back(run["launched"] - run["written"]);
        toInstaller[kind].push_back(run["installer"] - run["written"]);
      }
    }
  }
  printf("Starting the written installer (1 MiB): written to ShellExecuteExW's return, and to the\n"
         "installer's first instruction, medians\n");
  for (int kind = 0; kind < count; ++kind) {
    printf("  %-40s %8.1f ms %8.1f ms   (%zu runs)\n", variants[kind].label, Median(toReturn[kind]),
           Median(toInstaller[kind]), toInstaller[kind].size());
  }
  printf("\n");
}
}  // namespace

int main(int argc, char** argv) {
  BenchPaths bench;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--bare=", 7) == 0) bench.bare = WindowsPath(argv[i] + 7);
    if (strncmp(argv[i], "--reference=", 12) == 0) bench.reference = WindowsPath(argv[i] + 12);
    if (strncmp(argv[i], "--reference-console=", 20) == 0) bench.referenceConsole = WindowsPath(argv[i] + 20);
    if (strncmp(argv[i], "--still=", 8) == 0) bench.still = WindowsPath(argv[i] + 8);
    if (strncmp(argv[i], "--baseline=", 11) == 0) bench.baseline = WindowsPath(argv[i] + 11);
    if (strncmp(argv[i], "--timeline=", 11) == 0) bench.timeline = WindowsPath(argv[i] + 11);
    if (strncmp(argv[i], "--baseline-timeline=", 20) == 0) bench.baselineTimeline = WindowsPath(argv[i] + 20);
    if (strncmp(argv[i], "--nsis=", 7) == 0) bench.nsis = WindowsPath(argv[i] + 7);
    if (strncmp(argv[i], "--write-payloads=", 17) == 0) bench.payloads = WindowsPath(argv[i] + 17);
    if (strncmp(argv[i], "--only=", 7) == 0) bench.only = argv[i] + 7;
    if (strncmp(argv[i], "--runs=", 7) == 0) bench.runs = atoi(argv[i] + 7);
    if (strncmp(argv[i], "--size=", 7) == 0) bench.size = strtoull(argv[i] + 7, nullptr, 10) * MIB;
  }
  const bool sizeKnown = bench.size == 0 || bench.size == 1 * MIB || bench.size == 256 * MIB;
  if (!ParseDriverArguments(argc, argv) || bench.bare.empty() || bench.reference.empty() ||
      bench.referenceConsole.empty() || bench.still.empty() || bench.timeline.empty() || bench.runs < 1 ||
      !OnlyNamesKnownParts(bench) || !sizeKnown) {
    fprintf(stderr,
            "usage: %s --launcher=EXE --installer=EXE --work=DIR --bare=EXE --reference=EXE\n"
            "          --reference-console=EXE --still=EXE --timeline=EXE [--nsis=DIR] [--baseline=EXE]\n"
            "          [--baseline-timeline=EXE] [--runs=N] [--only=PART[,PART...]]\n"
            "          (PART: timeline, shell, splash, start, animation or minimal)\n"
            "          [--size=1|256] (start, timeline and minimal at that many MiB alone)\n"
            "          [--write-payloads=DIR]\n",
            argv[0]);
    return 2;
  }
  const uint64_t sizes[] = {1 * MIB, 256 * MIB};
  if (!bench.payloads.empty()) {
    for (uint64_t size : sizes) {
      std::wstring path = bench.payloads + L"\\payload-" + std::to_wstring(size / MIB) + L"MiB.exe";
      Bytes payload = BenchPayload(size);
      if (payload.empty() || !WriteBytes(path, payload)) {
        fprintf(stderr, "cannot write the %llu MiB payload\n", (unsigned long long)(size / MIB));
        return 1;
      }
    }
    return 0;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  std::vector<std::wstring> folders;
  for (uint64_t size : sizes) {
    std::wstring folder = MakeScenarioFolder(L"bench-" + std::to_wstring(size / MIB) + L"MiB", true);
    if (!WritePackage(folder + L"\\Tirvo.pak", size)) {
      fprintf(stderr, "cannot write the %llu MiB package\n", (unsigned long long)(size / MIB));
      return 1;
    }
    CopyFileW(bench.still.c_str(), (folder + L"\\" + STILL_NAME).c_str(), FALSE);
    CopyFileW(bench.timeline.c_str(), (folder + L"\\" + TIMELINE_NAME).c_str(), FALSE);
    if (!bench.baselineTimeline.empty()) {
      CopyFileW(bench.baselineTimeline.c_str(), (folder + L"\\" + BASELINE_TIMELINE_NAME).c_str(), FALSE);
    }
    if (!bench.baseline.empty()) {
      CopyFileW(bench.baseline.c_str(), (folder + L"\\" + BASELINE_NAME).c_str(), FALSE);
    }
    folders.push_back(folder);
  }

  // The sizes the start, the timeline and the minimal programs run at.
  std::vector<int> sized;
  for (int i = 0; i < 2; ++i)
    if (bench.size == 0 || bench.size == sizes[i]) sized.push_back(i);
  if (Only(bench, "timeline")) {
    for (int i : sized) BenchTimeline(folders[i], sizes[i], bench);
  }
  if (bench.only.empty() || Only(bench, "shell")) BenchShellCosts(folders[0], bench);
  if (Only(bench, "minimal")) {
    for (int i : sized) BenchMinimalPrograms(folders[i], sizes[i], bench);
  }
  LauncherToInstaller small, large;
  if (Only(bench, "splash")) BenchSplash(folders[0], bench, small);
  if (Only(bench, "start")) {
    for (int i : sized) BenchInstallerStart(folders[i], sizes[i], bench);
  }
  if (Only(bench, "animation")) BenchAnimation(folders[1], bench, large);
  if (!bench.only.empty()) {
    for (const std::wstring& folder : folders) RemoveTree(folder);
    ClearStagingFolders();
    return 0;
  }
  uint64_t barePeak = BenchSplash(folders[0], bench, small);
  for (int i : sized) BenchInstallerStart(folders[i], sizes[i], bench);
  BenchAnimation(folders[1], bench, large);

  printf("Peak working set (Wine's own libraries included in every figure)\n");
  printf("  bare Win32 window program          %8.1f MiB\n", Mib(barePeak));
  printf("  launcher, %3.0f MiB package         %8.1f MiB   %8.1f MiB as the installer starts\n",
         Mib(sizes[0]), Mib(small.peakWorkingSet), Mib(small.workingSetAtInstaller));
  printf("  launcher, %3.0f MiB package         %8.1f MiB   %8.1f MiB as the installer starts\n",
         Mib(sizes[1]), Mib(large.peakWorkingSet), Mib(large.workingSetAtInstaller));
  printf("  target: at most the package + 16 MiB = %.0f MiB; the %.0f MiB run's peak is %.1f MiB\n"
         "  above the %.0f MiB run's\n",
         Mib(sizes[1] + 16 * MIB), Mib(sizes[1]), Mib(large.peakWorkingSet - small.peakWorkingSet),
         Mib(sizes[0]));
  for (const std::wstring& folder : folders) RemoveTree(folder);
  ClearStagingFolders();
  return 0;
}
