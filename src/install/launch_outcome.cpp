#include "install/launch_outcome.h"

#ifdef _WIN32
#include <winerror.h>
#endif
// The host tree has no Windows headers, and mingw-w64's winerror.h lacks most of
// the codes by which Windows' protections refuse a program; these are the SDK's
// values.
#ifndef ERROR_CANCELLED
#define ERROR_CANCELLED 1223L
#endif
// The malware protection.
#ifndef ERROR_VIRUS_INFECTED
#define ERROR_VIRUS_INFECTED 225L
#endif
#ifndef ERROR_VIRUS_DELETED
#define ERROR_VIRUS_DELETED 226L
#endif
// AppLocker and Software Restriction Policies.
#ifndef ERROR_ACCESS_DISABLED_BY_POLICY
#define ERROR_ACCESS_DISABLED_BY_POLICY 1260L
#endif
#ifndef ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY
#define ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY 786L
#endif
// App Control and Smart App Control.
#ifndef ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION
#define ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION 4551L
#endif
#ifndef ERROR_SYSTEM_INTEGRITY_REPUTATION_MALICIOUS
#define ERROR_SYSTEM_INTEGRITY_REPUTATION_MALICIOUS 4556L
#endif
#ifndef ERROR_SYSTEM_INTEGRITY_REPUTATION_PUA
#define ERROR_SYSTEM_INTEGRITY_REPUTATION_PUA 4557L
#endif
#ifndef ERROR_SYSTEM_INTEGRITY_REPUTATION_DANGEROUS_EXT
#define ERROR_SYSTEM_INTEGRITY_REPUTATION_DANGEROUS_EXT 4558L
#endif
#ifndef ERROR_SYSTEM_INTEGRITY_REPUTATION_OFFLINE
#define ERROR_SYSTEM_INTEGRITY_REPUTATION_OFFLINE 4559L
#endif
#ifndef ERROR_SYSTEM_INTEGRITY_REPUTATION_UNFRIENDLY_FILE
#define ERROR_SYSTEM_INTEGRITY_REPUTATION_UNFRIENDLY_FILE 4580L
#endif
#ifndef ERROR_SYSTEM_INTEGRITY_REPUTATION_UNATTAINABLE
#define ERROR_SYSTEM_INTEGRITY_REPUTATION_UNATTAINABLE 4581L
#endif
#ifndef ERROR_SYSTEM_INTEGRITY_REPUTATION_EXPLICIT_DENY_FILE
#define ERROR_SYSTEM_INTEGRITY_REPUTATION_EXPLICIT_DENY_FILE 4582L
#endif
// The shell's own answers, in hInstApp (shellapi.h), and their Win32 codes.
#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif
#ifndef ERROR_DDE_FAIL
#define ERROR_DDE_FAIL 1156L
#endif
#ifndef ERROR_DLL_NOT_FOUND
#define ERROR_DLL_NOT_FOUND 1157L
#endif
#ifndef ERROR_UNIDENTIFIED_ERROR
#define ERROR_UNIDENTIFIED_ERROR 1287L
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_SHARING_VIOLATION 32L
#endif
#ifndef SE_ERR_FNF
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32
#endif
// A signature level the system's policy does not accept.
#ifndef ERROR_INVALID_IMAGE_HASH
#define ERROR_INVALID_IMAGE_HASH 577L
#endif

namespace {

// A policy or a protection of the machine refused the file: the user can do nothing
// about it by trying again, and whoever runs the machine must be asked.
bool BlockedByPolicy(uint32_t errorCode) {
  switch (errorCode) {
    case ERROR_VIRUS_INFECTED:
    case ERROR_VIRUS_DELETED:
    case ERROR_ACCESS_DISABLED_BY_POLICY:
    case ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY:
    case ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION:
    case ERROR_SYSTEM_INTEGRITY_REPUTATION_MALICIOUS:
    case ERROR_SYSTEM_INTEGRITY_REPUTATION_PUA:
    case ERROR_SYSTEM_INTEGRITY_REPUTATION_DANGEROUS_EXT:
    case ERROR_SYSTEM_INTEGRITY_REPUTATION_OFFLINE:
    case ERROR_SYSTEM_INTEGRITY_REPUTATION_UNFRIENDLY_FILE:
    case ERROR_SYSTEM_INTEGRITY_REPUTATION_UNATTAINABLE:
    case ERROR_SYSTEM_INTEGRITY_REPUTATION_EXPLICIT_DENY_FILE:
    case ERROR_INVALID_IMAGE_HASH:
      return true;
  }
  return false;
}

}  // namespace

uint32_t FailedLaunchCode(uint32_t lastError, uintptr_t instApp) {
  if (lastError != 0) return lastError;
  switch (instApp) {
    case SE_ERR_FNF: return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF: return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED: return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM: return ERROR_NOT_ENOUGH_MEMORY;
    case ERROR_BAD_FORMAT: return ERROR_BAD_FORMAT;
    case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC: return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
  }
  return ERROR_UNIDENTIFIED_ERROR;
}

LaunchOutcome ClassifyLaunch(const LaunchResult& result) {
  if (result.started || result.errorCode == ERROR_CANCELLED) return LAUNCH_OUTCOME_CLOSE;
  if (BlockedByPolicy(result.errorCode)) return LAUNCH_OUTCOME_BLOCKED;
  return LAUNCH_OUTCOME_START_FAILED;
}
