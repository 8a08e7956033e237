#pragma once
// Runs the real launcher under Wine and watches it from outside, the way a user
// would see it: its splash window, any warning box (read, then answered with
// OK), the test installer's window, the temporary folder and the exit code.
// Shared by the end-to-end tests and the launcher benchmarks.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Where the programs and fixtures of a run are; filled from the command line.
struct DriverPaths {
  std::wstring launcher;   // TirvoSetup.exe
  std::wstring installer;  // the test installer, unpacked
  std::wstring fixtures;   // packages and archives made by make_fixtures.py
  std::wstring work;       // scratch folders, one per scenario
};
extern DriverPaths g_paths;

// Reads --launcher=, --installer=, --fixtures= and --work= (Unix paths are
// turned into Wine's Z: drive). False when the launcher, the installer or the
// work folder is missing; the fixtures are for the tests alone.
bool ParseDriverArguments(int argc, char** argv);
// The Windows form of a path given on the command line.
std::wstring WindowsPath(const char* path);
// UTF-8, for test messages.
std::string Narrow(const std::wstring& text);

// What the splash window looked like when it was first seen.
struct SplashSighting {
  bool seen = false;
  std::wstring title;
  LONG style = 0;
  LONG exStyle = 0;
  RECT rect = {};
  double firstSeenMs = -1;     // since the launcher was started
  double firstVisibleMs = -1;
  double firstPaintedMs = -1;  // its background colour first seen on the screen
  bool pictureShown = false;   // the splash picture was on the screen then
};

// A warning box of the launcher, read before its OK button was pressed.
struct WarningBox {
  std::wstring caption;
  std::wstring text;              // the message Static's text
  int textStatics = 0;            // Static children with text
  bool warningIcon = false;       // the icon drawn is the system's warning icon
  int buttons = 0;                // visible Button children
  std::wstring buttonText;        // of the last one
  int buttonId = 0;
  bool owned = false;             // has an owner window
  std::vector<std::wstring> stagingFolders;  // "Tirvo *" in temp while it was up
};

// One look at the windows, taken every few milliseconds while the launcher runs.
struct Sample {
  double ms;
  bool splashExists;
  bool splashVisible;
  bool installerWindowExists;   // the test installer's window, shown or not
  bool installerWindowVisible;
};

struct RunOptions {
  std::wstring launcher;                  // path of the launcher to start
  std::wstring arguments;                 // appended after the quoted path, as typed
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  std::wstring workingFolder;             // its current folder; empty: the driver's own
  // The installer's window is the top-level window of this title (a real
  // installer's); empty: the test installer's window, known by its class.
  std::wstring installerTitle;
  bool closeSplash = false;               // post WM_CLOSE to the splash once visible
  // Called with the launcher's process ID before its first instruction (it is
  // created suspended), to prepare what depends on the ID.
  std::function<void(DWORD processId)> beforeStart;
  DWORD timeoutMs = 20000;
};

struct RunResult {
  bool started = false;
  bool ended = false;           // false: it hung and was killed
  DWORD processId = 0;
  DWORD exitCode = STILL_ACTIVE;
  double startMs = 0;           // NowMs() when it was started
  double endMs = -1;            // since the start
  SplashSighting splash;
  std::vector<WarningBox> boxes;
  std::vector<Sample> samples;
  double closeSentMs = -1;
  SIZE_T peakWorkingSet = 0;    // the process's own peak, as last sampled while it ran
};

// Starts the launcher, watches it until it ends (answering each box with OK)
// and returns what was seen. The environment entries are set only for this run.
RunResult RunLauncher(const RunOptions& options);

// Ends a launcher (or any program the driver started) that overran its time,
// together with what it started: an installer left running would lend its window,
// known by its class, to the next run.
void EndProcessTree(HANDLE launcher, DWORD launcherId);

// The texts of a process's visible top-level windows and of their children,
// "class: text" each, "; " between: what a program that will not end is showing,
// a warning box most likely. Empty when it shows none with text.
std::string ShownWindowTexts(DWORD processId);

// Timing from one clock for every process of a run.
double NowMs();
double CountToMs(long long performanceCount);

// The user's temporary folder, with its trailing backslash.
std::wstring TempFolder();
// Names of the "Tirvo *" folders directly in the temporary folder.
std::vector<std::wstring> StagingFolders();
// Removes every "Tirvo *" folder: Wine reuses process IDs, so a folder left by an
// earlier run would look like this run's.
void ClearStagingFolders();

// A fresh, empty folder under the work folder; the launcher copied into it when
// withLauncher. Returns its path.
std::wstring MakeScenarioFolder(const std::wstring& name, bool withLauncher);
bool CopyFixture(const std::wstring& fixture, const std::wstring& destination);
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
std::vector<std::wstring> FolderEntries(const std::wstring& folder);
void RemoveTree(const std::wstring& path);
std::wstring KnownFolder(const GUID& id);

// Every path in the system's list of files to delete or rename at the next
// reboot (PendingFileRenameOperations), as the list holds them.
std::vector<std::wstring> RebootOperations();

// The test installer's record: key=value lines, UTF-8. Empty when absent.
std::map<std::string, std::wstring> ReadRecord(const std::wstring& path);
