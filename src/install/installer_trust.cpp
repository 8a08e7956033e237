#include "install/installer_trust.h"

#include "signature/code_signature.h"
#include "install/report.h"

namespace {

uint32_t ErrorCode(DWORD error) { return static_cast<uint32_t>(HRESULT_FROM_WIN32(error)); }

}  // namespace

bool CheckLauncherTrust(LauncherTrust& trust) {
  trust.required = LauncherIsSigned();
  if (!trust.required) return true;
  wchar_t path[PATH_BUFFER_UNITS];
  DWORD length = GetModuleFileNameW(nullptr, path, PATH_BUFFER_UNITS);
  if (length == 0 || length >= PATH_BUFFER_UNITS) {
    ReportNotTrusted(ErrorCode(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER));
    return false;
  }
  // The running image cannot be written while it is mapped: no handle to hold.
  CheckSignature(path, nullptr, trust.launcher);
  if (SignatureIntact(trust.launcher.result)) return true;
  ReportNotTrusted(trust.launcher.result);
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
