#pragma once
#include <stdint.h>

// What the shell said about the launch of the installer.
struct LaunchResult {
  bool started;        // ShellExecuteExW reported success
  uint32_t errorCode;  // why a launch failed (FailedLaunchCode), never 0; 0 when started
};

// The code of a failed ShellExecuteExW: lastError, GetLastError() right after it,
// unless that is 0, which the shell leaves when it gave up before any system call
// failed (with the executable class missing, for one). Then the Win32 code of
// instApp, the shell's SE_ERR_* value in hInstApp, as the SDK pairs them
// (SE_ERR_NOASSOC and SE_ERR_ASSOCINCOMPLETE: ERROR_NO_ASSOCIATION; the three DDE
// failures: ERROR_DDE_FAIL; SE_ERR_DLLNOTFOUND: ERROR_DLL_NOT_FOUND; SE_ERR_SHARE:
// ERROR_SHARING_VIOLATION; SE_ERR_OOM: ERROR_NOT_ENOUGH_MEMORY; SE_ERR_FNF, SE_ERR_PNF,
// SE_ERR_ACCESSDENIED and ERROR_BAD_FORMAT: themselves). When neither tells,
// ERROR_UNIDENTIFIED_ERROR (1287), Windows' code for a failure whose cause is not
// known.
uint32_t FailedLaunchCode(uint32_t lastError, uintptr_t instApp);

// How a run ends after its launch.
enum LaunchOutcome {
  LAUNCH_OUTCOME_CLOSE,         // the run ends quietly: started, or cancelled by the user
  LAUNCH_OUTCOME_BLOCKED,       // a protection or policy refused the file: TXT_BLOCKED
  LAUNCH_OUTCOME_START_FAILED,  // any other failure: TXT_START_FAILED
};

// A started launch and ERROR_CANCELLED end quietly; the refusals of the malware
// protection (225, 226), of AppLocker and Software Restriction Policies (1260, 786),
// of App Control and Smart App Control (4551, the ERROR_SYSTEM_INTEGRITY_REPUTATION_*
// codes) and of a blocked signature level (577) are "blocked"; every other code is a
// failed start.
LaunchOutcome ClassifyLaunch(const LaunchResult& result);
