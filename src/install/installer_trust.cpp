#include "install/installer_trust.h"

#include "app/launcher_state.h"
#include "install/launcher_file.h"
#include "install/report.h"
#include "signature/code_signature.h"

namespace {

uint32_t ErrorCode(DWORD error) { return static_cast<uint32_t>(HRESULT_FROM_WIN32(error)); }

}  // namespace

bool CheckLauncherTrust(LauncherTrust& trust) {
  trust.required = LauncherIsSigned();
  if (!trust.required) return true;
  PathBuffer path;
  DWORD error = g_launcher.launcherFileError;
  HANDLE file = g_launcher.launcherFile;
  if (file == nullptr || !LauncherPath(path, error)) {
    ReportNotTrusted(ErrorCode(error));
    return false;
  }
  // Judged through the hold, so that the file judged is the one held since start-up,
  // and held to the rule its installers are held to: a launcher with bytes beside
  // its signature would pass them on to whoever reads its file.
  uint32_t code = HeldImageCode(file);
  if (code == 0) {
    CheckSignatureAlone(path.text, file, trust.launcher);
    code = SignatureIntact(trust.launcher.result) ? 0 : trust.launcher.result;
  }
  if (code == 0) return true;
  ReportNotTrusted(code);
  return false;
}

bool VerifyStagedInstaller(const LauncherTrust& trust, StagedInstaller& staged) {
  if (!trust.required) return true;
  SignatureCheck installer;
  CheckSignatureAlone(staged.file.text, staged.heldFile, installer);
  uint32_t code = InstallerTrustCode(trust.launcher, installer);
  if (code == 0) return true;
  CleanUpStaging(staged);
  ReportNotTrusted(code);
  return false;
}
