#include "install/worker.h"

#include "app/launcher_state.h"
#include "app/window_ready.h"
#include "install/installer_trust.h"
#include "install/launch.h"
#include "install/report.h"
#include "install/staging.h"
#include "package/locate_package.h"
#include "package/package_format.h"
#include "text/texts.h"

namespace {

// Runs the job up to its final message. The package buffer is the caller's, so it
// is released on every path whatever step ended the run.
void RunJob(ByteBuffer& package) {
  if (!LocatePackage(package)) {
    ReportFailure(GetText(TXT_PACKAGE_MISSING, g_launcher.isFrench));
    return;
  }
  InstallerImage image;
  if (!ValidatePackage(package, image)) {
    ReportFailure(GetText(TXT_PACKAGE_DAMAGED, g_launcher.isFrench));
    return;
  }
  LauncherTrust trust;
  if (!CheckLauncherTrust(trust)) return;
  StagedInstaller staged;
  if (!StageInstaller(image, staged)) return;

  // The installer now exists only as the staged file: no copy is held during a wait
  // that lasts as long as the installation.
  ReleaseBuffer(package);

  if (!VerifyStagedInstaller(trust, staged)) return;
  // Reading, checking and staging went on while the splash was being shown; the
  // installer's elevation prompt comes to the front only if the splash is there.
  AwaitSplashShown();
  LaunchResult result = LaunchInstaller(g_launcher.window, staged.file, staged.folder, staged.heldFile);
  CleanUpStaging(staged);
  ReportLaunchOutcome(result);
}

}  // namespace

DWORD WINAPI WorkerMain(LPVOID) {
  // The job begins as soon as the window exists, not after its first paint. It does
  // not begin sooner: a large package read while the UI thread maps the libraries
  // of GDI+, the picture and its first window slows both, the read most.
  if (!AwaitSplashWindow()) return 0;
  ByteBuffer package = {nullptr, 0};
  RunJob(package);
  ReleaseBuffer(package);
  return 0;
}
