// The launcher with its splash standing still: the same start-up, first paint,
// worker and message loop as TirvoSetup.exe, but the animation's timer is stopped
// before the loop dispatches its first tick, so the splash is painted once. For the
// benchmark alone: what the animation costs the job is this program's time against
// the launcher's.
#include <windows.h>

#include "app/dll_search.h"
#include "app/late_imports.h"
#include "app/launcher_state.h"
#include "app/startup.h"
#include "text/ui_language.h"

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int) {
  DWORD errorCode = ERROR_SUCCESS;
  bool narrowed = NarrowDllSearch(&errorCode);
  g_launcher.isFrench = ChooseUiLanguage();
  if (!narrowed || !BindLateImports(&errorCode)) {
    ReportStartFailure(errorCode);
    return 0;
  }
  ULONG_PTR gdiplusToken = StartGdiplus();
  g_launcher.splashPicture = LoadSplashPicture(module);
  g_launcher.scale = MeasureScale();
  if (StartRun(module)) {
    KillTimer(g_launcher.window, TIMER_ANIMATION);
    RunMessageLoop();
  }
  ShutDown(gdiplusToken);
  return 0;
}
