// The search for the installer's first window among real windows of a second
// process (this runner started again as a child that shows one window), and the
// hand-off on a watch tick.
#include <string>

#include "install/installer_descendants.h"
#include "install/installer_window.h"
#include "test_window.h"

namespace {

const wchar_t CHILD_VARIABLE[] = L"TIRVO_WINDOW_CHILD";
const wchar_t TEST_CLASS[] = L"TirvoTestWindow";

std::wstring Variable(const wchar_t* name) {
  wchar_t value[1024] = L"";
  GetEnvironmentVariableW(name, value, 1024);
  return value;
}

// A window shown by another process, described to it through its environment.
class ChildWindow {
 public:
  ChildWindow(const wchar_t* className, const std::wstring& title, int width, int height, bool visible) {
    static int counter = 0;
    std::wstring readyName = L"TirvoWindowReady" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                             std::to_wstring(++counter);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowChild.ShowsItsWindow";
    SetEnvironmentVariableW(CHILD_VARIABLE, L"1");
    SetEnvironmentVariableW(L"TIRVO_WINDOW_CLASS", className);
    SetEnvironmentVariableW(L"TIRVO_WINDOW_TITLE", title.c_str());
    SetEnvironmentVariableW(L"TIRVO_WINDOW_SIZE", (std::to_wstring(width) + L" " + std::to_wstring(height)).c_str());
    SetEnvironmentVariableW(L"TIRVO_WINDOW_VISIBLE", visible ? L"1" : L"0");
    SetEnvironmentVariableW(L"TIRVO_WINDOW_READY", readyName.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    bool created = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process_);
    SetEnvironmentVariableW(CHILD_VARIABLE, nullptr);
    EXPECT_TRUE(created);
    if (created) {
      HANDLE waits[2] = {ready, process_.hProcess};
      EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 20000), WAIT_OBJECT_0) << "the child did not get ready";
    }
    CloseHandle(ready);
  }
  ~ChildWindow() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 5000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  DWORD processId() const { return process_.dwProcessId; }

  // The child's top-level window.
  HWND window() const {
    struct Lookup {
      DWORD processId;
      HWND found;
    } lookup = {process_.dwProcessId, nullptr};
    EnumWindows(
        [](HWND candidate, LPARAM value) -> BOOL {
          Lookup* lookup = reinterpret_cast<Lookup*>(value);
          DWORD owner = 0;
          GetWindowThreadProcessId(candidate, &owner);
          if (owner != lookup->processId) return TRUE;
          lookup->found = candidate;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&lookup));
    return lookup.found;
  }

 private:
  PROCESS_INFORMATION process_ = {};
};

// The process ID of the window the search settles on, 0 for none.
DWORD Search(DWORD processId) {
  InstallerWindowSearch search = {processId, nullptr, nullptr, 0, {}};
  EnumWindows(FindInstallerWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return 0;
  DWORD owner = 0;
  GetWindowThreadProcessId(search.found, &owner);
  return owner;
}

TEST(WindowChild, ShowsItsWindow) {
  if (Variable(CHILD_VARIABLE).empty()) GTEST_SKIP() << "runs as a child only";
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = TEST_CLASS;
  RegisterClassW(&windowClass);
  int width = 0, height = 0;
  swscanf(Variable(L"TIRVO_WINDOW_SIZE").c_str(), L"%d %d", &width, &height);
  bool visible = Variable(L"TIRVO_WINDOW_VISIBLE") == L"1";
  HWND window = CreateWindowExW(0, Variable(L"TIRVO_WINDOW_CLASS").c_str(), Variable(L"TIRVO_WINDOW_TITLE").c_str(),
                                WS_POPUP | (visible ? WS_VISIBLE : 0), 100, 100, width, height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Variable(L"TIRVO_WINDOW_READY").c_str());
  SetEvent(ready);
  // Until the parent ends this process.
  DWORD start = GetTickCount();
  MSG msg;
  while (GetTickCount() - start < 30000) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

class InstallerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Variable(CHILD_VARIABLE).empty()) GTEST_SKIP() << "the parent's part";
  }
};

TEST_F(InstallerWindowTest, KnownProcessNeedsAVisibleWindowOfFiftyByFifty) {
  struct Case {
    int width, height;
    bool visible;
    bool taken;
  };
  const Case cases[] = {
      {50, 50, true, true}, {400, 300, true, true}, {49, 400, true, false},
      {400, 49, true, false}, {400, 300, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.visible ? "" : " hidden"));
    // Class and title play no part when the process is known.
    ChildWindow child(TEST_CLASS, L"no product word", c.width, c.height, c.visible);
    EXPECT_EQ(Search(child.processId()), c.taken ? child.processId() : 0u);
  }
}

TEST_F(InstallerWindowTest, HiddenWindowIsTakenOnceShown) {
  ChildWindow child(TEST_CLASS, L"later", 400, 300, false);
  EXPECT_EQ(Search(child.processId()), 0u);
  ShowWindow(child.window(), SW_SHOWNA);
  EXPECT_EQ(Search(child.processId()), child.processId());
}

TEST_F(InstallerWindowTest, WindowsOfAnotherProcessDoNotCountForAKnownProcess) {
  ChildWindow child(L"#32770", L"Tirvo", 400, 300, true);
  EXPECT_EQ(Search(child.processId() + 4), 0u);
}

TEST_F(InstallerWindowTest, UnknownProcessTakesAProductDialogOfAnyOtherProcess) {
  struct Case {
    const wchar_t* className;
    std::wstring title;
    int width;
    bool taken;
  };
  const Case cases[] = {
      {L"#32770", L"Setup - Tirvo", 400, true},
      {L"#32770", L"setup - tirvo", 400, false},
      {L"#32770", L"Setup - Tirvo", 49, false},
      {TEST_CLASS, L"Setup - Tirvo", 400, false},
      {L"#32770", std::wstring(194, L'x') + L"Tirvo", 400, true},   // ends at the 199th unit read
      {L"#32770", std::wstring(195, L'x') + L"Tirvo", 400, false},  // cut at 199 units
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.title.size()) + " units, width " + std::to_string(c.width));
    ChildWindow child(c.className, c.title, c.width, 300, true);
    EXPECT_EQ(Search(0), c.taken ? child.processId() : 0u);
  }
}

TEST_F(InstallerWindowTest, LaunchersOwnWindowsAreSkipped) {
  HWND own = CreateWindowExW(WS_EX_TOOLWINDOW, L"#32770", L"Tirvo", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(Search(0), 0u);
  EXPECT_EQ(Search(GetCurrentProcessId()), 0u);
  // Not destroyed: on this display that stalls about 2 s, and the search skips it
  // anyway; it goes with the process.
}

// The hand-off search of a tick that has looked at no window before, so that any
// other window up makes it take a process snapshot.
HWND FirstLook(DWORD installerId, uint64_t installerCreationTime) {
  WindowSet lookedAt = {};
  return FindHandOffWindow(installerId, installerCreationTime, &lookedAt);
}

// This runner stands for an installer that started the child.
TEST_F(InstallerWindowTest, WindowOfAProcessTheInstallerStartedIsTaken) {
  DWORD self = GetCurrentProcessId();
  uint64_t created = ReadProcessCreationTime(self);
  ASSERT_NE(created, 0u);
  ChildWindow small(TEST_CLASS, L"splash of its own", 40, 40, true);
  EXPECT_EQ(FirstLook(self, created), nullptr);
  ChildWindow wizard(TEST_CLASS, L"wizard", 400, 300, true);
  EXPECT_EQ(FirstLook(self, created), wizard.window());
  // A creation time the ID's process does not have: the ID went to another process.
  EXPECT_EQ(FirstLook(self, created + 1), nullptr);
  // Unknown, the time leads to no snapshot.
  EXPECT_EQ(FirstLook(self, 0), nullptr);
  // The search by class and title takes nothing of a process started by anyone.
  EXPECT_EQ(FirstLook(0, 0), nullptr);
}

TEST_F(InstallerWindowTest, ASnapshotIsTakenAgainOnlyOnceOtherWindowsChange) {
  DWORD self = GetCurrentProcessId();
  uint64_t created = ReadProcessCreationTime(self);
  ChildWindow first(TEST_CLASS, L"wizard", 400, 300, true);
  WindowSet lookedAt = {};
  // A time under which the snapshot finds no descendant: the windows up are noted.
  EXPECT_EQ(FindHandOffWindow(self, created + 1, &lookedAt), nullptr);
  EXPECT_NE(lookedAt.count, 0u);
  // The same windows: no snapshot, so the right time learns nothing new either.
  const WindowSet noted = lookedAt;
  EXPECT_EQ(FindHandOffWindow(self, created, &lookedAt), nullptr);
  EXPECT_TRUE(SameWindowSet(lookedAt, noted));
  // One more window: a snapshot, which finds both children.
  ChildWindow second(TEST_CLASS, L"wizard", 400, 300, true);
  HWND found = FindHandOffWindow(self, created, &lookedAt);
  EXPECT_TRUE(found != nullptr && (found == first.window() || found == second.window()));
}

// The watch tick against a visible stand-in for the splash window.
class HandOffTest : public InstallerWindowTest {
 protected:
  void SetUp() override {
    InstallerWindowTest::SetUp();
    if (IsSkipped()) return;
    splash = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"splash", WS_POPUP | WS_VISIBLE, 0, 0, 100, 40, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(splash, nullptr);
    SetTimer(splash, TIMER_ANIMATION, 100000, nullptr);
  }
  // The stand-in is left to the end of the process rather than destroyed, which
  // stalls about 2 s per window on this display; only its timers are stopped.
  void TearDown() override {
    if (splash == nullptr) return;
    KillTimer(splash, TIMER_ANIMATION);
    KillTimer(splash, TIMER_WATCH_INSTALLER);
  }
  // Whether the timer was still running; it is stopped either way.
  bool TimerRunning(UINT_PTR id) { return KillTimer(splash, id) != FALSE; }

  HWND splash = nullptr;
};

TEST_F(HandOffTest, InstallerStartedStartsTheWatch) {
  const uint64_t created = 0x01DC6F0012345678ull;
  g_launcher.windowsLookedAt = {3, 42};
  OnInstallerStarted(splash, WPARAM(0x1234500000042ull), LPARAM(created));
  EXPECT_EQ(g_launcher.installerProcessId, 0x42u);  // the low 32 bits
  EXPECT_EQ(g_launcher.installerCreationTime, created);
  EXPECT_TRUE(SameWindowSet(g_launcher.windowsLookedAt, WindowSet()));
  EXPECT_TRUE(TimerRunning(TIMER_WATCH_INSTALLER));
  OnInstallerStarted(splash, 0, LPARAM(created));
  EXPECT_EQ(g_launcher.installerProcessId, 0u);
  EXPECT_EQ(g_launcher.installerCreationTime, 0u);
}

TEST_F(HandOffTest, QualifyingWindowGetsTheForegroundAndTheSplashHidesAndStopsBothTimers) {
  ChildWindow child(TEST_CLASS, L"installer", 400, 300, true);
  // The child's window took the foreground as it showed: the splash takes it back,
  // so that only the hand-off can give it to the child. (Hiding the splash alone
  // leaves no foreground window here.)
  SetForegroundWindow(splash);
  ASSERT_EQ(GetForegroundWindow(), splash);
  OnInstallerStarted(splash, child.processId(), 0);
  OnWatchInstallerTick(splash);
  EXPECT_EQ(GetForegroundWindow(), child.window());
  EXPECT_FALSE(IsWindowVisible(splash));
  EXPECT_FALSE(TimerRunning(TIMER_ANIMATION));
  EXPECT_FALSE(TimerRunning(TIMER_WATCH_INSTALLER));
}

TEST_F(HandOffTest, NoQualifyingWindowKeepsWatching) {
  ChildWindow child(TEST_CLASS, L"installer", 49, 400, true);
  OnInstallerStarted(splash, child.processId(), 0);
  OnWatchInstallerTick(splash);
  EXPECT_TRUE(IsWindowVisible(splash));
  EXPECT_TRUE(TimerRunning(TIMER_ANIMATION));
  EXPECT_TRUE(TimerRunning(TIMER_WATCH_INSTALLER));
}

TEST_F(HandOffTest, TickWhileTheSplashIsHiddenDoesNothing) {
  ChildWindow child(TEST_CLASS, L"installer", 400, 300, true);
  OnInstallerStarted(splash, child.processId(), 0);
  ShowWindow(splash, SW_HIDE);
  OnWatchInstallerTick(splash);
  EXPECT_TRUE(TimerRunning(TIMER_ANIMATION));
  EXPECT_TRUE(TimerRunning(TIMER_WATCH_INSTALLER));
}

}  // namespace
