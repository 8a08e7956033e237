#pragma once
#include <stdint.h>

// What the shell said about the launch of the installer.
struct LaunchResult {
  bool started;        // ShellExecuteExW reported success
  uint32_t errorCode;  // GetLastError() right after a failed launch; 0 when started
};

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
