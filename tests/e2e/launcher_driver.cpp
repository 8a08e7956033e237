/*
 * Starts the launcher as a separate process and watches it from outside, through its windows, the
 * pixels on the screen, its memory use and its end. RunLauncher drives this: it prepares the
 * environment, starts the process, then on each pass takes one Sample, hands new message boxes to
 * ReadAndAnswerBox and waits briefly for the end, with EndProcessTree for a run over its time
 * limit. The window callbacks share no globals; each fills a struct whose address travels through
 * the LPARAM. ParseDriverArguments has to fill g_paths before the scenario and fixture helpers are
 * used. Since a run changes this process's own environment for a moment, two runs must not
 * overlap.
 */
#include "launcher_driver.h"

#include <psapi.h>
#include <shlobj.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "installer_control.h"
#include "install/installer_descendants.h"

// An empty member counts as not given, which is how the checks on the command line find a missing
// option.
DriverPaths g_paths;

namespace {

// Windows are recognised by exact class name, so this has to stay equal to the class the launcher
// registers; otherwise the splash is never seen.
const wchar_t SPLASH_CLASS[] = L"Maubrac.Tirvo.Lanceur";
const wchar_t DIALOG_CLASS[] = L"#32770";
// The test installer's default class. A case that gives it another class through E2E_WINDOW_CLASS
// has to set installerTitle, or its window is not found.
const wchar_t INSTALLER_CLASS[] = L"Tirvo.E2E.Installer";
// The pause between two looks at the launcher, and so roughly the finest step in which the
// recorded times can be told apart.
const DWORD POLL_MS = 5;
// Compared for exact equality with a screen pixel, so it has to change together with the colour
// the splash paints.
const COLORREF SPLASH_BACKGROUND = RGB(0x2A, 0x2C, 0x30);

// The colour on the screen at (x, y) of the splash window; CLR_INVALID when unknown.
COLORREF SplashPixel(HWND splash, int x, int y) {
  RECT rect;
  if (!GetWindowRect(splash, &rect)) return CLR_INVALID;
  // The pixel comes from the screen and not from the window, so it shows what a user sees,
  // including another window that covers the splash.
  HDC screen = GetDC(nullptr);
  const COLORREF pixel = GetPixel(screen, rect.left + x, rect.top + y);
  ReleaseDC(nullptr, screen);
  return pixel;
}

// Whether the splash's first paint has reached the screen: a point inside its
// border and above its picture shows the background colour.
bool SplashPainted(HWND splash) { return SplashPixel(splash, 8, 8) == SPLASH_BACKGROUND; }

// A point of the picture, 8 pixels inside its left edge at any scale (it starts at
// 16E), and left of where the text column would start without it (42E).
bool SplashShowsPicture(HWND splash) {
  RECT rect;
  if (!GetWindowRect(splash, &rect)) return false;
  const int height = rect.bottom - rect.top;
  // The point scales with the window's height. At a height of 375 it is x = 24 * 375 / 250 = 36
  // and y = 187, between the picture's edge at 24 and the text column's start at 63.
  const COLORREF pixel = SplashPixel(splash, 24 * height / 250, height / 2);
  return pixel != CLR_INVALID && pixel != SPLASH_BACKGROUND;
}
const double ICON_WAIT_MS = 5000;

std::wstring Widen(const char* text) {
  int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  // The count includes the terminating null, which the string keeps by itself: "ab" gives 3 units
  // and a string of 2. A failed conversion gives 0 and thus an empty string.
  std::wstring wide(units > 0 ? units - 1 : 0, L'\0');
  if (units > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], units);
  return wide;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Text of a window of another process, asked of the window itself.
std::wstring TextOf(HWND window) {
  // GetWindowTextW does not read the text of a control in another process, so WM_GETTEXT is sent.
  // The timeout keeps a hung window from blocking the run, and the zeroed buffer then yields an
  // empty string.
  wchar_t text[4096] = {};
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, (LPARAM)text, SMTO_ABORTIFHUNG, 1000, &ignored);
  return text;
}

struct LauncherWindows {
  DWORD processId;
  HWND splash = nullptr;
  std::vector<HWND> boxes;
};

// Returning TRUE keeps the enumeration going, so one pass finds both the splash and the boxes. The
// splash is taken even while hidden, because the samples tell existing from visible; a box counts
// only once it is visible.
BOOL CALLBACK CollectLauncherWindow(HWND window, LPARAM parameter) {
  LauncherWindows& found = *(LauncherWindows*)parameter;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != found.processId) return TRUE;
  std::wstring name = ClassOf(window);
  if (name == SPLASH_CLASS) found.splash = window;
  if (name == DIALOG_CLASS && IsWindowVisible(window)) found.boxes.push_back(window);
  return TRUE;
}

// Windows of every process are considered, since the installer's window may belong to a process
// further down than the one the launcher started.
struct InstallerWindow {
  const std::wstring* title;  // empty: the test installer's class
  HWND window = nullptr;
};

// The installer's window, a visible one if there is one; null when none.
BOOL CALLBACK CollectInstallerWindow(HWND window, LPARAM parameter) {
  InstallerWindow& installer = *(InstallerWindow*)parameter;
  bool match;
  if (installer.title->empty()) {
    match = ClassOf(window) == INSTALLER_CLASS;
  } else {
    // The caption as stored: no message to a window of another process each poll.
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    match = *installer.title == title;
  }
  // The first match is kept until a visible one replaces it; a hidden window never displaces an
  // earlier match. With a hidden match followed by a visible one, the visible one is the result.
  if (match && (!installer.window || IsWindowVisible(window))) installer.window = window;
  return TRUE;
}

// How far, per pixel and channel, the screen inside rect is from icon drawn
// on the colour of the rectangle's corner. A box's icon handle belongs to the
// box's process and cannot be compared or read from here, but its pixels can.
double IconDistance(HDC screen, const RECT& rect, HICON icon) {
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  // An empty rectangle gets a distance far above the limit for a match, and the division at the
  // end never sees a zero area.
  if (width <= 0 || height <= 0) return 1e9;
  HDC shown = CreateCompatibleDC(screen);
  HBITMAP shownBitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ oldShown = SelectObject(shown, shownBitmap);
  // The screen is copied once, so that the corner colour and the comparison below work on the same
  // picture even if the screen changes meanwhile.
  BitBlt(shown, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  HDC drawn = CreateCompatibleDC(screen);
  HBITMAP drawnBitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ oldDrawn = SelectObject(drawn, drawnBitmap);
  HBRUSH background = CreateSolidBrush(GetPixel(shown, 0, 0));
  RECT all = {0, 0, width, height};
  FillRect(drawn, &all, background);
  DeleteObject(background);
  // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size, so an icon the box
  // has scaled would differ from this one.
  DrawIconEx(drawn, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  double distance = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      COLORREF a = GetPixel(shown, x, y);
      COLORREF b = GetPixel(drawn, x, y);
      distance += abs(GetRValue(a) - GetRValue(b)) + abs(GetGValue(a) - GetGValue(b)) +
                  abs(GetBValue(a) - GetBValue(b));
    }
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old ones go back
  // in first.
  SelectObject(shown, oldShown);
  SelectObject(drawn, oldDrawn);
  DeleteObject(shownBitmap);
  DeleteObject(drawnBitmap);
  DeleteDC(shown);
  DeleteDC(drawn);
  // The mean difference of one colour channel, from 0 for identical pixels to 255. If all channels
  // of a 32 x 32 icon are off by 2, the sum is 6144 and the result 6144 / 3072 = 2.0.
  return distance / (3.0 * width * height);
}

// True when the icon Static shows the warning icon rather than another of the
// system's box icons.
bool ShowsWarningIcon(HWND iconStatic) {
  RECT rect;
  if (!GetWindowRect(iconStatic, &rect)) return false;
  HDC screen = GetDC(nullptr);
  // The IDI_ names are integer resources, typed for ANSI unless UNICODE is set.
  double warning = IconDistance(screen, rect, LoadIconW(nullptr, (LPCWSTR)IDI_WARNING));
  // Two conditions must hold: the warning icon is close in itself, and strictly closer than each
  // of the others. The first rejects a blank or half-painted area; the second, where a tie also
  // fails, rejects a system that draws two of the icons alike.
  bool nearest = warning < 2.0;
  const LPCWSTR others[] = {(LPCWSTR)IDI_ERROR, (LPCWSTR)IDI_INFORMATION, (LPCWSTR)IDI_QUESTION,
                            (LPCWSTR)IDI_APPLICATION};
  for (LPCWSTR other : others)
    if (IconDistance(screen, rect, LoadIconW(nullptr, other)) <= warning) nearest = false;
  ReleaseDC(nullptr, screen);
  return nearest;
}

struct BoxChildren {
  WarningBox* box;
  HWND iconStatic = nullptr;
  HWND button = nullptr;
};

// Sorts the visible children by class and style. An icon is also a Static, so its style is tested
// before the text branch. With several texts or buttons the last one is kept, and the counts let a
// case notice that there was more than one.
BOOL CALLBACK ReadBoxChild(HWND child, LPARAM parameter) {
  BoxChildren& children = *(BoxChildren*)parameter;
  if (!IsWindowVisible(child)) return TRUE;
  std::wstring name = ClassOf(child);
  LONG style = GetWindowLongW(child, GWL_STYLE);
  if (name == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
    children.iconStatic = child;
  } else if (name == L"Static") {
    std::wstring text = TextOf(child);
    if (!text.empty()) {
      children.box->text = text;
      children.box->textStatics += 1;
    }
  } else if (name == L"Button") {
    children.box->buttons += 1;
    children.box->buttonText = TextOf(child);
    children.box->buttonId = GetDlgCtrlID(child);
    children.button = child;
  }
  return TRUE;
}

// Reads the box, then presses its button as a user would.
WarningBox ReadAndAnswerBox(HWND window) {
  WarningBox box;
  // Give the box time to finish building its children.
  Sleep(150);
  // Everything is read before the button is pressed, because the box is expected to go away with
  // the click. The staging folders are listed here too, to show what was on disk while the box was
  // still open.
  box.caption = TextOf(window);
  box.owned = GetWindow(window, GW_OWNER) != nullptr;
  box.stagingFolders = StagingFolders();
  BoxChildren children;
  children.box = &box;
  EnumChildWindows(window, ReadBoxChild, (LPARAM)&children);
  // The icon is judged by its pixels on the screen, which the box paints and Wine
  // copies to the display in their own time; a box with another icon still fails,
  // only later.
  if (children.iconStatic) {
    const double deadline = NowMs() + ICON_WAIT_MS;
    // The icon is tested at least once, and the loop ends at the first match. During this wait
    // RunLauncher takes no samples, so a run with a wrong icon has a gap of about five seconds in
    // them.
    while (!(box.warningIcon = ShowsWarningIcon(children.iconStatic)) && NowMs() < deadline)
      Sleep(50);
  }
  if (children.button) {
    DWORD_PTR ignored = 0;
    // The click is sent with a timeout, so a box that does not respond holds up the run for a
    // limited time only.
    SendMessageTimeoutW(children.button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
  }
  return box;
}

// A null value removes a variable instead of leaving it empty. The launcher inherits this
// process's environment, so an order left here would reach the next run's installer.
void ClearControlEnvironment() {
  for (const wchar_t* name : {E2E_RECORD, E2E_WINDOW, E2E_WINDOW_DELAY_MS, E2E_WINDOW_WIDTH,
                              E2E_WINDOW_HEIGHT, E2E_RUN_MS, E2E_EXIT_CODE, E2E_LEAVE_FILE,
                              E2E_HOLD_MS, E2E_WINDOW_DEPTH, E2E_SMALL_WINDOW, E2E_WINDOW_CLASS,
                              E2E_ROLE, E2E_HOLD_TARGET, E2E_HOLD_EVENT})
    SetEnvironmentVariableW(name, nullptr);
}

struct ShownWindows {
  DWORD processId;
  std::string texts;
};

// "class: text" for a window with text, appended to what was found.
void AddShownText(HWND window, ShownWindows* found) {
  std::wstring text = TextOf(window);
  if (text.empty()) return;
  found->texts += (found->texts.empty() ? "" : "; ") + Narrow(ClassOf(window)) + ": \"" + Narrow(text) + "\"";
}

// Unlike the top-level windows, children are not tested for visibility, so the text of a hidden
// control is listed as well.
BOOL CALLBACK AddShownChildText(HWND child, LPARAM found) {
  AddShownText(child, reinterpret_cast<ShownWindows*>(found));
  return TRUE;
}

// Builds the list in enumeration order, each window followed by its children: a box captioned A
// with an OK button gives #32770: "A"; Button: "OK".
BOOL CALLBACK AddShownWindowTexts(HWND window, LPARAM parameter) {
  ShownWindows* found = reinterpret_cast<ShownWindows*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != found->processId || !IsWindowVisible(window)) return TRUE;
  AddShownText(window, found);
  EnumChildWindows(window, AddShownChildText, parameter);
  return TRUE;
}

}  // namespace

// The reverse of Widen, with the same handling of the terminating null: the result is UTF-8, and
// empty when the conversion fails.
std::string Narrow(const std::wstring& text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], bytes, nullptr, nullptr);
  return narrow;
}

// Wine maps the Unix root to drive Z:, so a path CMake hands over works there.
std::wstring WindowsPath(const char* path) {
  std::wstring wide = Widen(path);
  if (!wide.empty() && wide[0] == L'/') wide = L"Z:" + wide;
  for (wchar_t& unit : wide)
    if (unit == L'/') unit = L'\\';
  return wide;
}

// Arguments with no known prefix are passed over, so --fail-fast can stand among them, and of a
// repeated option the last one counts. The fixtures folder is not part of the result; main tests
// it separately.
bool ParseDriverArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    struct { const char* prefix; std::wstring* target; } options[] = {
        {"--launcher=", &g_paths.launcher}, {"--installer=", &g_paths.installer},
        {"--fixtures=", &g_paths.fixtures}, {"--work=", &g_paths.work}};
    for (auto& option : options) {
      size_t length = strlen(option.prefix);
      if (strncmp(argument, option.prefix, length) == 0) *option.target = WindowsPath(argument + length);
    }
  }
  return !g_paths.launcher.empty() && !g_paths.installer.empty() && !g_paths.work.empty();
}

// The launcher is ended before its descendants, so that it cannot start another process or act on
// the end of one. Its handle stays open, because the caller still reads the exit code from it and
// closes it.
void EndProcessTree(HANDLE launcher, DWORD launcherId) {
  ProcessSnapshot snapshot = {nullptr, 0, 0};
  size_t descendants = 0;
  // Opened while the launcher still runs, so that no ID can have gone to another
  // process by the time it is ended.
  std::vector<HANDLE> started;
  if (ListInstallerDescendants(launcherId, ProcessCreationTime(launcher), snapshot, &descendants)) {
    for (size_t i = 0; i < descendants; ++i) {
      // SYNCHRONIZE is needed for the wait below. A process that cannot be opened, for example
      // because it has already ended, is skipped.
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, snapshot.records[i].processId);
      if (process) started.push_back(process);
    }
  }
  ReleaseProcessSnapshot(snapshot);
  TerminateProcess(launcher, 1);
  WaitForSingleObject(launcher, 5000);
  for (HANDLE process : started) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
}

std::string ShownWindowTexts(DWORD processId) {
  ShownWindows found = {processId, std::string()};
  EnumWindows(AddShownWindowTexts, reinterpret_cast<LPARAM>(&found));
  return found.texts;
}

double NowMs() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return CountToMs(count.QuadPart);
}

// The factor is a floating-point number, so the product cannot overflow an integer. At 10,000,000
// counts a second, a count of 25,000,000 is 2500 ms.
double CountToMs(long long performanceCount) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return performanceCount * 1000.0 / frequency.QuadPart;
}

RunResult RunLauncher(const RunOptions& options) {
  RunResult result;
  // Cleared before the old values are saved, so a control variable of this run is saved as unset.
  ClearControlEnvironment();
  std::vector<std::pair<std::wstring, std::wstring>> saved;
  for (const auto& entry : options.environment) {
    wchar_t old[1024] = {};
    DWORD length = GetEnvironmentVariableW(entry.first.c_str(), old, 1024);
    // A length of zero stands for both an unset and an empty variable; either is removed again
    // when the values are restored.
    saved.emplace_back(entry.first, length ? std::wstring(old) : std::wstring());
    SetEnvironmentVariableW(entry.first.c_str(), entry.second.c_str());
  }

  // The arguments are joined on as they are, so they have to bring their own leading space. The
  // string is a local copy because CreateProcessW may write to the command line it is given.
  std::wstring commandLine = L"\"" + options.launcher + L"\"" + options.arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Taken before the process is created, so all times of the run include the cost of starting it.
  double start = NowMs();
  result.startMs = start;
  // With a beforeStart callback the process is created suspended, so the callback gets the process
  // ID before any of the launcher's code has run.
  result.started = CreateProcessW(options.launcher.c_str(), &commandLine[0], nullptr, nullptr,
                                  FALSE, options.beforeStart ? CREATE_SUSPENDED : 0, nullptr,
                                  options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(),
                                  &startup, &process) != FALSE;
  // The new process received its own copy of the environment when it was created, so this one can
  // be put back at once, also when the start failed.
  for (const auto& entry : saved)
    SetEnvironmentVariableW(entry.first.c_str(), entry.second.empty() ? nullptr : entry.second.c_str());
  ClearControlEnvironment();
  if (!result.started) return result;
  if (options.beforeStart) {
    options.beforeStart(process.dwProcessId);
    ResumeThread(process.hThread);
  }
  CloseHandle(process.hThread);
  result.processId = process.dwProcessId;

  // A box may still be open on later passes after its button was pressed; remembering its handle
  // makes sure that it is read and answered once.
  std::set<HWND> answered;
  for (;;) {
    // Taken before the windows are looked at, so a recorded time is never later than the sighting
    // it belongs to.
    double now = NowMs() - start;
    LauncherWindows windows;
    windows.processId = process.dwProcessId;
    EnumWindows(CollectLauncherWindow, (LPARAM)&windows);

    Sample sample = {now, windows.splash != nullptr, false, false, false};
    if (windows.splash) {
      sample.splashVisible = IsWindowVisible(windows.splash) != FALSE;
      SplashSighting& splash = result.splash;
      // Title, styles and position are read at the first sighting, which may come before the
      // splash is visible. firstSeenMs and firstVisibleMs can therefore differ.
      if (!splash.seen) {
        splash.seen = true;
        splash.firstSeenMs = now;
        wchar_t title[256] = {};
        GetWindowTextW(windows.splash, title, 256);
        splash.title = title;
        splash.style = GetWindowLongW(windows.splash, GWL_STYLE);
        splash.exStyle = GetWindowLongW(windows.splash, GWL_EXSTYLE);
        GetWindowRect(windows.splash, &splash.rect);
      }
      if (sample.splashVisible && splash.firstVisibleMs < 0) splash.firstVisibleMs = now;
      // A negative time means not yet. The screen is probed only until the background colour first
      // appears, and the picture is judged once, at that moment, so it has to arrive together with
      // the background.
      if (sample.splashVisible && splash.firstPaintedMs < 0 && SplashPainted(windows.splash)) {
        splash.firstPaintedMs = now;
        splash.pictureShown = SplashShowsPicture(windows.splash);
      }
      if (options.closeSplash && sample.splashVisible && result.closeSentMs < 0) {
        // Posted rather than sent, so the loop goes on sampling while the launcher deals with the
        // message. closeSentMs also keeps it from being posted again.
        PostMessageW(windows.splash, WM_CLOSE, 0, 0);
        result.closeSentMs = now;
      }
    }
    // The installer's window is looked for only after the splash was looked at: a
    // splash that the hand-off has hidden then always comes with the window it
    // gave way to, even when that window was created meanwhile.
    InstallerWindow found;
    found.title = &options.installerTitle;
    EnumWindows(CollectInstallerWindow, (LPARAM)&found);
    HWND installer = found.window;
    sample.installerWindowExists = installer != nullptr;
    sample.installerWindowVisible = installer && IsWindowVisible(installer);
    result.samples.push_back(sample);
    // The system keeps the peak itself, so the latest successful reading covers the whole run so
    // far, including the time between two passes.
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters))
      result.peakWorkingSet = counters.PeakWorkingSetSize;

    for (HWND box : windows.boxes) {
      if (answered.insert(box).second) result.boxes.push_back(ReadAndAnswerBox(box));
    }

    // This wait is both the pause between passes and the test for the end, so an exit is noticed
    // at once and not only after the full pause.
    if (WaitForSingleObject(process.hProcess, POLL_MS) == WAIT_OBJECT_0) {
      result.ended = true;
      result.endMs = NowMs() - start;
      break;
    }
    // The limit is compared with the time at the start of the pass. On this path result.ended is
    // not set, which tells a run that was cut off from one that ended; the exit code is then
    // normally the 1 given by EndProcessTree.
    if (now > options.timeoutMs) {
      EndProcessTree(process.hProcess, process.dwProcessId);
      break;
    }
  }
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hProcess);
  return result;
}

// GetTempPathW returns the path with a trailing backslash, so names are appended to it directly.
std::wstring TempFolder() {
  wchar_t path[1024] = {};
  GetTempPathW(1024, path);
  return path;
}

// Returns bare names, not paths. The space in the pattern is part of the match, so a folder called
// TirvoSetup is not listed, and plain files are left out by their attributes.
std::vector<std::wstring> StagingFolders() {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((TempFolder() + L"Tirvo *").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

void ClearStagingFolders() {
  for (const std::wstring& name : StagingFolders()) RemoveTree(TempFolder() + name);
}

std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // Without this test RemoveTree would descend into the folder itself and into its parent.
    if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0)
      names.push_back(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

// Works from the bottom up, because RemoveDirectoryW removes only empty folders. A path that does
// not exist is simply passed over.
void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    for (const std::wstring& name : FolderEntries(path)) RemoveTree(path + L"\\" + name);
    RemoveDirectoryW(path.c_str());
  } else {
    // DeleteFileW refuses a read-only file, so the attributes are reset first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
}

// An earlier run's folder of the same name is removed first, so a case does not find old files in
// it. CreateDirectoryW makes one level only: the parent of the work folder has to exist already.
std::wstring MakeScenarioFolder(const std::wstring& name, bool withLauncher) {
  CreateDirectoryW(g_paths.work.c_str(), nullptr);
  std::wstring folder = g_paths.work + L"\\" + name;
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  if (withLauncher) CopyFileW(g_paths.launcher.c_str(), (folder + L"\\TirvoSetup.exe").c_str(), FALSE);
  return folder;
}

// The destination is a full file path, not a folder, and a file already there is overwritten.
bool CopyFixture(const std::wstring& fixture, const std::wstring& destination) {
  return CopyFileW((g_paths.fixtures + L"\\" + fixture).c_str(), destination.c_str(), FALSE) != FALSE;
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first test
// a missing path would pass for a folder.
bool FolderExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring KnownFolder(const GUID& id) {
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
  // The buffer has to be freed whether or not the call succeeded; CoTaskMemFree accepts null. On
  // failure the result is an empty string.
  CoTaskMemFree(path);
  return result;
}

std::vector<std::wstring> RebootOperations() {
  std::vector<std::wstring> paths;
  const wchar_t key[] = L"System\\CurrentControlSet\\Control\\Session Manager";
  const wchar_t value[] = L"PendingFileRenameOperations";
  DWORD bytes = 0;
  // With no buffer the call only reports the size in bytes. It fails when the value does not
  // exist, and the list is then empty.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return paths;
  // The size is in bytes and the buffer in wide characters, so it is halved; the two extra zero
  // units guarantee an end to the list.
  std::vector<wchar_t> list(bytes / sizeof(wchar_t) + 2, L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_MULTI_SZ, nullptr, list.data(), &bytes) !=
      ERROR_SUCCESS)
    return paths;
  // Pairs of source and target; an empty target means delete. Both are listed.
  for (const wchar_t* at = list.data(); at < list.data() + list.size() && *at; at += wcslen(at) + 1)
    paths.push_back(at);
  return paths;
}

// Reads UTF-8 lines of the form name=value. A missing file gives an empty map, a line without an
// equals sign is skipped, and a repeated name keeps its last value.
std::map<std::string, std::wstring> ReadRecord(const std::wstring& path) {
  std::map<std::string, std::wstring> record;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return record;
  char line[8192];
  while (fgets(line, sizeof line, file)) {
    size_t length = strlen(line);
    if (length && line[length - 1] == '\n') line[--length] = 0;
    // The first equals sign divides the line, so a value may contain more of them: args=/a=b is
    // stored under args as /a=b.
    char* equals = strchr(line, '=');
    if (!equals) continue;
    *equals = 0;
    record[line] = Widen(equals + 1);
  }
  fclose(file);
  return record;
}
