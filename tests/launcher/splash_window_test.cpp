// The real splash window, driven message by message, and the warning box read from
// a second thread as a user would see it, then dismissed.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/launcher_state.h"
#include "app/splash_placement.h"
#include "app/splash_window.h"
#include "app/startup.h"
#include "splash_window_fixture.h"

namespace {

std::wstring TextOf(HWND window) {
  wchar_t text[2048] = L"";
  GetWindowTextW(window, text, 2048);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

// What the user sees of a warning box.
struct SeenBox {
  std::wstring caption;
  std::wstring text;
  HWND owner;
  int buttons;
  bool warningIcon;
};

HWND FindBoxOfThisProcess() {
  struct Lookup {
    HWND found;
  } lookup = {nullptr};
  EnumWindows(
      [](HWND candidate, LPARAM value) -> BOOL {
        DWORD owner = 0;
        GetWindowThreadProcessId(candidate, &owner);
        if (owner != GetCurrentProcessId() || ClassOf(candidate) != L"#32770" || !IsWindowVisible(candidate)) {
          return TRUE;
        }
        reinterpret_cast<Lookup*>(value)->found = candidate;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&lookup));
  return lookup.found;
}

// Waits for the box on another thread (up to 15 s: a loaded machine may take a
// while to show the first box of a process), reads it and presses OK.
class BoxReader {
 public:
  BoxReader()
      : thread_([this] {
          const ULONGLONG deadline = GetTickCount64() + 15000;
          while (box_ == nullptr && GetTickCount64() < deadline) {
            Sleep(25);
            box_ = FindBoxOfThisProcess();
          }
          if (box_ == nullptr) return;
          Sleep(100);  // let the box finish laying itself out
          seen_.caption = TextOf(box_);
          seen_.owner = GetWindow(box_, GW_OWNER);
          for (HWND child = GetWindow(box_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            std::wstring cls = ClassOf(child);
            if (_wcsicmp(cls.c_str(), L"Button") == 0) seen_.buttons += 1;
            if (_wcsicmp(cls.c_str(), L"Static") != 0) continue;
            // The system's icons are shared: the box shows the very handle LoadIcon gives.
            HICON icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
            if (icon != nullptr && icon == LoadIconW(nullptr, IDI_WARNING)) seen_.warningIcon = true;
            if (!TextOf(child).empty()) seen_.text = TextOf(child);
          }
          SendMessageW(box_, WM_COMMAND, IDOK, 0);
        }) {}
  SeenBox Seen() {
    thread_.join();
    return seen_;
  }
  bool Appeared() const { return box_ != nullptr; }

 private:
  SeenBox seen_ = {L"", L"", nullptr, 0, false};
  std::atomic<HWND> box_{nullptr};
  std::thread thread_;
};

// The timer messages that reach a window, by timer ID, once CountTimers has put
// itself in front of the window's procedure.
WNDPROC g_countedProc = nullptr;
int g_timerMessages[3] = {};

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam < 3) ++g_timerMessages[wParam];
  return CallWindowProcW(g_countedProc, window, message, wParam, lParam);
}

void CountTimers(HWND window) {
  g_timerMessages[TIMER_ANIMATION] = g_timerMessages[TIMER_WATCH_INSTALLER] = 0;
  g_countedProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
}

class SplashWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gdiplusToken = StartGdiplus();
    g_launcher.scale = MeasureScale();
    ASSERT_TRUE(RegisterSplashClass(GetModuleHandleW(nullptr)));
  }
  static void TearDownTestSuite() { ShutDown(gdiplusToken); }

  void SetUp() override {
    window = CreateSplashWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(window, nullptr);
    g_launcher.window = window;
    g_launcher.isFrench = false;
  }
  void TearDown() override {
    if (IsWindow(window)) DestroyWindow(window);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  bool QuitPosted() {
    MSG msg;
    return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
  }

  static ULONG_PTR gdiplusToken;
  HWND window = nullptr;
};
ULONG_PTR SplashWindowTest::gdiplusToken = 0;

TEST_F(SplashWindowTest, IsABorderlessPopupCentredOnTheWorkArea) {
  RECT workArea;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  SplashPlacement expected = PlaceSplash(g_launcher.scale, workArea.left, workArea.top, workArea.right, workArea.bottom);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, expected.x);
  EXPECT_EQ(rect.top, expected.y);
  EXPECT_EQ(rect.right - rect.left, expected.width);
  EXPECT_EQ(rect.bottom - rect.top, expected.height);
  EXPECT_EQ(ClassOf(window), L"Maubrac.Tirvo.Lanceur");
  EXPECT_EQ(TextOf(window), L"Tirvo");
  LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_VISIBLE));
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & ~LONG_PTR(WS_EX_WINDOWEDGE), LONG_PTR(WS_EX_APPWINDOW));
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"Maubrac.Tirvo.Lanceur", &windowClass));
  EXPECT_EQ(windowClass.style, 0u);
  EXPECT_EQ(windowClass.hbrBackground, nullptr);
}

TEST_F(SplashWindowTest, RefusesToCloseAndNeverErases) {
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0), 0);  // Alt+F4
  EXPECT_TRUE(IsWindow(window));
  EXPECT_FALSE(QuitPosted());
  EXPECT_EQ(SendMessageW(window, WM_ERASEBKGND, 0, 0), 1);
}

TEST_F(SplashWindowTest, AnimationTicksCountAndOtherTimersAreIgnored) {
  int before = g_launcher.tick;
  EXPECT_EQ(SendMessageW(window, WM_TIMER, TIMER_ANIMATION, 0), 0);
  EXPECT_EQ(g_launcher.tick, before + 1);
  EXPECT_EQ(SendMessageW(window, WM_TIMER, 3, 0), 0);
  EXPECT_EQ(SendMessageW(window, WM_TIMER, 0, 0), 0);
  EXPECT_EQ(g_launcher.tick, before + 1);
  EXPECT_TRUE(IsWindow(window));
}

TEST_F(SplashWindowTest, RunEndDestroysTheWindowAndQuits) {
  EXPECT_EQ(SendMessageW(window, WMU_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(QuitPosted());
}

TEST_F(SplashWindowTest, ErrorWhileHiddenShowsABoxWithoutOwnerThenEnds) {
  lstrcpynW(g_launcher.errorText, L"Line one.\n\nLine \u00AB two \u00BB.", ERROR_TEXT_UNITS);
  BoxReader reader;
  EXPECT_EQ(SendMessageW(window, WMU_SHOW_ERROR, 0, 0), 0);
  SeenBox seen = reader.Seen();
  ASSERT_TRUE(reader.Appeared());
  EXPECT_EQ(seen.caption, L"Tirvo");
  EXPECT_EQ(seen.text, L"Line one.\n\nLine \u00AB two \u00BB.");
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_TRUE(seen.warningIcon);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(QuitPosted());
}

TEST_F(SplashWindowTest, ErrorWhileShownIsOwnedByTheSplashAndStopsItsTimers) {
  ShowWindow(window, SW_SHOWNA);
  CountTimers(window);
  // Periods far shorter than the box stays up, so a timer left running would tick.
  SetTimer(window, TIMER_ANIMATION, 10, nullptr);
  SetTimer(window, TIMER_WATCH_INSTALLER, 10, nullptr);
  lstrcpynW(g_launcher.errorText, L"failure", ERROR_TEXT_UNITS);
  BoxReader reader;
  int tickBefore = g_launcher.tick;
  SendMessageW(window, WMU_SHOW_ERROR, 0, 0);
  SeenBox seen = reader.Seen();
  ASSERT_TRUE(reader.Appeared());
  EXPECT_EQ(seen.owner, window);
  EXPECT_EQ(seen.text, L"failure");
  // The box's own loop ran for a while with both timers stopped: no tick came.
  EXPECT_EQ(g_launcher.tick, tickBefore);
  EXPECT_EQ(g_timerMessages[TIMER_ANIMATION], 0);
  EXPECT_EQ(g_timerMessages[TIMER_WATCH_INSTALLER], 0);
  EXPECT_FALSE(IsWindow(window));
}

// The class is registered already (by the suite), so start-up cannot register it:
// the run must end in the box, not in a message loop that nothing would end.
TEST_F(SplashWindowTest, StartUpThatCannotRegisterItsClassSaysSoAndEnds) {
  BoxReader reader;
  EXPECT_FALSE(StartRun(GetModuleHandleW(nullptr)));
  SeenBox seen = reader.Seen();
  ASSERT_TRUE(reader.Appeared());
  EXPECT_EQ(seen.caption, L"Tirvo");
  EXPECT_EQ(seen.text, L"The Tirvo installer could not start (code " + std::to_wstring(ERROR_CLASS_ALREADY_EXISTS) + L").");
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_TRUE(seen.warningIcon);
}

TEST_F(SplashWindowTest, StartFailureIsToldInTheChosenLanguage) {
  g_launcher.isFrench = true;
  BoxReader reader;
  ReportStartFailure(ERROR_NOT_ENOUGH_MEMORY);
  SeenBox seen = reader.Seen();
  ASSERT_TRUE(reader.Appeared());
  EXPECT_EQ(seen.text, L"L'installateur de Tirvo n'a pas pu d\u00E9marrer (code 8).");
  EXPECT_EQ(seen.owner, nullptr);
}

// "Show animations in Windows" set for the life of a test and put back after it;
// the setting lives in the prefix, which other tests share.
class AnimationSetting {
 public:
  explicit AnimationSetting(BOOL on) {
    SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &saved_, 0);
    Set(on);
  }
  ~AnimationSetting() { Set(saved_); }

 private:
  static void Set(BOOL on) {
    SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(on)), 0);
  }
  BOOL saved_ = TRUE;
};

// Dispatches this thread's messages, timers included, for that long.
void PumpFor(DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

TEST_F(SplashWindowTest, WithAnimationsOffTheIndicatorStandsStillAtItsStart) {
  for (BOOL animations : {TRUE, FALSE}) {
    SCOPED_TRACE(animations ? "animations on" : "animations off");
    if (!IsWindow(window)) window = g_launcher.window = CreateSplashWindow(GetModuleHandleW(nullptr));
    AnimationSetting setting(animations);
    g_launcher.tick = 0;
    CountTimers(window);
    ShowSplashWindow(window);
    PumpFor(100);
    Capture first, second;
    ASSERT_TRUE(CaptureWindow(window, &first));
    PumpFor(1000);
    ASSERT_TRUE(CaptureWindow(window, &second));
    // The hand-off's watch is the same either way.
    SendMessageW(window, WMU_INSTALLER_STARTED, 0, 0);
    PumpFor(300);
    EXPECT_GT(g_timerMessages[TIMER_WATCH_INSTALLER], 0);
    if (animations) {
      EXPECT_GT(g_timerMessages[TIMER_ANIMATION], 0);
      EXPECT_NE(first.pixels, second.pixels) << "the indicator did not move";
    } else {
      EXPECT_EQ(g_timerMessages[TIMER_ANIMATION], 0);
      EXPECT_EQ(g_launcher.tick, 0);
      EXPECT_FALSE(KillTimer(window, TIMER_ANIMATION)) << "the animation timer runs";
      EXPECT_EQ(first.pixels, second.pixels) << "two frames a second apart differ";
    }
    DestroyWindow(window);
  }
}

TEST_F(SplashWindowTest, InstallerStartedKeepsTheProcessId) {
  EXPECT_EQ(SendMessageW(window, WMU_INSTALLER_STARTED, 4321, 0), 0);
  EXPECT_EQ(g_launcher.installerProcessId, 4321u);
}

}  // namespace
