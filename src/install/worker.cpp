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

// True: the package is found, read whole and sound, and image is filled. False:
// failure is the text its fault calls for. Reports nothing, so that it can run
// before anyone knows whether there is a window to report to.
bool ReadPackage(ByteBuffer& package, InstallerImage& image, TextId& failure) {
  failure = TXT_PACKAGE_MISSING;
  if (!LocatePackage(package)) return false;
  failure = TXT_PACKAGE_DAMAGED;
  return ValidatePackage(package, image);
}

// Runs the job from the read package up to its final message. The package buffer is
// the caller's, so it is released on every path whatever step ended the run.
void RunJob(ByteBuffer& package, const InstallerImage& image) {
  LauncherTrust trust;
  if (!CheckLauncherTrust(trust)) return;
  StagedInstaller staged;
  if (!StageInstaller(image, staged)) return;

  // The installer now exists only as the staged file: no copy is held during a wait
  // that lasts as long as the installation.
  ReleaseBuffer(package);

  if (!VerifyStagedInstaller(trust, staged)) return;
  // Checking and staging went on while the splash was being shown; the installer's
  // elevation prompt comes to the front only if the splash is there.
  AwaitSplashShown();
  LaunchResult result = LaunchInstaller(g_launcher.window, staged.file, staged.folder, staged.heldFile);
  CleanUpStaging(staged);
  ReportLaunchOutcome(result);
}

}  // namespace

DWORD WINAPI WorkerMain(LPVOID) {
  // The package is read and checked while the UI thread starts GDI+ and makes the
  // window: nothing of it is seen by anyone, and nothing is written or posted, until
  // the window is known.
  ByteBuffer package = {nullptr, 0};
  InstallerImage image;
  TextId failure;
  bool sound = ReadPackage(package, image, failure);
  if (AwaitSplashWindow()) {
    if (sound) RunJob(package, image);
    else ReportFailure(GetText(failure, g_launcher.isFrench));
  }
  ReleaseBuffer(package);
  return 0;
}
