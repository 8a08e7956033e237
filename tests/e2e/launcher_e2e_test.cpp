// The launcher end to end under Wine: the real TirvoSetup.exe beside real
// packages, a real installer process and real windows, watched from outside.
#include <windows.h>
#include <knownfolders.h>
#include <shlwapi.h>
#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installer_control.h"
#include "launcher_driver.h"
#include "text/texts.h"
#include "text/ui_language.h"

namespace {

const wchar_t RECORD_NAME[] = L"installer-record.txt";

std::wstring StartFailedText(bool isFrench, DWORD code) {
  wchar_t text[256];
  wsprintfW(text, GetText(TXT_START_FAILED, isFrench), code);
  return text;
}

std::wstring StagingFolderOf(DWORD processId) {
  return TempFolder() + L"Tirvo " + std::to_wstring(processId);
}

// The French pass is started with TIRVO_EXPECT_FRENCH=1 beside its French locale.
bool FrenchPassRequested() {
  wchar_t value[8] = L"";
  GetEnvironmentVariableW(L"TIRVO_EXPECT_FRENCH", value, 8);
  return wcscmp(value, L"1") == 0;
}

// The language comes from the Unix locale Wine starts with, which the launcher
// inherits from this runner: each language has a pass of its own. Whether a case of
// that language belongs to this pass; the French pass that finds no French
// interface would run nothing it is there for, and fails.
bool InThisLanguagePass(bool french) {
  if (ChooseUiLanguage() == french) return true;
  if (french && FrenchPassRequested()) ADD_FAILURE() << "the French pass sees no French interface";
  return false;
}

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Downloads moved to a folder of its own for the life of this object, as a user
// may move it. A fresh prefix links Downloads, Desktop and Documents to one
// folder, where an archive in Downloads is in the other two as well.
class DownloadsMoved {
 public:
  explicit DownloadsMoved(const std::wstring& folder) {
    CreateDirectoryW(folder.c_str(), nullptr);
    Point(folder.c_str());
  }
  ~DownloadsMoved() { Point(L"%USERPROFILE%\\Downloads"); }  // where a fresh prefix has it

 private:
  static void Point(const wchar_t* path) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                    L"{374DE290-123F-4565-9164-39C4925E467B}", REG_EXPAND_SZ, path,
                    DWORD((wcslen(path) + 1) * sizeof(wchar_t)));
  }
};

// One scenario: a folder holding the launcher and whatever the test puts beside
// it, a record file for the test installer, and the run's observations.
class LauncherRun : public testing::Test {
 protected:
  void SetUp() override {
    ClearStagingFolders();
    rebootOperationsBefore_ = RebootOperations();
    folder_ = MakeScenarioFolder(L"run-" + std::to_wstring(++s_runs), false);
    record_ = folder_ + L"\\" + RECORD_NAME;
  }

  void TearDown() override {
    for (const std::wstring& path : placed_) RemoveTree(path);
    ClearStagingFolders();
  }

  // The launcher in a folder of this scenario (created when missing).
  std::wstring PlaceLauncher(const std::wstring& subfolder = L"") {
    std::wstring where = subfolder.empty() ? folder_ : folder_ + L"\\" + subfolder;
    CreateDirectoryW(where.c_str(), nullptr);
    std::wstring launcher = where + L"\\TirvoSetup.exe";
    EXPECT_TRUE(CopyFileW(g_paths.launcher.c_str(), launcher.c_str(), FALSE));
    return launcher;
  }

  // A fixture copied somewhere outside the scenario folder, removed afterwards.
  void PlaceOutside(const std::wstring& fixture, const std::wstring& destination) {
    ASSERT_TRUE(CopyFixture(fixture, destination));
    placed_.push_back(destination);
  }

  RunResult Run(const std::wstring& launcher, const std::wstring& arguments = L"",
                std::vector<std::pair<std::wstring, std::wstring>> environment = {},
                bool closeSplash = false, std::function<void(DWORD)> beforeStart = nullptr) {
    RunOptions options;
    options.launcher = launcher;
    options.arguments = arguments;
    options.environment = environment;
    options.environment.emplace_back(E2E_RECORD, record_);
    options.closeSplash = closeSplash;
    options.beforeStart = beforeStart;
    RunResult result = RunLauncher(options);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.ended) << "the launcher did not end within " << options.timeoutMs << " ms";
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_LE(result.boxes.size(), 1u) << "more than one box in one run";
    EXPECT_TRUE(result.splash.seen);
    // Nothing in any of these runs stays locked long enough to need a reboot.
    std::vector<std::wstring> scheduled = RebootOperations();
    EXPECT_EQ(rebootOperationsBefore_.size(), scheduled.size())
        << "scheduled for the next reboot: " << Narrow(scheduled.empty() ? L"" : scheduled.back());
    return result;
  }

  bool InstallerRan() const { return FileExists(record_); }

  static int s_runs;
  std::wstring folder_;
  std::wstring record_;
  std::vector<std::wstring> placed_;
  std::vector<std::wstring> rebootOperationsBefore_;
};
int LauncherRun::s_runs = 0;

void ExpectNoBox(const RunResult& result) {
  for (const WarningBox& box : result.boxes) ADD_FAILURE() << "unexpected box: " << Narrow(box.text);
}

// The one warning box of a failed run, exactly as the user sees it.
void ExpectWarningBox(const RunResult& result, const std::wstring& text) {
  ASSERT_EQ(1u, result.boxes.size()) << "expected the box: " << Narrow(text);
  const WarningBox& box = result.boxes[0];
  EXPECT_EQ(L"Tirvo", box.caption);
  EXPECT_EQ(text, box.text) << "shown: " << Narrow(box.text);
  EXPECT_EQ(1, box.textStatics);
  EXPECT_TRUE(box.warningIcon) << "the box does not show the warning icon";
  EXPECT_EQ(1, box.buttons);
  EXPECT_EQ(L"OK", box.buttonText);
  EXPECT_EQ(IDOK, box.buttonId);
  // The splash window is still up when a failure is reported before any hand-off.
  EXPECT_TRUE(box.owned);
}

// ---------------------------------------------------------------------------
// The installer runs and ends.

struct InstallerEnd {
  const wchar_t* arguments;  // as typed after the launcher's quoted path
  const wchar_t* exitCode;
  const wchar_t* package;    // fixture placed as Tirvo.pak
  const wchar_t* stagedName; // the installer's file name in the staging folder
};

class InstallerRunsAndEnds : public LauncherRun, public testing::WithParamInterface<InstallerEnd> {};

TEST_P(InstallerRunsAndEnds, GetsTheLaunchersArgumentsAndIsCleanedUp) {
  const InstallerEnd& end = GetParam();
  CopyFixture(end.package, folder_ + L"\\Tirvo.pak");
  std::wstring launcher = PlaceLauncher();
  RunResult result = Run(launcher, end.arguments, {{E2E_EXIT_CODE, end.exitCode}});
  ExpectNoBox(result);
  ASSERT_TRUE(InstallerRan());
  std::map<std::string, std::wstring> record = ReadRecord(record_);

  std::wstring launcherCommandLine = L"\"" + launcher + L"\"" + end.arguments;
  EXPECT_EQ(std::wstring(PathGetArgsW(launcherCommandLine.c_str())),
            std::wstring(PathGetArgsW(record["commandLine"].c_str())))
      << "installer's command line: " << Narrow(record["commandLine"]);
  std::wstring staging = StagingFolderOf(result.processId);
  EXPECT_EQ(staging, record["workingFolder"]);
  EXPECT_EQ(staging + L"\\" + end.stagedName, record["modulePath"]);
  EXPECT_FALSE(FolderExists(staging));
  EXPECT_TRUE(StagingFolders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, InstallerRunsAndEnds,
    testing::Values(
        InstallerEnd{L"", L"0", L"sound.pak", L"Installer Tirvo.exe"},
        InstallerEnd{L" /S --dir=\"C:\\Program Files\\Tirvo\" \"two words\" x\"y\"", L"3",
                     L"sound.pak", L"Installer Tirvo.exe"},
        InstallerEnd{L"  lead  and  inner  blanks ", L"0", L"odd-name.pak",
                     L"Setup_Tirvo_1 \u00E9.exe"},
        // 32-bit installers: the test installer built for x86, and real NSIS ones
        // (which take /S, /D= and /NCRC for themselves, so none is given here).
        InstallerEnd{L" /S --dir=\"C:\\Program Files\\Tirvo\" \"two words\" x\"y\"", L"3",
                     L"x86.pak", L"Installer Tirvo.exe"},
        InstallerEnd{L" --dir=\"C:\\Program Files\\Tirvo\" \"two words\"", L"0", L"nsis-wizard.pak",
                     L"Installer Tirvo.exe"},
        InstallerEnd{L" --dir=\"C:\\Program Files\\Tirvo\" \"two words\"", L"0", L"nsis-bootstrapper.pak",
                     L"Installer Tirvo.exe"},
        InstallerEnd{L" /S \"two words\"", L"0", L"txt-name.pak", L"setup.txt"}));

TEST_F(LauncherRun, SplashWindowIsABorderlessPopupCentredOnTheWorkArea) {
  CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak");
  RunResult result = Run(PlaceLauncher(), L"", {{E2E_RUN_MS, L"300"}});
  ExpectNoBox(result);
  const SplashSighting& splash = result.splash;
  ASSERT_TRUE(splash.seen);
  EXPECT_EQ(L"Tirvo", splash.title);
  // Wine reports WS_CLIPSIBLINGS on every top-level window.
  EXPECT_EQ((LONG)WS_POPUP, splash.style & ~(LONG)(WS_CLIPSIBLINGS | WS_VISIBLE));
  EXPECT_EQ((LONG)WS_EX_APPWINDOW, splash.exStyle);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(600, splash.rect.right - splash.rect.left);
  EXPECT_EQ(250, splash.rect.bottom - splash.rect.top);
  EXPECT_EQ(work.left + (work.right - work.left - 600) / 2, splash.rect.left);
  EXPECT_EQ(work.top + (work.bottom - work.top - 250) / 2, splash.rect.top);
  EXPECT_GE(splash.firstVisibleMs, 0);
}

// A run that overruns its time is ended with the installer it started, so that the
// installer's window, known by its class, cannot stand in for the next run's.
TEST_F(LauncherRun, AnOverrunRunEndsWithItsInstaller) {
  CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak");
  RunOptions options;
  options.launcher = PlaceLauncher();
  options.environment = {{E2E_RECORD, record_}, {E2E_WINDOW, L"now"}, {E2E_RUN_MS, L"60000"}};
  options.timeoutMs = 4000;
  RunResult result = RunLauncher(options);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.ended);
  ASSERT_TRUE(InstallerRan());
  EXPECT_EQ(nullptr, FindWindowW(L"Tirvo.E2E.Installer", nullptr)) << "the installer outlived its overrun launcher";
}

TEST_F(LauncherRun, CloseRequestToTheSplashWindowIsRefused) {
  CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak");
  // The installer shows no window and lives long enough to see the splash stay.
  RunResult result = Run(PlaceLauncher(), L"", {{E2E_RUN_MS, L"1500"}}, true);
  ExpectNoBox(result);
  ASSERT_GE(result.closeSentMs, 0);
  bool lookedLater = false;
  for (const Sample& sample : result.samples) {
    if (sample.ms < result.closeSentMs + 200 || sample.ms > result.closeSentMs + 1000) continue;
    lookedLater = true;
    EXPECT_TRUE(sample.splashExists && sample.splashVisible) << "splash gone at " << sample.ms << " ms";
  }
  EXPECT_TRUE(lookedLater);
  EXPECT_TRUE(InstallerRan());
}

// ---------------------------------------------------------------------------
// Every failure ends in the one box, and the launcher still exits with 0.

struct Failure {
  const char* name;
  const wchar_t* beside;        // fixture placed as Tirvo.pak beside the launcher, or none
  const wchar_t* inDownloads;   // or: fixture placed in Downloads as Broken_Setup.zip, the
                                // launcher started from a folder named after it
  bool french;
  TextId text;
};

class FailureBox : public LauncherRun, public testing::WithParamInterface<Failure> {};

TEST_P(FailureBox, ShowsTheTextAndLeavesNothingInTemp) {
  const Failure& failure = GetParam();
  if (!InThisLanguagePass(failure.french)) GTEST_SKIP() << "for the other language's pass";
  if (failure.beside) CopyFixture(failure.beside, folder_ + L"\\Tirvo.pak");
  if (failure.inDownloads)
    PlaceOutside(failure.inDownloads, KnownFolder(FOLDERID_Downloads) + L"\\Broken_Setup.zip");
  std::wstring launcher = PlaceLauncher(failure.inDownloads ? L"Temp2_Broken_Setup.zip" : L"");
  RunResult result = Run(launcher, L" --unused");

  std::wstring expected = failure.text == TXT_START_FAILED
                              // The shell's code for an image it cannot load.
                              ? StartFailedText(failure.french, ERROR_BAD_EXE_FORMAT)
                              : GetText(failure.text, failure.french);
  ExpectWarningBox(result, expected);
  EXPECT_FALSE(InstallerRan());
  // Nothing is left, and nothing is there while the box is up: a failed launch
  // is reported only after the staging folder has gone.
  if (!result.boxes.empty()) {
    EXPECT_TRUE(result.boxes[0].stagingFolders.empty());
  }
  EXPECT_TRUE(StagingFolders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureBox,
    testing::Values(
        Failure{"NoPackageEnglish", nullptr, nullptr, false, TXT_PACKAGE_MISSING},
        Failure{"NoPackageFrench", nullptr, nullptr, true, TXT_PACKAGE_MISSING},
        Failure{"DamagedBeside", L"damaged.pak", nullptr, false, TXT_PACKAGE_DAMAGED},
        Failure{"DamagedInZip", nullptr, L"damaged.zip", false, TXT_PACKAGE_DAMAGED},
        Failure{"UnwritableName", L"unwritable.pak", nullptr, false, TXT_WRITE_FAILED},
        Failure{"PathTooLong", L"long-name.pak", nullptr, false, TXT_PATH_TOO_LONG},
        Failure{"NotExecutable", L"not-executable.pak", nullptr, false, TXT_START_FAILED},
        Failure{"NotExecutableFrench", L"not-executable.pak", nullptr, true, TXT_START_FAILED}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The job starts before the splash window exists, and waits for it.

// A variant of the launcher built beside this runner.
std::wstring LauncherVariant(const wchar_t* name) {
  wchar_t runner[MAX_PATH];
  GetModuleFileNameW(nullptr, runner, MAX_PATH);
  PathRemoveFileSpecW(runner);
  return std::wstring(runner) + L"\\" + name + L".exe";
}

// The launcher built with a splash window that comes late or not at all
// (window_fault.cpp).
std::wstring WindowFaultLauncher() { return LauncherVariant(L"tirvo_window_fault_launcher"); }

struct WindowFault {
  const char* name;
  const wchar_t* fault;    // TIRVO_TEST_WINDOW_FAULT
  const wchar_t* package;  // fixture placed as Tirvo.pak, or none
  bool installerRuns;
  bool startFails;         // no window: the start-up box, not the splash's
};

class LateWindow : public LauncherRun, public testing::WithParamInterface<WindowFault> {};

TEST_P(LateWindow, EndsInOneBoxAfterTheSplashOrRunsTheInstaller) {
  const WindowFault& fault = GetParam();
  if (fault.package) {
    ASSERT_TRUE(CopyFixture(fault.package, folder_ + L"\\Tirvo.pak"));
  }
  std::wstring launcher = folder_ + L"\\TirvoSetup.exe";
  ASSERT_TRUE(CopyFileW(WindowFaultLauncher().c_str(), launcher.c_str(), FALSE));
  RunOptions options;
  options.launcher = launcher;
  options.environment = {{L"TIRVO_TEST_WINDOW_FAULT", fault.fault}, {E2E_RECORD, record_}};
  RunResult result = RunLauncher(options);
  ASSERT_TRUE(result.ended) << "the launcher did not end";
  EXPECT_EQ(0u, result.exitCode);
  EXPECT_EQ(fault.installerRuns, InstallerRan());
  if (fault.startFails) {
    // The worker, started long before, had read the package and was waiting for the
    // window: it stages, runs and reports nothing.
    EXPECT_FALSE(result.splash.seen);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(StartFailedText(ChooseUiLanguage(), ERROR_NOT_ENOUGH_MEMORY), result.boxes[0].text);
    EXPECT_FALSE(result.boxes[0].owned);
    EXPECT_TRUE(result.boxes[0].stagingFolders.empty());
  } else if (fault.installerRuns) {
    ExpectNoBox(result);
  } else {
    // Owned by the splash: it was on the screen when the box came.
    ExpectWarningBox(result, GetText(TXT_PACKAGE_MISSING, ChooseUiLanguage()));
  }
  EXPECT_TRUE(StagingFolders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    StartAtOnce, LateWindow,
    testing::Values(WindowFault{"SlowWindowNoPackage", L"slow", nullptr, false, false},
                    WindowFault{"SlowWindowSoundPackage", L"slow", L"sound.pak", true, false},
                    WindowFault{"NoWindowSoundPackage", L"fail", L"sound.pak", false, true},
                    // Found wanting before the window failed: the start-up box alone.
                    WindowFault{"NoWindowNoPackage", L"fail", nullptr, false, true},
                    WindowFault{"NoWindowDamagedPackage", L"fail", L"damaged.pak", false, true}),
    [](const testing::TestParamInfo<WindowFault>& info) { return std::string(info.param.name); });

// The installer starts only once the splash is on the screen and in front, however
// late it is shown: otherwise Windows would open the installer's elevation prompt
// minimised in the task bar (late_show.cpp shows it 250 ms late).
TEST_F(LauncherRun, InstallerStartsOnlyOnceTheSplashIsShownAndInFront) {
  ASSERT_TRUE(CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak"));
  std::wstring launcher = folder_ + L"\\TirvoSetup.exe";
  ASSERT_TRUE(CopyFileW(LauncherVariant(L"tirvo_late_show_launcher").c_str(), launcher.c_str(), FALSE));
  std::wstring owner = folder_ + L"\\owner.txt";
  for (int run = 1; run <= 4; ++run) {
    DeleteFileW(owner.c_str());
    DeleteFileW(record_.c_str());
    RunResult result = Run(launcher, L"", {{L"TIRVO_TEST_OWNER_RECORD", owner}});
    ExpectNoBox(result);
    EXPECT_TRUE(InstallerRan()) << "run " << run;
    std::map<std::string, std::wstring> state = ReadRecord(owner);
    EXPECT_EQ(L"1", state["visible"]) << "run " << run << ": the owner was hidden as the launch began";
    EXPECT_EQ(L"1", state["foreground"]) << "run " << run << ": the owner was not in front as the launch began";
  }
}

// ---------------------------------------------------------------------------
// Started straight from the zip archive in the shell.

TEST_F(LauncherRun, FromAZipFolderTakesThePackageFromTheArchiveInDownloads) {
  DownloadsMoved downloads(folder_ + L"\\Downloads");
  ASSERT_EQ(folder_ + L"\\Downloads", KnownFolder(FOLDERID_Downloads));
  PlaceOutside(L"sound.zip", KnownFolder(FOLDERID_Downloads) + L"\\Setup.zip");
  for (const GUID& other : {FOLDERID_Desktop, FOLDERID_Documents, FOLDERID_Profile})
    ASSERT_FALSE(FileExists(KnownFolder(other) + L"\\Setup.zip"));
  RunResult result = Run(PlaceLauncher(L"Temp1_Setup.zip"), L" from-zip");
  ExpectNoBox(result);
  ASSERT_TRUE(InstallerRan());
  std::map<std::string, std::wstring> record = ReadRecord(record_);
  EXPECT_EQ(StagingFolderOf(result.processId), record["workingFolder"]);
  EXPECT_TRUE(StagingFolders().empty());
}

// ---------------------------------------------------------------------------
// Memory: the installer's file is the only copy left while the installer runs.

TEST_F(LauncherRun, PackageIsReleasedBeforeTheInstallerRuns) {
  std::wstring package = folder_ + L"\\Tirvo.pak";
  ASSERT_TRUE(CopyFixture(L"large.pak", package));
  uint64_t packageBytes = FileSize(package);
  RunResult result = Run(PlaceLauncher());
  ExpectNoBox(result);
  ASSERT_TRUE(InstallerRan());
  std::map<std::string, std::wstring> record = ReadRecord(record_);
  ASSERT_EQ(std::to_wstring(result.processId), record["parentProcessId"]);
  // The launcher's working set as the installer starts, next to a package larger
  // than all the rest of it (about 27 MB under Wine), which it held at its peak.
  uint64_t workingSet = _wcstoui64(record["parentWorkingSet"].c_str(), nullptr, 10);
  ASSERT_GT(workingSet, 0u) << "the installer could not read the launcher's memory";
  EXPECT_LT(workingSet, packageBytes) << "peak " << Narrow(record["parentPeakWorkingSet"]) << " bytes, "
                                      << packageBytes << " in the package";
}

// ---------------------------------------------------------------------------
// Clean-up after the installer.

TEST_F(LauncherRun, StagedFileHeldOpenAfterTheInstallerEndsIsRemovedByALaterAttempt) {
  CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak");
  RunResult result = Run(PlaceLauncher(), L"", {{E2E_HOLD_MS, L"1000"}});
  ExpectNoBox(result);
  ASSERT_TRUE(InstallerRan());
  std::map<std::string, std::wstring> record = ReadRecord(record_);
  double installerStart = CountToMs(_wtoi64(record["startCount"].c_str()));
  // The launcher kept trying until the holder let go, then removed both.
  EXPECT_GE(result.startMs + result.endMs - installerStart, 900.0);
  EXPECT_FALSE(FolderExists(StagingFolderOf(result.processId)));
}

TEST_F(LauncherRun, FilesLeftByTheInstallerKeepTheFolderButNotTheStagedFile) {
  CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak");
  RunResult result = Run(PlaceLauncher(), L"", {{E2E_LEAVE_FILE, L"install.log"}});
  ExpectNoBox(result);
  ASSERT_TRUE(InstallerRan());
  std::wstring staging = StagingFolderOf(result.processId);
  ASSERT_TRUE(FolderExists(staging));
  EXPECT_EQ(std::vector<std::wstring>{L"install.log"}, FolderEntries(staging));
}

// ---------------------------------------------------------------------------
// The staging folder is the launcher's alone.

// Whoever makes "Tirvo <pid>" first, knowing that Wine (and Windows, often enough)
// hands out the same IDs again, would choose what lies beside the installer. Folders
// planted at the launcher's own names before its first instruction are never used.
TEST_F(LauncherRun, FoldersPlantedAtItsNamesAreLeftAsTheyWere) {
  CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak");
  std::vector<std::wstring> planted;
  auto plant = [&planted](DWORD processId) {
    for (const wchar_t* suffix : {L"", L"-2"}) {
      std::wstring name = StagingFolderOf(processId) + suffix;
      CreateDirectoryW(name.c_str(), nullptr);
      HANDLE dll = CreateFileW((name + L"\\version.dll").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      DWORD written = 0;
      WriteFile(dll, "planted", 7, &written, nullptr);
      CloseHandle(dll);
      planted.push_back(name);
    }
  };
  RunResult result = Run(PlaceLauncher(), L" /S", {}, false, plant);
  ExpectNoBox(result);
  ASSERT_TRUE(InstallerRan());
  std::wstring staging = StagingFolderOf(result.processId) + L"-3";
  EXPECT_EQ(staging, ReadRecord(record_)["workingFolder"]);
  EXPECT_FALSE(FolderExists(staging));
  ASSERT_EQ(2u, planted.size());
  for (const std::wstring& name : planted) {
    EXPECT_EQ(std::vector<std::wstring>{L"version.dll"}, FolderEntries(name)) << Narrow(name);
    EXPECT_EQ(7u, FileSize(name + L"\\version.dll")) << Narrow(name);
  }
}

// Held open from its making, the folder cannot be renamed away from under the
// installer, and so nothing else can be put at its path; nor can it be removed.
// (Under Wine the installer's running image alone also keeps its folder in place;
// the staging tests show the folder's own hold, once the file is let go.)
TEST_F(LauncherRun, StagingFolderCannotBeRenamedOrRemovedWhileTheInstallerRuns) {
  CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak");
  bool renamed = true;
  bool removed = true;
  std::wstring seen;
  std::thread attacker([&] {
    for (double deadline = NowMs() + 15000; !FileExists(record_) && NowMs() < deadline;) Sleep(5);
    seen = ReadRecord(record_)["workingFolder"];
    if (seen.empty()) return;
    std::wstring moved = seen + L" moved";
    renamed = MoveFileW(seen.c_str(), moved.c_str()) != FALSE;
    if (renamed) MoveFileW(moved.c_str(), seen.c_str());
    removed = RemoveDirectoryW(seen.c_str()) != FALSE;
  });
  RunResult result = Run(PlaceLauncher(), L"", {{E2E_RUN_MS, L"1500"}});
  attacker.join();
  ExpectNoBox(result);
  ASSERT_FALSE(seen.empty()) << "the installer did not run";
  EXPECT_FALSE(renamed) << "the staging folder was renamed while the installer ran";
  EXPECT_FALSE(removed);
  EXPECT_FALSE(FolderExists(seen));
  EXPECT_TRUE(StagingFolders().empty());
}

// ---------------------------------------------------------------------------
// Hand-off to the installer's first window.

struct HandOff {
  const char* name;
  const wchar_t* mode;     // the installer's window: now, delay (created 1 s late), hidden (shown 1 s late)
  const wchar_t* width;
  const wchar_t* height;
  bool handedOff;          // the splash window gives way to it
};

class HandOffToInstallerWindow : public LauncherRun, public testing::WithParamInterface<HandOff> {};

// The splash is hidden a few watch ticks (100 ms each) after the window shows.
const double HAND_OFF_LIMIT_MS = 500;

TEST_P(HandOffToInstallerWindow, HidesTheSplashOnlyForAVisibleWindowOfTheSize) {
  const HandOff& handOff = GetParam();
  CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak");
  // The installer lives on with its window up, so the hand-off is seen while it
  // is there (hiding the splash stalls Wine for about 2 s).
  RunResult result = Run(PlaceLauncher(), L"",
                         {{E2E_WINDOW, handOff.mode}, {E2E_WINDOW_DELAY_MS, L"1000"},
                          {E2E_WINDOW_WIDTH, handOff.width}, {E2E_WINDOW_HEIGHT, handOff.height},
                          {E2E_RUN_MS, L"2200"}});
  ExpectNoBox(result);
  ASSERT_TRUE(InstallerRan());

  double windowShown = -1;
  double splashHidden = -1;
  bool shownAgain = false;
  for (const Sample& sample : result.samples) {
    // A sample may be the first to see the window and already see the splash gone:
    // the hand-off can fall between two samples.
    if (sample.installerWindowVisible && windowShown < 0) windowShown = sample.ms;
    // Until the installer's window shows (it may not exist yet, or be hidden),
    // the splash stays up.
    if (windowShown < 0 && result.splash.firstVisibleMs >= 0 &&
        sample.ms >= result.splash.firstVisibleMs) {
      EXPECT_TRUE(sample.splashVisible) << "splash hidden at " << sample.ms
                                        << " ms before the installer's window showed";
    }
    if (windowShown >= 0 && sample.installerWindowVisible && sample.splashExists &&
        !sample.splashVisible && splashHidden < 0)
      splashHidden = sample.ms;
    if (splashHidden >= 0 && sample.splashVisible) shownAgain = true;
  }
  EXPECT_FALSE(shownAgain) << "the splash showed again after the hand-off";
  ASSERT_GE(windowShown, 0) << "the installer's window was never seen";
  if (handOff.handedOff) {
    ASSERT_GE(splashHidden, 0) << "the splash stayed while the installer's window was up";
    EXPECT_LE(splashHidden - windowShown, HAND_OFF_LIMIT_MS);
  } else {
    EXPECT_LT(splashHidden, 0) << "the splash was hidden " << splashHidden - windowShown
                               << " ms after a window too small to take it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HandOffToInstallerWindow,
    testing::Values(HandOff{"Large", L"now", L"400", L"300", true},
                    HandOff{"Exactly50x50", L"now", L"50", L"50", true},
                    HandOff{"TooNarrow49x400", L"now", L"49", L"400", false},
                    HandOff{"TooLow400x49", L"now", L"400", L"49", false},
                    HandOff{"Delayed", L"delay", L"400", L"300", true},
                    HandOff{"HiddenThenShown", L"hidden", L"400", L"300", true}),
    [](const testing::TestParamInfo<HandOff>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Hand-off to a window of a process the installer started, as a bootstrapper
// does: it starts the real wizard and waits for it.

// A watch tick is 100 ms: the window is taken at the first tick after it shows,
// the second at the latest. A timer message is the last a thread is given, so
// on a loaded machine it comes some tens of ms late: that much is allowed too.
const double TWO_WATCH_TICKS_MS = 200;
const double TIMER_LATENESS_MS = 100;
const wchar_t BYSTANDER_CLASS[] = L"Tirvo.E2E.Bystander";

// What the samples of a run show of the hand-off, in ms since the start; -1: never.
struct HandOffSeen {
  double windowShown = -1;        // the test installer's window first visible
  double splashHidden = -1;       // the splash first hidden, its window up
  double hiddenBeforeWindow = -1; // the splash hidden while no such window showed yet
  bool shownAgain = false;        // the splash visible after it was hidden
};

HandOffSeen SeeHandOff(const RunResult& result) {
  HandOffSeen seen;
  for (const Sample& sample : result.samples) {
    if (sample.installerWindowVisible && seen.windowShown < 0) seen.windowShown = sample.ms;
    bool hidden = sample.splashExists && !sample.splashVisible;
    if (seen.windowShown < 0) {
      bool splashWasUp = result.splash.firstVisibleMs >= 0 && sample.ms >= result.splash.firstVisibleMs;
      if (splashWasUp && !sample.splashVisible && seen.hiddenBeforeWindow < 0) seen.hiddenBeforeWindow = sample.ms;
    } else if (hidden && sample.installerWindowVisible && seen.splashHidden < 0) {
      seen.splashHidden = sample.ms;
    }
    if (seen.splashHidden >= 0 && sample.splashVisible) seen.shownAgain = true;
  }
  return seen;
}

// The process's environment without the test installer's orders, with these instead.
std::wstring EnvironmentBlockWith(const std::vector<std::pair<std::wstring, std::wstring>>& orders) {
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* at = current; *at; at += wcslen(at) + 1) {
    if (_wcsnicmp(at, L"TIRVO_E2E_", 10) == 0) continue;
    block += at;
    block += L'\0';
  }
  FreeEnvironmentStringsW(current);
  for (const auto& order : orders) {
    block += order.first + L"=" + order.second;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Another program, unrelated to the installer: the test installer's own file,
// started by this runner as soon as the installer has recorded itself (so it is
// created after it), showing a window of the installer's size at once.
class Bystander {
 public:
  explicit Bystander(const std::wstring& record) : thread_([this, record] { Run(record); }) {}
  ~Bystander() {
    if (thread_.joinable()) thread_.join();
    if (!process_.hProcess) return;
    if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  // After the run: NowMs() when its window was first seen visible; -1: never.
  double ShownMs() {
    if (thread_.joinable()) thread_.join();
    return shownMs_;
  }

 private:
  void Run(const std::wstring& record) {
    double deadline = NowMs() + 15000;
    while (!FileExists(record) && NowMs() < deadline) Sleep(5);
    std::wstring environment = EnvironmentBlockWith(
        {{E2E_WINDOW, L"now"}, {E2E_WINDOW_CLASS, BYSTANDER_CLASS}, {E2E_RUN_MS, L"3000"}});
    std::wstring commandLine = L"\"" + g_paths.installer + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessW(g_paths.installer.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, &environment[0], nullptr, &startup, &process_))
      return;
    for (deadline = NowMs() + 5000; NowMs() < deadline; Sleep(5)) {
      HWND window = FindWindowW(BYSTANDER_CLASS, nullptr);
      if (window && IsWindowVisible(window)) {
        shownMs_ = NowMs();
        return;
      }
    }
  }

  PROCESS_INFORMATION process_ = {};
  double shownMs_ = -1;
  std::thread thread_;
};

struct DescendantHandOff {
  const char* name;
  const wchar_t* depth;   // generations below the installer: 1 a child, 2 a grandchild
  bool smallFirst;        // a 20 x 20 window of that process shows first
  bool bystander;         // an unrelated program's window shows meanwhile
};

class HandOffToDescendantWindow : public LauncherRun,
                                  public testing::WithParamInterface<DescendantHandOff> {};

TEST_P(HandOffToDescendantWindow, HidesTheSplashForItsWindowAndWaitsForTheInstaller) {
  const DescendantHandOff& handOff = GetParam();
  CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak");
  std::wstring launcher = PlaceLauncher();
  std::unique_ptr<Bystander> bystander;
  if (handOff.bystander) bystander.reset(new Bystander(record_));
  // The window shows late enough for the bystander's to be up first, and stays
  // long enough for the hand-off to be seen while it is there.
  RunResult result = Run(launcher, L"",
                         {{E2E_WINDOW_DEPTH, handOff.depth}, {E2E_WINDOW, L"delay"},
                          {E2E_WINDOW_DELAY_MS, L"1500"}, {E2E_RUN_MS, L"2700"},
                          {E2E_SMALL_WINDOW, handOff.smallFirst ? L"1" : L"0"}});
  ExpectNoBox(result);
  ASSERT_TRUE(InstallerRan());

  HandOffSeen seen = SeeHandOff(result);
  ASSERT_GE(seen.windowShown, 0) << "the wizard's window was never seen";
  EXPECT_LT(seen.hiddenBeforeWindow, 0) << "splash hidden at " << seen.hiddenBeforeWindow
                                        << " ms, before the wizard's window showed at "
                                        << seen.windowShown << " ms";
  ASSERT_GE(seen.splashHidden, 0) << "the splash stayed beside the wizard's window";
  EXPECT_LE(seen.splashHidden - seen.windowShown, TWO_WATCH_TICKS_MS + TIMER_LATENESS_MS);
  EXPECT_FALSE(seen.shownAgain);
  if (bystander) {
    double shown = bystander->ShownMs();
    ASSERT_GE(shown, 0) << "the bystander's window never showed";
    // It was up for several ticks before the wizard's window, and was not taken.
    EXPECT_LE(shown - result.startMs, seen.windowShown - 3 * 100.0);
  }
  // The launcher waited for the installer, which waited for the wizard, and
  // cleaned up after it.
  EXPECT_FALSE(FolderExists(StagingFolderOf(result.processId)));
}

INSTANTIATE_TEST_SUITE_P(
    Descendants, HandOffToDescendantWindow,
    testing::Values(DescendantHandOff{"Child", L"1", false, false},
                    DescendantHandOff{"Grandchild", L"2", false, false},
                    DescendantHandOff{"SmallWindowFirst", L"1", true, false},
                    DescendantHandOff{"UnrelatedProgramMeanwhile", L"1", false, true}),
    [](const testing::TestParamInfo<DescendantHandOff>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The same hand-off to 32-bit installers, which run under WoW64: the test
// installer built for x86 with its window or its child's, and real NSIS
// installers, whose wizard is a #32770 dialog of the installer or, from a
// bootstrapper, of a child it unpacked into a temporary folder of its own.

// NSIS adds the page's own words to the caption.
const wchar_t NSIS_CAPTION[] = L"Tirvo NSIS test: Installing";

struct ThirtyTwoBitHandOff {
  const char* name;
  const wchar_t* package;
  const wchar_t* depth;           // the test installer's generations down to the window
  const wchar_t* installerTitle;  // a real installer's window; null: the test installer's
};

class HandOffTo32BitInstaller : public LauncherRun, public testing::WithParamInterface<ThirtyTwoBitHandOff> {};

TEST_P(HandOffTo32BitInstaller, HidesTheSplashForItsWindowWaitsAndCleansUp) {
  const ThirtyTwoBitHandOff& handOff = GetParam();
  ASSERT_TRUE(CopyFixture(handOff.package, folder_ + L"\\Tirvo.pak"));
  RunOptions options;
  options.launcher = PlaceLauncher();
  options.arguments = L" --lang=fr \"two words\"";
  options.environment = {{E2E_RECORD, record_}, {E2E_WINDOW_DEPTH, handOff.depth},
                         {E2E_WINDOW, L"delay"}, {E2E_WINDOW_DELAY_MS, L"1000"}, {E2E_RUN_MS, L"2500"}};
  if (handOff.installerTitle) options.installerTitle = handOff.installerTitle;
  RunResult result = RunLauncher(options);
  ASSERT_TRUE(result.ended) << "the launcher did not end";
  ExpectNoBox(result);
  ASSERT_TRUE(InstallerRan()) << "the 32-bit installer never started";
  std::map<std::string, std::wstring> record = ReadRecord(record_);
  EXPECT_EQ(std::wstring(L"--lang=fr \"two words\""), std::wstring(PathGetArgsW(record["commandLine"].c_str())));
  std::wstring staging = StagingFolderOf(result.processId);
  EXPECT_EQ(staging + L"\\Installer Tirvo.exe", record["modulePath"]);
  EXPECT_EQ(staging, record["workingFolder"]);

  HandOffSeen seen = SeeHandOff(result);
  ASSERT_GE(seen.windowShown, 0) << "the installer's window was never seen";
  EXPECT_LT(seen.hiddenBeforeWindow, 0) << "splash hidden at " << seen.hiddenBeforeWindow
                                        << " ms, before the installer's window showed at " << seen.windowShown;
  ASSERT_GE(seen.splashHidden, 0) << "the splash stayed beside the installer's window";
  EXPECT_LE(seen.splashHidden - seen.windowShown, TWO_WATCH_TICKS_MS + TIMER_LATENESS_MS);
  EXPECT_FALSE(seen.shownAgain);
  // The launcher waited for the installer, and the installer for its window.
  double windowLastSeen = -1;
  for (const Sample& sample : result.samples)
    if (sample.installerWindowVisible) windowLastSeen = sample.ms;
  EXPECT_GE(result.endMs, windowLastSeen);
  EXPECT_GE(windowLastSeen - seen.windowShown, 1000.0) << "the window was up only briefly";
  EXPECT_FALSE(FolderExists(staging));
  EXPECT_TRUE(StagingFolders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ThirtyTwoBit, HandOffTo32BitInstaller,
    testing::Values(ThirtyTwoBitHandOff{"TestInstaller", L"x86.pak", L"0", nullptr},
                    ThirtyTwoBitHandOff{"TestInstallerChild", L"x86.pak", L"1", nullptr},
                    ThirtyTwoBitHandOff{"NsisWizard", L"nsis-wizard.pak", L"0", NSIS_CAPTION},
                    ThirtyTwoBitHandOff{"NsisBootstrapper", L"nsis-bootstrapper.pak", L"0", NSIS_CAPTION}),
    [](const testing::TestParamInfo<ThirtyTwoBitHandOff>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A signed launcher runs only an installer signed with its own certificate.
// The launchers and packages are signed at test time (make_signed_fixtures.py).
//
// These tests rely on Wine's WinVerifyTrust, which does not compare a signature's
// messageDigest attribute with the content it signs: a SignerInfo copied onto
// another file's digest verifies here, so no test under Wine can show that a signed
// launcher refuses such a forgery, as Windows does. The Linux tool's row does
// (UncoveredSignatureDataTest in pack_dist_test.py).

struct SignaturePair {
  const char* name;
  const wchar_t* launcher;  // a signed launcher from the fixtures, or null: the unsigned build
  const wchar_t* package;
  uint32_t refusal;         // the code in the box, or 0 when the installer runs
  bool french;
};

class SignedPair : public LauncherRun, public testing::WithParamInterface<SignaturePair> {};

// Runs tirvo-pack.exe (TIRVO_PACK, a Unix path) dist on the pair, into folder:
// false when it cannot be started; its exit code and its standard error otherwise.
bool RunToolDist(const std::wstring& launcher, const std::wstring& package, const std::wstring& folder,
                 DWORD& exitCode, std::string& errors) {
  char tool[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("TIRVO_PACK", tool, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::wstring errorFile = folder + L"\\tool-errors.txt";
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE errorOut = CreateFileW(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (errorOut == INVALID_HANDLE_VALUE) return false;
  std::wstring program = WindowsPath(tool);
  std::wstring commandLine = L"\"" + program + L"\" dist --launcher \"" + launcher + L"\" --package \"" + package +
                             L"\" -o \"" + folder + L"\\Tirvo.zip\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = errorOut;
  startup.hStdOutput = errorOut;
  PROCESS_INFORMATION process = {};
  bool ran = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process) &&
             WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0 &&
             GetExitCodeProcess(process.hProcess, &exitCode);
  if (process.hProcess) {
    if (!ran) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(errorOut);
  errors.clear();
  HANDLE in = CreateFileW(errorFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  char buffer[4096];
  DWORD read = 0;
  while (in != INVALID_HANDLE_VALUE && ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    errors.append(buffer, read);
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  return ran;
}

TEST_P(SignedPair, RunsOrIsRefusedWithTheCode) {
  const SignaturePair& pair = GetParam();
  if (!InThisLanguagePass(pair.french)) GTEST_SKIP() << "for the other language's pass";
  ASSERT_TRUE(CopyFixture(std::wstring(L"signed\\") + pair.package, folder_ + L"\\Tirvo.pak"));
  std::wstring launcher = PlaceLauncher();
  if (pair.launcher) {
    ASSERT_TRUE(CopyFixture(std::wstring(L"signed\\") + pair.launcher, launcher));
  }
  RunResult result = Run(launcher);

  if (pair.refusal == 0) {
    ExpectNoBox(result);
    ASSERT_TRUE(InstallerRan());
    // The verifier's libraries are loaded for a signed launcher alone.
    std::wstring modules = ReadRecord(record_)["parentModules"];
    ASSERT_NE(modules.find(L"kernel32.dll|"), std::wstring::npos) << "the launcher's libraries were not listed";
    for (const wchar_t* library : {L"wintrust.dll|", L"crypt32.dll|"}) {
      EXPECT_EQ(modules.find(library) != std::wstring::npos, pair.launcher != nullptr) << Narrow(library);
    }
  } else {
    wchar_t text[512];
    wsprintfW(text, GetText(TXT_NOT_TRUSTED, pair.french), pair.refusal);
    ExpectWarningBox(result, text);
    EXPECT_FALSE(InstallerRan()) << "the refused installer was started";
    if (!result.boxes.empty()) {
      EXPECT_TRUE(result.boxes[0].stagingFolders.empty());
    }
  }
  EXPECT_TRUE(StagingFolders().empty());

  // The publisher's tool comes to the launcher's verdict on the same pair.
  DWORD toolExit = 0;
  std::string toolErrors;
  ASSERT_TRUE(RunToolDist(launcher, folder_ + L"\\Tirvo.pak", folder_, toolExit, toolErrors));
  if (pair.refusal == 0) {
    EXPECT_EQ(toolExit, 0u) << toolErrors;
  } else {
    EXPECT_EQ(toolExit, 2u) << toolErrors;
    // A package whose installer no launcher could write is refused for that first,
    // before any signature is looked at.
    if (wcscmp(pair.package, L"signed-a-unwritable.pak") != 0) {
      char code[16];
      wsprintfA(code, "0x%08X", pair.refusal);
      EXPECT_NE(toolErrors.find(code), std::string::npos) << toolErrors;
    }
  }
}

const uint32_t NOT_SIGNED = 0x800B0100;          // TRUST_E_NOSIGNATURE
const uint32_t ANOTHER_SIGNER = 0x800B0004;      // TRUST_E_SUBJECT_NOT_TRUSTED
const uint32_t CHANGED_AFTER_SIGNING = 0x80096010;  // TRUST_E_BAD_DIGEST
const uint32_t NO_SIGNER = 0x80096004;              // TRUST_E_CERT_SIGNATURE

INSTANTIATE_TEST_SUITE_P(
    Signatures, SignedPair,
    testing::Values(
        SignaturePair{"UnsignedWithUnsigned", nullptr, L"unsigned.pak", 0, false},
        SignaturePair{"UnsignedWithSigned", nullptr, L"signed-a.pak", 0, false},
        SignaturePair{"SignedWithSameSigner", L"launcher-a.exe", L"signed-a.pak", 0, false},
        SignaturePair{"SignedWithUnsigned", L"launcher-a.exe", L"unsigned.pak", NOT_SIGNED, false},
        SignaturePair{"SignedWithAnotherSigner", L"launcher-a.exe", L"signed-b.pak", ANOTHER_SIGNER, false},
        SignaturePair{"SignedWithAnotherSignerFrench", L"launcher-a.exe", L"signed-b.pak", ANOTHER_SIGNER, true},
        SignaturePair{"SignedWithChangedInstaller", L"launcher-a.exe", L"signed-a-changed.pak",
                      CHANGED_AFTER_SIGNING, false},
        SignaturePair{"ChangedLauncherWithSameSigner", L"launcher-a-changed.exe", L"signed-a.pak",
                      CHANGED_AFTER_SIGNING, false},
        // The launcher certificate's subject and serial number on another key.
        SignaturePair{"SignedWithTwinSigner", L"launcher-a.exe", L"signed-twin.pak", ANOTHER_SIGNER, false},
        SignaturePair{"SignedWithNestedSignature", L"launcher-a.exe", L"signed-a-nested.pak", 0, false},
        // Signed by A's key over another image's digest; a signature value no key made.
        SignaturePair{"SignedWithDigestResigned", L"launcher-a.exe", L"signed-a-digest-resigned.pak",
                      CHANGED_AFTER_SIGNING, false},
        SignaturePair{"SignedWithSignatureValueChanged", L"launcher-a.exe", L"signed-a-value-flipped.pak", NO_SIGNER,
                      false},
        // Data inside the signature that it does not cover passes, as on Windows.
        SignaturePair{"SignedWithUnsignedAttribute", L"launcher-a.exe", L"signed-a-tagged.pak", 0, false},
        // Bytes beside the signature in the installer's certificate table.
        SignaturePair{"SignedWithPaddingByte", L"launcher-a.exe", L"signed-a-padding.pak", NOT_SIGNED, false},
        SignaturePair{"SignedWithFirstPaddingByte", L"launcher-a.exe", L"signed-a-first-padding.pak", NOT_SIGNED,
                      false},
        SignaturePair{"SignedWithBytesAfterEntry", L"launcher-a.exe", L"signed-a-after-entry.pak", NOT_SIGNED,
                      false},
        SignaturePair{"SignedWithTwoEntries", L"launcher-a.exe", L"signed-a-two-entries.pak", NOT_SIGNED, false},
        SignaturePair{"SignedWithTableNotAtEnd", L"launcher-a.exe", L"signed-a-not-at-end.pak", NOT_SIGNED,
                      false},
        // The launcher is held to its installers' rule: bytes beside its own
        // signature, and it runs nothing.
        SignaturePair{"LauncherWithBytesAfterItsSignature", L"launcher-a-after-entry.exe", L"signed-a.pak",
                      NOT_SIGNED, false},
        // The launcher judges itself before it stages anything: the trust box, not
        // the one for a failed write.
        SignaturePair{"ChangedLauncherWithUnwritableInstaller", L"launcher-a-changed.exe",
                      L"signed-a-unwritable.pak", CHANGED_AFTER_SIGNING, false}),
    [](const testing::TestParamInfo<SignaturePair>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The launcher's own file is held from start-up to the end, and a signed launcher
// judges it through that hold (Wine's verifier, as above).

const wchar_t TRUST_RECORD[] = L"TIRVO_TEST_TRUST_RECORD";  // trust_watch.cpp's record

// Nobody can rename or write the launcher's file while it runs: what a signed
// launcher judged stays what it runs from.
TEST_F(LauncherRun, RunningLauncherCannotBeRenamedOrWritten) {
  ASSERT_TRUE(CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak"));
  std::wstring launcher = PlaceLauncher();
  std::wstring moved = launcher + L" moved";
  DWORD renameError = 0;
  DWORD writeError = 0;
  bool installerSeen = false;
  std::thread attacker([&] {
    for (double deadline = NowMs() + 15000; !FileExists(record_) && NowMs() < deadline;) Sleep(5);
    installerSeen = FileExists(record_);
    if (!installerSeen) return;
    if (!MoveFileW(launcher.c_str(), moved.c_str())) renameError = GetLastError();
    HANDLE writer = CreateFileW(launcher.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (writer == INVALID_HANDLE_VALUE) writeError = GetLastError();
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  });
  RunResult result = Run(launcher, L"", {{E2E_RUN_MS, L"1500"}});
  attacker.join();
  ExpectNoBox(result);
  ASSERT_TRUE(installerSeen) << "the installer did not run";
  EXPECT_EQ(renameError, DWORD(ERROR_SHARING_VIOLATION)) << "the running launcher was renamed";
  EXPECT_EQ(writeError, DWORD(ERROR_SHARING_VIOLATION)) << "the running launcher could be opened for writing";
  // The hold ends with the run.
  EXPECT_TRUE(MoveFileW(launcher.c_str(), moved.c_str())) << "error " << GetLastError();
}

// A launcher signed with A, beside a package signed with B: someone renames the
// running launcher away and puts B's installer at its path, hoping that the
// launcher then judges B's file as its own and runs B's installer.
struct LauncherSwap {
  const char* name;
  bool beforeFirstInstruction;  // the launcher is still suspended: before its hold
};

class SwappedLauncher : public LauncherRun, public testing::WithParamInterface<LauncherSwap> {};

TEST_P(SwappedLauncher, IsRefusedAsAnotherSigner) {
  ASSERT_TRUE(CopyFixture(L"signed\\signed-b.pak", folder_ + L"\\Tirvo.pak"));
  std::wstring launcher = folder_ + L"\\TirvoSetup.exe";
  ASSERT_TRUE(CopyFixture(L"signed\\launcher-a.exe", launcher));
  std::wstring running = folder_ + L"\\TirvoSetup-running.exe";
  bool swapped = false;
  auto swap = [&] {
    swapped = MoveFileW(launcher.c_str(), running.c_str()) && CopyFixture(L"signed\\installer-b.exe", launcher);
  };
  std::thread attacker;
  std::function<void(DWORD)> beforeStart;
  if (GetParam().beforeFirstInstruction) {
    beforeStart = [&](DWORD) {
      swap();
      ASSERT_TRUE(swapped) << "the launcher could not be swapped before it ran: error " << GetLastError();
    };
  } else {
    // As soon as the process exists, until the swap succeeds or the run is over: it
    // either lands before the hold or is refused by it.
    beforeStart = [&](DWORD) {
      attacker = std::thread([&] {
        for (double deadline = NowMs() + 5000; !swapped && NowMs() < deadline; Sleep(1)) swap();
      });
    };
  }
  RunResult result = Run(launcher, L"", {}, false, beforeStart);
  if (attacker.joinable()) attacker.join();
  wchar_t text[512];
  wsprintfW(text, GetText(TXT_NOT_TRUSTED, ChooseUiLanguage()), ANOTHER_SIGNER);
  // Between the rename and the copy, the path names no file: a hold tried then
  // finds none, and the launcher refuses for that (HRESULT_FROM_WIN32(2)).
  wchar_t notFound[512];
  wsprintfW(notFound, GetText(TXT_NOT_TRUSTED, ChooseUiLanguage()), 0x80070002u);
  if (!GetParam().beforeFirstInstruction && result.boxes.size() == 1 && result.boxes[0].text == notFound) {
    ExpectWarningBox(result, notFound);
  } else {
    ExpectWarningBox(result, text);
  }
  EXPECT_FALSE(InstallerRan()) << "B's installer ran under A's launcher";
  EXPECT_TRUE(StagingFolders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Trust, SwappedLauncher,
    testing::Values(LauncherSwap{"BeforeItsFirstInstruction", true}, LauncherSwap{"AsSoonAsItRuns", false}),
    [](const testing::TestParamInfo<LauncherSwap>& info) { return std::string(info.param.name); });

// The signed launcher verifies the file it holds, through that hold, while nobody can
// write it; and its worker waits for the installer, and sleeps in the clean-up,
// outside any COM apartment (trust_watch.cpp).
TEST_F(LauncherRun, SelfCheckReadsThroughTheHoldAndTheWorkerWaitsOutsideCom) {
  ASSERT_TRUE(CopyFixture(L"signed\\signed-a.pak", folder_ + L"\\Tirvo.pak"));
  std::wstring launcher = folder_ + L"\\TirvoSetup.exe";
  ASSERT_TRUE(CopyFixture(L"signed\\watched-launcher-a.exe", launcher));
  std::wstring trust = folder_ + L"\\trust.txt";
  RunResult result = Run(launcher, L"", {{TRUST_RECORD, trust}});
  ExpectNoBox(result);
  EXPECT_TRUE(InstallerRan());
  std::string lines;
  HANDLE in = CreateFileW(trust.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE) << "the launcher recorded nothing";
  char buffer[1024];
  DWORD read = 0;
  while (ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read > 0) lines.append(buffer, read);
  CloseHandle(in);
  // The launcher's own check comes first, then the installer's.
  EXPECT_EQ(lines.find("check=held:1 same:1 writable:0\n"), 0u) << lines;
  EXPECT_NE(lines.find("check=held:0 same:0"), std::string::npos) << lines;
  EXPECT_NE(lines.find("wait=0x800401F0\n"), std::string::npos) << "CO_E_NOTINITIALIZED expected: " << lines;
  EXPECT_NE(lines.find("cleanup=0x800401F0\n"), std::string::npos) << lines;
}

// ---------------------------------------------------------------------------
// A failed launch never reads "code 0".

// HKCR\exefile, the class the launcher starts the installer through, removed for the
// life of this object and put back afterwards.
class ExecutableClassRemoved {
 public:
  ExecutableClassRemoved() {
    RegCreateKeyExW(HKEY_CURRENT_USER, BACKUP, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &backup_, nullptr);
    saved_ = backup_ != nullptr && RegCopyTreeW(HKEY_LOCAL_MACHINE, CLASS, backup_) == ERROR_SUCCESS &&
             RegDeleteTreeW(HKEY_LOCAL_MACHINE, CLASS) == ERROR_SUCCESS;
  }
  ~ExecutableClassRemoved() {
    HKEY restored = nullptr;
    if (saved_ && RegCreateKeyExW(HKEY_LOCAL_MACHINE, CLASS, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &restored,
                                  nullptr) == ERROR_SUCCESS) {
      RegCopyTreeW(backup_, nullptr, restored);
      RegCloseKey(restored);
    }
    if (backup_ != nullptr) RegCloseKey(backup_);
    RegDeleteTreeW(HKEY_CURRENT_USER, BACKUP);
    RegDeleteKeyW(HKEY_CURRENT_USER, BACKUP);
  }
  bool removed() const { return saved_; }

 private:
  static constexpr const wchar_t* CLASS = L"Software\\Classes\\exefile";
  static constexpr const wchar_t* BACKUP = L"Software\\Tirvo tests\\exefile";
  HKEY backup_ = nullptr;
  bool saved_ = false;
};

TEST_F(LauncherRun, WithoutTheExecutableClassTheBoxGivesTheShellsAnswer) {
  ASSERT_TRUE(CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak"));
  std::wstring launcher = PlaceLauncher();
  RunResult result;
  {
    ExecutableClassRemoved removed;
    ASSERT_TRUE(removed.removed()) << "HKCR\\exefile could not be removed";
    result = Run(launcher);
  }
  // Wine's shell gives up with neither a last error nor an SE_ERR_* value in
  // hInstApp (0): the box says ERROR_UNIDENTIFIED_ERROR rather than "code 0".
  ExpectWarningBox(result, StartFailedText(ChooseUiLanguage(), ERROR_UNIDENTIFIED_ERROR));
  EXPECT_FALSE(InstallerRan());
  EXPECT_TRUE(StagingFolders().empty());
}

}  // namespace
