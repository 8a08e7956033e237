#include <windows.h>

#include "app/launcher_state.h"
#include "app/startup.h"
#include "text/ui_language.h"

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
