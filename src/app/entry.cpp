#include <windows.h>

#include "app/launcher_state.h"
#include "app/startup.h"
#include "text/ui_language.h"

namespace {

// Brings the splash window up and starts the worker. False when the window or the
// worker could not be had; the user has been told and the window, if any, is gone.
bool StartRun(HINSTANCE module) {
  if (!RegisterSplashClass(module)) {
    ReportStartFailure(GetLastError());
    return false;
  }
  g_launcher.window = CreateSplashWindow(module);
  if (g_launcher.window == nullptr) {
    ReportStartFailure(GetLastError());
    return false;
  }
  ShowSplashWindow(g_launcher.window);
  if (!StartWorker()) {
    DWORD errorCode = GetLastError();
    KillTimer(g_launcher.window, TIMER_ANIMATION);
    // The box comes before the window goes: the quit message that destroying it
    // posts would end the box's own message loop at once.
    ReportStartFailure(errorCode);
    DestroyWindow(g_launcher.window);
    return false;
  }
  return true;
}

}  // namespace

// The show command and the command line are not used: the splash always shows
// normally, and the installer's arguments are read from the process command line.
// The exit code is 0 on every path.
int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int) {
  g_launcher.isFrench = ChooseUiLanguage();
  ULONG_PTR gdiplusToken = StartGdiplus();
  g_launcher.splashPicture = LoadSplashPicture(module);
  g_launcher.scale = MeasureScale();
  if (StartRun(module)) RunMessageLoop();
  ShutDown(gdiplusToken);
  return 0;
}
