#include "install/installer_trust.h"

#include "install/code_signature.h"
#include "install/report.h"
#include "install/staging.h"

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

bool HoldStagedFile(const PathBuffer& file, HANDLE& held) {
  held = CreateFileW(file.text, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held != INVALID_HANDLE_VALUE) return true;
  held = nullptr;
  return false;
}

bool HoldTrustedInstaller(const LauncherTrust& trust, const PathBuffer& file, const PathBuffer& folder,
                          HANDLE& held) {
  held = nullptr;
  if (!trust.required) return true;
  uint32_t code;
  if (HoldStagedFile(file, held)) {
    SignatureCheck installer;
    CheckSignatureAlone(file.text, held, installer);
    code = InstallerTrustCode(trust.launcher, installer);
    if (code == 0) return true;
    CloseHandle(held);
    held = nullptr;
  } else {
    code = ErrorCode(GetLastError());
  }
  CleanUpStaging(file, folder);
  ReportNotTrusted(code);
  return false;
}
