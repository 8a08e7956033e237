#include <windows.h>

#include "dll_loading/dll_search.h"
#include "dll_loading/late_imports.h"
#include "app/early_scale.h"
#include "app/launcher_state.h"
#include "app/startup.h"
#include "install/launcher_file.h"
#include "text/ui_language.h"

// The show command and the command line are not used: the splash always shows
// normally, and the installer's arguments are read from the process command line.
// The exit code is 0 on every path.
int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int) {
  // Users start the launcher from Downloads, where any page may have left a DLL
  // under a system name: from here on neither the program's folder nor the current
  // folder is searched, for our loads and for those the system makes for us. The
  // loader bound only system DLLs that are never taken from the program's folder;
  // the rest are bound here, and nothing before the narrowing loads a library.
  DWORD errorCode = ERROR_SUCCESS;
  bool narrowed = NarrowDllSearch(&errorCode);
  // The screen's first use, the dearest step of the window's, goes on beside the
  // binding, GDI+ and the picture.
  if (narrowed) StartEarlyScale();
  // From here to the end nobody can rename, replace or write the launcher's file,
  // so that a signed launcher judges the file it runs from, whenever it comes to it.
  HoldLauncherFile();
  g_launcher.isFrench = ChooseUiLanguage();
  // A search left wide is no run: the box tells why.
  if (!narrowed || !BindLateImports(&errorCode)) {
    ReportStartFailure(errorCode);
    ReleaseLauncherFile();
    return 0;
  }
  // The worker starts at once and reads and checks the package while GDI+, the
  // picture and the window are made; it stages, and reports what it found, only
  // once the window exists.
  if (!StartWorker()) {
    ReportStartFailure(GetLastError());
    ReleaseLauncherFile();
    return 0;
  }
  ULONG_PTR gdiplusToken = StartGdiplus();
  g_launcher.splashPicture = LoadSplashPicture(module);
  if (StartRun(module)) {
    ShowSplashWindow(g_launcher.window);
    RunMessageLoop();
  }
  ShutDown(gdiplusToken);
  ReleaseLauncherFile();
  return 0;
}
